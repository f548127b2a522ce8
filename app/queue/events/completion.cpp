#include "app/queue/events/completion.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "app/engine/log/transfer_log.h"
#include "app/engine/task/version_file.h"
#include "app/engine/urls/url_list.h"
#include "app/queue/events/music_playlist.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/history/download_filters.h"
#include "app/queue/history/history.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/queue/smartfolders/element_metadata.h"
#include "app/queue/storage/queue_file.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/upload/services/upload_handoff_service.h"
#include "app/upload/services/upload_queue_service.h"
#include "app/util/desktop/sound_bridges.h"
#include "app/util/files/unique_move.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "app/util/text/http_dates.h"
#include "app/util/text/url_passwords_hidden.h"
#include "app/util/text/url_utilities.h"
#include "platform/desktop/notifier.h"
#include "platform/files/attributes/xattr.h"
#include "platform/files/io/create_items.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/refs/alias.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/tree/folder_iterator.h"
#include "platform/files/tree/tree_ops.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace queue {
namespace {

// The text of a URL without its user information; the text as it was when it does not parse.
std::string WithoutUserInfo(const std::string& text) {
  auto url = values::Url::Create(text);
  if (!url) return text;
  return util::CopyURLStringWithoutUserInfo(*url).value_or(text);
}

std::optional<files::FileRef> ResolveFolderAlias(const values::Bytes& bytes) {
  auto record = files::AliasFromBytes(bytes);
  if (!record.ok()) return std::nullopt;
  auto resolved = files::ResolveAlias(record.value());
  if (!resolved.ok() || !files::IsFolder(resolved.value().ref)) return std::nullopt;
  return resolved.value().ref;
}

// Components of a relative location that stay below the folder they are taken in: a
// location comes from the URL entries ("relativePath"), which a crawled page or metalink
// chose, so "..", "." and empty components are dropped rather than followed.
std::optional<std::string> SafeRelativePath(const std::string& location) {
  std::string out;
  std::size_t start = 0;
  while (start <= location.size()) {
    std::size_t end = location.find('/', start);
    if (end == std::string::npos) end = location.size();
    const std::string part = location.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") {
      if (!files::ValidateItemName(part).ok()) return std::nullopt;
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The folder of the relative path below `base`, made with its missing levels.
std::optional<files::FileRef> MakeRelativeFolder(const files::FileRef& base, const std::string& location) {
  auto relative = SafeRelativePath(location);
  if (!relative) return std::nullopt;
  files::FileRef folder = base;
  std::size_t start = 0;
  while (start <= relative->size()) {
    std::size_t end = relative->find('/', start);
    if (end == std::string::npos) end = relative->size();
    folder = folder.Child(relative->substr(start, end - start));
    if (!files::IsFolder(folder)) {
      if (files::Exists(folder) || !files::CreateFolder(folder).ok()) return std::nullopt;
    }
    start = end + 1;
  }
  return folder;
}

// The last entry with a "dateString" that parses as an HTTP date wins.
std::optional<values::AbsoluteTime> ServerDate(const values::Array& entries) {
  std::optional<values::AbsoluteTime> date;
  for (const values::Value& entry : entries) {
    const values::Value* text = entry.Find("dateString");
    if (text == nullptr || !text->IsString()) continue;
    if (auto parsed = util::ParseHTTPDate(*text->AsString())) date = parsed;
  }
  return date;
}

// Whether the package holds nothing but its own bookkeeping: its ranges, version and
// properties files, and what a replacement of one of them cut short left. A program killed while it
// deleted the package leaves any part of them, or none.
bool HoldsOnlyBookkeeping(const files::FileRef& package) {
  auto entries = files::ReadFolder(package);
  if (!entries.ok()) return false;
  for (const files::FolderEntry& entry : *entries) {
    if (entry.info.kind == files::NodeKind::kFolder) return false;
    bool own = false;
    for (const std::string_view file :
         {kRangesFileName, engine::kVersionFileName, kPartialPropertiesFileName})
      own = own || entry.name == file || entry.name.starts_with("." + std::string(file) + ".");
    if (!own) return false;
  }
  return true;
}

void DeleteEmptiedPartialPackage(const files::FileRef& package, const std::string& fileName) {
  const std::string name = package.Name();
  constexpr std::string_view kSuffix = ".partial";
  if (name.size() < kSuffix.size() ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return;
  }
  if (files::Exists(package.Child(fileName)) || !HoldsOnlyBookkeeping(package)) return;
  // A file still held open somewhere reports busy; two short waits let it go.
  for (auto wait :
       {std::chrono::milliseconds(0), std::chrono::milliseconds(20), std::chrono::milliseconds(100)}) {
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
    const files::Status status = files::DeleteTree(package);
    if (status.code() != files::fBsyErr) return;
  }
}

struct WhenDoneState {
  std::shared_ptr<runtime::Timer> timer;
  std::shared_ptr<runtime::RunLoop> loop;
};

WhenDoneState& WhenDone() {
  static WhenDoneState state;
  return state;
}

// The folder a finished file is filed into: the download's own folder when it is not the
// default one, else the folder of the filter matching the file's name, else the default
// download folder; below it the relative location, made when missing.
std::optional<files::FileRef> FilingFolder(const DownloadQueueElement& e, const std::string& dataName) {
  files::FileRef defaultFolder;
  const bool haveDefault = util::GetDefaultDownloadFolder(defaultFolder);
  std::optional<files::FileRef> folder;
  if (haveDefault) folder = defaultFolder;
  std::optional<files::FileRef> own = e.destination ? ResolveFolderAlias(*e.destination) : std::nullopt;
  if (own && (!haveDefault || *own != defaultFolder)) {
    folder = own;
  } else if (FilterRef filter = haveDefault ? FindFilterForFileName(dataName) : nullptr) {
    files::FileRef filtered;
    if (MakeFilterDestination(defaultFolder, filtered, filter->name, filter->relative) == files::noErr)
      folder = filtered;
  }
  if (folder && e.relativeLocation) {
    if (auto below = MakeRelativeFolder(*folder, *e.relativeLocation)) folder = below;
  }
  return folder;
}

// The place the file takes in the folder: its name, or the first free numbered one, as
// util::MoveAndRenameUnique chooses.
files::FileRef FreePlaceIn(const files::FileRef& folder, const std::string& name) {
  files::FileRef place = folder.Child(name);
  for (unsigned n = 1; files::Exists(place) && n < 100000; ++n)
    place = folder.Child(util::NumberedName(name, n));
  return place;
}

// Moves the data file into the folder (FilingFolder) under a free name; when the folder
// lies on another file system, into the default download folder, else beside its
// package. `file` names it at its new place; unchanged when it could not be moved.
void FileIntoFolder(const std::optional<files::FileRef>& folder, const std::string& dataName,
                    files::FileRef& file) {
  if (!folder) return;
  const files::FileRef package = file.Parent();
  files::FileRef defaultFolder;
  const bool haveDefault = util::GetDefaultDownloadFolder(defaultFolder);
  files::FileRef moved;
  files::OSErr err = util::MoveAndRenameUnique(file, *folder, dataName, &moved);
  if (err == files::diffVolErr && haveDefault)
    err = util::MoveAndRenameUnique(file, defaultFolder, dataName, &moved);
  if (err == files::diffVolErr) err = util::MoveAndRenameUnique(file, package.Parent(), dataName, &moved);
  if (err != 0) return;
  file = moved;
  // The new name reaches the disk before the filed place is saved: a power cut must not
  // leave a queue that names a file the folder does not hold yet. The data itself was
  // flushed by the download before it reported done.
  (void)files::SyncFolder(moved.Parent());
}

void RecordFinishedFile(DownloadQueueElement& e, const files::FileRef& file) {
  if (auto alias = files::MakeAlias(file); alias.ok()) e.completeFile = files::AliasToBytes(alias.value());
  if (auto url = values::FileUrlFromPath(file.Path(), false)) e.completeURL = *url;
}

std::int64_t SizeForStatistics(const DownloadQueueElement& e) {
  // A size that stayed unknown (0 or all ones) would count nothing or subtract a byte.
  return e.fileSize > 0 ? e.fileSize : std::max<std::int64_t>(e.progress, 0);
}

}  // namespace

void SetFinderComment(const files::FileRef& file, const std::string& urlList) {
  std::string comment;
  std::size_t start = 0;
  while (start <= urlList.size()) {
    std::size_t end = urlList.find('\r', start);
    if (end == std::string::npos) end = urlList.size();
    if (!comment.empty()) comment += '\r';
    comment += WithoutUserInfo(urlList.substr(start, end - start));
    start = end + 1;
  }
  files::SetStringAttribute(file, files::kCommentAttribute, comment);
}

void SetOriginURL(const files::FileRef& file, const std::string& url) {
  if (url.empty()) return;
  files::SetStringAttribute(file, files::kOriginURLAttribute, WithoutUserInfo(url));
}

void PostQueueNotice(const values::Dictionary& notice) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = notice.find(key);
    if (it == notice.end() || !it->second.IsString()) return std::nullopt;
    return *it->second.AsString();
  };
  desktop::Notice n;
  n.applicationName = text("ApplicationName").value_or("Truvane");
  n.name = text("NotificationName").value_or("");
  // Notices name downloads by their URLs, and the desktop keeps them in its list.
  n.title = util::HideURLPasswords(text("NotificationTitle").value_or(""));
  n.description = util::HideURLPasswords(text("NotificationDescription").value_or(""));
  n.clickContext = text("NotificationClickContext");
  n.identifier = text("GrowlNotificationIdentifier");
  // A start is news only for the moment: a busy queue starts dozens, and the desktop's
  // list of notices keeps the finished and failed ones a person may still want.
  n.transient = n.name == "Download is starting" || n.name == "Upload is starting";
  desktop::NotifierSlot::Get().Post(n);
}

void NotifyAllDownloadsComplete() {
  PostQueueNotice({{"ApplicationName", "Truvane"},
                   {"NotificationName", "All Downloads Finished"},
                   {"NotificationTitle", values::Localized("All downloads complete")}});
}

namespace {
int gQueueEndNoticeHolds = 0;
bool gQueueEndNoticeHeld = false;
}  // namespace

QueueEndNoticeHold::QueueEndNoticeHold() {
  ++gQueueEndNoticeHolds;
}

QueueEndNoticeHold::~QueueEndNoticeHold() {
  if (--gQueueEndNoticeHolds > 0 || !gQueueEndNoticeHeld) return;
  gQueueEndNoticeHeld = false;
  NotifyAllDownloadsComplete();
}

void CompleteDownload(const WrapperRef& wrapper, files::FileRef& file) {
  DownloadQueueElement& e = wrapper->element();
  const std::string urlList = CopyElementURLList(e);
  if (file.empty() || !files::Exists(file)) return;
  const std::string dataName = file.Name();
  const files::FileRef package = file.Parent();

  e.finished = true;
  const std::optional<files::FileRef> folder = FilingFolder(e, dataName);
  // On the disk before the file leaves its package: finished, and where it is going. A
  // program that dies from here on finds the download finished at its next start and ends
  // the filing (RecoverInterruptedCompletions), rather than fetch the file again.
  if (folder) {
    if (auto url = values::FileUrlFromPath(FreePlaceIn(*folder, dataName).Path(), false))
      e.completeURL = *url;
  }
  MarkQueueDirty();
  SaveQueueChangesNow();

  FileIntoFolder(folder, dataName, file);

  if (auto date = ServerDate(e.urlData)) {
    files::SetModificationTime(file, files::FileTime::FromDate(values::Date{*date}));
  }

  // The alias of the data file stays until its package is gone: it is how a start-up after
  // a crash finds the package to clear.
  RecordFinishedFile(e, file);
  ++e.downloadCount;

  SetFinderComment(file, urlList);

  constexpr std::string_view kMetalink = ".metalink";
  const bool metalink =
      e.filename.size() >= kMetalink.size() &&
      e.filename.compare(e.filename.size() - kMetalink.size(), kMetalink.size(), kMetalink) == 0;
  if (metalink) {
    if (CompletionHooksSlot::Get().openMetalinkFile) CompletionHooksSlot::Get().openMetalinkFile(file);
  } else {
    ApplyFileTypeAndPostProcess(file, true, dataName, e.filename, e.uid);
  }
  if (util::ReadSetting(util::kAddSongsToMusicLibraryKey) && IsSongForMusicLibrary(file.Name()))
    AddSongToMusicPlaylist(file, util::ReadSetting(util::kMusicPlaylistNameKey));

  AddToHistory(wrapper);

  engine::LogMessageToGlobalLog(false, values::Localized("Download of %@ complete\r"), {urlList});

  const std::int64_t bytes = SizeForStatistics(e);
  std::int64_t filesTotal = 0, bytesTotal = 0;
  util::ChangeSettings([&](util::Settings& s) {
    filesTotal = ++s.filesTransferred;
    bytesTotal = (s.bytesTransferred += bytes);
  });
  util::WriteSetting(util::kFilesTransferredKey, filesTotal);
  util::WriteSetting(util::kBytesTransferredKey, bytesTotal);

  if (e.completionType != 0) PerformCompletionAction(e.completion, e.completionType);

  const double now = values::Now();
  e.endDate = now;
  if (WrapperRef listed = LookUpDownloadWrapper(e.uid)) listed->setEndDate(now);

  DeleteEmptiedPartialPackage(package, dataName);
  e.fileAlias.reset();

  SetOriginURL(file, wrapper->url().value_or(""));
  WriteElementMetadata(wrapper, file);

  // The finishing download has already left the active list.
  if (!gActiveDownloads.empty()) {
    util::PlayDownloadSound();
  } else if (!gQueueRunning || gQueuedCount == 0) {
    if (!util::PlayQueueSound()) util::PlayDownloadSound();
    if (gQueueEndNoticeHolds > 0) {
      gQueueEndNoticeHeld = true;
    } else {
      NotifyAllDownloadsComplete();
    }
  } else {
    util::PlayDownloadSound();
  }

  if (util::ReadSetting(util::kRemoveWhenKey) == util::RemoveFinished::kWhenFinished) {
    RemoveDownloads({e.uid}, {kMyDownloadsViewID}, false, false);
    QueueChangeNoticesSlot::Get().TotalsChanged();
  } else {
    MarkQueueDirty();
  }
  // The filed place reaches the disk too, at the cost of this download's record: until it
  // does, a start-up finds it from what was kept before the filing.
  SaveQueueChangesNow();
}

void RecoverInterruptedCompletions(const std::vector<DownloadUID>& wereRunning) {
  std::vector<WrapperRef> records;
  {
    std::lock_guard lock(gQueueItemsLock);
    for (const auto& [uid, wrapper] : gQueueItems) {
      const DownloadQueueElement& e = std::as_const(*wrapper).element();
      if (!e.fileAlias) continue;
      // Finished with its data file still named: the program ended between the save that
      // said so and the clearing of the package. Running: it may have been filed meanwhile.
      if (e.finished || std::find(wereRunning.begin(), wereRunning.end(), uid) != wereRunning.end())
        records.push_back(wrapper);
    }
  }
  for (const WrapperRef& w : records) {
    DownloadQueueElement& e = w->element();
    const std::optional<files::FileRef> recorded = AliasRecordedPath(e.fileAlias);
    if (!e.finished) {
      // Still where the task writes: it resumes from its package as any other.
      if (!recorded || files::Exists(*recorded)) continue;
      std::optional<files::FileRef> data = ResolveAliasField(e.fileAlias);
      if (!data || IsInPartialPackage(*data)) continue;
      // Out of its package: only completion takes it out, so the download had finished
      // and was filed before the program ended. Never fetched again over it.
      if (w->status() == kStatusQueued) RemoveFromQueueOrder(w->uid());
      if (w->status() == kStatusScheduled) RemoveScheduledItem(w);
      e.finished = true;
      if (auto size = files::GetCatalogInfo(*data); size.ok()) {
        e.progress = static_cast<std::int64_t>(size->size);
        if (e.fileSize <= 0) w->setFileSize(e.progress);
      }
      w->setStatus(kStatusCompleted);
      RecordFinishedFile(e, *data);
      engine::LogMessageToGlobalLog(
          false, "%@",
          {"The download of " + CopyElementURLList(e) +
           " had finished before Truvane ended: it is kept as \"" + data->Path() + "\".\r"});
    } else {
      std::optional<files::FileRef> data = ResolveAliasField(e.fileAlias);
      if (data && IsInPartialPackage(*data)) {
        // Finished and saved so, but not filed yet: filed now, where completion would have.
        const std::string dataName = data->Name();
        FileIntoFolder(FilingFolder(e, dataName), dataName, *data);
        RecordFinishedFile(e, *data);
        SetFinderComment(*data, CopyElementURLList(e));
        SetOriginURL(*data, w->url().value_or(""));
        engine::LogMessageToGlobalLog(
            false, "%@",
            {"The download of " + CopyElementURLList(e) +
             " had finished before Truvane ended: it is filed as \"" + data->Path() + "\".\r"});
      } else if (!DownloadQueueElementGetCompleteURL(e) && data) {
        RecordFinishedFile(e, *data);
      }
    }
    // What is left of the package is bookkeeping of a finished file.
    if (recorded) DeleteEmptiedPartialPackage(recorded->Parent(), recorded->Name());
    e.fileAlias.reset();
    MarkQueueDirty();
  }
}

std::int64_t WhenDoneDelaySeconds() {
  return std::max<std::int64_t>(util::ReadSetting(util::kInactivityTimerDurationKey), 4);
}

void ArmWhenDoneCheck(bool stopped, runtime::RunLoop* loop) {
  WhenDoneState& state = WhenDone();
  const auto delay = std::chrono::seconds(WhenDoneDelaySeconds());
  if (state.timer) {
    state.timer->SetNextFireIn(delay);
    return;
  }
  if (stopped) return;
  state.loop = loop != nullptr ? loop->shared_from_this() : runtime::RunLoop::Main();
  state.timer = runtime::Timer::Create(delay, runtime::Nanoseconds(0),
                                       [](runtime::Timer&) { CheckPostDownloadAction(); });
  state.loop->AddTimer(state.timer);
}

std::shared_ptr<runtime::Timer> PendingWhenDoneTimer() {
  return WhenDone().timer;
}

void CancelWhenDoneCheck() {
  WhenDoneState& state = WhenDone();
  if (state.timer) state.timer->Invalidate();
  state.timer.reset();
  state.loop.reset();
}

void CheckPostDownloadAction() {
  CancelWhenDoneCheck();
  if (upload::UploadHandoffServiceSlot::Get().CountActiveUploads() > 0) return;
  if (!gActiveDownloads.empty()) return;
  if (sharing::PeerHostsServiceSlot::Get().RunningUploadServers() > 0) return;
  if (gUploadQueueRunning && upload::UploadQueueServiceSlot::Get().WaitingCount() > 0) return;
  if (gQueueRunning && gQueuedCount > 0) return;
  if (!util::ReadSetting(util::kTakeActionWhenDoneKey)) return;
  RunPostDownloadAction(static_cast<std::int32_t>(util::ReadSetting(util::kPostDownloadActionKey)));
}

}  // namespace queue
