#include "plugins/browser_plugin/enhancer/enhancer_requests.h"

#include "platform/values/url/url.h"
#include "plugins/browser_plugin/enhancer/context_menu.h"
#include "plugins/browser_plugin/enhancer/enhancer_handoff.h"
#include "plugins/browser_plugin/helper_pages.h"
#include "plugins/browser_plugin/plugin_types.h"

namespace enhancer {
namespace {

std::optional<std::string> NonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

void SayWhyNotTaken(Json::Value& reply, plugins::HandoffResult result, const std::string& reason) {
  reply["error"] = reason;
  // Truvane was there and did not keep the download: the person is shown why (the
  // browser keeps its download), as the browser plug-in shows its refusal page.
  if (result == plugins::HandoffResult::kRefused || result == plugins::HandoffResult::kNoAnswer)
    reply["notice"] = browserplugin::RefusalPageText(reason);
}

const char* OutcomeName(PolicyOutcome outcome) {
  switch (outcome) {
    case PolicyOutcome::kBrowser:
      return "browser";
    case PolicyOutcome::kDefault:
      return "default";
    case PolicyOutcome::kDivert:
      return "divert";
  }
  return "browser";
}

EnhancerSession::EnhancerSession(const EnhancerProfile& profile, std::string resourcePath,
                                 plugins::HandoffOptions options)
    : profile_(profile), resourcePath_(std::move(resourcePath)), options_(std::move(options)) {}

Json::Value EnhancerSession::Decide(const browserplugin::HostRequest& request, double now) {
  const EnhancerConfiguration config = ReadEnhancerConfiguration();
  // Read at every decision: the preferences rewrite the resource when types change.
  const RegisteredTypes types = TREgetPluginTypes(
      browserplugin::ReadPluginTypes(resourcePath_).value_or(std::vector<browserplugin::PluginType>{}));
  PolicyRequest policy{request.mimeType, request.url, request.suggestedFileName, request.method,
                       request.formData};
  const std::optional<values::Url> url = values::Url::Create(request.url);
  const std::string absolute = url ? url->AbsoluteString() : request.url;
  const std::optional<std::string> referer = NonEmpty(request.referrer);
  if (!IsUrlListRequest(policy)) {
    referers_.NoteDecision(absolute, referer, now);
    cookies_.NoteDecision(absolute, request.cookieList, now);
  }

  const PolicyDecision decision = DecidePolicy(policy, types, config.settings);
  Json::Value reply(Json::objectValue);
  reply["url"] = request.url;
  const PolicyOutcome outcome = ResolveDefault(decision.outcome, profile_);
  reply["decision"] = OutcomeName(outcome);
  reply["handedOff"] = false;
  if (outcome != PolicyOutcome::kDivert) return reply;

  LinkExtension link{absolute, referer,
                     TRCurrentCookieString(absolute, request.cookieList, referer, request.refererCookieList),
                     decision.formData};
  std::string reason;
  const plugins::HandoffResult result = DispatchToTR(link, options_, &reason);
  if (plugins::HandedOff(result)) {
    reply["handedOff"] = true;
  } else {
    // The browser holds the download for us: give it back rather than lose it.
    reply["decision"] = OutcomeName(ResolveDefault(PolicyOutcome::kDefault, profile_));
    SayWhyNotTaken(reply, result, reason);
  }
  return reply;
}

Json::Value EnhancerSession::Dispatch(const std::string& title, const std::string& url,
                                      const std::optional<std::string>& referer,
                                      const browserplugin::HostRequest& request) {
  Json::Value reply(Json::objectValue);
  reply["title"] = title;
  LinkExtension link{url, referer,
                     TRCurrentCookieString(url, request.cookieList, referer, request.refererCookieList),
                     std::nullopt};
  std::string reason;
  const plugins::HandoffResult result = DispatchToTR(link, options_, &reason);
  const bool handedOff = plugins::HandedOff(result);
  reply["handedOff"] = handedOff;
  if (!handedOff) SayWhyNotTaken(reply, result, reason);
  return reply;
}

Json::Value EnhancerSession::HandOverForm(const browserplugin::HostRequest& request) {
  Json::Value reply(Json::objectValue);
  reply["url"] = request.url;
  reply["handedOff"] = false;
  if (request.method != "POST" || !request.formData) {
    reply["error"] = "the form's body is not known, so the browser keeps the download";
    return reply;
  }
  const std::optional<values::Url> url = values::Url::Create(request.url);
  const std::string absolute = url ? url->AbsoluteString() : request.url;
  const std::optional<std::string> referer = NonEmpty(request.referrer);
  LinkExtension link{
      absolute, referer,
      request.cookieList.empty() && request.refererCookieList.empty()
          ? request.cookies
          : TRCurrentCookieString(absolute, request.cookieList, referer, request.refererCookieList),
      request.formData};
  std::string reason;
  const plugins::HandoffResult result = DispatchToTR(link, options_, &reason);
  reply["handedOff"] = plugins::HandedOff(result);
  if (!plugins::HandedOff(result)) SayWhyNotTaken(reply, result, reason);
  return reply;
}

Json::Value EnhancerSession::Menu(const browserplugin::HostRequest& request) {
  if (request.menuItem == "toggle") {
    Json::Value reply(Json::objectValue);
    reply["deactivated"] = ToggleEnabledStatus();
    return reply;
  }
  const EnhancerConfiguration config = ReadEnhancerConfiguration();
  const bool onLink = request.menuItem == "link";
  const std::vector<MenuItem> items =
      ContextMenuItems(onLink ? request.linkUrl : std::string(), request.pageUrl,
                       config.settings.trdeactivated, config.videoSiteHost);
  // The link item is the first one; the page item is the dispatch item without referer.
  for (const MenuItem& item : items) {
    if (item.action != MenuItem::Action::kDispatch) continue;
    if (onLink || !item.referer) return Dispatch(item.title, item.url, item.referer, request);
  }
  Json::Value reply(Json::objectValue);
  reply["handedOff"] = false;
  reply["error"] = "no such item for this page";
  return reply;
}

Json::Value EnhancerSession::Settings() {
  const EnhancerConfiguration config = ReadEnhancerConfiguration();
  Json::Value reply(Json::objectValue);
  reply["type"] = "settings";
  reply["deactivated"] = config.settings.trdeactivated;
  reply["videoSiteHost"] = config.videoSiteHost;
  Json::Value titles(Json::objectValue);
  titles["submenu"] = kSubmenuTitle;
  titles["link"] = kDownloadWithTruvane;
  titles["video"] = kDownloadVideo;
  titles["toggle"] = config.settings.trdeactivated ? kEnableTruvane : kDisableTruvane;
  reply["titles"] = titles;
  return reply;
}

}  // namespace enhancer
