/*
 * Reads the cookie text a browser hands over with a download, in either of its two forms, and
 * stores it in the URL entry it came with. ReadHandedCookieText picks the form by whether the text
 * begins with a Set-Cookie field. Only that form yields per-name rules, written by RuleOfCookie
 * and read back by CookieOfRule when deciding where each cookie may go.
 */
#include "app/engine/http/handed_cookies.h"

#include <strings.h>

#include "app/engine/http/cookie_string.h"
#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/urls/url_entries.h"
#include "app/engine/urls/url_list.h"

namespace engine {
namespace {

constexpr std::string_view kSetCookiePrefix = "Set-Cookie:";

bool StartsWithSetCookie(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  line.remove_prefix(at);
  return line.size() >= kSetCookiePrefix.size() &&
         strncasecmp(line.data(), kSetCookiePrefix.data(), kSetCookiePrefix.size()) == 0;
}

std::optional<HandedCookieText> ReadSetCookieLines(std::string_view text, const values::Url& url) {
  HandedCookieText out;
  while (!text.empty()) {
    // Lines split at LF, and a trailing CR is dropped; lines that are not Set-Cookie fields are
    // skipped rather than failing the text.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!StartsWithSetCookie(line)) continue;
    // The prefix check guarantees a ':' here, and everything after the first one goes to the
    // parser.
    line.remove_prefix(line.find(':') + 1);
    const std::optional<net::Cookie> cookie = net::ParseSetCookie(line, url);
    // The first of a name is the browser's most specific one; a rule names one cookie.
    if (!cookie || out.cookies.count(cookie->name) != 0) continue;
    out.cookies.emplace(cookie->name, values::Value(cookie->value));
    out.rules.emplace(cookie->name, RuleOfCookie(*cookie));
  }
  if (out.cookies.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<HandedCookieText> ReadHandedCookieText(std::string_view text, const values::Url& url) {
  // Only the text's start decides: "a=1\nSet-Cookie: b=2" is read as plain pairs.
  if (StartsWithSetCookie(text)) return ReadSetCookieLines(text, url);
  std::optional<values::Dictionary> plain = ParseCookieString(text);
  if (!plain) return std::nullopt;
  return HandedCookieText{std::move(*plain), {}};
}

bool PutHandedCookies(values::Value& entry, std::string_view text) {
  const values::Value* urlText = entry.Find(kEntryURL);
  const std::optional<values::Url> url =
      urlText != nullptr && urlText->IsString() ? values::Url::Create(urlText->StringOr("")) : std::nullopt;
  std::optional<HandedCookieText> handed =
      url ? ReadHandedCookieText(text, *url) : ReadHandedCookieText(text, values::Url());
  if (!handed) return false;
  const bool differs = url && CookiesDifferFromStorage(*url, handed->cookies);
  entry.Put(kEntryCookie, values::Value(std::move(handed->cookies)));
  if (!handed->rules.empty()) entry.Put(kEntryCookieRules, values::Value(std::move(handed->rules)));
  // The flag is written on every successful call, so a stale true from an earlier hand-off is
  // cleared.
  entry.Put(kEntryJavaScriptPriority, values::Value(differs));
  return true;
}

values::Value RuleOfCookie(const net::Cookie& cookie) {
  return values::Value(values::Dictionary{{"domain", values::Value(cookie.domain)},
                                          {"host only", values::Value(cookie.host_only)},
                                          {"path", values::Value(cookie.path)},
                                          {"secure", values::Value(cookie.secure)}});
}

std::optional<net::Cookie> CookieOfRule(const std::string& name, const values::Value& rule) {
  const values::Value* domain = rule.Find("domain");
  const values::Value* path = rule.Find("path");
  // A rule needs a non-empty domain and a path starting with '/'; anything else yields no cookie.
  if (domain == nullptr || !domain->IsString() || domain->StringOr("").empty() || path == nullptr ||
      !path->IsString() || path->StringOr("").empty() || path->StringOr("").front() != '/')
    return std::nullopt;
  net::Cookie cookie;
  cookie.name = name;
  cookie.domain = domain->StringOr("");
  cookie.path = path->StringOr("");
  const values::Value* hostOnly = rule.Find("host only");
  const values::Value* secure = rule.Find("secure");
  // A rule that does not say is read the narrow way: this host alone, https alone.
  cookie.host_only = hostOnly == nullptr || !hostOnly->IsBool() || hostOnly->BoolOr(true);
  cookie.secure = secure == nullptr || !secure->IsBool() || secure->BoolOr(true);
  return cookie;
}

}  // namespace engine
