/*
 * Delivers folder change notices through one inotify descriptor per thread, owned by a
 * FolderWatchSet that the thread finds again through a weak pointer while any FolderWatch keeps it
 * alive. WatchFolder gets or creates the set, adds a kernel watch and a subscriber under that
 * watch descriptor, and returns a FolderWatch whose destructor removes the subscriber. When the
 * descriptor is readable, the run loop calls ReadEvents. It drains the queue, collects the touched
 * watch descriptors and calls each of their subscribers once.
 */
#include "platform/files/tree/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/unique_fd.h"

namespace files {

namespace {

// What a folder's listing shows changes with: names coming and going (renames in both
// directions), permissions and owners, and a file's size and date once its writer closed it.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                        IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

class FolderWatchSet : public std::enable_shared_from_this<FolderWatchSet> {
 public:
  ~FolderWatchSet() {
    if (watch_) watch_->Cancel();
    if (loop_ && watch_) loop_->RemoveWatch(watch_);
  }

  static Result<std::shared_ptr<FolderWatchSet>> ForThisThread() {
    // Only a weak pointer is held, so the set and its inotify descriptor go away with the thread's
    // last FolderWatch, and the next call makes a new one.
    thread_local std::weak_ptr<FolderWatchSet> current;
    if (auto set = current.lock()) return set;
    runtime::UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.valid()) return Status::FromErrno(errno);
    auto set = std::make_shared<FolderWatchSet>();
    set->fd_ = std::move(fd);
    set->loop_ = runtime::RunLoop::Current();
    std::weak_ptr<FolderWatchSet> weak = set;
    // The callback captures a weak pointer so it does not keep the set alive, and it does nothing
    // once the set is gone.
    set->watch_ = set->loop_->AddWatch(set->fd_.get(), runtime::kReadable, [weak](unsigned) {
      if (auto alive = weak.lock()) alive->ReadEvents();
    });
    if (!set->watch_) return Status(ioErr);
    current = set;
    return set;
  }

  Result<std::pair<int, std::uint64_t>> Add(const FileRef& folder, std::function<void()> changed) {
    const int descriptor = inotify_add_watch(fd_.get(), folder.c_str(), kFolderEvents);
    if (descriptor < 0) return Status::FromErrno(errno);
    // A successful add makes the descriptor live, so any ended mark left for it is cleared.
    ended_.erase(descriptor);
    const std::uint64_t id = next_id_++;
    // Subscribers watching the same folder share one descriptor; their ids tell them apart.
    subscribers_[descriptor].push_back({id, std::move(changed)});
    return std::make_pair(descriptor, id);
  }

  void Remove(int descriptor, std::uint64_t id) {
    auto it = subscribers_.find(descriptor);
    if (it == subscribers_.end()) return;
    std::erase_if(it->second, [id](const Subscriber& s) { return s.id == id; });
    if (!it->second.empty()) return;
    subscribers_.erase(it);
    // The kernel watch is removed only with the last subscriber, and not when the kernel already
    // dropped it (marked ended); then only the mark is cleared.
    if (!ended_.erase(descriptor)) inotify_rm_watch(fd_.get(), descriptor);
  }

  bool IsEnded(int descriptor) const { return ended_.count(descriptor) != 0; }

 private:
  struct Subscriber {
    std::uint64_t id;
    std::function<void()> changed;
  };

  void ReadEvents() {
    std::set<int> touched;
    bool overflow = false;
    // Aligned so that event headers can be read in place from the buffer.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // The descriptor is non-blocking, so the loop ends once the queue is empty; a read of 0 or
      // any other error also ends it.
      if (got <= 0) break;  // EAGAIN: everything queued has been read
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) overflow = true;
        if (event->wd >= 0) {
          touched.insert(event->wd);
          // The kernel dropped the watch: the folder is gone (or its file system).
          if ((event->mask & IN_IGNORED) && subscribers_.count(event->wd)) ended_.insert(event->wd);
        }
        // Each record is the fixed header followed by len bytes of name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (overflow) {
      // After an overflow every subscribed descriptor counts as touched.
      for (const auto& [descriptor, subscribers] : subscribers_) touched.insert(descriptor);
    }
    // A call may end watches (its own or others', a refresh drops the rows of removed
    // folders) or make new ones: each subscriber is looked up again right before its call.
    const auto keep = shared_from_this();
    for (const int descriptor : touched) {
      // The ids are copied first because a call may add or remove subscribers and invalidate the
      // vector being walked.
      std::vector<std::uint64_t> ids;
      if (auto it = subscribers_.find(descriptor); it != subscribers_.end())
        for (const auto& s : it->second) ids.push_back(s.id);
      for (const std::uint64_t id : ids) {
        auto it = subscribers_.find(descriptor);
        if (it == subscribers_.end()) break;
        for (const auto& s : it->second) {
          if (s.id != id) continue;
          // The function is copied before the call so it survives the call removing its own
          // subscriber.
          const std::function<void()> call = s.changed;
          call();
          break;
        }
      }
    }
  }

  runtime::UniqueFd fd_;
  std::shared_ptr<runtime::RunLoop> loop_;
  std::shared_ptr<runtime::DescriptorWatch> watch_;
  std::map<int, std::vector<Subscriber>> subscribers_;
  std::set<int> ended_;
  std::uint64_t next_id_ = 1;
};

FolderWatch::FolderWatch(std::shared_ptr<FolderWatchSet> set, int descriptor, std::uint64_t id)
    : set_(std::move(set)), descriptor_(descriptor), id_(id) {}

FolderWatch::~FolderWatch() {
  // Once removed, the id is no longer found, so a pass of ReadEvents already under way skips it.
  set_->Remove(descriptor_, id_);
}

bool FolderWatch::IsEnded() const {
  return set_->IsEnded(descriptor_);
}

Result<std::unique_ptr<FolderWatch>> WatchFolder(const FileRef& folder, std::function<void()> changed) {
  if (folder.empty() || !changed) return Status(paramErr);
  auto set = FolderWatchSet::ForThisThread();
  if (!set.ok()) return set.status();
  auto added = (*set)->Add(folder, std::move(changed));
  if (!added.ok()) return added.status();
  return std::make_unique<FolderWatch>(*set, added->first, added->second);
}

}  // namespace files
