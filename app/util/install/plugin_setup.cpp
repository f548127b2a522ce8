#include "app/util/install/plugin_setup.h"

#include "app/util/install/install_tool_run.h"
#include "app/util/settings/keys/setting_keys.h"

namespace util {

namespace {

bool gUpdateOffered = false;

void RecordSetupType(std::int64_t type) {
  WriteSetting(kSetupTypeKey, type);
  // The answer must hold even when the program does not end cleanly.
  SynchronizeSettings();
}

}  // namespace

PluginSetupOffer CurrentPluginSetupOffer(const InstallLayout& layout) {
  const std::optional<std::int64_t> setupType = ReadStoredSetting(kSetupTypeKey);
  if (setupType == kSetupAccepted && gUpdateOffered) return PluginSetupOffer::kNothing;
  CompanionState state;
  if (setupType == kSetupAccepted) {
    // One update sheet names one piece: the browser plug-in first, the menu only when the
    // plug-in is current, so a run never reads more bundles than it will offer.
    state.browserPluginOutdated = IsInstalledBrowserPluginOutdated(layout);
    state.contextualMenuOutdated = !state.browserPluginOutdated && IsInstalledContextualMenuOutdated(layout);
    gUpdateOffered = true;
  }
  return DecidePluginSetupOffer(setupType, state);
}

void ResetPluginUpdateOfferForTesting() {
  gUpdateOffered = false;
}

bool InstallContextualMenuPlugin(const InstallLayout& layout) {
  if (layout.systemWide) return RunInstallTool(layout, kInstallContextualMenuOperation) == 0;
  return InstallContextualMenuForUser(layout);
}

void AcceptPluginSetup(const InstallLayout& layout) {
  RecordSetupType(kSetupAccepted);
  RemoveBrowserPluginFiles(layout);
  WriteBrowserPluginTypes(layout);
  InstallLoaderScriptingAddition(layout);
  InstallContextualMenuPlugin(layout);
  ReleaseInstallAuthorization();
}

void DeclinePluginSetup(const InstallLayout& layout) {
  RemoveInstalledHelpers(layout);
  RecordSetupType(kSetupDeclined);
}

void AcceptPluginUpdate(const InstallLayout& layout) {
  if (IsInstalledBrowserPluginOutdated(layout)) WriteBrowserPluginTypes(layout);
  if (IsInstalledContextualMenuOutdated(layout)) InstallContextualMenuPlugin(layout);
  ReleaseInstallAuthorization();
}

}  // namespace util
