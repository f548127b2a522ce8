#include "plugins/browser_plugin/enhancer/cookies_and_referers.h"

#include <cctype>
#include <set>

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
  return host.size() >= tail.size() && host.compare(host.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string TRCurrentCookieString(const std::string& url, const CookieList& urlCookies,
                                  const std::optional<std::string>& referer,
                                  const CookieList& refererCookies) {
  std::string out;
  std::set<std::string> names;
  for (const auto& [name, value] : urlCookies) {
    if (name.empty() || value.empty()) continue;
    out += name + "=" + value + "; ";
    names.insert(name);
  }
  if (!referer || !SharesRefererHost(url, *referer)) return out;
  for (const auto& [name, value] : refererCookies) {
    if (name.empty() || value.empty() || names.count(name)) continue;
    out += name + "=" + value + "; ";
  }
  return out;
}

void RefererTable::NoteDecision(const std::string& absoluteUrl, const std::optional<std::string>& referer,
                                double now) {
  if (!lastEmptiedTable_) lastEmptiedTable_ = now;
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
    table_.erase(absoluteUrl);
  } else {
    table_[absoluteUrl] = cookies;
  }
}

CookieList CookieJar::CookiesFor(const std::string& absoluteUrl) const {
  const auto it = table_.find(absoluteUrl);
  return it == table_.end() ? CookieList{} : it->second;
}

}  // namespace enhancer
