/*
 * Builds the File Sharing preferences pane: MakeSharingPane lays out the controls of all three
 * sections in the window, then makes a SharingPane that extends BoundPane with what plain bound
 * settings cannot express. The Settings rows stack down from the given top, while the Users and
 * Trusted Computers controls both start at the same spot below the pop-up, so only ShowSection
 * keeps the sections apart. The constructor loads the bound settings, then fills the three speed
 * limits, the host policies and the key note by hand, and shows the section the pop-up names.
 * Check, Store and Reset each run BoundPane's version first, then add the limits, the users
 * editor, the trusted-hosts list and the host policies. GetSharingUsersEditor and
 * GetTrustedHostsList reach the open pane's two editors through the window's pane lookup.
 */
#include "app/prefs/window/sharing/sharing_pane.h"

#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/controls/pane_layout.h"
#include "app/prefs/window/controls/speed_limit_field.h"
#include "app/prefs/window/panes/downloads_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/prefs/window/sharing/sharing_users_editor.h"
#include "app/prefs/window/sharing/trusted_hosts_list.h"
#include "app/sharing/crypto/server_key.h"
#include "app/sharing/trust/host_policy_manager.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/live/preferences_window_settings.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

// The upload limit the factory values give (the sharing dictionaries' {status false,
// limit 16384}).
constexpr std::int32_t kFactoryUploadLimit = 16384;

// The controls of the Users and Trusted Computers sections; the Settings section's are the
// bound pane's own.
const std::vector<int>& UsersControls() {
  // Static, so each list is built once and the returned reference stays valid; Controls() and
  // ShowSection() both use these lists to decide which controls a section owns.
  static const std::vector<int> ids{kUsersLabelID,     kUsersListID,        kAddUserID,        kRemoveUserID,
                                    kChangePasswordID, kUserFoldersLabelID, kUserFoldersListID};
  return ids;
}
const std::vector<int>& TrustControls() {
  static const std::vector<int> ids{kTrustedHostsLabelID, kTrustedHostsListID,       kRemoveTrustedHostID,
                                    kTrustedKeyID,        kUnknownHostPolicyLabelID, kUnknownHostPolicyID,
                                    kInsecureHostPolicyID};
  return ids;
}

// The file server's own limits: one check box, field and unit each.
struct ServerLimitRow {
  // on is the check box's control ID and field the number field's; member points at the Settings
  // field that the constructor reads and Store writes, so one loop handles both rows.
  int on, field;
  util::BandwidthLimit util::Settings::*member;
};
// Walked the same way by the constructor, Reset and Store.
constexpr ServerLimitRow kServerLimits[] = {
    {kServerSendLimitOnID, kServerSendLimitID, &util::Settings::serverSendBandwidth},
    {kServerReceiveLimitOnID, kServerReceiveLimitID, &util::Settings::serverReceiveBandwidth},
};

class SharingPane : public BoundPane {
 public:
  // SharingUsersEditor embeds its lists only in pane controls that already exist in the window, so
  // MakeSharingPane adds every control before it constructs the pane.
  SharingPane(toolbox::Window& w, std::vector<BoundSetting> bound)
      : BoundPane(w, &util::trdefaults::defaultsForSharingPane, std::move(bound)),
        users_(w, kUsersListID, kUserFoldersListID, kRemoveUserID),
        trusted_(w, kTrustedHostsListID, kTrustedKeyID) {
    // Settings-section controls that are not bound settings, added here so they count among that
    // section's controls when ShowSection shows and hides it.
    AddControls({kSharePortLabelID, kMaxDownloadsLabelID, kMaxUploadsLabelID, kUploadLimitOnID,
                 kUploadLimitID, kUploadLimitUnitID, kServerSendLimitOnID, kServerSendLimitID,
                 kServerSendLimitUnitID, kServerReceiveLimitOnID, kServerReceiveLimitID,
                 kServerReceiveLimitUnitID, kServerKeyNoteID});
    // Load fills only the bound controls; the limits, the host policies and the key note below are
    // not BoundSettings and are filled by hand.
    Load();
    // Empty while the key is kept: peers then meet the same key after every start.
    Control(kServerKeyNoteID).SetText(sharing::ServerKeyNotKeptReason());
    const auto settings = util::CurrentSettings();
    ShowLimit(kUploadLimitOnID, kUploadLimitID, settings->uploadBandwidth.status,
              settings->uploadBandwidth.limit);
    for (const ServerLimitRow& row : kServerLimits) {
      // The pointer-to-member picks serverSendBandwidth or serverReceiveBandwidth from the same
      // settings snapshot used for the upload limit.
      const util::BandwidthLimit& limit = (*settings).*row.member;
      ShowLimit(row.on, row.field, limit.status, limit.limit);
    }
    sharing::HostPolicyManager& policy = sharing::HostPolicyManager::Default();
    // The policies are read from the host policy manager here, but Store writes them back as
    // settings keys.
    ShowHostPolicies(policy.UnknownHostPolicy(), policy.AlwaysAcceptInsecureHosts());
    // Changing the pop-up re-runs ShowSection, so the visible controls follow it at once.
    Control(kSharingSectionID).SetValueChangedHandler([this](toolbox::Control&) { ShowSection(); });
    // Run once here as well, so the two other sections' controls, placed over each other, are
    // hidden from the start.
    ShowSection();
  }

  // Always begins with the pop-up itself, then adds only the current section's controls; with
  // section 2 the result is the pop-up plus the seven Users controls. Any value other than 2 or 3
  // falls back to the Settings list.
  std::vector<int> Controls() const override {
    std::vector<int> out{kSharingSectionID};
    const std::int32_t section = Control(kSharingSectionID).Value();
    const std::vector<int>& shown = section == kSharingUsersSection   ? UsersControls()
                                    : section == kSharingTrustSection ? TrustControls()
                                                                      : BoundPane::Controls();
    out.insert(out.end(), shown.begin(), shown.end());
    return out;
  }

  // Puts factory values into everything the pane shows: BoundPane's settings, all three speed
  // limits (off, 16384 bytes), the users (Guest only), the trusted-hosts list and the two host
  // policies. Nothing is written until Store runs.
  void Reset() override {
    BoundPane::Reset();
    ShowLimit(kUploadLimitOnID, kUploadLimitID, false, kFactoryUploadLimit);
    for (const ServerLimitRow& row : kServerLimits) ShowLimit(row.on, row.field, false, kFactoryUploadLimit);
    users_.Reset();
    trusted_.Reset();
    const values::Dictionary defaults = util::trdefaults::defaultsForSharingPane();
    // Both policies come from the sharing defaults dictionary, with Ask and false given as the
    // fallbacks to Int64Or and BoolOr, and then pass through ShowHostPolicies' range check.
    ShowHostPolicies(
        static_cast<int>(
            defaults.at(std::string(util::kUnknownHostPolicyKey.name)).Int64Or(sharing::kUnknownHostAsk)),
        defaults.at(std::string(util::kInsecureHostPolicyKey.name)).BoolOr(false));
    // The received files are the sharing's, though their folder is chosen with the
    // download folder on the My Downloads pane.
    ResetReceivedFolderInWindow();
  }
  // BoundPane's own refusal comes first; only then are the three limit fields read, in the order
  // upload, server send, server receive, and the first one limits_ cannot accept is refused.
  std::optional<std::string> Check() override {
    if (std::optional<std::string> refused = BoundPane::Check()) return refused;
    for (int field : std::initializer_list<int>{kUploadLimitID, kServerSendLimitID, kServerReceiveLimitID}) {
      if (!limits_.Limit(Control(field))) {
        // The refusal is about a field of the Settings section: show that section.
        Control(kSharingSectionID).SetValue(kSharingSettingsSection);
        ShowSection();
        return values::Localized("A speed limit must be at least 1 KB/s.");
      }
    }
    return std::nullopt;
  }
  // Order: BoundPane's settings, the three limits in one ChangeSettings call, the users table, the
  // trusted hosts, then the two policy keys. Each *limits_.Limit result is used directly, so Store
  // relies on Check having accepted every limit field.
  void Store() override {
    BoundPane::Store();
    util::ChangeSettings([this](util::Settings& s) {
      // The file server's transfers read these at every step, so they follow at once.
      for (const ServerLimitRow& row : kServerLimits)
        s.*row.member = {*limits_.Limit(Control(row.field)), Control(row.on).Value() != 0};
      // Number and check box are stored together, so a limit that is turned off still keeps its
      // number.
      s.uploadBandwidth = {*limits_.Limit(Control(kUploadLimitID)), Control(kUploadLimitOnID).Value() != 0};
    });
    users_.Store();
    trusted_.Store();
    // The pop-up's value, 1 to 3, is stored as the policy number itself, the same order
    // ShowHostPolicies relies on.
    util::WriteSetting(util::kUnknownHostPolicyKey, std::int64_t{Control(kUnknownHostPolicyID).Value()});
    util::WriteSetting(util::kInsecureHostPolicyKey, Control(kInsecureHostPolicyID).Value() != 0);
  }
  // Returns true only for the four button commands of the Users and Trust sections; anything else
  // is left for the window to handle.
  bool HandleCommand(values::FourCharCode command) override {
    if (command == kAddUserCommand) {
      users_.ShowAddUserSheet();
    } else if (command == kRemoveUserCommand) {
      users_.RemoveSelected();
    } else if (command == kChangePasswordCommand) {
      users_.ShowPasswordSheet();
    } else if (command == kRemoveTrustedHostCommand) {
      trusted_.RemoveSelected();
    } else {
      return false;
    }
    return true;
  }

  // Reached by GetSharingUsersEditor and GetTrustedHostsList.
  SharingUsersEditor& users() { return users_; }
  TrustedHostsList& trusted() { return trusted_; }

 private:
  // The pop-up's items are the policies 1 to 3 in order.
  void ShowHostPolicies(int unknownHosts, bool anyHostUnenciphered) {
    // Values outside the policy range fall back to Ask; with policies 1 to 3, a stored 0 or 7
    // shows the first item.
    Control(kUnknownHostPolicyID)
        .SetValue(unknownHosts >= sharing::kUnknownHostAsk &&
                          unknownHosts <= sharing::kUnknownHostAcceptKnownKey
                      ? unknownHosts
                      : sharing::kUnknownHostAsk);
    Control(kInsecureHostPolicyID).SetValue(anyHostUnenciphered ? 1 : 0);
  }
  // Takes the limit in bytes, as stored; what the number field shows for it is left to limits_.
  void ShowLimit(int on, int field, bool limited, std::int32_t bytes) {
    Control(on).SetValue(limited ? 1 : 0);
    limits_.Show(Control(field), bytes);
  }
  // Shows the section the pop-up names and hides the others.
  void ShowSection() {
    // paneShown follows the pop-up's own visibility, so while the pane is hidden every section
    // stays hidden even when this runs.
    const std::int32_t section = Control(kSharingSectionID).Value();
    const bool paneShown = Control(kSharingSectionID).IsVisible();
    for (int id : BoundPane::Controls())
      Control(id).SetVisible(paneShown && section == kSharingSettingsSection);
    for (int id : UsersControls()) Control(id).SetVisible(paneShown && section == kSharingUsersSection);
    for (int id : TrustControls()) Control(id).SetVisible(paneShown && section == kSharingTrustSection);
  }

  SharingUsersEditor users_;
  TrustedHostsList trusted_;
  ShownLimits limits_;
};

}  // namespace

// Settings rows advance top with += by each row's height; the Users and Trusted Computers sections
// then both restart at part, so their controls lie over each other.
std::unique_ptr<PreferencesPane> MakeSharingPane(toolbox::Window& w, double top) {
  // The Users and Trusted Computers sections start below the pop-up.
  const double part = top + 36;
  // The pop-up shares the first check box's line on the right, so it stays in place whichever
  // section is shown.
  AddPopUp(w, kSharingSectionID, 470, top, 226, {"Settings", "Users", "Trusted Computers"});
  AddCheck(w, kShareFoldersID, 24, top, 440, "Share with other copies of Truvane");
  AddLabel(w, kSharePortLabelID, 24, top += 34, 250, "Port:");
  AddNumber(w, kSharePortID, 280, top, 90);
  AddLabel(w, kMaxDownloadsLabelID, 24, top += 32, 250, "Peers downloading at once:");
  AddNumber(w, kMaxDownloadsID, 280, top, 90);
  AddLabel(w, kMaxUploadsLabelID, 24, top += 32, 250, "Peers sending files at once:");
  AddNumber(w, kMaxUploadsID, 280, top, 90);
  AddCheck(w, kAdvertiseID, 24, top += 32, 440, "Advertise on the local network");
  AddCheck(w, kRequireSecureID, 24, top += 28, 440, "Require secure transfers");
  AddCheck(w, kUploadLimitOnID, 24, top += 28, 250, "Limit upload speed to");
  AddNumber(w, kUploadLimitID, 280, top, 90);
  AddLabel(w, kUploadLimitUnitID, 378, top, 60, "KB/s");
  AddCheck(w, kServerSendLimitOnID, 24, top += 32, 250, "Limit sending to peers to");
  AddNumber(w, kServerSendLimitID, 280, top, 90);
  AddLabel(w, kServerSendLimitUnitID, 378, top, 60, "KB/s");
  AddCheck(w, kServerReceiveLimitOnID, 24, top += 32, 250, "Limit receiving to");
  AddNumber(w, kServerReceiveLimitID, 280, top, 90);
  AddLabel(w, kServerReceiveLimitUnitID, 378, top, 60, "KB/s");
  AddCheck(w, kShowActivityOnStartID, 24, top += 32, 440, "Show the server activity at start-up");
  // Three lines: what cannot be kept, why, and what the peers meet for it.
  w.AddControl({.kind = toolbox::ControlKind::kStaticText,
                .id = PaneControlID(kServerKeyNoteID),
                .bounds = {24, top += 34, 672, 62}});

  // Users: the list on the left, the chosen user's folders on the right.
  top = part;
  AddLabel(w, kUsersLabelID, 24, top, 320, "Users who may log in:");
  w.AddControl({.kind = toolbox::ControlKind::kUserPane,
                .id = PaneControlID(kUsersListID),
                .bounds = {24, top + 26, 320, 220}});
  AddButton(w, kAddUserID, 24, top + 252, 70, "+", kAddUserCommand);
  AddButton(w, kRemoveUserID, 100, top + 252, 70, "-", kRemoveUserCommand);
  AddButton(w, kChangePasswordID, 176, top + 252, 168, "Set Password...", kChangePasswordCommand);
  AddLabel(w, kUserFoldersLabelID, 360, top, 336, "Folders of the chosen user:");
  w.AddControl({.kind = toolbox::ControlKind::kUserPane,
                .id = PaneControlID(kUserFoldersListID),
                .bounds = {360, top + 26, 336, 254}});

  // Uses the same top as the Users section, so these controls cover the same area as the Users
  // controls.
  AddLabel(w, kTrustedHostsLabelID, 24, top, 672, "Other computers whose keys this copy trusts:");
  w.AddControl({.kind = toolbox::ControlKind::kUserPane,
                .id = PaneControlID(kTrustedHostsListID),
                .bounds = {24, top + 26, 672, 160}});
  AddButton(w, kRemoveTrustedHostID, 24, top + 192, 80, "-", kRemoveTrustedHostCommand);
  AddLabel(w, kTrustedKeyID, 24, top + 228, 672, "");
  AddLabel(w, kUnknownHostPolicyLabelID, 24, top + 264, 250, "A computer not seen before:");
  AddPopUp(w, kUnknownHostPolicyID, 280, top + 264, 416,
           {"Ask whether to trust its key", "Trust its key and remember it",
            "Trust its key when another computer has it"});
  AddCheck(w, kInsecureHostPolicyID, 24, top + 300, 672,
           "Connect without enciphering to any computer that offers no key");

  // One message shared by both count fields.
  const std::string counts =
      values::Localized("The number of files sent and received at once must be a number.");
  // Advertising is bound through its own read and write functions instead of a plain settings key;
  // the check box's 0 or 1 is turned into a bool each way.
  BoundSetting advertise;
  advertise.control = kAdvertiseID;
  advertise.key = util::kAdvertiseRendezvousKey.name;
  advertise.read = [] { return util::AdvertiseSharingServices() ? 1 : 0; };
  advertise.write = [](std::int64_t v) { util::SetAdvertiseSharingServices(v != 0); };
  return std::make_unique<SharingPane>(
      w, std::vector<BoundSetting>{
             BindCheck(kShareFoldersID, util::kShareFoldersSetting),
             // The file server listens on the port above, so 65535 has no room for it.
             BindNumber(kSharePortID, util::kSharePortSetting, 1, 65534,
                        values::Localized("The sharing port must be a number from 1 to 65534.")),
             BindNumber(kMaxDownloadsID, util::kMaxDownloadsSetting, 0, 999999999, counts),
             BindNumber(kMaxUploadsID, util::kMaxUploadsSetting, 0, 999999999, counts),
             std::move(advertise),
             BindCheck(kRequireSecureID, util::kRequireSecureTransferSetting),
             BindCheck(kShowActivityOnStartID, util::kShowActivityOnStartKey),
         });
}

// Null when no pane is open under kSharingPane or the one found is not a SharingPane.
SharingUsersEditor* GetSharingUsersEditor() {
  auto* pane = dynamic_cast<SharingPane*>(GetPreferencesPane(kSharingPane));
  return pane ? &pane->users() : nullptr;
}

// Null in the same cases as GetSharingUsersEditor.
TrustedHostsList* GetTrustedHostsList() {
  auto* pane = dynamic_cast<SharingPane*>(GetPreferencesPane(kSharingPane));
  return pane ? &pane->trusted() : nullptr;
}

}  // namespace prefs_window
