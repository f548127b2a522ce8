#include "app/queue/adding/start_download.h"

#include <algorithm>
#include <map>
#include <vector>

#include "app/engine/http/http_response_names.h"
#include "app/engine/log/transfer_log.h"
#include "app/engine/services/download_engine_services.h"
#include "app/engine/urls/url_list.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/adding/orphan_packages.h"
#include "app/queue/events/completion.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_element_record.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/queue/storage/queue_file.h"
#include "app/queue/undo/undoable_action.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/files/io/create_items.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/files/tree/tree_ops.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/localize.h"

namespace queue {

namespace {

using HeldHostCounts = std::map<std::string, std::int32_t>;

// Failures before the task exists: the download leaves the queue order first, so the
// scheduler does not start it again at its next tick, then is marked Failed.
void MarkStartFailed(const WrapperRef& wrapper) {
  if (wrapper->status() == kStatusQueued) RemoveFromQueueOrder(wrapper->uid());
  wrapper->setStatus(kStatusFailed);
  MarkQueueDirty();
}

void ReportFileError(files::OSErr code) {
  if (code == files::afpAccessDenied) {
    const std::string text = values::Localized("kDownloadStartPerms");
    ShowQueueMessage(text);
    return;
  }
  ReportQueueFailure("Couldn't create destination file. Error " + std::to_string(code) + ".");
}

std::string JoinedURLs(const values::Array& entries) {
  std::string out;
  for (const auto& entry : entries) {
    const values::Value* url = entry.Find("url");
    if (url == nullptr || !url->IsString()) continue;
    if (!out.empty()) out += "\r";
    out += *url->AsString();
  }
  return out;
}

// The folder a fresh download goes into: its destination, else the default download folder.
std::optional<files::FileRef> DownloadFolderFor(DownloadQueueElement& e, files::OSErr& error) {
  if (auto folder = ResolveAliasField(e.destination)) return folder;
  auto folder = files::FindStandardFolder(files::StandardFolder::kDownloads, true);
  if (!folder.ok()) {
    error = folder.code();
    return std::nullopt;
  }
  return *folder;
}

// A peer's shared item becomes a local download of the same mirrors; nothing when the user
// cancelled the folder choice.
WrapperRef LocalCopyOfPeerItem(const WrapperRef& item, bool& cancelled) {
  const DownloadQueueElement& e = item->element();
  AddDownloadRequest r;
  r.urlEntries = e.urlData;
  r.useAuth = e.useAuth;
  if (!e.authUser.empty()) r.user = e.authUser;
  if (!e.authPassword.empty()) r.password = e.authPassword;
  r.batchID = util::GetSessionUUIDString();
  // One question per pass of the main loop: the items of one command share the answer.
  files::FileRef folder;
  if (util::GetSessionDownloadFolder(folder)) {
    cancelled = true;
    return nullptr;
  }
  files::FileRef defaultFolder;
  const bool haveDefault = util::GetDefaultDownloadFolder(defaultFolder);
  if (!folder.Path().empty() && (!haveDefault || folder != defaultFolder))
    r.destination = MakeAliasBytes(folder);
  WrapperRef local = LookUpDownloadWrapper(AddDownload(r));
  if (local) local->setFileSize(e.fileSize);
  return local;
}

// A name that reached the record by another way than the load (a script, an older
// record kept in memory) is checked once more before it becomes a path.
void CheckFileName(DownloadQueueElement& e) {
  if (auto safe = engine::StoredFileName(e.filename)) {
    if (*safe != e.filename) e.filename = *safe;
  } else {
    e.filename = "temp1";
  }
}

// Resuming: the package of the data file must hold its ranges file.
std::int32_t ReopenPackage(const WrapperRef& wrapper, const files::FileRef& dataFile) {
  const files::Status s = files::CreateFile(dataFile.Parent().Child(kRangesFileName));
  if (!s.ok() && s.code() != files::dupFNErr) {
    ReportFileError(s.code());
    MarkStartFailed(wrapper);
    return s.code();
  }
  return 0;
}

// The new package, whole, under its hidden name: the empty data file and ranges file, and
// the properties that name the download (a failure to write those is logged, and the
// download goes on without them, as a later rewrite would). Nothing when a file could not
// be made (reported, nothing left).
std::optional<files::FileRef> MakePackageBeingMade(DownloadQueueElement& e, const files::FileRef& folder) {
  const files::FileRef made = folder.Child(PackageBeingMadeName(e.uid));
  // One this process left by a failure of its own.
  if (files::Exists(made)) files::DeleteTree(made);
  files::Status s = files::CreateFolder(made);
  if (!s.ok()) {
    ReportFileError(s.code());
    return std::nullopt;
  }
  const files::FileRef data = made.Child(TruncateUTF8(e.filename, 255));
  s = files::CreateFile(data);
  if (s.ok()) s = files::CreateFile(made.Child(kRangesFileName));
  if (!s.ok()) {
    files::DeleteTree(made);
    ReportQueueFailure("Couldn't create destination file. Error " + std::to_string(s.code()) + ".");
    return std::nullopt;
  }
  e.fileAlias = MakeAliasBytes(data);
  WritePartialProperties(e);
  return made;
}

// A fresh start: the package "<name>.partial" in the download folder, holding the empty
// data file and ranges file; the record's alias then names the data file. The package
// appears under its name only whole and after its record is on the disk, so that a
// program ended at any instant leaves nothing that the next start would not find
// (orphan_packages.h).
std::int32_t MakeFreshPackage(const WrapperRef& wrapper, std::optional<files::FileRef>& dataFile) {
  DownloadQueueElement& e = wrapper->element();
  e.fileAlias.reset();
  files::OSErr folderError = files::noErr;
  const auto folder = DownloadFolderFor(e, folderError);
  if (!folder) {
    ReportQueueFailure("Truvane could not find its download folder. Error " + std::to_string(folderError) +
                       ".");
    MarkStartFailed(wrapper);
    return kStartNoDownloadFolder;
  }
  CheckFileName(e);
  // The package is made inside the folder, never beside it or elsewhere.
  if (!files::ValidateItemName(TruncateUTF8(e.filename, 255)).ok()) {
    ReportFileError(files::bdNamErr);
    MarkStartFailed(wrapper);
    return kStartCancelled;
  }
  KeepQueueChanges();
  const std::optional<files::FileRef> made = MakePackageBeingMade(e, *folder);
  if (!made) {
    MarkStartFailed(wrapper);
    return kStartCancelled;
  }
  const std::string dataName = TruncateUTF8(e.filename, 255);
  files::FileRef package;
  if (const files::Status s = RenameToPartial(*made, e.filename, package); !s.ok()) {
    e.fileAlias.reset();
    files::DeleteTree(*made);
    ReportFileError(s.code());
    MarkStartFailed(wrapper);
    return kStartCancelled;
  }
  const files::FileRef data = package.Child(dataName);
  // Through the wrapper: the record was saved above, and this change must be saved too.
  wrapper->element().fileAlias = MakeAliasBytes(data);
  dataFile = data;
  return 0;
}

// The data file to write: the record's own when its alias resolves to a file still in its
// package, else a new package. A finished download started again is a new download, and
// a file that has left its package was filed: neither is ever written into (the task
// writes at offsets from the ranges file, and a new one beside a filed file would fetch
// it again from zero over it).
std::int32_t PrepareDataFile(const WrapperRef& wrapper, std::optional<files::FileRef>& dataFile,
                             bool& madePackage) {
  DownloadQueueElement& e = wrapper->element();
  dataFile = ResolveAliasField(e.fileAlias);
  if (dataFile && (e.finished || !IsInPartialPackage(*dataFile))) {
    engine::LogMessageToGlobalLog(
        false, "%@",
        {"The download of " + JoinedURLs(e.urlData) + " starts afresh: its file \"" + dataFile->Path() +
         "\" is a finished one and stays as it is.\r"});
    dataFile.reset();
  }
  if (dataFile) return ReopenPackage(wrapper, *dataFile);
  madePackage = true;
  return MakeFreshPackage(wrapper, dataFile);
}

// What the task is given: the record's sources, credentials, limits and files. A download
// started again after it completed is a new download of the same file.
std::unique_ptr<engine::DownloadThreadState> MakeTaskState(DownloadQueueElement& e,
                                                           const files::FileRef& dataFile) {
  auto state = std::make_unique<engine::DownloadThreadState>();
  auto stop = std::make_shared<engine::DownloadStopSource>();
  e.stopSource = stop;
  state->stopSource = stop;
  if (e.useAuth && !e.authUser.empty() && !e.authPassword.empty()) {
    state->user = e.authUser;
    state->password = e.authPassword;
  }
  state->urlEntries = e.urlData;
  state->userAgent = util::CurrentSettings()->userAgent;
  state->checksum = e.checksum;
  state->wantedConnections = e.connections;
  state->uid = e.uid;
  state->totalSize = e.fileSize;
  state->sizeKnown = e.fileSize > 0;
  state->flags = e.flags;
  state->priority = e.priority;
  state->taskOption = (e.flags & kFlagTaskOption) != 0;
  state->dataFile = dataFile.Path();
  state->rangesFile = dataFile.Parent().Child(kRangesFileName).Path();
  e.rate = 0;
  e.openConnections = 0;
  e.elapsed = 0;

  engine::URLListRemoveKey(state->urlEntries, "norestarts");
  if (e.status == kStatusCompleted || e.finished) {
    e.completeFile.reset();
    e.completeURL.reset();
    e.duration = 0;
    e.progress = 0;
    for (const char* key : {"fatalError", "dateString", "validated", "useIfRange"}) {
      engine::URLListRemoveKey(state->urlEntries, key);
    }
    state->totalSize = 0;
    state->sizeKnown = false;
  }
  e.returnToQueue = true;
  e.finished = false;
  return state;
}

// Counts the download against the per-host limits; the counts held, to give back should
// the task not start.
HeldHostCounts CountHosts(engine::DownloadThreadState& state) {
  for (const auto& entry : state.urlEntries) {
    if (auto url = engine::EntryURL(entry)) engine::GetHostCounts().IncrementForURL(*url, &state.hostCounts);
  }
  return state.hostCounts;
}

void ShowAsStarting(const WrapperRef& wrapper) {
  const DownloadUID uid = wrapper->uid();
  AddElementToListableFolder(kMyDownloadsViewID, wrapper);
  wrapper->setStatus(kStatusStarting);
  wrapper->setStartDate(values::Now());
  QueueChangeNoticesSlot::Get().DownloadListed(wrapper);
  // Each run of a download begins with an empty transfer log of its own.
  engine::RefreshTransferLogView(uid, nullptr);
  wrapper->element().failureReason.clear();
}

// Hands the state to the engine; false (the download Failed, the counts given back) when
// no task could be made.
bool LaunchTask(const WrapperRef& wrapper, std::unique_ptr<engine::DownloadThreadState> state,
                const HeldHostCounts& heldCounts) {
  DownloadQueueElement& e = wrapper->element();
  gActiveDownloads.push_back(e.uid);
  e.controller = engine::DownloadEngineServicesSlot::Get().StartDownloadTask(std::move(state));
  if (!e.controller) {
    std::erase(gActiveDownloads, e.uid);
    engine::GetHostCounts().Release(heldCounts);
    e.stopSource.reset();
    ReportQueueFailure("Couldn't start the download of " + e.filename + ".");
    MarkStartFailed(wrapper);
    return false;
  }
  QueueChangeNoticesSlot::Get().ActiveDownloadsChanged();
  MarkQueueDirty();
  return true;
}

// Starting and stopping undo each other; their actions are registered here, where both
// are at hand.
void RegisterUndoDownloadStarted(const WrapperRef& wrapper) {
  RegisterUndoableAction(wrapper, kUndoDownloadStarted, {}, [](const TruvaneUndoableAction& action) {
    StopDownload(action.objectAs<DownloadQueueWrapper>());
  });
}

void RegisterUndoDownloadStopped(const WrapperRef& wrapper) {
  RegisterUndoableAction(wrapper, kUndoDownloadStopped, {}, [](const TruvaneUndoableAction& action) {
    StartDownload(action.objectAs<DownloadQueueWrapper>());
  });
}

// The log line, the undo step, the notice and the mini window of a started download.
void AnnounceStart(const WrapperRef& wrapper) {
  DownloadQueueElement& e = wrapper->element();
  engine::LogMessageToGlobalLog(false, "%@", {"Download of " + JoinedURLs(e.urlData) + " starting\r"});
  RegisterUndoDownloadStarted(wrapper);
  values::Dictionary notice{{"ApplicationName", "Truvane"},
                            {"NotificationName", "Download is starting"},
                            {"NotificationTitle", values::Localized("Download started")},
                            {"NotificationDescription", wrapper->url().value_or(e.filename)}};
  if (e.batchID) notice["GrowlNotificationIdentifier"] = *e.batchID;
  PostQueueNotice(notice);
  QueueChangeNoticesSlot::Get().DownloadStarted(wrapper);
}

}  // namespace

namespace {

// Downloads asked to start while their credentials waited for the key, with the status
// they had then: one changed meanwhile (stopped, removed) is no longer started.
std::map<DownloadUID, DownloadStatus>& WaitingForKey() {
  static std::map<DownloadUID, DownloadStatus> waiting;
  return waiting;
}

}  // namespace

bool IsWaitingForStoredPasswordKey(DownloadUID uid) {
  return WaitingForKey().count(uid) != 0;
}

void StoredPasswordKeySettled(bool found) {
  std::vector<WrapperRef> records;
  {
    std::lock_guard lock(gQueueItemsLock);
    for (const auto& [uid, wrapper] : gQueueItems)
      if (wrapper) records.push_back(wrapper);
  }
  for (const WrapperRef& w : records) {
    if (HasKeptCredentials(w->element())) DecipherKeptCredentials(w->element());
  }
  // Saved again either way: with what was withheld, or saying that it stays unsaved.
  MarkQueueDirty();
  std::map<DownloadUID, DownloadStatus> waiting;
  waiting.swap(WaitingForKey());
  for (const auto& [uid, status] : waiting) {
    // Without the key they go without their stored passwords: the server asks, and so may
    // the user be asked.
    if (WrapperRef w = LookUpDownloadWrapper(uid); w && w->status() == status) StartDownload(w);
  }
}

std::int32_t StartDownload(const WrapperRef& given) {
  WrapperRef wrapper = given;
  if (wrapper->status() & kRunningMask) return 0;
  if (HasKeptCredentials(wrapper->element())) {
    if (DecipherKeptCredentials(wrapper->element())) MarkQueueDirty();
    if (HasKeptCredentials(wrapper->element()) && util::StoredPasswordKeyPending()) {
      WaitingForKey()[wrapper->uid()] = wrapper->status();
      return 0;
    }
  }
  if (wrapper->hostUID() != 0) {
    bool cancelled = false;
    wrapper = LocalCopyOfPeerItem(given, cancelled);
    if (cancelled) return kStartCancelled;
    if (!wrapper) return 0;
  }
  DownloadQueueElement& e = wrapper->element();
  std::optional<files::FileRef> dataFile;
  bool madePackage = false;
  if (const std::int32_t error = PrepareDataFile(wrapper, dataFile, madePackage); error != 0) return error;
  if (madePackage) {
    // Its properties went in with it. The record names its new package on the disk before
    // anything is asked of a server: a program ended now must find the package again at
    // its next start, not make another.
    MarkQueueDirty();
    SaveQueueChangesNow();
  } else {
    WritePartialProperties(e);
  }
  if (e.status == kStatusQueued) RemoveFromQueueOrder(e.uid);

  std::unique_ptr<engine::DownloadThreadState> state = MakeTaskState(e, *dataFile);
  const auto heldCounts = CountHosts(*state);
  ShowAsStarting(wrapper);
  if (!LaunchTask(wrapper, std::move(state), heldCounts)) return kStartNoTask;
  AnnounceStart(wrapper);
  return 0;
}

void StopDownload(const WrapperRef& wrapper) {
  DownloadQueueElement& e = wrapper->element();
  if (e.stopSource) e.stopSource->Signal();
  if (LookUpDownloadWrapper(e.uid) == wrapper) RegisterUndoDownloadStopped(wrapper);
}

bool CanStartUnderHostLimits(const DownloadQueueElement& element) {
  const std::shared_ptr<const util::Settings> snapshot = util::CurrentSettings();
  const util::Settings& settings = *snapshot;
  // 0: no limit.
  const std::int32_t fallback =
      settings.limitSimultaneousDownloads ? std::max(settings.maxDomainDownloads, 1) : 0;
  return engine::GetHostCounts().With([&](const std::map<std::string, std::int32_t>& counts) {
    for (const std::string& host : element.domains) {
      auto c = counts.find(host);
      const std::int32_t running = c == counts.end() ? 0 : c->second;
      std::int32_t limit = fallback;
      if (auto exact = settings.domainLimits.find(host); exact != settings.domainLimits.end()) {
        limit = exact->second;
      } else if (!settings.domainLimits.empty()) {
        // ".b.c", then ".c" for a host a.b.c.
        std::string_view rest = host;
        if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
        for (auto dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.', 1)) {
          rest.remove_prefix(dot);
          if (auto s = settings.domainLimits.find(std::string(rest)); s != settings.domainLimits.end()) {
            limit = s->second;
            break;
          }
        }
      }
      if (limit != 0 && running >= limit) return false;
    }
    return true;
  });
}

}  // namespace queue
