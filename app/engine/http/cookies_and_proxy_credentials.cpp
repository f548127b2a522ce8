#include "app/engine/http/cookies_and_proxy_credentials.h"

#include <strings.h>

#include <mutex>

#include "app/engine/http/handed_cookies.h"
#include "app/engine/urls/url_entries.h"
#include "app/engine/urls/url_list.h"
#include "platform/values/text/ascii.h"

namespace engine {

namespace {

// One lock covers both pairs, and a Set replaces user and password together, so a Copy on another
// thread gets the whole old pair or the whole new one.
std::mutex& ProxyCredentialsRegion() {
  static std::mutex region;
  return region;
}
ProxyCredentials& FtpPair() {
  static ProxyCredentials pair;
  return pair;
}
ProxyCredentials& HttpPair() {
  static ProxyCredentials pair;
  return pair;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The one rule of the jar decides: for a cookie with a rule, its own; for the others, a
// cookie of the URL they were handed with stands for them.
bool HandedCookieGoesTo(const HandedCookies& handed, const std::string& name, const values::Url& url) {
  if (handed.rules != nullptr) {
    // A name that has a rule is decided by that rule alone: a rule CookieOfRule cannot read sends
    // the cookie nowhere, with no fallback to the origin.
    if (auto rule = handed.rules->find(name); rule != handed.rules->end()) {
      const std::optional<net::Cookie> cookie = CookieOfRule(name, rule->second);
      return cookie && net::CookieGoesTo(*cookie, url);
    }
  }
  if (!handed.origin) return false;
  const values::Url origin = handed.origin->Absolute();
  const auto host = origin.Host();
  // An origin with no host matches no URL, so its rule-less cookies go nowhere.
  if (!host || host->empty()) return false;
  // Only where it may go matters, so name and value stay default; the domain is the lowercased
  // host, and Secure is set only for an https origin.
  net::Cookie stand_in;  // host-only, for every path
  stand_in.domain = values::AsciiLower(*host);
  stand_in.secure = values::AsciiLower(origin.Scheme()) == "https";
  return net::CookieGoesTo(stand_in, url);
}

// "scheme://host[:port]/" of `url`: where its cookies belong, without the account the URL
// may carry (the queue file keeps passwords in one place).
std::optional<std::string> OriginText(const values::Url& url) {
  const values::Url absolute = url.Absolute();
  auto location = absolute.NetLocation();
  if (!location || absolute.Scheme().empty()) return std::nullopt;
  // rfind drops the whole account even when the password holds an '@': "u:p@ss@host:8080" leaves
  // "host:8080".
  if (const std::size_t at = location->rfind('@'); at != std::string::npos) location->erase(0, at + 1);
  // A location that held only an account ("user@") gives no origin.
  if (location->empty()) return std::nullopt;
  return absolute.Scheme() + "://" + *location + "/";
}

// Nothing when the key is missing or not a string; otherwise whatever Url::Create makes of the
// text.
std::optional<values::Url> EntryUrlAt(const values::Value& entry, const char* key) {
  const values::Value* v = entry.Find(key);
  if (v == nullptr || !v->IsString()) return std::nullopt;
  return values::Url::Create(*v->AsString());
}

}  // namespace

net::CookieJar& SharedCookieJar() {
  static net::CookieJar jar;
  return jar;
}

CookieDictionary CopyCookiesForURL(const values::Url& url, const HandedCookies& handed, bool ownWins) {
  CookieDictionary stored;
  // Most specific first: a name met again on a shorter path keeps the first value.
  for (const net::Cookie& c : SharedCookieJar().CookiesForUrl(url))
    stored.emplace(c.name, values::Value(c.value));
  // With no handed cookies the jar's result is returned unchanged.
  if (handed.cookies == nullptr) return stored;
  CookieDictionary own;
  for (const auto& [name, value] : *handed.cookies) {
    if (HandedCookieGoesTo(handed, name, url)) own.emplace(name, value);
  }
  if (own.empty()) return stored;
  // Stored {a=1} with own {a=2, b=3}: ownWins gives {a=2, b=3}; otherwise the stored values
  // overwrite own's, giving {a=1, b=3}, and own-only names are still added.
  if (ownWins) {
    for (const auto& [name, value] : own) stored[name] = value;
    return stored;
  }
  for (const auto& [name, value] : stored) own[name] = value;
  return own;
}

std::optional<std::string> CookieHeaderFromDictionary(const CookieDictionary& cookies) {
  std::string out;
  for (const auto& [name, v] : cookies) {
    // StringOr("") turns a value that is not a string into an empty one.
    const std::string value = v.StringOr("");
    out += name.empty() ? value + "; " : name + "=" + value + "; ";
  }
  auto trim_blanks = [&] {
    while (!out.empty() && IsBlank(out.back())) out.pop_back();
    std::size_t b = 0;
    while (b < out.size() && IsBlank(out[b])) ++b;
    out.erase(0, b);
  };
  // Every pair ends in "; ", so {a=1, b=2} builds "a=1; b=2; ", blanks trim it to "a=1; b=2;", and
  // the ';' pass leaves "a=1; b=2".
  trim_blanks();
  while (!out.empty() && out.back() == ';') out.pop_back();
  std::size_t b = 0;
  while (b < out.size() && out[b] == ';') ++b;
  out.erase(0, b);
  if (out.empty()) return std::nullopt;
  return out;
}

bool CookiesDifferFromStorage(const values::Url& url, const CookieDictionary& cookies) {
  for (const net::Cookie& c : SharedCookieJar().CookiesForUrl(url)) {
    auto it = cookies.find(c.name);
    // Only names present both in the jar and in `cookies` are compared; a name found on one side
    // alone never counts as a difference.
    if (it == cookies.end()) continue;
    const std::string value = it->second.StringOr("");
    // The lengths are checked first, so the case-blind compare covers whole values: "abc" matches
    // "ABC", but "abc" differs from "abcd".
    if (value.size() != c.value.size() || strncasecmp(value.c_str(), c.value.c_str(), c.value.size()) != 0)
      return true;
  }
  return false;
}

HandedCookies EntryHandedCookies(const values::Value& entry) {
  HandedCookies handed;
  const values::Value* own = entry.Find(kEntryCookie);
  // Without a "cookie" dictionary the result holds no cookies, so nothing is handed anywhere.
  if (own == nullptr || !own->IsDictionary()) return handed;
  // The pointers borrow from `entry`, which must outlive the returned value.
  handed.cookies = own->AsDictionary();
  if (const values::Value* rules = entry.Find(kEntryCookieRules); rules != nullptr && rules->IsDictionary())
    handed.rules = rules->AsDictionary();
  handed.origin = EntryUrlAt(entry, kEntryCookieOrigin);
  // An origin key that is present but unreadable stays unset, with no fallback to "url".
  if (!handed.origin && entry.Find(kEntryCookieOrigin) == nullptr)
    handed.origin = EntryUrlAt(entry, kEntryURL);
  return handed;
}

void KeepEntryCookieOrigin(values::Value& entry) {
  values::Dictionary* d = entry.AsDictionary();
  // An origin already kept is never overwritten, so after several redirects the cookies stay with
  // the first URL.
  if (d == nullptr || d->find(kEntryCookieOrigin) != d->end()) return;
  const values::Value* own = entry.Find(kEntryCookie);
  if (own == nullptr || !own->IsDictionary()) return;
  const auto url = EntryUrlAt(entry, kEntryURL);
  const auto origin = url ? OriginText(*url) : std::nullopt;
  // An origin that cannot be told is kept as one that matches nothing.
  (*d)[kEntryCookieOrigin] = values::Value(origin.value_or(std::string()));
}

void StoreCookiesFromHeaders(const net::HttpResponseHead& headers, const values::Url& url) {
  SharedCookieJar().SetFromResponse(headers.Headers().Values("Set-Cookie"), url);
}

CookieDictionary CopyCookiesFromHeaders(const net::HttpResponseHead& headers, const values::Url& url) {
  CookieDictionary out;
  for (const std::string& field : headers.Headers().Values("Set-Cookie"))
    if (auto c = net::ParseSetCookie(field, url)) out[c->name] = values::Value(c->value);
  return out;
}

ProxyCredentials CopyFTPProxyCredentials() {
  std::lock_guard lock(ProxyCredentialsRegion());
  return FtpPair();
}

ProxyCredentials CopyHTTPProxyCredentials() {
  std::lock_guard lock(ProxyCredentialsRegion());
  return HttpPair();
}

void SetFTPProxyCredentials(std::optional<std::string> user, std::optional<std::string> password) {
  std::lock_guard lock(ProxyCredentialsRegion());
  FtpPair() = {std::move(user), std::move(password)};
}

void SetHTTPProxyCredentials(std::optional<std::string> user, std::optional<std::string> password) {
  std::lock_guard lock(ProxyCredentialsRegion());
  HttpPair() = {std::move(user), std::move(password)};
}

}  // namespace engine
