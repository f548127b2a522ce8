#pragma once
// The enhancer's settings and its hand-off to Truvane.
//
// Settings are read from the application's preference domain at every use, so a change
// made by Truvane's preferences (announced with "com.orbenix.truvane.
// browserconfigurationChanging") or by the menu's switch takes effect at the next
// decision without restarting the browser. The switch writes "plugin deactivated" and
// announces it with "com.orbenix.truvane.pluginChangingBrowserConfig", on which Truvane
// re-reads its preferences.
//
// A diverted download is one 'TrES'/'AUrl' event: the URL, 'Refe' when there is a
// referer, 'Co_k' when the cookies are longer than two characters, 'Data' with the
// request's body for form downloads. A hand-off that neither reached nor started Truvane
// is reported to the caller, which leaves the download to the browser: the browser was
// asked to hold it, and dropping it then would lose it.

#include <optional>
#include <string>

#include "platform/appleevents/apple_event.h"
#include "plugins/app_handoff/app_handoff.h"
#include "plugins/browser_plugin/enhancer/context_menu.h"
#include "plugins/browser_plugin/enhancer/decide_policy.h"

namespace enhancer {

inline constexpr char kSpecialCasedDomainsKey[] = "special cased domains";
inline constexpr char kPluginDeactivatedKey[] = "plugin deactivated";
// Settings rather than fixed names, since sites move: the video site of the context
// menu, and the vendor download hosts whose downloads are always diverted.
inline constexpr char kVideoSiteHostKey[] = "enhancer video site host";
inline constexpr char kVendorDownloadHostsKey[] = "enhancer vendor download hosts";

struct EnhancerConfiguration {
  EnhancerSettings settings;
  std::string videoSiteHost;
};
// Synchronises and reads the application's preference domain.
EnhancerConfiguration ReadEnhancerConfiguration();

// `toggleEnabledStatus:`: inverts "plugin deactivated", stores and announces it. Returns
// the new value.
bool ToggleEnabledStatus();

struct LinkExtension {
  std::string url;
  std::optional<std::string> referer;
  std::optional<std::string> cookies;  // nothing: looked up by the caller before dispatch
  std::optional<std::string> formData;
};

appleevents::AppleEvent BuildEnhancerAddURLEvent(const LinkExtension& link);

// The browser plug-in's locations, where the enhancer looks for the program too.
plugins::HandoffOptions DefaultHandoffOptions();
// `dispatchToTR:`: sends to the running Truvane or starts it with the event, and reads
// its answer (browserplugin::AddURLRefusal): taken, or refused with why.
plugins::KeptVerdict DispatchToTR(const LinkExtension& link,
                                  const plugins::HandoffOptions& options = DefaultHandoffOptions());

}  // namespace enhancer
