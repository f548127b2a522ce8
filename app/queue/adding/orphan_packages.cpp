/*
 * Sweeps the download folders at start-up for partial packages and for hidden packages left half
 * made. DownloadFolders gathers the default download folder and every destination named in the
 * queue, each path once. In each folder, a hidden package folder whose process is gone is deleted,
 * and a ".partial" folder whose properties parse into a PackageClaim is handed to Settle. Settle
 * matches the claim to a queue record by UID and first URL. It then deletes the package of a filed
 * download, or points an unfinished download that has no package of its own at the package's data
 * file and marks the queue dirty.
 */
#include "app/queue/adding/orphan_packages.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/engine/log/transfer_log.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/record/url_passwords.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/files/tree/folder_iterator.h"
#include "platform/files/tree/tree_ops.h"
#include "platform/values/plist/plist.h"

namespace queue {
namespace {

// A hidden name is this prefix, a decimal process id, "-" and the UID, as PackageBeingMadeName
// builds it.
constexpr std::string_view kBeingMadePrefix = ".truvane-new-package-";

// A package being made by a process that is gone: it was killed before the package was
// renamed into place, and nothing names it.
bool IsAbandonedPackageBeingMade(const std::string& name) {
  if (!name.starts_with(kBeingMadePrefix)) return false;
  const std::string_view rest = std::string_view(name).substr(kBeingMadePrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  // For ".truvane-new-package-412-7" the number parses as 412 and stops at '-'; a name with no
  // digits, no '-' right after them, or a process id of zero or less is not one of these.
  if (error != std::errc() || end == rest.data() || *end != '-' || pid <= 0) return false;
  // Folders made by this very process are never treated as abandoned.
  if (pid == ::getpid()) return false;
  // Signal 0 only probes whether the process exists; ESRCH means no such process, while any other
  // failure, such as EPERM for a live process of another user, keeps the folder.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A package's properties name a download and a few mirrors; a larger file is not one.
constexpr std::size_t kMaxPropertiesBytes = 1u << 20;

// What a package's properties say about its download; ReadClaim returns one only with every field
// filled.
struct PackageClaim {
  files::FileRef package;
  DownloadUID uid = 0;
  std::string firstURL;
  std::string dataFileName;
};

// Empty when the list is empty, or when the first entry has no "url" or its "url" is not a string.
std::string FirstURL(const values::Array& entries) {
  if (entries.empty()) return {};
  const values::Value* url = entries.front().Find("url");
  return url != nullptr && url->IsString() ? *url->AsString() : std::string();
}

// Any failure yields no claim: an unreadable properties file, a root that is not a dictionary, a
// UID outside 1 to 0xFFFFFFFF, no "URL data" array, no first URL, or a missing or invalid data
// file name.
std::optional<PackageClaim> ReadClaim(const files::FileRef& package) {
  auto bytes = files::ReadFileContents(package.Child(kPartialPropertiesFileName), kMaxPropertiesBytes);
  if (!bytes.ok()) return std::nullopt;
  auto root = values::ReadPropertyList(std::span<const std::uint8_t>(bytes.value()));
  if (!root.ok() || !root->IsDictionary()) return std::nullopt;
  PackageClaim claim;
  claim.package = package;
  std::int64_t uid = 0;
  // The range check comes before the cast, so the UID stored in the claim is the one in the file.
  if (root->GetInt64("uid", uid) != values::Lookup::kOk || uid <= 0 || uid > 0xFFFFFFFFll)
    return std::nullopt;
  claim.uid = static_cast<DownloadUID>(uid);
  const values::Array* stored = nullptr;
  if (root->GetArray("URL data", stored) != values::Lookup::kOk) return std::nullopt;
  // The stored list is first turned back into URL entries, and only then is its first URL taken.
  claim.firstURL = FirstURL(URLListFromStored(*stored));
  if (claim.firstURL.empty()) return std::nullopt;
  // The name is checked with ValidateItemName before Settle joins it to the package path.
  if (root->GetString("dataFileName", claim.dataFileName) != values::Lookup::kOk ||
      !files::ValidateItemName(claim.dataFileName).ok()) {
    return std::nullopt;
  }
  return claim;
}

bool IsPackageName(const std::string& name) {
  const std::string_view ext = kPartialExtension;
  // At least one character must precede the extension, so a folder named only the extension is not
  // a package.
  return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

// The default download folder and every destination a download of the queue names.
std::vector<files::FileRef> DownloadFolders() {
  std::set<std::string> seen;
  std::vector<files::FileRef> folders;
  auto add = [&](const files::FileRef& folder) {
    // Deduplication is by path string, so a folder named by the default and by several
    // destinations is read once.
    if (seen.insert(folder.Path()).second) folders.push_back(folder);
  };
  if (auto folder = files::FindStandardFolder(files::StandardFolder::kDownloads, false); folder.ok())
    add(*folder);
  std::vector<std::optional<values::Bytes>> destinations;
  {
    // The destinations are only copied while the lock is held; their aliases are resolved after it
    // is released.
    std::lock_guard lock(gQueueItemsLock);
    for (const auto& [uid, wrapper] : gQueueItems) {
      if (wrapper) destinations.push_back(std::as_const(*wrapper).element().destination);
    }
  }
  for (auto& alias : destinations) {
    // A destination whose alias no longer resolves is skipped.
    if (auto folder = ResolveAliasField(alias)) add(*folder);
  }
  return folders;
}

void Settle(const PackageClaim& claim) {
  const WrapperRef wrapper = LookUpDownloadWrapper(claim.uid);
  // A UID the queue lacks, or a record whose first URL differs, means the package belongs to no
  // download, and it stays as it is.
  if (!wrapper || FirstURL(wrapper->URLData()) != claim.firstURL) return;
  const DownloadQueueElement& held = std::as_const(*wrapper).element();
  if (held.finished || held.status == kStatusCompleted) {
    // The deletion is logged only when it succeeded; on failure the package stays silently.
    if (files::DeleteTree(claim.package).ok()) {
      engine::LogMessageToGlobalLog(false, "%@",
                                    {"The partial download \"" + claim.package.Path() + "\" of " +
                                     claim.firstURL + " was left after its download was filed: deleted.\r"});
    }
    return;
  }
  std::optional<values::Bytes> alias = held.fileAlias;
  if (auto own = ResolveAliasField(alias)) {
    // It has a package of its own: this one goes once the download is filed.
    if (IsInPartialPackage(*own)) return;
  }
  const files::FileRef data = claim.package.Child(claim.dataFileName);
  // Without its data file the package cannot be resumed from, and the record is left unchanged.
  if (!files::Exists(data)) return;
  // The alias is written through the non-const element, and MarkQueueDirty then gets it saved.
  wrapper->element().fileAlias = MakeAliasBytes(data);
  MarkQueueDirty();
  engine::LogMessageToGlobalLog(false, "%@",
                                {"The download of " + claim.firstURL + " takes back its partial download \"" +
                                 claim.package.Path() + "\".\r"});
}

}  // namespace

std::string PackageBeingMadeName(DownloadUID uid) {
  // The process id lets IsAbandonedPackageBeingMade skip this process's own folders and tell a
  // dead process's leftovers apart.
  return std::string(kBeingMadePrefix) + std::to_string(::getpid()) + "-" + std::to_string(uid);
}

void TakeBackOrphanPackages() {
  for (const files::FileRef& folder : DownloadFolders()) {
    auto entries = files::ReadFolder(folder);
    if (!entries.ok()) continue;
    for (const files::FolderEntry& entry : *entries) {
      // Only folders are considered; the hidden folder is deleted whatever DeleteTree returns, and
      // the loop moves on.
      if (entry.info.kind == files::NodeKind::kFolder && IsAbandonedPackageBeingMade(entry.name)) {
        files::DeleteTree(entry.ref);
        continue;
      }
      if (entry.info.kind != files::NodeKind::kFolder || !IsPackageName(entry.name)) continue;
      if (auto claim = ReadClaim(entry.ref)) Settle(*claim);
    }
  }
}

}  // namespace queue
