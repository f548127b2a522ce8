/*
 * Finds, checks and writes a download's files on disk. Records reach their files through alias
 * bytes: ResolveAliasField turns them into a file reference and refreshes them when the item
 * moved, and both the finished-file URL and the partial package are derived from those aliases.
 * WritePartialProperties saves a package's properties beside its data file, and MakePartialPackage
 * picks a free numbered name for a new package.
 */
#include "app/queue/record/download_files.h"

#include "app/engine/log/transfer_log.h"
#include "app/engine/urls/url_list.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/record/url_passwords.h"
#include "platform/files/io/create_items.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/refs/alias.h"
#include "platform/values/plist/plist.h"

namespace queue {

// The alias is taken by reference because a resolution that finds the item elsewhere rewrites the
// stored bytes in place; a failure to parse or to resolve leaves them as they were.
std::optional<files::FileRef> ResolveAliasField(std::optional<values::Bytes>& alias) {
  if (!alias) return std::nullopt;
  auto record = files::AliasFromBytes(*alias);
  if (!record.ok()) return std::nullopt;
  auto resolved = files::ResolveAlias(*record);
  if (!resolved.ok()) return std::nullopt;
  if (resolved->updated) alias = files::AliasToBytes(*record);
  return resolved->ref;
}

std::optional<values::Bytes> MakeAliasBytes(const files::FileRef& item) {
  auto record = files::MakeAlias(item);
  if (!record.ok()) return std::nullopt;
  return files::AliasToBytes(*record);
}

const BoxedOptional<values::Url>& DownloadQueueElementGetCompleteURL(DownloadQueueElement& element) {
  // No URL stays no URL, and a URL whose path still names an existing item is returned as it is;
  // only a stale one falls through to the alias.
  if (!element.completeURL) return element.completeURL;
  const auto path = values::PathFromFileUrl(*element.completeURL);
  if (path && files::MakeExistingRef(*path).ok()) return element.completeURL;
  element.completeURL.reset();
  // When the alias resolves, the URL is rebuilt from where the file was found; otherwise the alias
  // is dropped too, so later calls stop at the first check without resolving again.
  if (auto found = ResolveAliasField(element.completeFile)) {
    element.completeURL = values::FileUrlFromPath(found->Path(), false);
  } else {
    element.completeFile.reset();
  }
  return element.completeURL;
}

bool IsInPartialPackage(const files::FileRef& dataFile) {
  const std::string name = dataFile.Parent().Name();
  const std::string_view ext = kPartialExtension;
  // The name must be strictly longer than the extension, so a folder named just ".partial" does
  // not count.
  return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

std::optional<files::FileRef> AliasRecordedPath(const std::optional<values::Bytes>& alias) {
  if (!alias) return std::nullopt;
  auto record = files::AliasFromBytes(*alias);
  if (!record.ok() || record->path.empty()) return std::nullopt;
  return files::FileRef(record->path);
}

std::optional<files::FileRef> CopyPartialPackageURL(DownloadQueueElement& element) {
  auto data = ResolveAliasField(element.fileAlias);
  if (!data) return std::nullopt;
  files::FileRef parent = data->Parent();
  const std::string name = parent.Name();
  const std::string_view ext = kPartialExtension;
  if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
    return std::nullopt;
  if (!files::MakeExistingRef(parent.Child(kRangesFileName).Path()).ok()) return std::nullopt;
  return parent;
}

void AppendDownloadFileURLs(std::vector<std::string>& paths) {
  // The lock is held for the whole walk; the non-const element() marks each record changed, and
  // the re-check below may rewrite a stale URL and alias.
  runtime::RegionGuard lock(gQueueItemsLock);
  for (auto& [uid, wrapper] : gQueueItems) {
    DownloadQueueElement& e = wrapper->element();
    if (const auto& complete = DownloadQueueElementGetCompleteURL(e)) {
      if (auto path = values::PathFromFileUrl(*complete)) paths.push_back(*path);
    }
    if (auto package = CopyPartialPackageURL(e)) paths.push_back(package->Path());
  }
}

files::Status WritePartialProperties(DownloadQueueElement& element) {
  auto data = ResolveAliasField(element.fileAlias);
  if (!data) return files::Status(files::fnfErr);
  values::Array entries = URLListForStoring(element.urlData);
  engine::URLListRemoveKey(entries, "fatalError");
  values::Value root(values::Dictionary{
      {"filename", element.filename},
      {"dataFileName", data->Name()},
      {"uid", values::Number::Int64(element.uid)},
      {"URL data", std::move(entries)},
  });
  auto bytes = values::WritePropertyList(root, values::PlistFormat::kXml);
  // An unresolved data file gives fnfErr above; a property list that cannot be serialized gives
  // paramErr here, before anything on disk is touched.
  if (!bytes.ok()) return files::Status(files::paramErr);
  const files::FileRef target = data->Parent().Child(kPartialPropertiesFileName);
  const files::ReplaceOutcome saved =
      files::ReplaceFile(target, std::span<const std::uint8_t>(bytes.value()), {.mode = 0644});
  if (!saved.ok()) {
    engine::LogMessageToGlobalLog(true, "The download's information could not be saved (%@).",
                                  {saved.Describe(target)});
  }
  return saved.status;
}

std::string TruncateUTF8(const std::string& name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return name;
  std::size_t cut = maxBytes;
  // Step back over continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

files::Result<files::FileRef> MakePartialPackage(const files::FileRef& folder, const std::string& fileName) {
  // The package is made inside `folder`, never beside it or elsewhere.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
    return files::Status(files::bdNamErr);
  for (unsigned n = 0;; ++n) {
    const std::string suffix =
        n == 0 ? std::string(kPartialExtension) : "." + std::to_string(n) + kPartialExtension;
    // The whole folder name stays within 255 bytes: with ".partial" (8 bytes) the name keeps at
    // most 247, with ".1.partial" (10 bytes) at most 245.
    const std::string name = TruncateUTF8(fileName, 255 - suffix.size()) + suffix;
    const files::FileRef package = folder.Child(name);
    const files::Status status = files::CreateFolder(package);
    if (status.ok()) return package;
    // Only a name already taken moves on to the next number, and after number 100000 is taken too
    // the search gives up with dupFNErr; any other failure is returned at once.
    if (status.code() != files::dupFNErr) return status;
    if (n >= 100000) return files::Status(files::dupFNErr);
  }
}

}  // namespace queue
