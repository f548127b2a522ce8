/*
 * Reads, salvages, writes and locks the property-list files that hold preference domains.
 * ReadDomainFile opens the file without blocking, accepts only a regular file within the size
 * limit, reads it whole and parses it; text that fails to parse goes to SalvageDomainText, and
 * whatever cannot be kept is renamed aside by MoveAside so nothing later overwrites it.
 * KeepSalvaged writes the salvaged dictionary back through WriteFileAtomically, which first
 * creates missing parent folders with MakeFolders. FileLock holds an exclusive flock on a lock
 * file for as long as the object lives.
 */
#include "platform/prefs/preference_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/files/io/durable_replace.h"
#include "platform/values/plist/plist.h"
#include "platform/values/plist/plist_xml.h"
#include "platform/values/plist/plist_xml_salvage.h"

namespace prefs {

namespace {

// Reads errno at the moment of the call, so it must come before any other call that could change
// errno; the result is the path, a colon and the system's message for the error.
std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Leaves -1 behind so the destructor closes nothing once the caller owns the descriptor.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  // Seconds and nanoseconds become one count, so 1 s and 500 ns give 1000000500; two writes within
  // the same second still compare unequal where the file system keeps sub-second times.
  id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

// "x.plist" gives ".", "/x" gives "/", "/a/b/c" gives "/a/b"; a trailing slash only drops itself,
// so "/a/" gives "/a".
std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Renames an unreadable file out of the way without replacing anything already there.
std::string MoveAside(const std::string& path) {
  // The format gives sixteen characters for a four-digit year, well inside the buffer.
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  struct tm utc {};
  ::gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const auto aside = files::SetAside(files::FileRef(path), std::string(".unreadable-") + stamp);
  // An empty path is how callers learn that nothing was moved.
  return aside.ok() ? aside->Path() : "";
}

// The damaged file goes aside, as an unreadable one does, and what was salvaged of it takes
// its place at once: a kill before the next synchronisation must not leave the domain
// without a file, which would cost every setting the damage did not touch.
DomainFile KeepSalvaged(const std::string& path, values::Dictionary salvaged, DomainFile result) {
  // Moving aside comes first: if it fails, the damaged file still sits at `path`, so the result
  // turns kFailed and nothing may replace it.
  result.movedTo = MoveAside(path);
  if (result.movedTo.empty()) {
    result.state = DomainFile::State::kFailed;
    result.error = path + " is damaged (" + result.error + ") and could not be moved aside";
    return result;
  }
  result.state = DomainFile::State::kSalvaged;
  // Cleared before writing, so a failed write-back leaves a result that says no file exists, which
  // makes the next synchronisation write the values; after a successful write the identity matches
  // and is not taken for someone else's change.
  result.identity = {};
  result.values = std::move(salvaged);
  if (auto text = values::WriteXmlPropertyList(values::Value(result.values));
      text && WriteFileAtomically(path, *text).empty())
    result.identity = IdentityOf(path);
  return result;
}

}  // namespace

// Only XML text is tried; binary or unrecognised text gives nothing at once.
std::optional<values::Dictionary> SalvageDomainText(std::string_view text, std::string& damage) {
  const auto head = std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                              std::min(text.size(), values::kPlistTextHeadSize));
  if (values::KindOfPlistText(head) != values::PlistTextKind::kXmlText) return std::nullopt;
  // The collections' items come apart from the root; each keeps its collection's order.
  std::vector<std::tuple<std::string, std::string, values::Value>> items;
  values::XmlPlistSalvageReader reader(
      [&items](const std::string& collection, const std::string& key, values::Value&& item) {
        items.emplace_back(collection, key, std::move(item));
      });
  reader.Feed(text);
  values::XmlPlistSalvageReader::Outcome outcome = reader.Finish();
  damage = outcome.error;
  // The root must come out as a dictionary; otherwise the gathered items have nowhere to go.
  if (!outcome.root || !outcome.root->IsDictionary()) return std::nullopt;
  values::Dictionary domain = std::move(*outcome.root->AsDictionary());
  for (auto& [collection, key, item] : items) {
    // Items whose collection the damage took belong nowhere that can be told.
    const auto held = domain.find(collection);
    // Items with no collection name, or naming a collection absent from the root, are dropped.
    if (collection.empty() || held == domain.end()) continue;
    // Array items carry no key and dictionary items need one; an item that does not fit its
    // collection's kind is dropped.
    if (values::Array* array = held->second.AsArray()) {
      if (key.empty()) array->push_back(std::move(item));
    } else if (values::Dictionary* dictionary = held->second.AsDictionary()) {
      if (!key.empty()) dictionary->insert_or_assign(key, std::move(item));
    }
  }
  // An empty result counts as nothing salvaged, so the caller treats the file as unreadable.
  if (domain.empty()) return std::nullopt;
  return domain;
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  // Any stat failure, not only a missing file, gives an identity with exists false; stat follows
  // symbolic links.
  if (::stat(path.c_str(), &st) != 0) return {};
  return IdentityFromStat(st);
}

DomainFile ReadDomainFile(const std::string& path) {
  DomainFile result;
  // Non-blocking: a FIFO in the file's place must be refused below, not waited on.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    // A missing file leaves kMissing with no error: an empty domain, nothing to move aside.
    if (errno != ENOENT) {
      result.state = DomainFile::State::kFailed;
      result.error = ErrnoText(path);
    }
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    result.state = DomainFile::State::kFailed;
    result.error = ErrnoText(path);
    return result;
  }
  // Directories, FIFOs and devices are refused as failures, not moved aside.
  if (!S_ISREG(st.st_mode)) {
    result.state = DomainFile::State::kFailed;
    result.error = path + ": not a regular file";
    return result;
  }
  result.identity = IdentityFromStat(st);
  if (static_cast<std::uint64_t>(st.st_size) > values::kMaxPlistFileSize) {
    // The state stays unset here, so control falls to the move-aside below and the result becomes
    // kUnreadable.
    result.error = "file too large";
  } else {
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t filled = 0;
    // Reads until the buffer is full or end of file; a file that shrank meanwhile is cut to what
    // was read, extra bytes of one that grew are ignored.
    while (filled < bytes.size()) {
      const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.state = DomainFile::State::kFailed;
        result.error = ErrnoText(path);
        return result;
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    auto parsed = values::ReadPropertyList(bytes);
    if (parsed && parsed->IsDictionary()) {
      result.state = DomainFile::State::kRead;
      result.values = std::move(*std::move(parsed).value().AsDictionary());
      return result;
    }
    result.error = parsed ? "the property list is not a dictionary" : parsed.error();
    std::string damage;
    // Only text that failed to parse is salvaged; a list that parsed to something other than a
    // dictionary goes aside whole.
    if (auto salvaged = parsed ? std::nullopt : SalvageDomainText(bytes, damage)) {
      if (!damage.empty()) result.error = damage;
      return KeepSalvaged(path, std::move(*salvaged), std::move(result));
    }
  }
  // Reached for a file too large, a non-dictionary list, or damage nothing could be salvaged from.
  result.movedTo = MoveAside(path);
  if (result.movedTo.empty()) {
    // Still in place: whoever replaced it would destroy it.
    result.state = DomainFile::State::kFailed;
    result.error = path + " is unreadable (" + result.error + ") and could not be moved aside";
    return result;
  }
  result.state = DomainFile::State::kUnreadable;
  result.identity = {};  // nothing is at `path` any more
  return result;
}

std::string MakeFolders(const std::string& path) {
  if (path.empty()) return "no folder";
  struct stat st {};
  // An existing non-folder at the path is an error; an existing folder ends the recursion.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? "" : path + ": not a folder";
  const std::string parent = ParentOf(path);
  // "/" and "." are their own parents, which stops the recursion there.
  if (parent != path) {
    if (auto error = MakeFolders(parent); !error.empty()) return error;
  }
  // EEXIST is tolerated because another process may create the same folder between the stat and
  // the mkdir.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoText(path);
  return "";
}

std::string WriteFileAtomically(const std::string& path, std::string_view bytes) {
  if (auto error = MakeFolders(ParentOf(path)); !error.empty()) return error;
  const files::FileRef target(path);
  return files::ReplaceFile(target, bytes, {.mode = 0600}).Describe(target);
}

// The lock file is created with mode 0600 when missing and is never removed; flock blocks until
// the exclusive lock is granted, retrying when a signal interrupts it, and any failure leaves fd_
// at -1 so locked() is false.
FileLock::FileLock(const std::string& lockPath) {
  if (auto error = MakeFolders(ParentOf(lockPath)); !error.empty()) {
    error_ = error;
    return;
  }
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = ErrnoText(lockPath);
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error_ = ErrnoText(lockPath);
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace prefs
