#pragma once
// The file side of a preference domain: one property-list file, replaced whole.
//
// Writers never modify a domain file in place: they write a temporary file in the same
// folder, flush it to disk, rename it over the old one and flush the folder, so a reader
// (in this process or another) sees either the old file or the new one, never a mix,
// even after a crash. Processes that share a domain (the application and its plug-ins)
// take an exclusive lock on a hidden lock file beside it for each read-merge-write, so
// two synchronisations never lose each other's changes.
//
// A file is known by its identity (device, inode, size, modification time): every
// replacement is a new inode, so a changed identity means someone else wrote the domain.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace prefs {

struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path);

// What reading a domain file found.
struct DomainFile {
  enum class State : std::uint8_t {
    kMissing,     // no file: an empty domain
    kRead,        // `values` holds the file's dictionary
    kUnreadable,  // malformed content (or not a dictionary); moved aside to `movedTo`
    kSalvaged,    // damaged: `values` holds what the damage did not touch, written back in
                  // its place; the damaged file moved aside to `movedTo`
    kFailed,      // the file exists but could not be read (permissions, I/O), or was
                  // malformed and could not be moved aside: it must not be replaced
  };
  State state = State::kMissing;
  values::Dictionary values;
  FileIdentity identity;  // of the file that was read (none once moved aside)
  std::string error;      // why it was unreadable or failed
  std::string movedTo;    // where an unreadable file now is
};

// Reads `path`. A malformed file is renamed to "<path>.unreadable-<UTC time>" (with ".1",
// ".2"... when that exists) so that it is never overwritten; call with the domain's lock
// held. Damage costs only what it touched: of a damaged XML list, the settings around it
// are kept (SalvageDomainText) and written back in the file's place.
DomainFile ReadDomainFile(const std::string& path);

// What can be had of the text of a damaged XML domain: the root dictionary's entries and the
// items of the collections it holds that the damage did not touch, in their order (a
// collection whose name the damage took is lost whole). Nothing when the text holds no
// dictionary that reads, or none of its entries; `damage` says what was wrong. Of a whole
// list, the same as reading it whole.
std::optional<values::Dictionary> SalvageDomainText(std::string_view text, std::string& damage);

// Replaces `path` with `bytes` as described above; the new file has mode 0600 (domains
// may hold keys and passwords). Creates missing folders with mode 0700. Returns an
// error message, empty on success.
std::string WriteFileAtomically(const std::string& path, std::string_view bytes);

// Creates `path` and its missing parents with mode 0700. Returns an error message.
std::string MakeFolders(const std::string& path);

// An exclusive advisory lock on a lock file, held for the object's lifetime.
class FileLock {
 public:
  explicit FileLock(const std::string& lockPath);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace prefs
