#include "app/prefs/window/preferences_window.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/limits/limit_settings.h"
#include "app/prefs/apply/sharing_restart.h"
#include "app/prefs/window/filters_pane.h"
#include "app/prefs/window/refusal.h"
#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/server/sharing_server.h"
#include "app/util/settings/preferences_window_settings.h"
#include "app/util/settings/settings_store.h"
#include "app/util/text/value_transformers.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/localize.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

constexpr double kWidth = 560;
constexpr double kHeight = 356;
constexpr double kLine = 24;
constexpr double kPaneTop = 60;
constexpr const char kWindowTitle[] = "Preferences";

// The download limit the factory reset gives ("Bandwidth settings" {status false, limit
// 7000}); the upload limit's is that of the sharing pane's dictionaries.
constexpr std::int32_t kFactoryDownloadLimit = 7000;
constexpr std::int32_t kFactoryUploadLimit = 16384;

toolbox::ControlID ID(std::int32_t n) {
  return {kApplicationSignature, n};
}

std::shared_ptr<toolbox::Window>& TheWindow() {
  static std::shared_ptr<toolbox::Window> window;
  return window;
}

// The panes whose controls keep state of their own, alive with the window.
std::unique_ptr<FiltersPane>& TheFiltersPane() {
  static std::unique_ptr<FiltersPane> pane;
  return pane;
}

toolbox::Control* C(toolbox::Window& w, std::int32_t id) {
  return w.FindControl(ID(id));
}

// The controls of each pane, to show the chosen pane's and hide the others'.
const std::vector<std::pair<int, std::vector<int>>>& PaneControls() {
  static const std::vector<std::pair<int, std::vector<int>>> table{
      {kGeneralPane,
       {kConfirmRemovalsID, kReconnectAtStartID, kHideOnStartupID, kUseErrorLogID, kHideHiddenFilesID}},
      {kSharingPane,
       {kShareFoldersID, kSharePortLabelID, kSharePortID, kMaxDownloadsLabelID, kMaxDownloadsID,
        kMaxUploadsLabelID, kMaxUploadsID, kAdvertiseID, kRequireSecureID, kUploadLimitOnID, kUploadLimitID,
        kUploadLimitUnitID}},
      {kFiltersPane, FiltersPane::Controls()},
      {kConnectionPane,
       {kDownloadLimitOnID, kDownloadLimitID, kDownloadLimitUnitID, kConnectionsLabelID, kConnectionsID}},
  };
  return table;
}

// The pane a request opens: identifier 17 is the General pane's second identifier; a pane
// not built falls back to the first pane.
int PaneToShow(int requested) {
  if (requested == kFallbackPane) requested = kGeneralPane;
  for (const PreferencePane& pane : CopyPreferencePanes()) {
    if (pane.ident == requested) return requested;
  }
  return CopyPreferencePanes().front().ident;
}

std::string KBytes(std::int64_t bytes) {
  return util::BytesToKBytesTransformer()
      .Transform(values::Value(values::Number::Int64(bytes)))
      .value.StringOr("0");
}

// A typed rate in kilobytes per second as bytes, kept within what the limiters hold.
std::optional<std::int32_t> BytesOfField(const toolbox::Control& field) {
  util::TransformResult r = util::BytesToKBytesTransformer().ReverseTransform(values::Value(field.Text()));
  if (!r.ok()) return std::nullopt;
  const std::int64_t bytes = r.value.Int64Or(0);
  if (bytes <= 0) return std::nullopt;
  return static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX));
}

std::optional<std::int64_t> NumberOfField(const toolbox::Control& field) {
  const std::string text = field.Text();
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoll(text);
}

void AddCheck(toolbox::Window& w, int id, double left, double top, double width, const char* title) {
  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = ID(id),
                .bounds = {left, top, width, kLine},
                .text = values::Localized(title)});
}

void AddLabel(toolbox::Window& w, int id, double left, double top, double width, const char* title) {
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(id),
                .bounds = {left, top + 2, width, 22},
                .text = values::Localized(title)});
}

void AddNumber(toolbox::Window& w, int id, double left, double top, double width) {
  w.AddControl({.kind = ControlKind::kNumberText, .id = ID(id), .bounds = {left, top, width, kLine}});
}

void BuildGeneralPane(toolbox::Window& w) {
  double top = kPaneTop;
  AddCheck(w, kConfirmRemovalsID, 24, top, 500, "Ask before removing downloads");
  AddCheck(w, kReconnectAtStartID, 24, top += 30, 500, "Reconnect to servers at start-up");
  AddCheck(w, kHideOnStartupID, 24, top += 30, 500, "Hide the main window at start-up");
  AddCheck(w, kUseErrorLogID, 24, top += 30, 500, "Write failures to the log instead of showing alerts");
  AddCheck(w, kHideHiddenFilesID, 24, top += 30, 500, "Hide hidden files of servers");
}

void BuildConnectionPane(toolbox::Window& w) {
  AddCheck(w, kDownloadLimitOnID, 24, kPaneTop, 250, "Limit download speed to");
  AddNumber(w, kDownloadLimitID, 280, kPaneTop, 90);
  AddLabel(w, kDownloadLimitUnitID, 378, kPaneTop, 60, "KB/s");
  AddLabel(w, kConnectionsLabelID, 24, kPaneTop + 40, 250, "Connections per download:");
  AddNumber(w, kConnectionsID, 280, kPaneTop + 40, 90);
}

void BuildSharingPane(toolbox::Window& w) {
  double top = kPaneTop;
  AddCheck(w, kShareFoldersID, 24, top, 500, "Share with other copies of Truvane");
  AddLabel(w, kSharePortLabelID, 24, top += 34, 250, "Port:");
  AddNumber(w, kSharePortID, 280, top, 90);
  AddLabel(w, kMaxDownloadsLabelID, 24, top += 32, 250, "Peers downloading at once:");
  AddNumber(w, kMaxDownloadsID, 280, top, 90);
  AddLabel(w, kMaxUploadsLabelID, 24, top += 32, 250, "Peers sending files at once:");
  AddNumber(w, kMaxUploadsID, 280, top, 90);
  AddCheck(w, kAdvertiseID, 24, top += 32, 500, "Advertise on the local network");
  AddCheck(w, kRequireSecureID, 24, top += 28, 500, "Require secure transfers");
  AddCheck(w, kUploadLimitOnID, 24, top += 28, 250, "Limit upload speed to");
  AddNumber(w, kUploadLimitID, 280, top, 90);
  AddLabel(w, kUploadLimitUnitID, 378, top, 60, "KB/s");
}

void SetCheck(toolbox::Window& w, int id, bool on) {
  C(w, id)->SetValue(on ? 1 : 0);
}

bool Checked(toolbox::Window& w, int id) {
  return C(w, id)->Value() != 0;
}

void FillGeneral(toolbox::Window& w, const util::Settings& s) {
  SetCheck(w, kConfirmRemovalsID, s.confirmRemovals);
  SetCheck(w, kReconnectAtStartID, s.reconnectAtStart);
  SetCheck(w, kHideOnStartupID, s.hideOnStartup);
  SetCheck(w, kUseErrorLogID, s.useErrorLog);
  SetCheck(w, kHideHiddenFilesID, s.hideHiddenFiles);
}

void FillConnection(toolbox::Window& w, const util::BandwidthLimit& download, std::int32_t connections) {
  SetCheck(w, kDownloadLimitOnID, download.status);
  C(w, kDownloadLimitID)->SetText(KBytes(download.limit));
  C(w, kConnectionsID)->SetText(std::to_string(connections));
}

void FillSharing(toolbox::Window& w, const util::Settings& s, bool advertise,
                 const util::BandwidthLimit& upload) {
  SetCheck(w, kShareFoldersID, s.shareFolders);
  C(w, kSharePortID)->SetText(std::to_string(s.sharePort));
  C(w, kMaxDownloadsID)->SetText(std::to_string(s.maxDownloads));
  C(w, kMaxUploadsID)->SetText(std::to_string(s.maxUploads));
  SetCheck(w, kAdvertiseID, advertise);
  SetCheck(w, kRequireSecureID, s.requireSecureTransfer);
  SetCheck(w, kUploadLimitOnID, upload.status);
  C(w, kUploadLimitID)->SetText(KBytes(upload.limit));
}

void FillFromSettings(toolbox::Window& w) {
  const auto s = util::CurrentSettings();
  FillGeneral(w, *s);
  FillConnection(w,
                 {engine::BandwidthLimitBytesPerSecond(engine::TransferDirection::kDownload),
                  engine::IsBandwidthLimitOn(engine::TransferDirection::kDownload)},
                 s->defaultPorts);
  FillSharing(w, *s, util::AdvertiseSharingServices(),
              {engine::BandwidthLimitBytesPerSecond(engine::TransferDirection::kUpload),
               engine::IsBandwidthLimitOn(engine::TransferDirection::kUpload)});
}

void ShowPane(toolbox::Window& w, int ident) {
  for (const auto& [pane, controls] : PaneControls()) {
    for (int id : controls) C(w, id)->SetVisible(pane == ident);
  }
  const std::vector<PreferencePane>& panes = CopyPreferencePanes();
  for (std::size_t i = 0; i < panes.size(); ++i) {
    if (panes[i].ident == ident) C(w, kPanePopUpID)->SetValue(static_cast<std::int32_t>(i + 1));
  }
}

void ResetPane(toolbox::Window& w, int ident) {
  const util::Settings factory;
  switch (ident) {
    case kGeneralPane:
      FillGeneral(w, factory);
      break;
    case kConnectionPane:
      FillConnection(w, {kFactoryDownloadLimit, false}, factory.defaultPorts);
      break;
    case kSharingPane:
      FillSharing(w, factory, true, {kFactoryUploadLimit, false});
      break;
    case kFiltersPane:
      TheFiltersPane()->Reset();
      break;
    default:
      break;
  }
}

SharingServerSettings SharingOf(const util::Settings& s, bool advertise) {
  return {s.shareFolders, s.maxDownloads, s.maxUploads, s.sharePort, advertise};
}

// Reads every pane, refusing values no server or limiter could use; on success stores and
// applies them and answers true.
bool Save(toolbox::Window& w) {
  const std::optional<std::int64_t> port = NumberOfField(*C(w, kSharePortID));
  // The file server listens on the port above, so 65535 has no room for it.
  if (!port || *port < 1 || *port > 65534) {
    ShowPane(w, kSharingPane);
    ShowRefusal(w, values::Localized("The sharing port must be a number from 1 to 65534."));
    return false;
  }
  const std::optional<std::int64_t> maxDownloads = NumberOfField(*C(w, kMaxDownloadsID));
  const std::optional<std::int64_t> maxUploads = NumberOfField(*C(w, kMaxUploadsID));
  if (!maxDownloads || !maxUploads) {
    ShowPane(w, kSharingPane);
    ShowRefusal(w, values::Localized("The number of files sent and received at once must be a number."));
    return false;
  }
  const std::optional<std::int64_t> connections = NumberOfField(*C(w, kConnectionsID));
  if (!connections || *connections < 1) {
    ShowPane(w, kConnectionPane);
    ShowRefusal(w, values::Localized("A download needs at least one connection."));
    return false;
  }
  const std::optional<std::int32_t> downloadLimit = BytesOfField(*C(w, kDownloadLimitID));
  const std::optional<std::int32_t> uploadLimit = BytesOfField(*C(w, kUploadLimitID));
  if (!downloadLimit || !uploadLimit) {
    ShowPane(w, downloadLimit ? kSharingPane : kConnectionPane);
    ShowRefusal(w, values::Localized("A speed limit must be at least 1 KB/s."));
    return false;
  }

  const auto before = util::CurrentSettings();
  const SharingServerSettings sharingBefore = SharingOf(*before, util::AdvertiseSharingServices());
  const RunningSharingServers running{sharing::SharingServerRunning(), sharing::FileTransferServerRunning(),
                                      sharing::FileTransferServiceRegistered()};

  // The limiters take the new rates at once: a running transfer follows within one of
  // their periods.
  engine::SetBandwidthLimitOn(engine::TransferDirection::kDownload, Checked(w, kDownloadLimitOnID));
  engine::SetDownloadBandwidthLimit(true, *downloadLimit);
  engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, Checked(w, kUploadLimitOnID));
  engine::SetUploadBandwidthLimit(true, *uploadLimit);

  util::ChangeSettings([&](util::Settings& s) {
    s.confirmRemovals = Checked(w, kConfirmRemovalsID);
    s.reconnectAtStart = Checked(w, kReconnectAtStartID);
    s.hideOnStartup = Checked(w, kHideOnStartupID);
    s.useErrorLog = Checked(w, kUseErrorLogID);
    s.hideHiddenFiles = Checked(w, kHideHiddenFilesID);
    s.defaultPorts = static_cast<std::int32_t>(std::min<std::int64_t>(*connections, 1000));
    s.shareFolders = Checked(w, kShareFoldersID);
    s.sharePort = static_cast<std::uint16_t>(*port);
    s.maxDownloads = static_cast<std::int32_t>(*maxDownloads);
    s.maxUploads = static_cast<std::int32_t>(*maxUploads);
    s.shareFiles = s.maxDownloads > 0;
    s.allowUploads = s.maxUploads > 0;
    s.requireSecureTransfer = Checked(w, kRequireSecureID);
  });
  util::SetAdvertiseSharingServices(Checked(w, kAdvertiseID));
  // The filter table is stored with the other settings: hand it over first.
  TheFiltersPane()->Save();
  util::SavePreferences();
  util::LoadPreferences(true);

  const auto after = util::CurrentSettings();
  const SharingServerSettings sharingAfter = SharingOf(*after, util::AdvertiseSharingServices());
  ApplySharingRestartPlan(DecideSharingRestart(sharingBefore, sharingAfter, running), sharingAfter.port);
  return true;
}

void Close() {
  if (std::shared_ptr<toolbox::Window> w = TheWindow()) w->Release();
}

runtime::Status HandleWindowEvent(runtime::HandlerCall&, runtime::Event& event) {
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    util::SetLastPreferencesPane(CurrentPreferencesPane());
    TheFiltersPane().reset();
    TheWindow().reset();
    return runtime::kEventNotHandledErr;
  }
  toolbox::Window* w = GetPreferencesWindow();
  if (w == nullptr || !event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess)) {
    return runtime::kEventNotHandledErr;
  }
  const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
  if (command == toolbox::kCommandOK) {
    if (Save(*w)) Close();
    return runtime::kNoErr;
  }
  if (command == toolbox::kCommandCancel) {
    Close();
    return runtime::kNoErr;
  }
  if (command == kResetPaneCommand) {
    ResetPane(*w, CurrentPreferencesPane());
    return runtime::kNoErr;
  }
  if (TheFiltersPane() && TheFiltersPane()->HandleCommand(command)) return runtime::kNoErr;
  return runtime::kEventNotHandledErr;
}

}  // namespace

const std::vector<PreferencePane>& CopyPreferencePanes() {
  static const std::vector<PreferencePane> panes{
      {values::Localized("General"), kGeneralPane},
      {values::Localized("File Sharing"), kSharingPane},
      {values::Localized("Filters"), kFiltersPane},
      {values::Localized("Connection"), kConnectionPane},
  };
  return panes;
}

toolbox::Window* GetPreferencesWindow() {
  return TheWindow() && !TheWindow()->IsReleased() ? TheWindow().get() : nullptr;
}

FiltersPane* GetFiltersPane() {
  return GetPreferencesWindow() ? TheFiltersPane().get() : nullptr;
}

int CurrentPreferencesPane() {
  toolbox::Window* w = GetPreferencesWindow();
  if (w == nullptr) return -1;
  const std::int32_t item = C(*w, kPanePopUpID)->Value();
  const std::vector<PreferencePane>& panes = CopyPreferencePanes();
  if (item < 1 || item > static_cast<std::int32_t>(panes.size())) return panes.front().ident;
  return panes[static_cast<std::size_t>(item - 1)].ident;
}

toolbox::Window* ShowPreferencesWindow(int pane) {
  if (toolbox::Window* open = GetPreferencesWindow()) {
    open->Select();
    return open;
  }
  toolbox::WindowSpec frame;
  frame.kind = toolbox::WindowKind::kDocument;
  frame.title = values::Localized(kWindowTitle);
  frame.content = {0, 0, kWidth, kHeight};
  TheWindow() = toolbox::Window::Create(frame);
  toolbox::Window& w = *TheWindow();

  toolbox::MenuRef paneMenu = toolbox::Menu::Create(0);
  for (const PreferencePane& p : CopyPreferencePanes()) paneMenu->AppendItem(p.name);
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = ID(kPanePopUpID),
                .bounds = {16, 16, 220, kLine},
                .value = 1,
                .minimum = 1,
                .maximum = paneMenu->CountItems(),
                .menu = paneMenu});
  BuildGeneralPane(w);
  BuildConnectionPane(w);
  BuildSharingPane(w);
  TheFiltersPane() = std::make_unique<FiltersPane>(w, kPaneTop);
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kResetPaneButtonID),
                .bounds = {16, kHeight - 44, 150, 28},
                .text = values::Localized("Reset Pane"),
                .command = kResetPaneCommand});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kCancelButtonID),
                .bounds = {kWidth - 208, kHeight - 44, 92, 28},
                .text = values::Localized("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kOKButtonID),
                .bounds = {kWidth - 108, kHeight - 44, 92, 28},
                .text = values::Localized("OK"),
                .command = toolbox::kCommandOK,
                .is_default = true});
  C(w, kPanePopUpID)->SetValueChangedHandler([](toolbox::Control& popUp) {
    const std::vector<PreferencePane>& panes = CopyPreferencePanes();
    const std::int32_t item = popUp.Value();
    if (item >= 1 && item <= static_cast<std::int32_t>(panes.size())) {
      ShowPane(popUp.window(), panes[static_cast<std::size_t>(item - 1)].ident);
    }
  });
  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                   HandleWindowEvent);

  FillFromSettings(w);
  const int stored = util::LastPreferencesPane();
  ShowPane(w, PaneToShow(pane >= 0 ? pane : (stored >= 0 ? stored : kFallbackPane)));
  w.Center();
  w.Select();
  return &w;
}

}  // namespace prefs_window
