/*
 * Turns the 'serv'/'perf' Apple event into the application's 'serv' 4 event and performs it. The
 * Apple-event handler copies the message, the text and the readable file paths into that event and
 * sends it to the application target, which routes it to PerformService. "addurl" queues one
 * download per usable line and marks the queue dirty; "sendfile" hands each path to the upload
 * code and reports what it refused.
 */
#include "app/shell/scripting/application_services.h"

#include "app/engine/log/transfer_log.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/record/queue_tables.h"
#include "app/shell/running/user_messages.h"
#include "app/shell/scripting/scripting_suite_internal.h"
#include "app/upload/services/upload_handoff_service.h"
#include "app/util/text/string_utilities.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/runtime/events/event_target.h"

namespace shell {
namespace {

using appleevents::AppleEvent;
using appleevents::Descriptor;
using values::FourCC;

// The Apple-event ID 'perf' differs from the runtime kind 4 the request is turned into.
constexpr values::FourCharCode kPerformServiceEventID = FourCC("perf");

void AddURLLines(const std::string& text) {
  for (const std::string& line : ServiceURLLines(text)) queue::AddDownloadFromURLString(line);
}

// As the scripting suite's 'STRa'; what was not queued is told, as nobody waits for an
// answer.
void SendFiles(const values::Array& paths) {
  // Refusals are gathered over all paths so that one message reports every file that was not sent.
  scripting::Refusals refusals;
  for (const values::Value& value : paths) {
    // Entries that are not strings are skipped without a refusal.
    if (const std::string* path = value.AsString()) scripting::SendForUpload(*path, refusals);
  }
  if (refusals.empty()) return;
  engine::LogMessageToGlobalLog(true, "%@\r", {refusals.Text()});
  ShowUserMessage(refusals.Text());
}

}  // namespace

std::vector<std::string> ServiceURLLines(const std::string& text) {
  std::vector<std::string> out;
  for (std::string& line : util::CreateArrayOfLines(text))
    if (line.size() > 1) out.push_back(std::move(line));
  return out;
}

runtime::Status PerformService(const runtime::Event& event) {
  const std::string* message = event.Find<std::string>(kServiceMessageParam);
  if (!message) return runtime::kEventNotHandledErr;
  if (*message == "addurl") {
    if (const std::string* text = event.Find<std::string>(kServiceTextParam)) AddURLLines(*text);
    // The queue is marked dirty even when no text arrived.
    queue::MarkQueueDirty();
    return runtime::kNoErr;
  }
  if (*message == "sendfile") {
    if (const values::Value* files = event.Find<values::Value>(kServiceFilesParam))
      if (const values::Array* paths = files->AsArray()) SendFiles(*paths);
    // Whatever was sent, the status is eventNotHandledErr; the Apple-event reply does not depend
    // on it, as that handler returns noErr itself.
    return runtime::kEventNotHandledErr;
  }
  return runtime::kEventNotHandledErr;
}

void InstallServiceEventHandler(appleevents::HandlerTable& table) {
  // What the service accepted is on the disk before the request is answered.
  scripting::SavingHandlerTable saving(table);
  saving.Install(kEventClassService, kPerformServiceEventID, [](const AppleEvent& request, AppleEvent&) {
    runtime::Event event(kEventClassService, kEventServicePerform);
    if (auto message = scripting::TextParam(request, scripting::kDirect))
      event.SetString(kServiceMessageParam, *message);
    if (auto text = scripting::TextParam(request, kServiceTextParam))
      event.SetString(kServiceTextParam, *text);
    values::Array paths;
    Descriptor list;
    // Items whose path cannot be read are skipped, and the files parameter is set only when at
    // least one path remains.
    if (request.GetParam(kServiceFilesParam, appleevents::types::kList, list) == appleevents::kNoErr &&
        list.IsList()) {
      for (const Descriptor& item : list.Items()) {
        std::string path;
        if (appleevents::GetPath(item, path) == appleevents::kNoErr) paths.push_back(values::Value(path));
      }
    }
    if (!paths.empty()) event.SetValue(kServiceFilesParam, values::Value(std::move(paths)));
    // The reply is noErr whatever PerformService answered, so the sender never learns of refusals;
    // SendFiles shows them instead.
    runtime::SendEventToEventTarget(event, *runtime::EventTarget::Application());
    return appleevents::kNoErr;
  });
}

}  // namespace shell
