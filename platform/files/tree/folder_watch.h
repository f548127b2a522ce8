#pragma once
// Change notices for folders: told, on the run loop of the thread that asked, when an
// item of a watched folder appears, goes, is renamed, is written or changes its
// permissions, and when the folder itself goes.
//
// One inotify instance per thread serves every watch made on that thread, through one
// descriptor watch on the thread's run loop. The kernel gives one watch per folder (per
// inode), so watches of the same folder share it; the last one to end removes it.
//
// A notice says only "look again": the events read in one pass are folded into one call per
// watch, because a caller re-reads the whole folder anyway and a busy folder (a file being
// downloaded into it) must not cost one re-read per write. Writes count when a file is
// closed after writing, not at every write. When the kernel's queue overflowed every watch
// of the thread is told, since any of them may have missed something.
//
// The number of watches a user may hold is limited by the system
// (fs.inotify.max_user_watches): past it WatchFolder fails (dskFulErr, errno ENOSPC) and the
// caller goes on without notices.
//
// Main thread or any thread with a run loop; a watch is ended on the thread that made it.

#include <functional>
#include <memory>

#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"

namespace files {

class FolderWatchSet;

// Ends the watch when destroyed; no call comes after that, also not one already read.
class FolderWatch {
 public:
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The folder went (deleted, or moved away): no further notices come.
  bool IsEnded() const;

  FolderWatch(std::shared_ptr<FolderWatchSet> set, int descriptor, std::uint64_t id);

 private:
  std::shared_ptr<FolderWatchSet> set_;
  int descriptor_;
  std::uint64_t id_;
};

// Watches `folder` (links followed); `changed` runs on this thread's run loop.
Result<std::unique_ptr<FolderWatch>> WatchFolder(const FileRef& folder, std::function<void()> changed);

}  // namespace files
