#include "app/prefs/window/panes/connection_pane.h"

#include <algorithm>

#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/controls/pane_layout.h"
#include "app/prefs/window/controls/speed_limit_field.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/values/bandwidth_settings.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

// The factory values of "Bandwidth settings": {status false, the limit a first start has,
// total 8192, "connection type" 1}. One default limit: a reset that gave another than the
// first start would make "the default" mean two things.
constexpr std::int32_t kFactoryDownloadLimit = util::kDownloadBandwidthKeys.store.absent.limit;
constexpr std::int32_t kFactoryTotal = 8192;
constexpr std::int32_t kFactoryConnectionType = 1;

class ConnectionPane : public BoundPane {
 public:
  ConnectionPane(toolbox::Window& w, std::vector<BoundSetting> bound)
      : BoundPane(w, &util::trdefaults::defaultsForConnectionPane, std::move(bound)) {
    AddControls({kDownloadLimitOnID, kDownloadLimitID, kDownloadLimitUnitID, kConnectionsLabelID,
                 kAnonymousPasswordLabelID});
    Load();
    const util::BandwidthLimit limit = util::CurrentSettings()->downloadBandwidth;
    ShowLimit(limit.status, limit.limit);
  }

  void Reset() override {
    BoundPane::Reset();
    ShowLimit(false, kFactoryDownloadLimit);
    reset_ = true;
  }
  std::optional<std::string> Check() override {
    if (std::optional<std::string> refused = BoundPane::Check()) return refused;
    if (!limits_.Limit(Control(kDownloadLimitID)))
      return values::Localized("A speed limit must be at least 1 KB/s.");
    return std::nullopt;
  }
  void Store() override {
    BoundPane::Store();
    const util::BandwidthLimit limit{*limits_.Limit(Control(kDownloadLimitID)),
                                     Control(kDownloadLimitOnID).Value() != 0};
    util::ChangeSettings([&](util::Settings& s) { s.downloadBandwidth = limit; });
    if (reset_) {
      // The entries beside the limit that only this window owns go back to theirs as well;
      // the save that follows keeps them.
      const util::SettingKey<values::Value> key = util::kDownloadBandwidthDictionaryKey;
      values::Dictionary stored;
      if (std::optional<values::Value> value = util::ReadSetting(key); value && value->AsDictionary())
        stored = *value->AsDictionary();
      stored.insert_or_assign("total", values::Number::Int32(kFactoryTotal));
      stored.insert_or_assign("connection type", values::Number::Int32(kFactoryConnectionType));
      util::WriteSetting(key, values::Value(std::move(stored)));
      reset_ = false;
    }
  }

 private:
  void ShowLimit(bool on, std::int32_t bytes) {
    Control(kDownloadLimitOnID).SetValue(on ? 1 : 0);
    limits_.Show(Control(kDownloadLimitID), bytes);
  }

  ShownLimits limits_;
  bool reset_ = false;  // Reset Pane or Reset All Panes since the window opened
};

// The password goes to the server as the rest of a command line: a line break in it would
// end that command and start another of the typed text.
bool IsAnonymousPassword(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::unique_ptr<PreferencesPane> MakeConnectionPane(toolbox::Window& w, double top) {
  AddCheck(w, kDownloadLimitOnID, 24, top, 250, "Limit download speed to");
  AddNumber(w, kDownloadLimitID, 280, top, 90);
  AddLabel(w, kDownloadLimitUnitID, 378, top, 60, "KB/s");
  AddLabel(w, kConnectionsLabelID, 24, top + 40, 250, "Connections per download:");
  AddNumber(w, kConnectionsID, 280, top + 40, 90);
  AddLabel(w, kAnonymousPasswordLabelID, 24, top + 80, 250, "Anonymous login password:");
  AddTextField(w, kAnonymousPasswordID, 280, top + 80, 260);
  BoundSetting connections = BindNumber(kConnectionsID, util::kDefaultPortsSetting, 1, 999999999,
                                        values::Localized("A download needs at least one connection."));
  // More connections than any server grants gain nothing; the count is kept within reach.
  connections.write = [](std::int64_t v) {
    util::ChangeSetting(util::kDefaultPortsSetting,
                        static_cast<std::int32_t>(std::min<std::int64_t>(v, 1000)));
  };
  return std::make_unique<ConnectionPane>(
      w,
      std::vector<BoundSetting>{
          std::move(connections),
          BindText(kAnonymousPasswordID, util::kAnonFTPPasswordSetting, &IsAnonymousPassword,
                   values::Localized("The password for anonymous logins cannot hold line breaks or tabs.")),
      });
}

}  // namespace prefs_window
