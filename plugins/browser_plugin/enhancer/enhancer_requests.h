#pragma once
// The enhancer's side of the native host: answers the extension's "decide", "menu" and
// "settings" requests. One session lives as long as the host process (one browser
// connection), and with it the referer table.
//
// Replies:
//   decide    {"decision": "browser" | "default" | "divert", "handedOff": bool, "error"?, "notice"?}
//             "divert" only when Truvane took the download; when it could be neither
//             reached nor started the decision falls back to the profile's default, so
//             the browser keeps the download.
//   menu      {"title", "handedOff"} for "link" and "page"; {"deactivated"} for "toggle".
//   settings  {"deactivated", "videoSiteHost", "titles": {...}}

#include <json/json.h>

#include <string>

#include "plugins/app_handoff/app_handoff.h"
#include "plugins/browser_plugin/enhancer/cookies_and_referers.h"
#include "plugins/browser_plugin/enhancer/decide_policy.h"
#include "plugins/browser_plugin/native_messages.h"

namespace enhancer {

const char* OutcomeName(PolicyOutcome outcome);

// The one reading of a hand-off's verdict for the extension, whatever the route (the
// plug-in, a posted form, the enhancer, the menu): "handedOff" true for a download Truvane
// took, or has already ("repeat", with a word for the person); false for any other, with
// "error" saying why and "notice", the page the extension shows the person in place of the
// plug-in's own pages.
void PutVerdict(Json::Value& reply, const plugins::KeptVerdict& verdict);

class EnhancerSession {
 public:
  // `resourcePath`: the browser plug-in's type resource.
  EnhancerSession(const EnhancerProfile& profile, std::string resourcePath, plugins::HandoffOptions options);

  // `now`: seconds on a steady clock (the referer table's 30-second flush).
  Json::Value Decide(const browserplugin::HostRequest& request, double now);
  Json::Value Menu(const browserplugin::HostRequest& request);
  // A download the browser got by posting a form (or by another method than GET): to
  // Truvane with its body, as the enhancer diverts a form download, or, when its body is
  // not known, left to the browser. Replies as a download request does.
  Json::Value HandOverForm(const browserplugin::HostRequest& request);
  static Json::Value Settings();

  const RefererTable& referers() const { return referers_; }
  const CookieJar& cookies() const { return cookies_; }

 private:
  Json::Value Dispatch(const std::string& title, const std::string& url,
                       const std::optional<std::string>& referer, const browserplugin::HostRequest& request);

  const EnhancerProfile& profile_;
  std::string resourcePath_;
  plugins::HandoffOptions options_;
  RefererTable referers_;
  CookieJar cookies_;
};

}  // namespace enhancer
