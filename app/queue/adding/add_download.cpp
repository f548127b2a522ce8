/*
 * Every way a download enters the queue ends in AddDownload. It validates the URL entries, builds
 * a queue element from the request and the current settings, registers it under the queue lock,
 * adds it to My Downloads, and announces it. The other entry points turn their input into
 * requests: URL text, list files scanned for "url: " markers, pasted lines, a browser's .download
 * bundle converted in place into a partial package, and a partial package on disk. The remaining
 * helpers rename a folder to a free partial-package name, restart a recent duplicate, and append
 * mirrors to a download already queued.
 */
#include "app/queue/adding/add_download.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "app/engine/urls/url_list.h"
#include "app/queue/adding/recent_duplicates.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/record/url_passwords.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/files/file_names.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/string_utilities.h"
#include "platform/files/io/create_items.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/io/rename.h"
#include "platform/values/dates/clock.h"
#include "platform/values/plist/plist.h"
#include "platform/values/text/ascii.h"
#include "platform/values/text/utf16.h"

namespace queue {
namespace {

bool EntriesAreWellFormed(const values::Array& entries) {
  // An entry counts only if it is a dictionary from which a URL can be read, and one bad entry
  // rejects the whole list.
  return std::all_of(entries.begin(), entries.end(), [](const values::Value& e) {
    return e.IsDictionary() && engine::EntryURL(e).has_value();
  });
}

std::string FilenameForEntries(const values::Array& entries) {
  // The name comes from the first mirror only. AddDownload has already rejected empty lists, so
  // front() is valid there.
  auto url = engine::EntryURL(entries.front());
  return url ? util::CopyFileNameForURL(*url) : std::string("index.html");
}

}  // namespace

DownloadUID AddDownload(const AddDownloadRequest& r) {
  // Empty or malformed lists return 0 with no message; only an unsupported scheme is reported to
  // the user.
  if (r.urlEntries.empty() || !EntriesAreWellFormed(r.urlEntries)) return 0;
  if (!engine::URLListSchemesAreSupported(r.urlEntries)) {
    ShowQueueMessage(kUnsupportedSchemeMessage);
    return 0;
  }
  // One snapshot is held for the whole add, so the default connection count and switchMain come
  // from the same settings.
  const std::shared_ptr<const util::Settings> snapshot = util::CurrentSettings();
  const util::Settings& settings = *snapshot;

  DownloadQueueElement e;
  // A copy: the caller's list and the record must not change each other.
  e.urlData = r.urlEntries;
  // Every way a download comes in ends here: no referer keeps an account past this point.
  engine::URLListCleanReferers(e.urlData);
  e.filename = FilenameForEntries(e.urlData);
  values::Array hosts;
  engine::URLListCopyHostNames(e.urlData, hosts);
  for (const auto& h : hosts) {
    if (h.IsString()) e.domains.push_back(*h.AsString());
  }
  e.useAuth = r.useAuth;
  e.authUser = r.user.value_or("");
  e.authPassword = r.password.value_or("");
  e.completionType = r.completionType;
  e.completion = r.completionAction;
  e.destination = r.destination;
  e.priority = r.priority;
  e.batchID = r.batchID;
  // Credentials are saved only when asked for, with auth on and both a user and a password given.
  // They are saved once for each entry whose URL has a host.
  if (r.saveCredentials && r.useAuth && r.user && r.password) {
    for (const values::Value& entry : e.urlData) {
      if (auto url = engine::EntryURL(entry); url && url->Host())
        util::StoreCredentialsForURLDomain(*url, *r.user, *r.password);
    }
  }
  // The requested count is clamped to 0..32, and 0 then means the settings default clamped to
  // 1..32. For example, 40 gives 32, -3 gives 1, and 0 with defaultPorts 50 gives 32.
  e.connections = r.connections < 0 ? 1 : r.connections > 32 ? 32 : r.connections;
  if (e.connections == 0) e.connections = std::clamp(settings.defaultPorts, 1, 32);
  e.historyPosition = -1;
  e.startDate = values::Now();
  e.status = kStatusQueued;
  e.foldersContainedIn = {kMyDownloadsViewID};
  // A string relativePath on the first entry becomes the element's relative location.
  if (const values::Value* relative = e.urlData.front().Find("relativePath");
      relative && relative->IsString()) {
    e.relativeLocation = *relative->AsString();
  }

  WrapperRef wrapper;
  {
    // The UID check, the order append and the item insert share one lock, so two adds cannot take
    // the same UID or queue position.
    std::lock_guard lock(gQueueItemsLock);
    // A UID that another download already has would replace it: draw a new one instead.
    e.uid = r.uid != 0 && gQueueItems.count(r.uid) == 0 ? r.uid : NewDownloadUID();
    // The new download goes last. With 7 in the order, it gets position 8 and gQueuedCount becomes
    // 8.
    e.queuePosition = static_cast<std::int32_t>(gQueueOrder.size()) + 1;
    gQueueOrder.push_back(e.uid);
    gQueuedCount = static_cast<std::int32_t>(gQueueOrder.size());
    wrapper = DownloadQueueWrapper::CreateWithCopy(e);
    QueueItemsSet(e.uid, wrapper);
  }
  AddElementToListableFolder(kMyDownloadsViewID, wrapper);

  NoteElementChanged(wrapper, kChangedAll);
  RegisterUndoDownloadAdded(wrapper);
  // A requested position moves the download after it has been appended at the end; 0 or less
  // leaves it last.
  if (r.queuePosition > 0) MoveElementToQueuePosition(wrapper, r.queuePosition);

  // Kept at the end of this pass of the main loop with every other add of it (a scan's
  // hundreds of links share one), or before the answer of a sender waiting for one.
  MarkQueueDirty();
  if (r.updateList) QueueChangeNoticesSlot::Get().DownloadAdded(wrapper, r.select, settings.switchMain);
  // The UID returned is the wrapper's, which differs from r.uid when that was 0 or already taken.
  return wrapper->uid();
}

DownloadUID AddDownloadFromURLString(const std::string& text) {
  // Text that does not parse gives 0. The batch ID is the session's UUID string.
  auto entries = engine::ParseURLListText(text, std::nullopt);
  if (!entries) return 0;
  AddDownloadRequest r;
  r.urlEntries = std::move(*entries);
  r.select = true;
  r.batchID = util::GetSessionUUIDString();
  return AddDownload(r);
}

std::size_t AddDownloadsFromURLListFile(const files::FileRef& file) {
  // At most 65535 bytes are read, and anything after that is ignored.
  constexpr std::size_t kMaxListBytes = 65535;
  auto handle = files::FileHandle::Open(file, files::kOpenRead);
  if (!handle.ok()) return 0;
  std::string text(kMaxListBytes, '\0');
  auto got = handle->ReadAt(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (!got.ok()) return 0;
  text.resize(*got);
  // The cut at 65535 bytes may split a character; only what lies before it counts.
  if (text.size() == kMaxListBytes) {
    // Up to three trailing high-bit bytes are dropped until the text is valid UTF-8, the most a
    // cut multi-byte character leaves behind. A four-byte character cut after three bytes loses
    // all three.
    for (int i = 0; i < 3 && !values::IsValidUtf8(text) && (static_cast<unsigned char>(text.back()) & 0x80);
         ++i) {
      text.pop_back();
    }
  }
  // Text that is still not UTF-8, whether short or cut, adds nothing.
  if (!values::IsValidUtf8(text)) return 0;

  const std::string lower = values::AsciiLower(text);
  std::size_t added = 0;
  for (std::size_t at = lower.find("url: "); at != std::string::npos; at = lower.find("url: ", at)) {
    at += 5;
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at && AddDownloadFromURLString(text.substr(at, end - at)) != 0) ++added;
    at = end;
  }
  return added;
}

std::size_t AddDownloadsFromPastedText(const std::string& text) {
  std::size_t added = 0;
  for (const std::string& line : util::CreateArrayOfLines(text)) {
    // Each line longer than one character is tried as a URL, and only accepted ones are counted.
    if (line.size() > 1 && AddDownloadFromURLString(line) != 0) ++added;
  }
  return added;
}

files::Status RenameToPartial(const files::FileRef& folder, const std::string& base, files::FileRef& out) {
  // Tries base plus kPartialExtension, then base.1, base.2 and so on with the extension, renaming
  // within the parent without replacing anything. Only a name clash moves on to the next number;
  // any other failure is returned at once. The base is cut so that the name and suffix fit in 255
  // bytes.
  for (unsigned n = 0; n < 100000; ++n) {
    const std::string suffix =
        n == 0 ? std::string(kPartialExtension) : "." + std::to_string(n) + kPartialExtension;
    const files::FileRef target = folder.Parent().Child(TruncateUTF8(base, 255 - suffix.size()) + suffix);
    const files::Status s = files::RenameNoReplace(folder, target);
    if (s.ok()) {
      out = target;
      return s;
    }
    if (s.code() != files::dupFNErr) return s;
  }
  return files::Status(files::dupFNErr);
}

namespace {

std::optional<values::Value> ReadPlist(const files::FileRef& file) {
  // The read is bounded at 16u << 20 bytes, that is 16 MiB.
  auto bytes = files::ReadFileContents(file, 16u << 20);
  if (!bytes.ok()) return std::nullopt;
  auto root = values::ReadPropertyList(std::span<const std::uint8_t>(bytes.value()));
  if (!root.ok() || !root->IsDictionary()) return std::nullopt;
  return root.value();
}

}  // namespace

bool ImportBrowserDownload(const files::FileRef& folder) {
  const std::string name = folder.Name();
  // False means the folder is not a .download bundle. Once it is one, true is returned whether or
  // not the import succeeds.
  if (!values::AsciiEndsWithIgnoringCase(name, ".download")) return false;
  const auto info = ReadPlist(folder.Child("Info.plist"));
  if (!info) return true;

  // The partial file: the bundle's alias when it resolves (relative to the bundle).
  values::Bytes aliasBytes;
  if (info->GetData("DownloadEntryAliasBlob", aliasBytes) != values::Lookup::kOk) return true;
  std::optional<values::Bytes> alias = aliasBytes;
  auto partial = ResolveAliasField(alias);
  if (!partial) return true;

  const values::Value* resume = nullptr;
  info->GetDictionary("DownloadEntryResumeInformation", resume);
  std::string urlText;
  // The URL comes from DownloadEntryURL, else from the resume information's NSURLDownloadURL. With
  // neither, the bundle is left untouched.
  if (info->GetString("DownloadEntryURL", urlText) != values::Lookup::kOk &&
      (resume == nullptr || resume->GetString("NSURLDownloadURL", urlText) != values::Lookup::kOk)) {
    return true;
  }
  std::int64_t soFar = 0;
  // The bytes so far come from the progress key, else from the resume information; without either,
  // they stay 0.
  if (info->GetInt64("DownloadEntryProgressBytesSoFar", soFar) != values::Lookup::kOk && resume != nullptr) {
    resume->GetInt64("NSURLDownloadBytesReceived", soFar);
  }
  std::int64_t total = -1;
  info->GetInt64("DownloadEntryProgressTotalToLoad", total);
  // Resuming after more bytes than the file holds would leave a hole in the finished file.
  auto partialInfo = files::FileHandle::Open(*partial, files::kOpenRead);
  std::int64_t onDisk = 0;
  if (partialInfo.ok()) {
    if (auto size = partialInfo->Size(); size.ok()) onDisk = static_cast<std::int64_t>(*size);
  }
  // For example, if progress says 5000 bytes but the file holds 4096, the download resumes from
  // 4096. A file that cannot be opened counts as 0 bytes, so nothing is kept.
  soFar = std::clamp<std::int64_t>(soFar, 0, onDisk);

  auto entries = engine::ParseURLListText(urlText, std::nullopt);
  if (!entries || entries->empty()) return true;
  if (resume != nullptr) {
    std::string s;
    if (resume->GetString("NSURLDownloadServerModificationDate", s) == values::Lookup::kOk) {
      (*entries)[0].Put("dateString", s);
    }
    if (resume->GetString("NSURLDownloadEntityTag", s) == values::Lookup::kOk) (*entries)[0].Put("ETag", s);
  }

  AddDownloadRequest r;
  r.urlEntries = std::move(*entries);
  // An unknown total (missing, 0 or less) asks for one connection. Otherwise 0 lets AddDownload
  // use the settings default.
  r.connections = total <= 0 ? 1 : 0;
  // The destination is the folder holding the bundle, so the package stays where the bundle was.
  r.destination = MakeAliasBytes(folder.Parent());
  r.select = true;
  r.batchID = util::GetSessionUUIDString();
  const DownloadUID uid = AddDownload(r);
  WrapperRef wrapper = LookUpDownloadWrapper(uid);
  if (!wrapper) return true;

  if (soFar > 0) {
    // The ranges file records bytes 0..soFar as present, for example "0,4096\n". With nothing so
    // far, an empty ranges file is created.
    const std::string line = "0," + std::to_string(soFar) + "\n";
    files::WriteFileContents(folder.Child(kRangesFileName),
                             std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  } else {
    files::CreateFile(folder.Child(kRangesFileName));
  }
  ::unlink(folder.Child("Info.plist").c_str());
  // "a.zip.download" becomes base "a.zip", so the first name tried is "a.zip" plus
  // kPartialExtension.
  const std::string base = name.substr(0, name.size() - std::string_view(".download").size());
  files::FileRef package;
  files::FileRef dataFile = *partial;
  // If the rename worked and the data file lies inside the bundle, its path is rebuilt under the
  // new package from its path relative to the old folder. Otherwise the resolved path is used as
  // it is.
  if (RenameToPartial(folder, base, package).ok() && folder.Contains(*partial)) {
    dataFile = package.Child(partial->Path().substr(folder.Path().size() + 1));
  }
  wrapper->element().fileAlias = MakeAliasBytes(dataFile);
  // The size is the bundle's total, or -1 when the key is missing.
  wrapper->setFileSize(total);
  WritePartialProperties(wrapper->element());
  return true;
}

DownloadUID AddDownloadFromPartialPackage(const files::FileRef& package) {
  const auto props = ReadPlist(package.Child(kPartialPropertiesFileName));
  // Unreadable properties, missing URL data or a failed add all return 0.
  if (!props) return 0;
  std::string filename;
  props->GetString("filename", filename);
  const values::Array* stored = nullptr;
  if (props->GetArray("URL data", stored) != values::Lookup::kOk) return 0;
  values::Array entries = URLListFromStored(*stored);
  // A package of an older run may hold an account in a referer: compared and added without
  // it, and its properties written again once the download is back.
  const bool referersCleaned = engine::URLListCleanReferers(entries);
  std::int64_t storedUID = 0;
  const bool hasUID = props->GetInt64("uid", storedUID) == values::Lookup::kOk;

  // A stored UID that belongs to a live download with the same filename and URLs means that
  // download. It is announced again and not added twice.
  if (hasUID) {
    if (WrapperRef existing = LookUpDownloadWrapper(static_cast<DownloadUID>(storedUID))) {
      // The same download: same name and the same mirrors, entry by entry (a referer
      // missing on both sides is the same).
      const values::Array& have = existing->URLData();
      bool same = existing->filename() == filename && have.size() == entries.size();
      for (std::size_t i = 0; same && i < have.size(); ++i) {
        const values::Value* a = have[i].Find("referer");
        const values::Value* b = entries[i].Find("referer");
        same = have[i].Find("url") && entries[i].Find("url") &&
               *have[i].Find("url") == *entries[i].Find("url") &&
               ((a == nullptr && b == nullptr) || (a && b && *a == *b));
      }
      if (same) {
        QueueChangeNoticesSlot::Get().DownloadAddedAgain(existing->uid());
        return existing->uid();
      }
    }
  }
  AddDownloadRequest r;
  r.urlEntries = entries;
  r.uid = hasUID ? static_cast<DownloadUID>(storedUID) : 0;  // AddDownload draws a new one when taken
  r.select = true;
  r.batchID = util::GetSessionUUIDString();
  const DownloadUID uid = AddDownload(r);
  WrapperRef wrapper = LookUpDownloadWrapper(uid);
  if (!wrapper) return 0;
  std::string dataName;
  // The data file is used only when its stored name is a valid single item name and it exists in
  // the package; otherwise fileAlias is not set here.
  if (props->GetString("dataFileName", dataName) == values::Lookup::kOk &&
      files::ValidateItemName(dataName).ok()) {
    const files::FileRef data = package.Child(dataName);
    if (files::MakeExistingRef(data.Path()).ok()) wrapper->element().fileAlias = MakeAliasBytes(data);
  }
  if (referersCleaned) WritePartialProperties(wrapper->element());
  return uid;
}

bool RestartRecentDuplicate(const values::Array& entries, double now, double window) {
  WrapperRef recent;
  {
    std::lock_guard lock(gQueueItemsLock);
    // Scans gQueueItems from its last key backwards for a download started less than `window`
    // before `now` with an equal URL list. The first match gets `now` as its start date. For
    // example, with window 5, a download started at 100 matches at now 103 and becomes 103, which
    // starts its window again.
    for (auto it = gQueueItems.rbegin(); it != gQueueItems.rend(); ++it) {
      const WrapperRef& w = it->second;
      if (now - w->startDate() < window && engine::URLListsAreEqual(w->URLData(), entries)) {
        recent = w;
        break;
      }
    }
  }
  if (!recent) return false;
  recent->setStartDate(now);
  MarkQueueDirty();
  return true;
}

void AppendURLEntries(const values::Array& extra, const WrapperRef& wrapper) {
  // Does nothing when the wrapper is no longer the one registered under its UID. Otherwise the
  // extra entries go after the existing ones in a copy, which is set back through setURLData.
  if (LookUpDownloadWrapper(wrapper->uid()) != wrapper) return;
  values::Array list = wrapper->URLData();
  list.insert(list.end(), extra.begin(), extra.end());
  wrapper->setURLData(std::move(list));
  MarkQueueDirty();
  QueueChangeNoticesSlot::Get().DownloadChanged(wrapper->uid());
  QueueChangeNoticesSlot::Get().TotalsChanged();
}

}  // namespace queue
