/*
 * Lays out the File Sharing pane's controls and a BoundPane that binds most of them to settings
 * fields. The upload speed limit is handled outside the bound settings, through the engine's limit
 * calls. Store records what the servers were configured with and which of them run, lets the bound
 * settings be written, derives the share and upload flags from the peer counts, and sets the
 * limit. Apply compares that record with the new settings and carries out the restart plan, so
 * Store must run before Apply in each OK.
 */
#include "app/prefs/window/sharing_pane.h"

#include "app/engine/limits/limit_settings.h"
#include "app/prefs/apply/sharing_restart.h"
#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/pane_layout.h"
#include "app/prefs/window/preferences_window.h"
#include "app/prefs/window/speed_limit_field.h"
#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/server/sharing_server.h"
#include "app/util/settings/default_settings.h"
#include "app/util/settings/preferences_window_settings.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/localize.h"

namespace prefs_window {
namespace {

using engine::TransferDirection;

// The upload limit the factory values give (the sharing dictionaries' {status false,
// limit 16384}).
constexpr std::int32_t kFactoryUploadLimit = 16384;

SharingServerSettings SharingOf(const util::Settings& s) {
  // Advertising is read from its own accessor, not from `s`, so it reflects the moment of the
  // call.
  return {s.shareFolders, s.maxDownloads, s.maxUploads, s.sharePort, util::AdvertiseSharingServices()};
}

class SharingPane : public BoundPane {
 public:
  SharingPane(toolbox::Window& w, std::vector<BoundSetting> bound)
      : BoundPane(w, &util::trdefaults::defaultsForSharingPane, std::move(bound)) {
    AddControls({kSharePortLabelID, kMaxDownloadsLabelID, kMaxUploadsLabelID, kUploadLimitOnID,
                 kUploadLimitID, kUploadLimitUnitID});
    Load();
    // No BoundSetting reads the limit controls, so they are filled from the engine's current
    // upload state after Load.
    ShowLimit(engine::IsBandwidthLimitOn(TransferDirection::kUpload),
              engine::BandwidthLimitBytesPerSecond(TransferDirection::kUpload));
  }

  void Reset() override {
    BoundPane::Reset();
    // These are the factory values: the limit off, and 16384 bytes per second shown through
    // KBytesText.
    ShowLimit(false, kFactoryUploadLimit);
  }
  std::optional<std::string> Check() override {
    // Bound settings are checked first, so a bad port or count is reported before the speed limit.
    if (std::optional<std::string> refused = BoundPane::Check()) return refused;
    // The limit field is checked even when its check box is off, so an empty or zero field blocks
    // OK either way. Store relies on this check, because it dereferences LimitInField without
    // testing it.
    if (!LimitInField(Control(kUploadLimitID)))
      return values::Localized("A speed limit must be at least 1 KB/s.");
    return std::nullopt;
  }
  void Store() override {
    // What the servers were set to and what runs, before this apply changes either.
    before_ = SharingOf(*util::CurrentSettings());
    running_ = {sharing::SharingServerRunning(), sharing::FileTransferServerRunning(),
                sharing::FileTransferServiceRegistered()};
    // before_ must be taken before this write; otherwise Apply would compare the new settings with
    // themselves.
    BoundPane::Store();
    util::ChangeSettings([](util::Settings& s) {
      // Sharing and uploads are on exactly when their peer counts are above zero. For example, Max
      // uploads of 0 turns uploads off.
      s.shareFiles = s.maxDownloads > 0;
      s.allowUploads = s.maxUploads > 0;
    });
    engine::SetBandwidthLimitOn(TransferDirection::kUpload, Control(kUploadLimitOnID).Value() != 0);
    // The field's amount is written whether or not the check box is on.
    engine::SetUploadBandwidthLimit(true, *LimitInField(Control(kUploadLimitID)));
  }
  void Apply() override {
    const SharingServerSettings after = SharingOf(*util::CurrentSettings());
    // DecideSharingRestart uses before_, the settings Store just wrote, and which servers ran to
    // choose what to restart, stop or start.
    ApplySharingRestartPlan(DecideSharingRestart(before_, after, running_), after.port);
  }

 private:
  void ShowLimit(bool on, std::int32_t bytes) {
    Control(kUploadLimitOnID).SetValue(on ? 1 : 0);
    Control(kUploadLimitID).SetText(KBytesText(bytes));
  }

  SharingServerSettings before_;
  RunningSharingServers running_;
};

}  // namespace

// Rows are laid out from `top` downward, each placed by adding its spacing to `top` (34 after the
// first row, then 32 or 28). Number fields share a row with their label at x 280.
std::unique_ptr<PreferencesPane> MakeSharingPane(toolbox::Window& w, double top) {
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

  using S = util::Settings;
  // One message serves both peer-count fields, each of which accepts 0 to 999999999.
  const std::string counts =
      values::Localized("The number of files sent and received at once must be a number.");
  // Advertising is not a util::Settings member, so it is bound through read and write functions
  // that map the check box's 1 or 0 to a bool.
  BoundSetting advertise;
  advertise.control = kAdvertiseID;
  advertise.key = "advertise rendezvous";
  advertise.read = [] { return util::AdvertiseSharingServices() ? 1 : 0; };
  advertise.write = [](std::int64_t v) { util::SetAdvertiseSharingServices(v != 0); };
  return std::make_unique<SharingPane>(
      w, std::vector<BoundSetting>{
             BindCheck(kShareFoldersID, "Share Folders", &S::shareFolders),
             // The file server listens on the port above, so 65535 has no room for it.
             BindNumber(kSharePortID, "Share port", &S::sharePort, 1, 65534,
                        values::Localized("The sharing port must be a number from 1 to 65534.")),
             BindNumber(kMaxDownloadsID, "Max downloads", &S::maxDownloads, 0, 999999999, counts),
             BindNumber(kMaxUploadsID, "Max uploads", &S::maxUploads, 0, 999999999, counts),
             std::move(advertise),
             BindCheck(kRequireSecureID, "requireSecureTransfer", &S::requireSecureTransfer),
         });
}

}  // namespace prefs_window
