/*
 * Apple-event handlers that script the download queue, with the parameter readers and refusal
 * collector they share. A handler that names a download reads its UID with DownloadParamOrRefusal,
 * which writes a failure into the reply and returns null. The handler still puts a placeholder
 * value in the reply and returns kNoErr, so a failure travels in the reply, not in the returned
 * status. kQueueHandlers pairs event codes with handlers. InstallScriptingSuite wraps the event
 * table in a SavingHandlerTable before installing the queue, hand-off and sharing rows, so each
 * handler passes through the save.
 */
#include "app/shell/scripting/scripting_suite.h"

#include <algorithm>

#include "app/engine/services/download_engine_services.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/completion.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/queue_locks.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/shell/running/user_messages.h"
#include "app/shell/scripting/scripting_suite_internal.h"
#include "app/ui/services/application_windows_service.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/url_passwords_hidden.h"
#include "platform/values/text/format.h"

namespace shell {
namespace scripting {

using appleevents::AppleEvent;
using appleevents::Descriptor;
using appleevents::Status;
using values::FourCC;

// Accepts any descriptor type and lets GetUInt32 convert it. A missing parameter and one that does
// not convert both give nullopt, so callers cannot tell them apart.
std::optional<std::uint32_t> UInt32Param(const AppleEvent& event, appleevents::AEKeyword key) {
  Descriptor d;
  if (event.GetParam(key, appleevents::types::kWildCard, d) != appleevents::kNoErr) return std::nullopt;
  std::uint32_t v = 0;
  if (appleevents::GetUInt32(d, v) != appleevents::kNoErr) return std::nullopt;
  return v;
}

// Text holding a control character other than tab, newline or carriage return is refused whole.
// For example, "abc\0\0" becomes "abc", while "a\0b" is refused because its zero byte is not at
// the end.
std::optional<std::string> TextOf(const Descriptor& desc) {
  std::string v;
  if (appleevents::GetText(desc, v) != appleevents::kNoErr) return std::nullopt;
  // The browser plug-in sends its texts as C strings, with their terminating zero byte;
  // the text ends there.
  while (!v.empty() && v.back() == '\0') v.pop_back();
  const bool control = std::any_of(v.begin(), v.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
  });
  if (control) return std::nullopt;
  return v;
}

// As with UInt32Param, a missing parameter and unusable text both give nullopt.
std::optional<std::string> TextParam(const AppleEvent& event, appleevents::AEKeyword key) {
  Descriptor d;
  if (event.GetParam(key, appleevents::types::kWildCard, d) != appleevents::kNoErr) return std::nullopt;
  return TextOf(d);
}

// Converts with GetBool and gives nullopt when the parameter is missing or does not convert.
std::optional<bool> BoolParam(const AppleEvent& event, appleevents::AEKeyword key) {
  Descriptor d;
  if (event.GetParam(key, appleevents::types::kWildCard, d) != appleevents::kNoErr) return std::nullopt;
  bool v = false;
  if (appleevents::GetBool(d, v) != appleevents::kNoErr) return std::nullopt;
  return v;
}

// The error code is the one given with the first reason; later codes are ignored. A reason equal
// to one already held is dropped, so a failure repeated across a batch is stated once.
void Refusals::Add(Status code, std::string why) {
  if (reasons_.empty()) code_ = code;
  if (std::find(reasons_.begin(), reasons_.end(), why) == reasons_.end()) reasons_.push_back(std::move(why));
}

// Joins the reasons with newlines, in the order they were first added.
std::string Refusals::Text() const {
  std::string text;
  for (const std::string& reason : reasons_) {
    if (!text.empty()) text += "\n";
    text += reason;
  }
  return text;
}

// An empty collection leaves the reply untouched, so a handler can call this unconditionally.
void Refusals::PutInto(AppleEvent& reply) const {
  if (!reasons_.empty()) reply.SetError(code_, Text());
}

// Returns the new download's UID, or 0 after recording why the queue refused it.
queue::DownloadUID AddDownloadOrRefusal(const queue::AddDownloadRequest& request, Refusals& refusals) {
  // Messages raised during the add are taken from this capture after a failure and become the
  // refusal text.
  MessageCapture shown;
  const queue::DownloadUID uid = queue::AddDownload(request);
  // On success, the download is registered for removal in case the handler's change fails to be
  // saved.
  if (uid != 0) {
    // A download the sender hears was not kept does not stay to run unseen beside the
    // sender's own copy.
    WhenUnkept([uid] { queue::RemoveDownloads({uid}, {}, true, false); });
    return uid;
  }
  std::vector<std::string> messages = shown.Take();
  // The queue says why it refused a URL it cannot fetch; a list it found no URL in, it
  // refuses silently.
  if (messages.empty()) messages.emplace_back("The download could not be added: it names no URL.");
  // Each captured message becomes a separate kParamErr reason.
  for (std::string& message : messages) refusals.Add(appleevents::kParamErr, std::move(message));
  return 0;
}

// The two failures get different codes: kParamErr for a missing or non-numeric UID, and
// kNoSuchObject for a UID the queue does not hold.
queue::WrapperRef DownloadParamOrRefusal(const AppleEvent& event, AppleEvent& reply) {
  auto uid = UInt32Param(event, kDirect);
  if (!uid) {
    ReplyFailure(reply, appleevents::kParamErr, "No download was named: its UID is missing or not a number.");
    return nullptr;
  }
  queue::WrapperRef w = queue::LookUpDownloadWrapper(*uid);
  if (!w) ReplyFailure(reply, kNoSuchObject, "No download has the UID " + std::to_string(*uid) + ".");
  return w;
}

namespace {

// For example, UID 12 with file name "a.zip" gives "The download 12 (a.zip)", the subject of the
// failure texts below.
std::string DownloadName(const queue::WrapperRef& w) {
  return "The download " + std::to_string(w->uid()) + " (" + w->filename() + ")";
}

// Builds the one-line status that 'Info' answers. A file size of 0 or below counts as unknown, and
// the "of M" part is then left out.
std::string StatusLine(const queue::DownloadQueueElement& e) {
  using values::Format;
  const std::int64_t total = e.fileSize;
  const std::int64_t got = e.progress;
  // "N bytes of M transferred", or "N bytes transferred" while the size is unknown (a
  // server that names none before the end of its data): never "of 0".
  auto transferred = [&](const char* state) {
    if (total <= 0) return Format("%@, %lld bytes transferred", {std::string(state), got});
    return Format("%@, %lld bytes of %lld transferred", {std::string(state), got, total});
  };
  // What a finished download holds: its size, or the bytes received when none was told.
  const std::int64_t finished = total > 0 ? total : got;
  switch (e.status) {
    case 2:
      return "Joining";
    case queue::kStatusStarting:
      return "Starting...";
    case queue::kStatusDownloading:
      return transferred("Downloading");
    case queue::kStatusQueued:
      // The queued wording carries the queue position in place of a state word.
      if (total <= 0) return Format("queued(%ld), %lld bytes transferred", {e.queuePosition, got});
      return Format("queued(%ld), %lld bytes of %lld transferred", {e.queuePosition, got, total});
    case queue::kStatusOnHold:
      return transferred("held");
    case queue::kStatusStopped:
      return transferred("Cancelled");
    case queue::kStatusFailed:
      // A failure reason, when there is one, is appended after the byte count.
      if (!e.failureReason.empty()) return Format("%@: %@", {transferred("Failed"), e.failureReason});
      return transferred("Failed");
    case queue::kStatusScheduled:
      return transferred("scheduled");
    case queue::kStatusCompleted:
      if (e.verificationFailed) {
        if (!e.failureReason.empty()) {
          return Format("Verification failed, %lld bytes in %ld seconds: %@",
                        {finished, static_cast<long>(e.duration), e.failureReason});
        }
        return Format("Verification failed, %lld bytes in %ld seconds",
                      {finished, static_cast<long>(e.duration)});
      }
      return Format("Finished, %lld bytes in %ld seconds", {finished, static_cast<long>(e.duration)});
    case queue::kStatusVerifying:
      return transferred("Verifying");
    default:
      // Any other status is shown as its number with the raw counts, including a size of 0 or
      // below.
      return Format("Status %d, %lld bytes of %lld transferred", {e.status, got, total});
  }
}

// What a download may be requeued from: On Hold, Stopped, Failed, Completed, Scheduled.
constexpr queue::DownloadStatus kRequeueableMask = 0x5E0;
// More connections than any server grants gain nothing (the preferences window keeps the
// same bound).
constexpr std::int16_t kMaxConnectionsPerDownload = 1000;

// Completes a sentence after "could not be started: ". Any result not named here is treated as a
// file status code and described by files::Status.
std::string StartFailure(std::int32_t result) {
  switch (result) {
    case queue::kStartCancelled:
      return "its file or folder could not be made, or the choice of a folder was cancelled.";
    case queue::kStartNoDownloadFolder:
      return "there is no download folder.";
    case queue::kStartNoTask:
      return "no task could be started for it.";
    default:
      return "its partial file could not be reopened (" + files::Status(result).Describe() + ").";
  }
}

// Why downloads are left after a clearing: running ones are never cleared, and the
// person may have said no.
std::string ClearRefusal() {
  // While active downloads remain, the queue's own refusal text explains what was left. With none
  // active, the only cause left is an unconfirmed clearing.
  return queue::gActiveDownloads.empty() ? "The queue was not cleared: the clearing was not confirmed."
                                         : std::string(queue::kClearQueueRefusedMessage) + ".";
}

// Hold: a Queued, Stopped, Failed, Completed or Scheduled download goes on hold.
void HoldDownload(const queue::WrapperRef& w) {
  // A download outside the startable states is left as it is; the hold handler refuses it with a
  // message before calling.
  if ((w->status() & queue::kStartableMask) == 0) return;
  queue::PutElementOnHold(w);
  // Tells the queue-change listeners, so command states follow the new hold.
  queue::QueueChangeNoticesSlot::Get().CommandStateChanged();
}

// Fields are tab-separated and each line ends with a newline, e.g. host 3 and UID 12 give "Host:
// 3\t12\t" followed by the URLs.
std::string ItemLine(std::uint32_t hostID, std::uint32_t uid, const std::string& urls) {
  return values::Format("Host: %lu\t%lu\t%@\n",
                        {static_cast<unsigned long>(hostID), static_cast<unsigned long>(uid), urls});
}

Status HandleCountActiveDownloadsEvent(const AppleEvent&, AppleEvent& reply) {
  Reply(reply, Descriptor::SInt16(static_cast<std::int16_t>(queue::gActiveDownloads.size())));
  return appleevents::kNoErr;
}

Status HandleSetConnectionsPerDownloadEvent(const AppleEvent& event, AppleEvent& reply) {
  Descriptor d;
  std::int16_t ports = 0;
  // The count must convert to a 16-bit integer; otherwise the reply carries a kParamErr failure
  // and the setting is untouched.
  if (event.GetParam(kDirect, appleevents::types::kWildCard, d) != appleevents::kNoErr ||
      appleevents::GetInt16(d, ports) != appleevents::kNoErr) {
    ReplyFailure(reply, appleevents::kParamErr, "No number of connections per download was given.");
    return appleevents::kNoErr;
  }
  // Zero and negative counts are refused without changing the setting.
  if (ports < 1) {
    ReplyFailure(reply, appleevents::kParamErr,
                 "A download needs at least one connection: " + std::to_string(ports) + " is not kept.");
    return appleevents::kNoErr;
  }
  // Kept as the preferences window keeps it: within reach of what servers grant, through
  // the setting's entry so that the save stores it, told to its owners, and on disk before
  // the answer, so that neither a kill nor a quit loses it.
  const auto kept = static_cast<std::int32_t>(std::min<std::int16_t>(ports, kMaxConnectionsPerDownload));
  util::ChangeSettingsAndAnnounce([kept] { util::ChangeSetting(util::kDefaultPortsSetting, kept); });
  util::SavePreferences();
  util::SynchronizeSettings();
  return appleevents::kNoErr;
}

Status HandleGetDownloadStatusEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  Reply(reply,
        Descriptor::SInt64(w ? static_cast<std::int64_t>(static_cast<std::uint32_t>(w->status())) : 0));
  return appleevents::kNoErr;
}

Status HandleCancelDownloadEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  // -4 is the answer for an unknown UID and for a download that is not running; 0 means the stop
  // was asked for.
  std::int32_t result = -4;
  if (w && (w->status() & queue::kRunningMask) != 0) {
    // The stop is signalled only when the element has a stop source, but the answer is 0 either
    // way, and the handler does not wait for the download to stop.
    if (auto& stop = w->element().stopSource) stop->Signal();
    result = 0;
  } else if (w) {
    ReplyFailure(reply, kEventFailed, DownloadName(w) + " is not running: there is nothing to cancel.");
  }
  Reply(reply, Descriptor::SInt32(result));
  return appleevents::kNoErr;
}

Status HandleGetDownloadSizeEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  // An unknown UID answers -4 in place of a size.
  Reply(reply, Descriptor::SInt64(w ? w->fileSize() : -4));
  return appleevents::kNoErr;
}

Status HandleStopQueueEvent(const AppleEvent&, AppleEvent&) {
  // Whether running downloads stop with the queue follows the user's setting.
  queue::StopQueue(util::CurrentSettings()->downloadsStopWithQueue);
  return appleevents::kNoErr;
}

Status HandleStartQueueEvent(const AppleEvent&, AppleEvent&) {
  queue::StartQueue();
  return appleevents::kNoErr;
}

Status HandleGetQueueRunningEvent(const AppleEvent&, AppleEvent& reply) {
  Reply(reply, Descriptor::Boolean(queue::gQueueRunning));
  return appleevents::kNoErr;
}

Status HandleGetQueueLengthEvent(const AppleEvent&, AppleEvent& reply) {
  Reply(reply, Descriptor::SInt16(static_cast<std::int16_t>(queue::gQueuedCount)));
  return appleevents::kNoErr;
}

Status HandleListActiveDownloadsEvent(const AppleEvent&, AppleEvent& reply) {
  Descriptor list = Descriptor::List();
  for (queue::DownloadUID uid : queue::gActiveDownloads) list.Append(Descriptor::UInt32(uid));
  Reply(reply, std::move(list));
  return appleevents::kNoErr;
}

Status HandleGetDownloadURLEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  Reply(reply, w ? Descriptor::Text(queue::CopyElementURLList(w->element())) : Descriptor());
  return appleevents::kNoErr;
}

// The download's own transfer log, as its transfer-information window shows it (secrets
// hidden): where a script finds why a download waits or failed. Null for an unknown UID.
Status HandleGetTransferLogEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  Reply(reply, w ? Descriptor::Text(w->element().transferLog.log.value_or(std::string())) : Descriptor());
  return appleevents::kNoErr;
}

Status HandleListAllDownloadsEvent(const AppleEvent&, AppleEvent& reply) {
  std::vector<queue::DownloadUID> uids;
  {
    // The UIDs are copied while the queue lock is held, and the descriptor list is built after it
    // is released.
    std::lock_guard lock(queue::gQueueItemsLock);
    for (const auto& [uid, w] : queue::gQueueItems) uids.push_back(uid);
  }
  Descriptor list = Descriptor::List();
  for (queue::DownloadUID uid : uids) list.Append(Descriptor::UInt32(uid));
  Reply(reply, std::move(list));
  return appleevents::kNoErr;
}

Status HandleStartDownloadEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  std::int32_t result = 0;
  // Only a download in a not-busy state is started; any other answers -4. An unknown UID keeps 0,
  // with DownloadParamOrRefusal's failure already in the reply.
  if (w) result = (w->status() & queue::kNotBusyMask) != 0 ? queue::StartDownload(w) : -4;
  Reply(reply, Descriptor::SInt32(result));
  // The numeric answer is set first and the failure text added after it, so a sender gets both the
  // result code and the reason.
  if (w && result == -4) {
    ReplyFailure(reply, kEventFailed, DownloadName(w) + " is already running.");
  } else if (w && result != 0) {
    // Any other non-zero result from StartDownload becomes the failure code, worded by
    // StartFailure.
    ReplyFailure(reply, result, DownloadName(w) + " could not be started: " + StartFailure(result));
  }
  return appleevents::kNoErr;
}

Status HandleQueueDownloadEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  // A download that is already queued is answered with success and left untouched.
  if (!w || w->status() == queue::kStatusQueued) return appleevents::kNoErr;
  // Only the states in kRequeueableMask may be queued again; a download outside them is refused as
  // running.
  if ((w->status() & kRequeueableMask) == 0) {
    ReplyFailure(reply, kEventFailed, DownloadName(w) + " is running: it is not queued again.");
    return appleevents::kNoErr;
  }
  queue::RequeueElement(w);
  return appleevents::kNoErr;
}

Status HandleGetDownloadInfoEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  // Passwords in the status line are hidden. An unknown UID gets the text "Invalid UID" beside the
  // failure.
  Reply(reply, Descriptor::Text(w ? util::HideURLPasswords(StatusLine(w->element())) : "Invalid UID"));
  return appleevents::kNoErr;
}

Status HandleHoldDownloadEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  // A download already on hold counts as success. The startable test below is the same one
  // HoldDownload makes, repeated here so the refusal can be worded.
  if (!w || w->status() == queue::kStatusOnHold) return appleevents::kNoErr;
  if ((w->status() & queue::kStartableMask) == 0) {
    ReplyFailure(reply, kEventFailed, DownloadName(w) + " is running: stop it before putting it on hold.");
    return appleevents::kNoErr;
  }
  HoldDownload(w);
  return appleevents::kNoErr;
}

Status HandleListQueueEvent(const AppleEvent&, AppleEvent& reply) {
  std::string text;
  {
    std::lock_guard lock(queue::gQueueItemsLock);
    // The whole listing is built under the lock, so it reflects one state of the queue.
    for (const auto& [uid, w] : queue::gQueueItems) {
      // A listing to read: the URL itself, password and all, is what 'GDUl' answers.
      text += ItemLine(w->hostUID(), uid, util::HideURLPasswords(queue::CopyElementURLList(w->element())));
    }
  }
  Reply(reply, Descriptor::Text(text));
  return appleevents::kNoErr;
}

Status HandleClearQueueEvent(const AppleEvent&, AppleEvent& reply) {
  // ClearQueue can leave items behind, so the outcome is judged by looking at the queue
  // afterwards: 0 when it is empty, -1 with a reason otherwise.
  queue::ClearQueue();
  bool empty = false;
  {
    std::lock_guard lock(queue::gQueueItemsLock);
    empty = queue::gQueueItems.empty();
  }
  Reply(reply, Descriptor::SInt32(empty ? 0 : -1));
  if (!empty) ReplyFailure(reply, kEventFailed, ClearRefusal());
  return appleevents::kNoErr;
}

Status HandleRemoveDownloadEvent(const AppleEvent& event, AppleEvent& reply) {
  auto w = DownloadParamOrRefusal(event, reply);
  // -2 for an unknown UID, -1 when the download is still in the queue after the removal, 0 when it
  // is gone.
  std::int32_t result = -2;
  if (w) {
    queue::RemoveDownloads({w->uid()}, {}, true, false);
    result = queue::LookUpDownloadWrapper(w->uid()) ? -1 : 0;
  }
  Reply(reply, Descriptor::SInt32(result));
  if (result == -1) ReplyFailure(reply, kEventFailed, DownloadName(w) + " could not be removed.");
  return appleevents::kNoErr;
}

Status HandleQuitAppleEvent(const AppleEvent&, AppleEvent&) {
  queue::QuitApplication();
  return appleevents::kNoErr;
}

Status HandleReopenAppEvent(const AppleEvent&, AppleEvent&) {
  ui::ApplicationWindowsServiceSlot::Get().ReopenApplication();
  return appleevents::kNoErr;
}

// Pairs each event class and code with its handler. The last two rows take the quit and reopen
// events of the core class.
constexpr HandlerRow kQueueHandlers[] = {
    {kSuiteClass, FourCC("GSta"), HandleCountActiveDownloadsEvent},
    {kSuiteClass, FourCC("SPor"), HandleSetConnectionsPerDownloadEvent},
    {kSuiteClass, FourCC("JSta"), HandleGetDownloadStatusEvent},
    {kSuiteClass, FourCC("Canc"), HandleCancelDownloadEvent},
    {kSuiteClass, FourCC("GSiz"), HandleGetDownloadSizeEvent},
    {kSuiteClass, FourCC("StoQ"), HandleStopQueueEvent},
    {kSuiteClass, FourCC("StaQ"), HandleStartQueueEvent},
    {kSuiteClass, FourCC("GQSt"), HandleGetQueueRunningEvent},
    {kSuiteClass, FourCC("QCnt"), HandleGetQueueLengthEvent},
    {kSuiteClass, FourCC("GAct"), HandleListActiveDownloadsEvent},
    {kSuiteClass, FourCC("GDUl"), HandleGetDownloadURLEvent},
    {kSuiteClass, FourCC("TLog"), HandleGetTransferLogEvent},
    {kSuiteClass, FourCC("GetQ"), HandleListAllDownloadsEvent},
    {kSuiteClass, FourCC("StQd"), HandleStartDownloadEvent},
    {kSuiteClass, FourCC("AEq "), HandleQueueDownloadEvent},
    {kSuiteClass, FourCC("Info"), HandleGetDownloadInfoEvent},
    {kSuiteClass, FourCC("AEh "), HandleHoldDownloadEvent},
    {kSuiteClass, FourCC("LQue"), HandleListQueueEvent},
    {kSuiteClass, FourCC("AClr"), HandleClearQueueEvent},
    {kSuiteClass, FourCC("ARem"), HandleRemoveDownloadEvent},
    {appleevents::kCoreEventClass, FourCC("quit"), HandleQuitAppleEvent},
    {appleevents::kCoreEventClass, appleevents::kReopenApplicationEventID, HandleReopenAppEvent},
};

}  // namespace

// Installs the rows in order, so a later row with the same class and code replaces an earlier one.
void InstallRows(SavingHandlerTable& table, std::span<const HandlerRow> rows) {
  for (const HandlerRow& row : rows) table.Install(row.eventClass, row.eventId, row.handler);
}

void InstallQueueHandlers(SavingHandlerTable& table) {
  InstallRows(table, kQueueHandlers);
}

}  // namespace scripting

// The three suites go through one saving wrapper, in this order. No handler reaches the event
// table without the save, and a later suite's row replaces an earlier one with the same class and
// code.
void InstallScriptingSuite(appleevents::HandlerTable& table) {
  scripting::SavingHandlerTable saving(table);
  scripting::InstallQueueHandlers(saving);
  scripting::InstallHandOffHandlers(saving);
  scripting::InstallSharingHandlers(saving);
}

}  // namespace shell
