/*
 * Answers the extension's decide, menu, form and settings requests for one session, turning each
 * into a JSON reply. Decide reads settings and registered types afresh, records the URL's referer
 * and cookies in the session's tables, applies the policy, and hands the link to the downloader
 * only for a divert. Menu, HandOverForm and the private Dispatch hand off directly. PutVerdict is
 * the one place where a hand-off result becomes reply fields, and a hand-off that was neither
 * taken nor a repeat leaves handedOff false.
 */
#include "plugins/browser_plugin/enhancer/enhancer_requests.h"

#include "platform/values/url/url.h"
#include "plugins/browser_plugin/enhancer/context_menu.h"
#include "plugins/browser_plugin/enhancer/enhancer_handoff.h"
#include "plugins/browser_plugin/helper_pages.h"
#include "plugins/browser_plugin/plugin_types.h"

namespace enhancer {
namespace {

// Maps an empty referrer to no referer, so an empty header never becomes a 'Refe' parameter.
std::optional<std::string> NonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

namespace {

constexpr char kRepeatNotice[] =
    "<html><body><p>Truvane was handed this file less than 45 seconds ago and has it in its list of "
    "downloads.</p><p>It is not handed over a second time.</p></body></html>";

}  // namespace

void PutVerdict(Json::Value& reply, const plugins::KeptVerdict& verdict) {
  using plugins::Verdict;
  // Set before the switch, so every verdict, kNone included, leaves the field defined.
  reply["handedOff"] = verdict.verdict() == Verdict::kTaken || verdict.verdict() == Verdict::kRepeat;
  switch (verdict.verdict()) {
    case Verdict::kTaken:
      return;
    case Verdict::kRepeat:
      // The person hears why nothing new appears in Truvane.
      reply["repeat"] = true;
      reply["notice"] = kRepeatNotice;
      return;
    case Verdict::kRefused:
      reply["error"] = verdict.reason();
      reply["notice"] = browserplugin::RefusalPageText(verdict.reason());
      return;
    // No notice here, only the error text.
    case Verdict::kNone:
      reply["error"] = "Truvane was not handed the download";
      return;
  }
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
  // Reached only for a value outside the enum, which reads as browser.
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
  // An unparseable URL is used as given rather than dropped.
  const std::string absolute = url ? url->AbsoluteString() : request.url;
  const std::optional<std::string> referer = NonEmpty(request.referrer);
  // URL-list requests are not recorded, so they leave the referer and cookie tables as they were.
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
  // Browser and default outcomes return here without any hand-off.
  if (outcome != PolicyOutcome::kDivert) return reply;

  // The absolute form is sent, and the cookie header is built from the URL's and the referer's
  // cookie lists.
  LinkExtension link{absolute, referer,
                     TRCurrentCookieString(absolute, request.cookieList, referer, request.refererCookieList),
                     decision.formData};
  const plugins::KeptVerdict verdict = DispatchToTR(link, options_);
  // A refused or unreached hand-off makes the decision the profile's default, overwriting divert.
  PutVerdict(reply, verdict);
  // The browser holds the download for us: give it back rather than lose it.
  if (!reply["handedOff"].asBool())
    reply["decision"] = OutcomeName(ResolveDefault(PolicyOutcome::kDefault, profile_));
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
  PutVerdict(reply, DispatchToTR(link, options_));
  return reply;
}

Json::Value EnhancerSession::HandOverForm(const browserplugin::HostRequest& request) {
  Json::Value reply(Json::objectValue);
  reply["url"] = request.url;
  reply["handedOff"] = false;
  // Both a POST method and a known body are required; a PUT with a body, for example, is left to
  // the browser.
  if (request.method != "POST" || !request.formData) {
    reply["error"] = "the form's body is not known, so the browser keeps the download";
    return reply;
  }
  const std::optional<values::Url> url = values::Url::Create(request.url);
  const std::string absolute = url ? url->AbsoluteString() : request.url;
  const std::optional<std::string> referer = NonEmpty(request.referrer);
  // When the browser sent no cookie lists at all, its raw cookie string is passed on unchanged.
  LinkExtension link{
      absolute, referer,
      request.cookieList.empty() && request.refererCookieList.empty()
          ? request.cookies
          : TRCurrentCookieString(absolute, request.cookieList, referer, request.refererCookieList),
      request.formData};
  PutVerdict(reply, DispatchToTR(link, options_));
  return reply;
}

Json::Value EnhancerSession::Menu(const browserplugin::HostRequest& request) {
  if (request.menuItem == "toggle") {
    Json::Value reply(Json::objectValue);
    reply["deactivated"] = ToggleEnabledStatus();
    return reply;
  }
  const EnhancerConfiguration config = ReadEnhancerConfiguration();
  // Any item other than "toggle" and "link" is treated as the page, with no link URL.
  const bool onLink = request.menuItem == "link";
  const std::vector<MenuItem> items =
      ContextMenuItems(onLink ? request.linkUrl : std::string(), request.pageUrl,
                       config.settings.trdeactivated, config.videoSiteHost);
  // The link item is the first one; the page item is the dispatch item without referer.
  for (const MenuItem& item : items) {
    if (item.action != MenuItem::Action::kDispatch) continue;
    // On a link the first dispatch item is taken; on a page, the first dispatch item with no
    // referer.
    if (onLink || !item.referer) return Dispatch(item.title, item.url, item.referer, request);
  }
  // Reached when the menu offers no matching dispatch item, for instance when none is listed.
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
  // The toggle title names the action it would take: enable when currently deactivated.
  titles["toggle"] = config.settings.trdeactivated ? kEnableTruvane : kDisableTruvane;
  reply["titles"] = titles;
  return reply;
}

}  // namespace enhancer
