#include "app/upload/events/upload_event_handler.h"

#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/engine/ftp/ftp_path.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/upload/engine/upload_engine.h"
#include "app/upload/events/upload_event_codes.h"
#include "app/upload/events/upload_questions.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_journal.h"
#include "app/upload/services/upload_list_notices.h"
#include "app/upload/upload_hooks.h"
#include "app/util/desktop/standard_alert.h"
#include "app/util/helpers/session_helpers.h"
#include "platform/desktop/unattended_questions.h"
#include "platform/files/os_error.h"
#include "platform/net/streams/stream_error.h"
#include "platform/net/tls/certificate.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace upload {

namespace {

// What is to be done for an upload once its worker's end has been taken: questions answered
// while the worker was still ending (the question comes before the end) act then. An
// accepted certificate starts the upload again (starting one whose worker has not ended
// would do nothing); the folder-missing alert's editor opens (an upload still running has
// none).
enum class WhenEnded { kStart, kEdit };

std::map<std::string, std::set<WhenEnded>>& DueWhenEnded() {
  static std::map<std::string, std::set<WhenEnded>> due;
  return due;
}

// What was due for `uid`, now taken off the table.
std::set<WhenEnded> TakeDueWhenEnded(const std::string& uid) {
  auto& due = DueWhenEnded();
  const auto found = due.find(uid);
  if (found == due.end()) return {};
  std::set<WhenEnded> actions = std::move(found->second);
  due.erase(found);
  return actions;
}

UploadItemRef ItemOf(const runtime::Event& event) {
  auto uid = event.Get<std::string>(runtime::kParamDirectObject);
  return uid ? FindUploadItemByUUID(*uid) : nullptr;
}

// The item of an ended worker takes what the worker tells of its end.
void TakeEnd(const UploadItemRef& item, const UploadEndReport& report) {
  const std::int32_t code = report.endCode;
  ReleaseController(*item);
  FreezeElapsedTime(*item);
  item->retryTime = 0;
  // The worker's own count: an upload done within its first progress tick has told none.
  if (report.bytes >= 0) item->bytes = report.bytes;
  const double elapsed = item->totalTimeElapsed();
  item->speedValue =
      elapsed > 0 ? static_cast<float>(static_cast<double>(item->bytes) / 1024.0 / elapsed) : 0;
  if (code != kUploadEndFinished) item->interruptedBefore = true;
  item->lastFailure = report.failureReason;
  switch (code) {
    case kUploadEndFinished: {
      item->SetState(kUploadFinished);
      ++item->count;
      item->bytes = 0;
      RenewUID(item);
      CallHook(UploadHooksSlot::Get().refreshBrowsersAfterUpload, item);
      values::Dictionary notice{
          {"ApplicationName", values::Value("Truvane")},
          {"NotificationName", values::Value("Upload is complete")},
          {"NotificationTitle", values::Value(values::Localized("Upload Complete"))},
          {"NotificationDescription",
           values::Value(values::Format("%@ finished at %.1f KB/s",
                                        {item->name, static_cast<double>(item->speedValue)}))}};
      if (!item->batchID.empty()) notice["GrowlNotificationIdentifier"] = values::Value(item->batchID);
      CallHook(UploadHooksSlot::Get().postNotice, notice);
      break;
    }
    case kUploadEndCancelled:
      item->SetState(kUploadCancelled);
      break;
    case kUploadEndAuthRefused:
      item->SetState(kUploadCredentialsRefused);
      break;
    case kUploadEndAbortedByPeer:
      item->SetState(kUploadAbortedByPeer);
      break;
    case kUploadEndPermissionDenied:
      CallHook(UploadHooksSlot::Get().showMessage,
               values::Format(values::Localized("The upload of \r%@\rfailed because an error of type 553 "
                                                "occurred: permission denied."),
                              {report.fileName}));
      item->SetState(kUploadFailed);
      break;
    case kUploadEndFailed:
    default:
      item->SetState(kUploadFailed);
      break;
  }
}

// The outcome is kept at once, as the start was. When it cannot be, the upload's log says so:
// it stays noted, and the next save of the uploads (the autosave) tries again.
void KeepEnd(const std::string& uid) {
  const files::Status saved = SaveUploadChangesNow();
  if (saved.ok()) return;
  if (UploadItemRef item = FindUploadItemByUUID(uid)) {
    AppendLog(*item,
              {{values::Format(values::Localized("\rThe end of the upload could not be saved yet (%@)\r"),
                               {saved.Describe()}),
                LogStyle::kBold}});
    UploadListNoticesSlot::Get().UploadLogChanged(item);
  }
}

void HandleEnded(runtime::Event& event) {
  auto report = event.GetObject<UploadEndReport>(runtime::kParamDirectObject);
  const std::int32_t code = report ? report->endCode : 0;
  if (report) {
    UploadItemRef item = FindUploadItemByUUID(report->uid);
    if (item) TakeEnd(item, *report);
    // A finished upload has a new UID by now.
    KeepEnd(item ? item->uidString() : report->uid);
  }
  if (report) {
    for (const WhenEnded action : TakeDueWhenEnded(report->uid)) {
      UploadItemRef item = FindUploadItemByUUID(report->uid);
      if (!item) break;
      if (action == WhenEnded::kStart) StartUpload(item);
      if (action == WhenEnded::kEdit) CallHook(UploadHooksSlot::Get().showEditUpload, item);
    }
  }
  CallHook(UploadHooksSlot::Get().armWhenDoneCheck);
  UploadTables& t = Uploads();
  if (report && code == kUploadEndFinished) ++t.endedComplete;
  if (report && code != kUploadEndFinished && code != kUploadEndCancelled) ++t.endedFailed;
  if (!t.activeUploads.empty()) return;
  if (code == kUploadEndCancelled) {
    // The run ended with a stop: no notice, and the next one counts only what comes after.
    t.endedComplete = t.endedFailed = 0;
    return;
  }
  if (t.queueOrder.empty() || !AskHook<bool>(UploadHooksSlot::Get().uploadQueueRunning, false)) {
    const std::string title = AllUploadsEndedTitle(t.endedComplete, t.endedFailed);
    t.endedComplete = t.endedFailed = 0;
    CallHook(UploadHooksSlot::Get().notifyAllUploadsComplete, title);
  }
}

// A worker that posted its custom attributes waits to hear that they are on the disk before
// its next request: what the file-hosting service named the file (its id and kill code) is
// what a later run resumes from, so a program that ends without a word must not begin the
// file again on the service, nor send a finished one twice. When they cannot be put there,
// the worker is told why and ends the upload failed, so that nothing goes further than what
// a restart would know of.
void TellWhetherKept(const UploadKeptNotice& notice) {
  const files::Status saved = SaveUploadChangesNow();
  if (saved.ok()) {
    notice.Kept();
  } else {
    notice.NotKept(values::Format(values::Localized("The upload's progress could not be saved (%@)"),
                                  {saved.Describe()}));
  }
}

void HandleProgress(runtime::Event& event) {
  const auto notice = event.GetObject<UploadKeptNotice>(upload_params::kKeptNotice);
  UploadItemRef item = ItemOf(event);
  if (!item) {
    if (notice) notice->NotKept(values::Localized("The upload is no longer in the list"));
    return;
  }
  if (auto state = event.GetInteger(upload_params::kNewState))
    item->SetState(static_cast<std::int32_t>(*state));
  if (auto bytes = event.Get<std::int64_t>(upload_params::kBytes)) {
    item->bytes = *bytes;
    gUploadQueueDirty = true;
  }
  if (auto speed = event.Get<float>(upload_params::kSpeed)) item->speedValue = *speed;
  if (auto retryIn = event.Get<double>(upload_params::kRetryIn))
    item->retryTime = *retryIn > 0 ? values::Now() + *retryIn : 0;
  if (auto size = event.Get<std::int64_t>(upload_params::kFileSize)) item->size = *size;
  if (const values::Value* attributes = event.Find<values::Value>(upload_params::kCustomAttributes)) {
    const values::Dictionary* d = attributes->AsDictionary();
    if (d && *d != item->customAttributes) {
      item->customAttributes = *d;
      NoteUploadChanged(*item);
    }
    gUploadQueueDirty = true;
  }
  // Also when the attributes are those the item holds: a save that failed before left
  // them noted, and this one tries again.
  if (notice) TellWhetherKept(*notice);
  UploadListNoticesSlot::Get().UploadRowChanged(item);
}

void HandleLog(runtime::Event& event) {
  UploadItemRef item = ItemOf(event);
  const values::Value* message = event.Find<values::Value>(upload_params::kMessage);
  if (!item || !message) return;
  LogRun run;
  message->GetString("text", run.text);
  std::int64_t style = 0;
  message->GetInt64("style", style);
  run.style = style == 1 ? LogStyle::kBold : style == 2 ? LogStyle::kFixedPitch : LogStyle::kPlain;
  AppendLog(*item, {run});
  UploadListNoticesSlot::Get().UploadLogChanged(item);
}

// An FTP server reads an upload's folder from the login folder unless the path begins with
// the top-folder mark (ftp_path.h): the alert names the folder that was looked for, and,
// unless the login folder is the top one, how to name the folder from the top.
std::string FTPFolderMissingText(const std::string& path, const std::optional<std::string>& loginFolder) {
  std::string text = values::Format(values::Localized("The folder %@ could not be found on the server."),
                                    {loginFolder ? engine::FTPServerPath(path, *loginFolder) : path});
  if (engine::FTPPathStartsAtTop(path) || loginFolder == "/") return text;
  const std::string rest(engine::FTPPathRest(path));
  return text + " " +
         values::Format(values::Localized("A path is read from the login folder unless it begins with "
                                          "\"%%2F\": \"%%2F%@\" names the folder /%@."),
                        {rest, rest});
}

void HandleFolderMissing(runtime::Event& event) {
  UploadItemRef item = ItemOf(event);
  if (!item) return;
  std::string message;
  std::string explanation;
  if (item->type == kHostTypeIDisk) {
    message = values::Format(values::Localized("The file \"%@\" could not be uploaded to %@'s iDisk."),
                             {item->name, item->userName});
    const std::string& path = item->uploadPath;
    const auto second = path.find('/', path.empty() ? 0 : 1);
    explanation = values::Format(values::Localized("The folder %@ could not be found on the server."),
                                 {second == std::string::npos ? std::string("/") : path.substr(second)});
  } else {
    message = values::Format(values::Localized("The file \"%@\" could not be uploaded to %@."),
                             {item->name, item->hostName});
    explanation =
        item->type == kHostTypeFTP || item->type == kHostTypeFTPS
            ? FTPFolderMissingText(item->uploadPath, event.Get<std::string>(upload_params::kLoginFolder))
            : values::Format(values::Localized("The folder %@ could not be found on the server."),
                             {item->uploadPath});
  }
  util::RunStandardAlertText(util::AlertType::kNote, message, explanation);
  // The person may answer before the upload's end has come in (a quick key on a busy
  // machine): its editor then opens at the end.
  if (item->stateValue == kUploadUploading) {
    DueWhenEnded()[item->uidString()].insert(WhenEnded::kEdit);
    return;
  }
  CallHook(UploadHooksSlot::Get().showEditUpload, item);
}

// The certificate question of an upload, in the trust panel: the upload's host as a URL
// (its own scheme when it has one, else https for secure WebDAV and ftps for the others);
// an accepted certificate is kept for that host.
bool AskUploadCertificateTrust(const UploadItem& item, const values::Value& certificates, bool changed,
                               std::int32_t errorDomain, std::int32_t errorCode) {
  net::CertificateChain chain;
  if (const values::Array* list = certificates.AsArray()) {
    for (const values::Value& value : *list)
      if (const values::Data* der = value.AsData())
        if (auto certificate = net::Certificate::FromDer(der->bytes))
          chain.push_back(std::move(*certificate));
  }
  std::string url = item.hostName;
  const auto startsWith = [&url](const char* scheme) { return url.rfind(scheme, 0) == 0; };
  if (!startsWith("ftp://") && !startsWith("ftps://") && !startsWith("https://"))
    url = (item.type == kHostTypeSecureWebDAV ? "https://" : "ftps://") + url;
  const int tlsError = errorDomain == static_cast<std::int32_t>(net::ErrorDomain::kSsl) ? errorCode : 0;
  return engine::AskUserToTrustCertificate(chain, url, tlsError, changed) == 1;
}

void HandleCertificate(runtime::Event& event) {
  UploadItemRef item = ItemOf(event);
  if (!item) return;
  const values::Value* certificates = event.Find<values::Value>(upload_params::kCertificates);
  std::int32_t domain = 0;
  std::int32_t code = 0;
  if (const values::Value* error = event.Find<values::Value>(upload_params::kStreamError)) {
    if (const values::Array* pair = error->AsArray(); pair && pair->size() == 2) {
      domain = static_cast<std::int32_t>((*pair)[0].Int64Or(0));
      code = static_cast<std::int32_t>((*pair)[1].Int64Or(0));
    }
  }
  if (AskUploadCertificateTrust(*item, certificates ? *certificates : values::Value(values::Array{}),
                                event.kind() == kUploadEventCertificateChanged, domain, code)) {
    // Starting an upload whose worker has not ended yet would do nothing.
    if (item->stateValue == kUploadUploading)
      DueWhenEnded()[item->uidString()].insert(WhenEnded::kStart);
    else
      StartUpload(item);
  }
}

// Without a person to ask (headless runs) the question is answered here: resume when the
// remote file is one this upload itself began (it had sent bytes before) and no longer than
// the local one, otherwise the answer assumed when none is given, skip. The resume decides
// the rest: it sends the file whole when the file changed or the server holds bytes it did
// not send, and finishes when the server already holds them all (an upload cut off after
// its last byte).
std::int32_t UnattendedConflictAnswer(const UploadItem& item, const UploadConflictQuestion& q) {
  if ((item.bytes > 0 || item.interruptedBefore) && q.remoteSize > 0 && q.localSize > 0 &&
      q.remoteSize <= q.localSize)
    return kConflictResume;
  return kConflictSkip;
}

void HandleFileExists(runtime::Event& event) {
  UploadItemRef item = ItemOf(event);
  if (!item) return;
  UploadConflictQuestion q;
  q.uid = item->uidString();
  q.fileName = event.Get<std::string>(upload_params::kFileName);
  q.uploadIsFolder = event.Get<bool>(upload_params::kIsFolder).value_or(false);
  q.localPath = event.Get<std::string>(upload_params::kLocalPath);
  q.localSize = event.Get<std::int64_t>(upload_params::kFileSize).value_or(-1);
  if (const values::Value* d = event.Find<values::Value>(upload_params::kLocalDate); d && d->AsDate())
    q.localMod = *d->AsDate();
  q.remotePath = event.Get<std::string>(upload_params::kRemotePath);
  q.remoteSize = event.Get<std::int64_t>(upload_params::kRemoteSize).value_or(-1);
  if (const values::Value* d = event.Find<values::Value>(upload_params::kRemoteDate); d && d->AsDate())
    q.remoteMod = *d->AsDate();
  if (!q.uploadIsFolder) {
    if (auto remembered = util::LookupBatchAction(item->batchID)) {
      PostUploadConflictAnswer(static_cast<std::int32_t>(*remembered), q.uid, false);
      return;
    }
  }
  if (UploadHooksSlot::Get().queueConflictSheet) {
    UploadHooksSlot::Get().queueConflictSheet(q);
  } else {
    const std::int32_t answer = UnattendedConflictAnswer(*item, q);
    desktop::LogUnattendedQuestion(
        "Sheet", desktop::AnsweredButton(values::Localized(answer == kConflictResume ? "Resume" : "Skip")),
        {UploadConflictQuestionText(q.fileName.value_or(item->name))});
    PostUploadConflictAnswer(answer, q.uid, false);
  }
}

}  // namespace

std::string AllUploadsEndedTitle(int complete, int failed) {
  if (failed <= 0) return values::Localized("All uploads complete");
  if (complete <= 0) {
    return values::Format(values::Localized(failed == 1 ? "%d upload failed" : "%d uploads failed"),
                          {static_cast<std::int64_t>(failed)});
  }
  return values::Format(
      values::Localized(complete == 1 ? "%d upload complete, %d failed" : "%d uploads complete, %d failed"),
      {static_cast<std::int64_t>(complete), static_cast<std::int64_t>(failed)});
}

void PostUploadConflictAnswer(std::int32_t answer, const std::string& uid, bool applyToAll) {
  UploadItemRef item = FindUploadItemByUUID(uid);
  if (!item) return;
  if (applyToAll) util::SetBatchAction(item->batchID, answer);
  if (item->controller) item->controller->PostAnswer(answer, applyToAll);
}

runtime::Status HandleUploadEvent(runtime::Event& event) {
  if (event.event_class() != kUploadEventClass) return runtime::kEventNotHandledErr;
  switch (event.kind()) {
    case kUploadEventEnded:
      HandleEnded(event);
      break;
    case kUploadEventProgress:
      HandleProgress(event);
      break;
    case kUploadEventAuthUserRefused:
    case kUploadEventAuthPasswordRefused:
      if (UploadItemRef item = ItemOf(event)) {
        const bool userWasValid = event.kind() == kUploadEventAuthPasswordRefused;
        if (UploadHooksSlot::Get().showAuthFailure) {
          UploadHooksSlot::Get().showAuthFailure(item, userWasValid);
        } else {
          // Nobody to type another login: the upload stays failed, and the log says why.
          desktop::LogUnattendedQuestion(
              UploadAuthFailureTitle(item->name), desktop::AnsweredButton(values::Localized("Cancel")),
              {UploadAuthFailureMessage(item->userName, item->hostName, userWasValid)});
        }
      }
      break;
    case kUploadEventLog:
      HandleLog(event);
      break;
    case kUploadEventFolderMissing:
      HandleFolderMissing(event);
      break;
    case kUploadEventCertificateChanged:
    case kUploadEventCertificateUntrusted:
      HandleCertificate(event);
      break;
    case kUploadEventFileExists:
      HandleFileExists(event);
      break;
    default:
      return runtime::kEventNotHandledErr;
  }
  return runtime::kNoErr;
}

runtime::HandlerRef InstallUploadEventHandler(runtime::EventTarget& target) {
  std::vector<runtime::EventTypeSpec> kinds;
  for (std::uint32_t kind = kUploadEventEnded; kind <= kUploadEventFileExists; ++kind)
    kinds.push_back({kUploadEventClass, kind});
  return target.InstallHandler(std::move(kinds), [](runtime::HandlerCall&, runtime::Event& event) {
    return HandleUploadEvent(event);
  });
}

}  // namespace upload
