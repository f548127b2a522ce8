/*
 * Reads the enhancer's settings afresh from the preference store on each call, flips the
 * deactivation switch, and turns a link into the add-URL event that is sent to the downloader or
 * launches it. ReadEnhancerConfiguration and ToggleEnabledStatus each open a store of their own.
 * BuildEnhancerAddURLEvent is called from DispatchToTR, which supplies the reply judge and reduces
 * the hand-off result to a kept verdict.
 */
#include "plugins/browser_plugin/enhancer/enhancer_handoff.h"

#include "platform/prefs/preference_store.h"
#include "platform/runtime/notifications/distributed_notification_center.h"
#include "plugins/browser_plugin/handoff_event.h"

namespace enhancer {
namespace {

using appleevents::Descriptor;

std::unique_ptr<prefs::PreferenceStore> OpenStore() {
  // A store of its own, read now: Truvane may have changed the file since the last read.
  auto store = std::make_unique<prefs::PreferenceStore>(prefs::DefaultPreferencesFolder());
  // The hook ignores every message, so the store's log messages are discarded.
  store->SetLogHook([](const std::string&) {});
  return store;
}

std::optional<std::vector<std::string>> StringArray(prefs::PreferenceStore& store, const char* key) {
  const std::optional<values::Array> array = store.GetArray(key);
  if (!array) return std::nullopt;
  std::vector<std::string> out;
  for (const values::Value& v : *array) {
    // Entries that are not strings are dropped, so a mixed array yields only its strings.
    if (v.IsString()) out.push_back(v.StringOr(""));
  }
  return out;
}

}  // namespace

EnhancerConfiguration ReadEnhancerConfiguration() {
  auto store = OpenStore();
  EnhancerConfiguration c;
  // Left empty when the key is absent, which stays distinct from a stored empty list.
  c.settings.deactivatedDomains = StringArray(*store, kSpecialCasedDomainsKey);
  c.settings.trdeactivated = store->GetBool(kPluginDeactivatedKey).value_or(false);
  c.settings.vendorDownloadHosts =
      StringArray(*store, kVendorDownloadHostsKey).value_or(std::vector<std::string>{});
  c.videoSiteHost = store->GetString(kVideoSiteHostKey).value_or(kDefaultVideoSiteHost);
  // A stored empty string falls back to the default, just as a missing key does.
  if (c.videoSiteHost.empty()) c.videoSiteHost = kDefaultVideoSiteHost;
  return c;
}

bool ToggleEnabledStatus() {
  auto store = OpenStore();
  // A missing key reads as active, so the first toggle stores true.
  const bool deactivated = !store->GetBool(kPluginDeactivatedKey).value_or(false);
  store->Set(kPluginDeactivatedKey, values::Value(deactivated));
  (void)store->Synchronize();
  runtime::DistributedNotificationCenter::Post(runtime::kPluginChangingBrowserConfigNotification);
  return deactivated;
}

appleevents::AppleEvent BuildEnhancerAddURLEvent(const LinkExtension& link) {
  appleevents::AppleEvent event(browserplugin::kSuiteClass, browserplugin::kAddURLEventID);
  Descriptor urls = Descriptor::List();
  urls.Append(Descriptor::Text(link.url));
  event.PutParam(appleevents::keys::kDirectObject, std::move(urls));
  if (link.referer) event.PutParam(values::FourCC("Refe"), Descriptor::Text(*link.referer));
  // A cookie string of two characters or fewer, such as "; ", adds no 'Co_k'.
  if (link.cookies && link.cookies->size() > 2) {
    Descriptor cookies = Descriptor::List();
    cookies.Append(Descriptor::Text(*link.cookies));
    event.PutParam(values::FourCC("Co_k"), std::move(cookies));
  }
  if (link.formData) event.PutParam(values::FourCC("Data"), Descriptor::Text(*link.formData));
  return event;
}

plugins::HandoffOptions DefaultHandoffOptions() {
  plugins::HandoffOptions options;
  options.locations = plugins::BrowserPluginLocations();
  return options;
}

plugins::KeptVerdict DispatchToTR(const LinkExtension& link, const plugins::HandoffOptions& options) {
  plugins::HandoffOptions answered = options;
  if (!answered.judge) answered.judge = browserplugin::AddURLRefusal;
  std::string reason;
  const plugins::HandoffResult result =
      plugins::SendOrLaunch([&](bool) { return BuildEnhancerAddURLEvent(link); }, answered, &reason);
  return plugins::KeptVerdict::Of(result, reason);
}

}  // namespace enhancer
