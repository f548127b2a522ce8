/*
 * Dispatches the application target's events by class, then kind, and applies each event's effect
 * on the main thread. Commands go to the command table, services to PerformService and link scans
 * to their own handlers. The file-server events keep a table of running transfers, recorded on
 * start and ended on finish, and post a desktop notice for each. Anything not matched answers
 * kEventNotHandledErr, so it passes on.
 */
#include "app/shell/scripting/application_event_handler.h"

#include "app/engine/crawl/crawl_request.h"
#include "app/engine/log/transfer_log.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/record/queue_tables.h"
#include "app/shell/commands/application_commands.h"
#include "app/shell/commands/dock_menu.h"
#include "app/shell/scripting/application_services.h"
#include "app/shell/scripting/link_scan_events.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_services.h"
#include "app/ui/small_windows/server_activity_window.h"
#include "app/util/helpers/task_helpers.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/notifier.h"
#include "platform/toolbox/app/command.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace shell {
namespace {

// A missing parameter becomes an empty string, so a transfer without a user name still records and
// notifies with that field blank.
std::string StringParam(const runtime::Event& event, values::FourCharCode code) {
  const std::string* s = event.Find<std::string>(code);
  return s ? *s : std::string();
}

// The optional keeps an absent parameter apart from an id of zero.
std::optional<std::uint32_t> UInt32Param(const runtime::Event& event, values::FourCharCode code) {
  if (const auto* v = event.Find<std::uint32_t>(code)) return *v;
  return std::nullopt;
}

void Notify(const char* name, const char* title, const char* description, const ui::ServerTransfer& t,
            bool transient) {
  desktop::Notice notice;
  notice.applicationName = "Truvane";
  notice.name = name;
  notice.transient = transient;
  notice.title = values::Localized(title);
  notice.description = values::Format(values::Localized(description), {t.file, t.user, t.ip});
  desktop::NotifierSlot::Get().Post(notice);
}

runtime::Status FileServerEvent(const runtime::Event& event) {
  const auto id = UInt32Param(event, sharing::kFileServerParamTransferID);
  // Without an id neither kind can be matched to a transfer, so the event is dropped yet reported
  // handled.
  if (!id) return runtime::kNoErr;
  if (event.kind() == kFileServerTransferStarted) {
    // The setting is read at every start, so changing it takes effect with the next transfer.
    if (util::ReadSetting(util::kShowActivityOnStartKey)) ui::ShowServerActivityWindow();
    ui::ServerTransfer transfer{StringParam(event, sharing::kFileServerParamFileName),
                                StringParam(event, sharing::kFileServerParamUserName),
                                StringParam(event, sharing::kFileServerParamAddress)};
    ui::RecordServerTransfer(*id, transfer);
    Notify("Remote user started download", "File serving started", "%@ being sent to %@@%@", transfer, true);
    return runtime::kNoErr;
  }
  auto it = ui::ServerTransfers().find(*id);
  // An end for an id that was never recorded posts no notice.
  if (it == ui::ServerTransfers().end()) return runtime::kNoErr;
  // The notice is built from the recorded entry, so it is posted before EndServerTransfer is given
  // the id.
  Notify("Remote user finished download", "File serving finished", "%@  sent to %@@%@", it->second, false);
  ui::EndServerTransfer(*id);
  return runtime::kNoErr;
}

runtime::Status RevealNewDownload(const runtime::Event& event) {
  // The pending flag is cleared first and in every case, so the next reveal can be posted even
  // when this one finds nothing.
  ui::SetShowDownloadPending(false);
  ui::SelectFolderRow(queue::kMyDownloadsViewID);
  const auto uid = UInt32Param(event, ui::kRevealDownloadUIDParam);
  // The download may be gone by the time the event is handled; then only My Downloads is selected.
  if (uid && queue::LookUpDownloadWrapper(*uid)) ui::RevealDownloadRow(*uid);
  return runtime::kNoErr;
}

bool SimpleMode() {
  // Without a main window the mode comes from the settings, where simple mode is the opposite of
  // advancedMode.
  return ui::GetMainWindow() ? ui::IsSimpleMode() : !util::CurrentSettings()->advancedMode;
}

}  // namespace

bool IsRevealPending() {
  return ui::IsShowDownloadPending();
}
void SetRevealPending(bool pending) {
  ui::SetShowDownloadPending(pending);
}

runtime::Status ApplicationEventHandler(runtime::HandlerCall&, runtime::Event& event) {
  const values::FourCharCode cls = event.event_class();
  if (cls == toolbox::kEventClassCommand) {
    const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
    if (event.kind() == toolbox::kEventCommandProcess) {
      return ProcessApplicationCommand(command);
    }
    if (event.kind() == toolbox::kEventCommandUpdateStatus) {
      toolbox::CommandStatus status;
      // Enabled state and text are set on the event only when the command table filled them; the
      // table's status is returned either way.
      const runtime::Status handled = UpdateApplicationCommandStatus(command, status);
      if (status.enabled) toolbox::SetCommandEnabled(event, *status.enabled);
      if (status.text) toolbox::SetCommandText(event, *status.text);
      return handled;
    }
    return runtime::kEventNotHandledErr;
  }
  if (cls == kEventClassAppl && event.kind() == kEventAppGetDockMenu) {
    event.SetObject(kParamDockMenu, BuildDockMenu(SimpleMode()));
    return runtime::kNoErr;
  }
  if (cls == kEventClassService && event.kind() == kEventServicePerform) return PerformService(event);
  if (cls == util::kEventClassApplication && event.kind() == util::kEventAppLogMessage) {
    // The text goes in as an argument: text from a server is never a format.
    if (const std::string* text = util::LogMessageOfEvent(event))
      engine::LogMessageToGlobalLog(false, "%@", {*text});
    return runtime::kNoErr;
  }
  if (cls == util::kEventClassApplication && event.kind() == kEventAppRevealDownload)
    return RevealNewDownload(event);
  // Both tables are written on every change, so the preferences never hold certificates without
  // their matching types.
  if (cls == engine::kEventClassSaveCertificates && event.kind() == 1) {
    auto [certificates, types] = engine::PermanentCertificateTables();
    util::WriteSetting(util::kSavedCertsKey, values::Value(std::move(certificates)));
    util::WriteSetting(util::kSavedCertTypesKey, values::Value(std::move(types)));
    return runtime::kNoErr;
  }
  if (cls == kEventClassActivityRate && event.kind() == 1) {
    // A sample of the wrong type or none at all is ignored but still answered noErr.
    if (const auto* sample = event.Find<std::int32_t>(runtime::kParamDirectObject))
      ui::ServerActivitySpeedSample(*sample);
    return runtime::kNoErr;
  }
  if (cls == kEventClassFileServer &&
      (event.kind() == kFileServerTransferStarted || event.kind() == kFileServerTransferEnded))
    return FileServerEvent(event);
  if (cls == engine::kEventClassLinkScan && event.kind() == engine::kLinkScanEventResults)
    return LinkScanResultsEvent(event);
  if (cls == engine::kEventClassLinkScan && event.kind() == engine::kLinkScanEventFinished)
    return LinkScanFinishedEvent(event);
  return runtime::kEventNotHandledErr;
}

runtime::HandlerRef InstallApplicationEventHandler(runtime::EventTarget& target) {
  // The handler dispatches commands through the table: its lines go in first.
  RegisterApplicationCommands();
  return target.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                                {toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus},
                                {kEventClassAppl, kEventAppGetDockMenu},
                                {kEventClassService, kEventServicePerform},
                                {util::kEventClassApplication, util::kEventAppLogMessage},
                                {util::kEventClassApplication, kEventAppRevealDownload},
                                {engine::kEventClassSaveCertificates, 1},
                                {kEventClassActivityRate, 1},
                                {kEventClassFileServer, kFileServerTransferStarted},
                                {kEventClassFileServer, kFileServerTransferEnded},
                                {engine::kEventClassLinkScan, engine::kLinkScanEventFinished},
                                {engine::kEventClassLinkScan, engine::kLinkScanEventResults}},
                               ApplicationEventHandler);
}

}  // namespace shell
