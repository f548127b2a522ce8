// The hand-off events: URLs to download ('AUrl', 'GURL', 'OURL'), documents to open
// ('odoc') and files to upload ('STRa').

#include <cctype>

#include "app/engine/http/handed_cookies.h"
#include "app/engine/log/transfer_log.h"
#include "app/engine/urls/url_list.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/adding/recent_duplicates.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/shell/running/user_messages.h"
#include "app/shell/scripting/opened_documents.h"
#include "app/shell/scripting/saving_handler_table.h"
#include "app/shell/scripting/scripting_suite.h"
#include "app/shell/scripting/scripting_suite_internal.h"
#include "app/ui/services/application_windows_service.h"
#include "app/upload/services/upload_handoff_service.h"
#include "app/util/files/file_names.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/url_utilities.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/tree/folder_iterator.h"
#include "platform/values/dates/clock.h"
#include "platform/values/url/referer_text.h"

namespace shell {
namespace {

using appleevents::AppleEvent;
using appleevents::Descriptor;
using appleevents::Status;
using scripting::kDirect;
using values::FourCC;

// A hand-off repeated within this time of the last one is dropped.
constexpr double kRepeatWindow = 200.0;
// A download started less than this ago is taken to be the same hand-off again.
constexpr double kRecentStartWindow = 30.0;
// Downloads an add-URL window may add further sources to.
constexpr queue::DownloadStatus kAddURLTargetMask = 0x5F1;
// Why an item was not added when the parser found no URL in it (the add window's text).
constexpr const char kNoURLInItemMessage[] = "The url entered is invalid.";
// userCanceledErr: the number a script sees when the person said no.
constexpr Status kUserCanceledErr = -128;
// A file the uploads did not take: errAEEventFailed.
constexpr Status kUploadRefusedErr = scripting::kEventFailed;

struct HandOffState {
  std::optional<values::Array> lastList;
  double lastTime = 0;
  std::string droppedRefererHost = "download.apple.com";
};

HandOffState& State() {
  static HandOffState state;
  return state;
}

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::optional<std::string> RefererFor(const std::optional<std::string>& referer) {
  if (!referer) return std::nullopt;
  const std::string& host = State().droppedRefererHost;
  if (!host.empty() && referer->find(host) != std::string::npos && EndsWith(*referer, "index.html")) {
    return std::nullopt;
  }
  return referer;
}

// Whether the item repeats a hand-off: the last one within the repeat window, or a
// download of the queue started a moment ago (whose start date then moves to now).
bool IsRepeatedHandOff(const values::Array& entries, double now) {
  HandOffState& state = State();
  if (state.lastList) {
    if (now - state.lastTime >= kRepeatWindow) {
      state.lastList.reset();
    } else if (engine::URLListsAreEqual(entries, *state.lastList)) {
      return true;
    }
  }
  return queue::RestartRecentDuplicate(entries, now, kRecentStartWindow);
}

bool AnyAddURLTarget() {
  return !queue::CopyElementsWithStatus(kAddURLTargetMask).empty();
}

// What an 'AUrl' event asks, read once for all of its items.
struct AddURLRequest {
  Descriptor items;
  std::optional<bool> startQueue;
  queue::WrapperRef target;  // 'Sepa' with a known 'Quid': the download the items join
  Descriptor cookies;        // 'Co_k': entry n belongs to item n
  bool haveCookies = false;
  std::optional<std::string> referer;
  std::optional<values::Bytes> formData;
  std::optional<files::FileRef> folder;
  std::string batchID;
};

std::optional<std::string> RefererParam(const AppleEvent& event) {
  auto text = scripting::TextParam(event, FourCC("Refe"));
  if (!text) return std::nullopt;
  // Cleaned here already, not only where the download is added: the repeat checks
  // compare this referer with those of downloads already queued.
  std::optional<std::string> referer =
      util::CreatePercentEscapedString(values::TrimmedRefererText(*text), "#", "");
  if (referer) referer = util::RefererWithoutAccount(*referer);
  return referer;
}

AddURLRequest ReadAddURLRequest(const AppleEvent& event, Descriptor items) {
  AddURLRequest r;
  r.items = std::move(items);
  r.startQueue = scripting::BoolParam(event, FourCC("Stqu"));
  if (scripting::BoolParam(event, FourCC("Sepa")).value_or(false)) {
    if (auto quid = scripting::UInt32Param(event, FourCC("Quid")))
      r.target = queue::LookUpDownloadWrapper(*quid);
  }
  r.haveCookies =
      event.GetParam(FourCC("Co_k"), appleevents::types::kList, r.cookies) == appleevents::kNoErr &&
      r.cookies.IsList();
  r.referer = RefererParam(event);
  if (const Descriptor* data = event.Parameters().Find(FourCC("Data"));
      data != nullptr && !data->IsList() && !data->IsRecord()) {
    r.formData = values::Bytes(data->data().begin(), data->data().end());
  }
  if (const Descriptor* location = event.Parameters().Find(FourCC("Loca"))) {
    std::string path;
    if (appleevents::GetPath(*location, path) == appleevents::kNoErr) r.folder = files::FileRef(path);
  }
  r.batchID = util::CreateUUIDString();
  return r;
}

// Item n's URL entries with its cookies and the event's form data; nothing when the
// parser finds no URL in its text.
std::optional<values::Array> EntriesOfItem(const AddURLRequest& r, std::size_t n, const std::string& text) {
  std::optional<values::Array> entries = engine::ParseURLListCString(text, RefererFor(r.referer));
  if (!entries || entries->empty()) return std::nullopt;
  if (r.haveCookies && n < r.cookies.Count()) {
    if (const std::optional<std::string> cookieText = scripting::TextOf(r.cookies.Items()[n]))
      engine::PutHandedCookies((*entries)[0], *cookieText);
  }
  if (r.formData) (*entries)[0].Put("formdata", values::Value(values::Data{*r.formData}));
  return entries;
}

// With "downloadMode" 2 and no folder yet, asks where to save the item: the folder chosen
// stays the event's. False when the person cancelled.
bool AskWhereToSave(AddURLRequest& r, const values::Array& entries, std::optional<std::string>& chosenName,
                    scripting::Refusals& refusals) {
  if (r.folder || util::ReadSetting(util::kDownloadModeKey) != util::DownloadMode::kAskWhere) return true;
  auto& windows = ui::ApplicationWindowsServiceSlot::Get();
  windows.BringApplicationToFront();
  std::string suggested;
  if (auto url = values::Url::Create(entries[0].Find("url") ? entries[0].Find("url")->StringOr("") : "")) {
    suggested = util::CopyFileNameForURL(*url);
  }
  const ui::SaveDialogAnswer saved = windows.RunSaveDialog(suggested);
  switch (saved.kind) {
    case ui::SaveDialogAnswer::Kind::kCancelled:
      refusals.Add(kUserCanceledErr, "Saving " + suggested + " was cancelled.");
      return false;
    case ui::SaveDialogAnswer::Kind::kNotShown:
      // Nobody can be asked (no window): the item goes where "downloadMode" 1 puts it,
      // the default download folder, instead of being dropped.
      engine::LogMessageToGlobalLog(
          false, "%@",
          {"Nobody could be asked where to save " + suggested + ": it goes to the download folder."});
      break;
    case ui::SaveDialogAnswer::Kind::kChosen:
      r.folder = files::FileRef(saved.folder);
      // A name typed by the user must still be one safe path component.
      if (saved.name != suggested && util::ValidateFileName(saved.name, false)) chosenName = saved.name;
      break;
  }
  return true;
}

// The outcome of the items of one event: the reply's list, and why items were refused.
struct AddURLAnswer {
  Descriptor list = Descriptor::List();
  scripting::Refusals refusals;
  MessageCapture shown;
  bool added = false;  // a download made or joined
};

// Item n of the event: joins the target, goes to the add-URL window or becomes a download.
void AddURLItem(AddURLRequest& r, std::size_t n, AddURLAnswer& answer) {
  const std::optional<std::string> text = scripting::TextOf(r.items.Items()[n]);
  std::optional<values::Array> entries = text ? EntriesOfItem(r, n, *text) : std::nullopt;
  if (!entries) {
    answer.refusals.Add(appleevents::kParamErr, kNoURLInItemMessage);
    return;
  }
  const double now = values::Now();
  if (IsRepeatedHandOff(*entries, now)) return;
  // A hand-off that was not kept is not one to drop as a repeat when it comes again.
  scripting::WhenUnkept([before = State()] {
    State().lastList = before.lastList;
    State().lastTime = before.lastTime;
  });
  State().lastList = engine::URLListCopyWithReferer(*entries, std::nullopt);
  State().lastTime = now;

  if (r.target) {
    queue::AppendURLEntries(*entries, r.target);
    answer.added = true;
    return;
  }
  auto& windows = ui::ApplicationWindowsServiceSlot::Get();
  if (windows.IsOptionKeyDown() && AnyAddURLTarget()) {
    windows.BringApplicationToFront();
    windows.ShowAddURLWindow(*entries);
    return;
  }
  std::optional<std::string> chosenName;
  if (!AskWhereToSave(r, *entries, chosenName, answer.refusals)) return;

  queue::AddDownloadRequest request;
  request.urlEntries = std::move(*entries);
  if (r.folder) request.destination = queue::MakeAliasBytes(*r.folder);
  request.batchID = r.batchID;
  request.select = chosenName.has_value();
  const queue::DownloadUID uid = scripting::AddDownloadOrRefusal(request, answer.refusals);
  answer.added = answer.added || uid != 0;
  if (chosenName && uid != 0) {
    if (auto w = queue::LookUpDownloadWrapper(uid)) {
      w->setFilename(*chosenName);
      w->element().flags |= queue::kFlagFilenameFixed;
    }
  }
  answer.list.Append(Descriptor::Text(std::to_string(uid)));
}

// Given 'Stqu' starts a stopped queue when true; without it "autoStartQueue" does, unless
// the person stopped the queue.
void ApplyStartRule(std::optional<bool> startQueue) {
  if (startQueue) {
    if (*startQueue && !queue::gQueueRunning) queue::StartQueue();
  } else if (util::CurrentSettings()->autoStartQueue && !queue::gQueueRunning &&
             queue::gQueueRestartAllowed) {
    queue::StartQueue();
  }
}

Status HandleAddURLEvent(const AppleEvent& event, AppleEvent& reply) {
  Descriptor items;
  if (event.GetParam(kDirect, appleevents::types::kList, items) != appleevents::kNoErr || !items.IsList()) {
    // Nothing to add; the reply says so with an empty list, and its error why.
    scripting::Reply(reply, Descriptor::List());
    scripting::ReplyFailure(reply, appleevents::kParamErr,
                            "No URL was given: the event holds no list of texts.");
    return appleevents::kNoErr;
  }
  if (items.Count() == 0) {
    scripting::Reply(reply, Descriptor::List());
    scripting::ReplyFailure(reply, appleevents::kParamErr, "No URL was given: the list of URLs is empty.");
    return appleevents::kNoErr;
  }
  queue::TruvaneUndoDisableRegistration();
  AddURLRequest request = ReadAddURLRequest(event, std::move(items));
  AddURLAnswer answer;
  if (request.target) answer.list.Append(Descriptor::UInt32(request.target->uid()));
  for (std::size_t n = 0; n < request.items.Count(); ++n) AddURLItem(request, n, answer);

  // Only a hand-off that is kept starts anything or comes in front of the browser: one the
  // sender hears was not taken leaves the program as it was.
  scripting::WhenKept([startQueue = request.startQueue, added = answer.added] {
    ApplyStartRule(startQueue);
    if (added && util::CurrentSettings()->bringToFront)
      ui::ApplicationWindowsServiceSlot::Get().BringApplicationToFront();
  });
  scripting::Reply(reply, std::move(answer.list));
  answer.refusals.PutInto(reply);
  queue::TruvaneUndoEnableRegistration();
  return appleevents::kNoErr;
}

Status HandleGetURLEvent(const AppleEvent& event, AppleEvent& reply) {
  auto text = scripting::TextParam(event, kDirect);
  if (!text) {
    scripting::ReplyFailure(reply, appleevents::kParamErr, "No URL was given: the event holds no text.");
    return appleevents::kParamErr;
  }
  std::optional<values::Array> entries = engine::ParseURLListCString(*text, std::nullopt);
  if (!entries || entries->empty()) {
    scripting::ReplyFailure(reply, appleevents::kParamErr, kNoURLInItemMessage);
    return appleevents::kParamErr;
  }
  auto& windows = ui::ApplicationWindowsServiceSlot::Get();
  if (windows.IsOptionKeyDown() && AnyAddURLTarget()) {
    windows.BringApplicationToFront();
    windows.ShowAddURLWindow(*entries);
    return appleevents::kNoErr;
  }
  queue::AddDownloadRequest request;
  request.urlEntries = std::move(*entries);
  queue::TruvaneUndoDisableRegistration();
  scripting::Refusals refusals;
  scripting::AddDownloadOrRefusal(request, refusals);
  queue::TruvaneUndoEnableRegistration();
  refusals.PutInto(reply);
  return appleevents::kNoErr;
}

// The files an 'odoc' or 'STRa' names: nothing when it names no list; an item that is no
// file reference is refused.
std::optional<std::vector<std::string>> PathsOfList(const AppleEvent& event, scripting::Refusals& refusals) {
  Descriptor list;
  if (event.GetParam(kDirect, appleevents::types::kList, list) != appleevents::kNoErr || !list.IsList())
    return std::nullopt;
  std::vector<std::string> paths;
  for (const Descriptor& item : list.Items()) {
    std::string path;
    if (appleevents::GetPath(item, path) == appleevents::kNoErr) {
      paths.push_back(path);
    } else {
      refusals.Add(appleevents::kParamErr, "An item of the list names no file.");
    }
  }
  return paths;
}

Status HandleOpenDocumentsEvent(const AppleEvent& event, AppleEvent& reply) {
  scripting::Refusals refusals;
  const std::optional<std::vector<std::string>> paths = PathsOfList(event, refusals);
  if (!paths || (paths->empty() && refusals.empty()))
    refusals.Add(appleevents::kParamErr, "No file to open was given.");
  for (const std::string& path : paths.value_or(std::vector<std::string>{})) {
    if (auto refused = OpenHandedDocument(path))
      refusals.Add(refused->code, files::FileRef(path).Name() + " was not opened. " + refused->reason);
  }
  refusals.PutInto(reply);
  return appleevents::kNoErr;
}

Status HandleSendFilesEvent(const AppleEvent& event, AppleEvent& reply) {
  scripting::Refusals refusals;
  const std::optional<std::vector<std::string>> paths = PathsOfList(event, refusals);
  if (!paths || (paths->empty() && refusals.empty()))
    refusals.Add(appleevents::kParamErr, "No file to send was given.");
  for (const std::string& path : paths.value_or(std::vector<std::string>{}))
    scripting::SendForUpload(path, refusals);
  // The file manager that sent it has no window to say it in: the person who chose the
  // menu hears it from the program, as a full disk's refusal is heard.
  if (!refusals.empty()) ShowWherePersonSees("Truvane did not take the upload: " + refusals.Text());
  refusals.PutInto(reply);
  return appleevents::kNoErr;
}

using scripting::HandlerRow;
using scripting::kSuiteClass;

constexpr HandlerRow kHandOffHandlers[] = {
    {kSuiteClass, FourCC("AUrl"), HandleAddURLEvent},
    {FourCC("GURL"), FourCC("GURL"), HandleGetURLEvent},
    {FourCC("WWW!"), FourCC("OURL"), HandleGetURLEvent},
    // Opened documents may be metalink files, URL lists, packages to reopen.
    {appleevents::kCoreEventClass, appleevents::kOpenDocumentsEventID, HandleOpenDocumentsEvent},
    {kSuiteClass, FourCC("STRa"), HandleSendFilesEvent},
};

}  // namespace

namespace scripting {

namespace {

// Queues the file for the file-hosting service; an upload whose hand-off is then not kept
// is taken back, as the sender hears it was refused.
bool QueueForFileHost(const std::string& path) {
  const std::optional<std::string> uid = upload::UploadHandoffServiceSlot::Get().EnqueueRapidShareFile(path);
  if (!uid) return false;
  WhenUnkept([uid = *uid] { upload::UploadHandoffServiceSlot::Get().WithdrawUpload(uid); });
  return true;
}

}  // namespace

// Queues every visible file below the folder for the file-hosting service. Symbolic
// links are not followed, so a link back up the tree cannot make the walk endless.
files::Status EnqueueFolderForUpload(const files::FileRef& folder, std::size_t& queued, Refusals& refusals) {
  auto iterator = files::FolderIterator::Open(folder);
  if (!iterator.ok()) return iterator.status();
  std::vector<files::FolderEntry> entries;
  files::Status status;
  for (;;) {
    entries.clear();
    status = iterator.value().ReadBulk(50, entries);
    if (!status.ok() && entries.empty()) break;
    for (const files::FolderEntry& entry : entries) {
      if (entry.info.hidden || (!entry.name.empty() && entry.name.front() == '.')) continue;
      if (entry.info.is_symlink) continue;
      if (entry.info.IsFile()) {
        if (QueueForFileHost(entry.ref.Path())) {
          ++queued;
        } else {
          refusals.Add(kUploadRefusedErr, entry.ref.Path() + " could not be queued for upload.");
        }
      } else if (entry.info.IsFolder()) {
        EnqueueFolderForUpload(entry.ref, queued, refusals);
      }
    }
  }
  return status;
}

// Queues the file, or every visible file of the folder, for the file-hosting service.
void SendForUpload(const std::string& path, Refusals& refusals) {
  const files::FileRef ref(path);
  auto info = files::GetCatalogInfo(ref);
  if (!info.ok()) {
    refusals.Add(info.status().code(), ref.Name() + " could not be sent: " + info.status().Describe() + ".");
  } else if (info.value().IsFile()) {
    if (!QueueForFileHost(path))
      refusals.Add(kUploadRefusedErr, ref.Name() + " could not be queued for upload.");
  } else if (info.value().IsFolder()) {
    std::size_t queued = 0;
    const files::Status walked = EnqueueFolderForUpload(ref, queued, refusals);
    // The walk ends on errFSNoMoreItems once the folder is read to its end.
    if (!walked.ok() && walked.code() != files::errFSNoMoreItems && queued == 0) {
      refusals.Add(walked.code(),
                   "The folder " + ref.Name() + " could not be read: " + walked.Describe() + ".");
    } else if (queued == 0) {
      refusals.Add(kUploadRefusedErr, "The folder " + ref.Name() + " holds no file to send.");
    }
  } else {
    refusals.Add(appleevents::kParamErr, ref.Name() + " is neither a file nor a folder.");
  }
}

void InstallHandOffHandlers(SavingHandlerTable& table) {
  InstallRows(table, kHandOffHandlers);
}

}  // namespace scripting

void SetDroppedRefererHost(std::string host) {
  State().droppedRefererHost = std::move(host);
}

void ResetScriptingSuiteState() {
  State().lastList.reset();
  State().lastTime = 0;
}

}  // namespace shell
