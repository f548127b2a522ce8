/*
 * Replaces a file or a symbolic link by making the new item under a hidden random name beside the
 * target, then renaming it over the target and flushing the folder. MakeBeside picks the name and
 * retries while it is taken, and PutInPlace does the rename and the folder flush. A failure before
 * the rename unlinks the hidden item, so the old target stays. RemoveUnfinishedReplacements uses
 * IsReplacementName to find hidden items whose replace never reached its rename. SetAside moves a
 * file to a free suffixed name through RenameNoReplace.
 */
#include "platform/files/io/durable_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files/io/rename.h"

namespace files {

namespace {

// Six bytes give the twelve hex digits that IsReplacementName expects, so this one value sets both
// the names made and the names recognized.
constexpr std::size_t kRandomBytes = 6;

std::string RandomPart() {
  std::uint8_t bytes[kRandomBytes] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Only the name's uniqueness rests on it, and the file is made exclusively.
    const auto seed = static_cast<std::uint64_t>(::getpid()) ^ static_cast<std::uint64_t>(::time(nullptr));
    // Only the first six of the seed's eight bytes, in memory order, are used.
    std::memcpy(bytes, &seed, sizeof bytes);
  }
  char text[sizeof bytes * 2 + 1];
  // Each byte becomes two lowercase hex digits. The size 3 leaves room for snprintf's terminator,
  // which the next byte overwrites and the last one keeps.
  for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

Status CompareWithBytes(const FileRef& file, std::span<const std::uint8_t> bytes) {
  auto handle = FileHandle::Open(file, kOpenRead);
  if (!handle.ok()) return handle.status();
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t offset = 0;
  for (;;) {
    auto n = handle->ReadAt(offset, buffer);
    if (!n.ok()) return n.status();
    if (*n == 0) break;
    // A file longer than expected fails here before memcmp could read past `bytes`. For example,
    // 10 expected bytes and a first read of 12 give 0 + 12 > 10.
    if (offset + *n > bytes.size() || std::memcmp(buffer.data(), bytes.data() + offset, *n) != 0) {
      return Status(ioErr);
    }
    offset += *n;
  }
  // A read of 0 ends the loop, so a file shorter than expected is caught here.
  return offset == bytes.size() ? Status() : Status(ioErr);
}

const char* StepText(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::kNone:
      return "";
    case ReplaceStep::kCreate:
      return "could not make the new file";
    case ReplaceStep::kWrite:
      return "could not write the new file";
    case ReplaceStep::kSync:
      return "could not flush the new file to the disk";
    case ReplaceStep::kCheck:
      return "the new file did not read back as written";
    case ReplaceStep::kRename:
      return "could not put the new file in place";
    case ReplaceStep::kSyncFolder:
      return "could not flush its folder to the disk";
  }
  return "";
}

// Makes the new item under a hidden name with a random part beside `target`; `make`
// makes it exclusively, answering dupFNErr when the name is taken, so another is tried.
Result<FileRef> MakeBeside(const FileRef& target, const std::function<Status(const FileRef&)>& make) {
  Status made(dupFNErr);
  // Tries up to 16 names. Any failure other than dupFNErr stops the loop at once and is returned,
  // and after 16 taken names dupFNErr itself is returned.
  for (int attempt = 0; attempt < 16 && made.code() == dupFNErr; ++attempt) {
    const FileRef temp = target.Parent().Child("." + target.Name() + "." + RandomPart());
    made = make(temp);
    if (made.ok()) return temp;
  }
  return made;
}

// Renames the new item over the target and flushes the folder; the new item is removed
// when it cannot be put in place.
ReplaceOutcome PutInPlace(const FileRef& temp, const FileRef& target) {
  // rename replaces the target in one step. When it fails, the hidden item is unlinked so nothing
  // is left beside the target.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const Status failed = Status::FromErrno(errno);
    ::unlink(temp.c_str());
    return {failed, ReplaceStep::kRename};
  }
  if (Status s = SyncFolder(target.Parent()); !s.ok()) return {s, ReplaceStep::kSyncFolder};
  return {};
}

// Whether `name` is one MakeBeside gives: "." and a name, then "." and the random part.
bool IsReplacementName(std::string_view name) {
  constexpr std::size_t kHex = kRandomBytes * 2;
  // The shortest match is a dot, one name character, a dot and 12 hex digits, which is 15
  // characters, such as ".a.0123456789ab".
  if (name.size() < 1 + 1 + 1 + kHex || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - kHex);
  if (name[name.size() - kHex - 1] != '.') return false;
  return std::all_of(tail.begin(), tail.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::vector<std::string> RemoveUnfinishedReplacements(const FileRef& folder,
                                                      std::chrono::system_clock::time_point before) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened yields an empty list, the same as one with nothing to remove.
  if (dir == nullptr) return removed;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!IsReplacementName(name)) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW judges a leftover link by itself and not by what it points to. An item
    // that vanished meanwhile is skipped.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (changed >= before) continue;
    if (::unlinkat(dirFd, entry->d_name, 0) == 0) removed.emplace_back(name);
  }
  ::closedir(dir);
  // The flush runs only when something was removed, and its result is dropped because the answer
  // is the list of names.
  if (!removed.empty()) (void)SyncFolder(folder);
  return removed;
}

Status SyncFolder(const FileRef& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno(errno);
  UniqueFd owned(fd);
  if (::fsync(fd) != 0) return Status::FromErrno(errno);
  return Status();
}

std::string ReplaceOutcome::Describe(const FileRef& target) const {
  if (ok()) return "";
  return target.Path() + ": " + StepText(step) + ": " + status.Describe();
}

ReplaceOutcome ReplaceFile(const FileRef& target, const ContentWriter& write, const ReplaceOptions& options,
                           const ContentCheck& check) {
  // Starts as a failure so that `handle` holds one until the lambda's open succeeds. The lambda
  // leaves the open handle where the steps after MakeBeside use it.
  Result<FileHandle> handle = Status(dupFNErr);
  const Result<FileRef> made = MakeBeside(target, [&](const FileRef& temp) {
    handle = FileHandle::Open(temp, kOpenWrite | kOpenCreate | kOpenExclusive, options.mode);
    return handle.status();
  });
  if (!made.ok()) return {made.status(), ReplaceStep::kCreate};
  const FileRef& temp = made.value();
  // The mode asked for, whatever the umask took away from it.
  ::fchmod(handle->fd(), options.mode);
  ReplaceOutcome outcome;
  if (Status s = write(*handle); !s.ok()) {
    outcome = {s, ReplaceStep::kWrite};
  } else if (Status synced = handle->Sync(); !synced.ok()) {
    outcome = {synced, ReplaceStep::kSync};
  }
  // A close can be the first to report a write the disk could not take.
  if (Status closed = handle->Close(); outcome.ok() && !closed.ok()) outcome = {closed, ReplaceStep::kWrite};
  if (outcome.ok() && check) {
    if (Status s = check(temp); !s.ok()) outcome = {s, ReplaceStep::kCheck};
  }
  if (!outcome.ok()) {
    ::unlink(temp.c_str());
    return outcome;
  }
  return PutInPlace(temp, target);
}

ReplaceOutcome ReplaceFile(const FileRef& target, std::span<const std::uint8_t> bytes,
                           const ReplaceOptions& options) {
  ContentCheck check;
  // The lambdas capture the span and not the bytes, which stay alive because both calls finish
  // within this one.
  if (options.readBack) check = [bytes](const FileRef& file) { return CompareWithBytes(file, bytes); };
  return ReplaceFile(
      target, [bytes](const FileHandle& file) { return file.WriteAt(0, bytes); }, options, check);
}

ReplaceOutcome ReplaceFile(const FileRef& target, std::string_view bytes, const ReplaceOptions& options) {
  return ReplaceFile(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                     options);
}

ReplaceOutcome ReplaceWithLink(const FileRef& target, const std::string& linkText) {
  const Result<FileRef> made = MakeBeside(target, [&](const FileRef& temp) {
    // symlink fails with EEXIST on a taken name, and MakeBeside then tries another name.
    return ::symlink(linkText.c_str(), temp.c_str()) == 0 ? Status() : Status::FromErrno(errno);
  });
  if (!made.ok()) return {made.status(), ReplaceStep::kCreate};
  return PutInPlace(made.value(), target);
}

Result<FileRef> SetAside(const FileRef& file, std::string_view suffix) {
  const std::string base = file.Name() + std::string(suffix);
  // Tries the base name, then base.1 up to base.999. RenameNoReplace refuses a taken name, so
  // nothing is overwritten, and any error other than dupFNErr ends the search.
  for (unsigned n = 0; n < 1000; ++n) {
    const FileRef aside = file.Parent().Child(n == 0 ? base : base + "." + std::to_string(n));
    const Status s = RenameNoReplace(file, aside);
    if (s.ok()) return aside;
    if (s.code() != dupFNErr) return s;
  }
  return Status(dupFNErr);
}

}  // namespace files
