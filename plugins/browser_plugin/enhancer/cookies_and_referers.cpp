/*
 * Builds the cookie text handed over with a download, and keeps per-URL referers and cookies from
 * the browser's recent decisions. TRCurrentCookieString writes plain "name=value; " pairs unless
 * any cookie of the URL or the referer carries a scope; in that case every cookie goes out as a
 * Set-Cookie line. RefererTable and CookieJar each empty their map once more than 30 seconds have
 * passed since their own last emptying, checked only when a decision is noted.
 */
#include "plugins/browser_plugin/enhancer/cookies_and_referers.h"

#include <cctype>
#include <set>

#include "platform/net/http/cookie_jar.h"
#include "platform/values/url/url.h"

namespace enhancer {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The URL's host is the referer's host or below it.
bool SharesRefererHost(const std::string& url, const std::string& referer) {
  const auto u = values::Url::Create(url);
  const auto r = values::Url::Create(referer);
  if (!u || !r) return false;
  const std::string host = Lower(u->Host().value_or(""));
  const std::string refererHost = Lower(r->Host().value_or(""));
  if (host == refererHost) return true;
  const std::string tail = "." + refererHost;
  // Suffix match on a dot boundary: "dl.example.com" shares "example.com", but "badexample.com"
  // does not.
  return host.size() >= tail.size() && host.compare(host.size() - tail.size(), tail.size(), tail) == 0;
}

bool AnyScope(const CookieList& cookies) {
  for (const browserplugin::BrowserCookie& c : cookies) {
    if (c.scope) return true;
  }
  return false;
}

net::Cookie CookieOf(const browserplugin::BrowserCookie& c) {
  net::Cookie cookie;
  cookie.name = c.name;
  cookie.value = c.value;
  // Called only for cookies whose scope is set, which it dereferences.
  cookie.domain = Lower(c.scope->domain);
  cookie.host_only = c.scope->hostOnly;
  cookie.path = c.scope->path;
  cookie.secure = c.scope->secure;
  return cookie;
}

// Texts that would break the field they go into are not handed over.
bool Unbroken(const std::string& text) {
  return text.find_first_of(";\r\n") == std::string::npos;
}

std::string SetCookieLine(const browserplugin::BrowserCookie& c) {
  std::string line = "Set-Cookie: " + c.name + "=" + c.value;
  if (!c.scope) return line;
  line += "; Path=" + c.scope->path;
  // Domain is left out for host-only cookies, so the line stays host-only.
  if (!c.scope->hostOnly) line += "; Domain=" + c.scope->domain;
  if (c.scope->secure) line += "; Secure";
  return line;
}

// The cookies with what the browser knows of them, one Set-Cookie field a line.
std::string ScopedCookieText(const std::string& url, const CookieList& urlCookies,
                             const std::optional<std::string>& referer, const CookieList& refererCookies) {
  std::string out;
  std::set<std::string> names;
  const auto add = [&](const browserplugin::BrowserCookie& c) {
    // The first cookie of a name wins, so a URL cookie shadows a referer cookie of the same name.
    if (c.name.empty() || c.value.empty() || !Unbroken(c.name) || !Unbroken(c.value) || names.count(c.name))
      return;
    if (!out.empty()) out += "\r\n";
    out += SetCookieLine(c);
    names.insert(c.name);
  };
  for (const browserplugin::BrowserCookie& c : urlCookies) add(c);
  if (!referer || !SharesRefererHost(url, *referer)) return out;
  const std::optional<values::Url> target = values::Url::Create(url);
  for (const browserplugin::BrowserCookie& c : refererCookies) {
    // The referer's cookie goes where the browser itself would send it, and nowhere else.
    if (c.scope && (!target || !net::CookieGoesTo(CookieOf(c), *target))) continue;
    add(c);
  }
  return out;
}

}  // namespace

std::string TRCurrentCookieString(const std::string& url, const CookieList& urlCookies,
                                  const std::optional<std::string>& referer,
                                  const CookieList& refererCookies) {
  if (AnyScope(urlCookies) || AnyScope(refererCookies))
    return ScopedCookieText(url, urlCookies, referer, refererCookies);
  std::string out;
  std::set<std::string> names;
  for (const auto& c : urlCookies) {
    if (c.name.empty() || c.value.empty()) continue;
    // URL cookies are not compared with each other; only referer cookies are checked against the
    // names collected here.
    out += c.name + "=" + c.value + "; ";
    names.insert(c.name);
  }
  if (!referer || !SharesRefererHost(url, *referer)) return out;
  for (const auto& c : refererCookies) {
    if (c.name.empty() || c.value.empty() || names.count(c.name)) continue;
    out += c.name + "=" + c.value + "; ";
  }
  return out;
}

void RefererTable::NoteDecision(const std::string& absoluteUrl, const std::optional<std::string>& referer,
                                double now) {
  if (!lastEmptiedTable_) lastEmptiedTable_ = now;
  // Flushes before storing, so the current entry survives: with a first call at 10, there is no
  // flush at 40 and a flush at 40.1.
  if (now - *lastEmptiedTable_ > kFlushSeconds) {
    table_.clear();
    lastEmptiedTable_ = now;
  }
  if (referer) table_[absoluteUrl] = *referer;
}

std::optional<std::string> RefererTable::Lookup(const std::string& absoluteUrl) const {
  const auto it = table_.find(absoluteUrl);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

void CookieJar::NoteDecision(const std::string& absoluteUrl, const CookieList& cookies, double now) {
  if (!lastEmptied_) lastEmptied_ = now;
  if (now - *lastEmptied_ > RefererTable::kFlushSeconds) {
    table_.clear();
    lastEmptied_ = now;
  }
  if (cookies.empty()) {
    // An empty report drops the URL's entry instead of keeping stale cookies.
    table_.erase(absoluteUrl);
  } else {
    table_[absoluteUrl] = cookies;
  }
}

CookieList CookieJar::CookiesFor(const std::string& absoluteUrl) const {
  const auto it = table_.find(absoluteUrl);
  // Returns a copy, empty for a URL never noted or already flushed.
  return it == table_.end() ? CookieList{} : it->second;
}

}  // namespace enhancer
