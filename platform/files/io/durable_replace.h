#pragma once
// Replacing a stored file so that neither a crash, a full disk nor a refused step leaves it
// half written or lost, and setting aside a file that cannot be read without ever
// overwriting another.
//
// A replace writes the new content to a new file in the target's folder (a hidden name
// with a random part, made exclusively, with the mode asked for), flushes it to the disk,
// optionally checks it, renames it over the target in one atomic step, and flushes the
// folder so that the rename itself survives a power cut. Until the rename the old file is
// untouched; when any step before it fails the new file is removed and the old one stays.
// Every failure is reported with the step it happened at. A failure to flush the folder
// comes after the rename: the new content is in place but may not survive a power cut,
// and the caller hears it like any other failure.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/io/file_handle.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"

namespace files {

enum class ReplaceStep : std::uint8_t {
  kNone,        // nothing failed
  kCreate,      // making the new file (the folder is missing, read-only, full...)
  kWrite,       // writing its content
  kSync,        // flushing it to the disk
  kCheck,       // the written file is not what was meant
  kRename,      // putting it in the target's place
  kSyncFolder,  // flushing the folder after the rename
};

struct ReplaceOutcome {
  Status status;
  ReplaceStep step = ReplaceStep::kNone;
  bool ok() const { return status.ok(); }
  // "<path>: could not write the new file: <what the system said>"; "" when nothing failed.
  std::string Describe(const FileRef& target) const;
};

struct ReplaceOptions {
  mode_t mode = 0600;
  // Reads the new file back and compares it before it replaces the old one (for content
  // given as bytes; a writer brings its own check).
  bool readBack = false;
};

// Writes the whole content into the new, empty file.
using ContentWriter = std::function<Status(const FileHandle&)>;
// Checks the new file once it is flushed; a failure keeps the old file.
using ContentCheck = std::function<Status(const FileRef&)>;

ReplaceOutcome ReplaceFile(const FileRef& target, const ContentWriter& write,
                           const ReplaceOptions& options = {}, const ContentCheck& check = {});
ReplaceOutcome ReplaceFile(const FileRef& target, std::span<const std::uint8_t> bytes,
                           const ReplaceOptions& options = {});
ReplaceOutcome ReplaceFile(const FileRef& target, std::string_view bytes, const ReplaceOptions& options = {});

// Puts a symbolic link to `linkText` in the target's place by the same steps: the link is
// made under a hidden name beside the target, renamed over it in one atomic step, and the
// folder flushed. Whatever stood at the target (a file, an older link) is replaced, never
// followed; until the rename it is untouched.
ReplaceOutcome ReplaceWithLink(const FileRef& target, const std::string& linkText);

// What a replace killed before its rename leaves in a folder: its new file (or link) under
// the hidden name ".<target's name>.<12 hex digits>", never renamed and never removed. Removes
// every such item of `folder` last changed before `before` (a replace that another process
// is making now is younger, and is left alone) and answers the names removed. Folders and
// anything else of another name stay.
std::vector<std::string> RemoveUnfinishedReplacements(const FileRef& folder,
                                                      std::chrono::system_clock::time_point before);

// Flushes a folder's entries to the disk, so that a file made, renamed or removed in it
// survives a power cut.
Status SyncFolder(const FileRef& folder);

// Moves `file` out of its place to "<name><suffix>" in the same folder, or, when that name
// is taken, "<name><suffix>.1", ".2"... up to ".999": never over another file. Returns the
// new place, or why the file could not be moved (dupFNErr when every name was taken).
Result<FileRef> SetAside(const FileRef& file, std::string_view suffix);

}  // namespace files
