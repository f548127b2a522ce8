#pragma once
// Which files and folders the code under test flushed to the disk (fsync), and in what
// order with the other things a test notes, without tracing the process.
//
// The recorder stands in front of the C library's fsync: exactly one file of a test
// program defines TRUVANE_FSYNC_RECORDER before including this header, which makes its
// fsync the program's. Every call is passed on to the real one and noted with the path
// its descriptor names, once the real call returned. A test may make the flushes of chosen
// paths fail instead (EIO, as a failing disk reports), to see what the code under test does
// with a flush that did not reach the disk, or look at the disk the instant a flush of the
// code under test returned (FlushWatch).

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct FsyncRecord {
  std::mutex mutex;
  std::vector<std::string> paths;    // in the order they were flushed
  std::vector<std::string> failing;  // paths whose flushes fail, neither passed on nor noted
  std::vector<std::shared_ptr<std::function<void(const std::string&)>>> watchers;
};

inline FsyncRecord& Fsyncs() {
  static FsyncRecord record;
  return record;
}

// The paths flushed so far.
inline std::vector<std::string> FlushedPaths() {
  std::lock_guard lock(Fsyncs().mutex);
  return Fsyncs().paths;
}

inline bool WasFlushed(const std::string& path) {
  for (const std::string& p : FlushedPaths()) {
    if (p == path) return true;
  }
  return false;
}

// Makes every flush of `path` fail for as long as the object lives.
class FailingFlushes {
 public:
  explicit FailingFlushes(std::string path) : path_(std::move(path)) {
    std::lock_guard lock(Fsyncs().mutex);
    Fsyncs().failing.push_back(path_);
  }
  ~FailingFlushes() {
    std::lock_guard lock(Fsyncs().mutex);
    auto& failing = Fsyncs().failing;
    for (auto it = failing.begin(); it != failing.end(); ++it) {
      if (*it == path_) {
        failing.erase(it);
        break;
      }
    }
  }
  FailingFlushes(const FailingFlushes&) = delete;
  FailingFlushes& operator=(const FailingFlushes&) = delete;

 private:
  std::string path_;
};

// Calls `seen` with the path of every flush that reached the disk, once it did, for as
// long as the object lives: on the flushing thread, before the code under test goes on.
class FlushWatch {
 public:
  explicit FlushWatch(std::function<void(const std::string& path)> seen)
      : seen_(std::make_shared<std::function<void(const std::string&)>>(std::move(seen))) {
    std::lock_guard lock(Fsyncs().mutex);
    Fsyncs().watchers.push_back(seen_);
  }
  ~FlushWatch() {
    std::lock_guard lock(Fsyncs().mutex);
    std::erase(Fsyncs().watchers, seen_);
  }
  FlushWatch(const FlushWatch&) = delete;
  FlushWatch& operator=(const FlushWatch&) = delete;

 private:
  std::shared_ptr<std::function<void(const std::string&)>> seen_;
};

}  // namespace testsupport

#ifdef TRUVANE_FSYNC_RECORDER
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
  const std::string named(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  {
    std::lock_guard lock(testsupport::Fsyncs().mutex);
    for (const std::string& failing : testsupport::Fsyncs().failing) {
      if (failing == named) {
        errno = EIO;
        return -1;
      }
    }
  }
  const int result = real(fd);
  const int error = errno;
  // Noted once done, so that what a test sees as flushed is on the disk.
  std::vector<std::shared_ptr<std::function<void(const std::string&)>>> watchers;
  {
    std::lock_guard lock(testsupport::Fsyncs().mutex);
    testsupport::Fsyncs().paths.push_back(named);
    if (result == 0) watchers = testsupport::Fsyncs().watchers;
  }
  for (const auto& seen : watchers) (*seen)(named);
  errno = error;
  return result;
}
#endif
