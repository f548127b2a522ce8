/*
 * Turns Set-Cookie fields into Cookie values, decides which stored cookies go with a request URL,
 * and keeps them in a jar. ParseSetCookie reads the name-value pair and the attributes, lets
 * Max-Age win over Expires, fills in path and domain from the URL, and refuses domains the host
 * may not set. CookieJar::Set replaces an entry with the same name, domain and path in place,
 * removes it when the new copy has already expired, or appends after MakeRoomFor evicts.
 * CookiesForUrl filters with CookieGoesTo and returns longer paths first, then older ones. The
 * entries are touched only under mutex_; MakeRoomFor relies on its caller holding it.
 */
#include "platform/net/http/cookie_jar.h"

#include "platform/values/text/ascii.h"
#include "platform/values/text/decimal_digits.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <limits>

namespace net {

namespace {

// Only spaces and tabs are stripped, not other whitespace.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The 16-byte buffer is large enough for either family's binary form.
bool IsAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The scheme is compared in lower case, and only "https" counts as secure.
bool IsSecureScheme(const values::Url& absolute) {
  return values::AsciiLower(absolute.Scheme()) == "https";
}

// The directory of the request path: "/a/b/c" gives "/a/b", and "/a" gives "/" because its only
// slash is at 0; an empty or relative path also gives "/".
std::string DefaultPath(const values::Url& url) {
  std::string path = url.Absolute().Path();
  if (path.empty() || path[0] != '/') return "/";
  const std::size_t last = path.rfind('/');
  if (last == 0) return "/";
  return path.substr(0, last);
}

}  // namespace

// Seconds since the Unix epoch by the system clock, so the value moves when the clock is set.
std::int64_t CurrentUnixTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each token is tried as time, day, month and year, in that order, and each slot is filled at most
// once, so a token of a kind already seen falls through to the next test. For "Wed, 09 Jun 2021
// 10:18:14 GMT", "09" is the day, "Jun" gives 6, "2021" the year and "10:18:14" the time, while
// "Wed" and "GMT" match nothing. The result is UTC seconds.
std::optional<std::int64_t> ParseCookieDate(std::string_view text) {
  // RFC 6265 section 5.1.1: tokens split at delimiters, recognised by their shape.
  auto is_delim = [](unsigned char c) {
    // Digits, letters and ':' are not delimiters, so "10:18:14" stays one token; '-' and '+' are,
    // so no number carries a sign.
    return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
           (c >= 0x7b && c <= 0x7e);
  };
  bool have_time = false, have_day = false, have_month = false, have_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_delim(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t b = i;
    while (i < text.size() && !is_delim(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view tok = text.substr(b, i - b);
    if (tok.empty()) continue;
    int h, m, s;
    // Characters after the third number are not checked.
    if (!have_time && std::sscanf(std::string(tok).c_str(), "%2d:%2d:%2d", &h, &m, &s) == 3) {
      have_time = true;
      hour = h, minute = m, second = s;
      continue;
    }
    const std::size_t ndig = values::CountLeadingDigits(tok);
    const bool digits = ndig > 0;
    // Only a day (two digits) or a year (four) is read: a longer run is neither.
    std::string_view digits_text = tok;
    const int num = ndig <= 4 ? values::TakeDecimal<int>(digits_text).value_or(0) : 0;
    // The first run of one or two digits is the day, so in "09 Jun 21" the later "21" is read as
    // the year.
    if (!have_day && digits && ndig <= 2) {
      have_day = true;
      day = num;
      continue;
    }
    // Only the first three letters count: "June" and "Junk" both give 6.
    if (!have_month && tok.size() >= 3) {
      static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
      const std::string head = values::AsciiLower(tok.substr(0, 3));
      auto it = std::find(std::begin(kMonths), std::end(kMonths), head);
      if (it != std::end(kMonths)) {
        have_month = true;
        month = static_cast<int>(it - std::begin(kMonths)) + 1;
        continue;
      }
    }
    // A one-digit token after the day is ignored.
    if (!have_year && digits && ndig >= 2 && ndig <= 4) {
      have_year = true;
      year = num;
      continue;
    }
  }
  if (!have_time || !have_day || !have_month || !have_year) return std::nullopt;
  // Two-digit years: 85 gives 1985 and 21 gives 2021; "0069" also reads as 69 and becomes 2069.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  // No lower bound is needed on the time since tokens carry no sign, and the month always comes
  // from the table; a day past the month's end is left to timegm's normalisation.
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&tm));
}

bool CookieDomainMatches(std::string_view host_in, const Cookie& cookie) {
  const std::string host = values::AsciiLower(host_in);
  if (host == cookie.domain) return true;
  if (cookie.host_only || IsAddress(host)) return false;
  return host.size() > cookie.domain.size() && host.ends_with(cookie.domain) &&
         host[host.size() - cookie.domain.size() - 1] == '.';
}

// cookie_path must not be empty; parsed cookies always start with '/'. "/docs" matches "/docs" and
// "/docs/a" but not "/docsx". The index read is in range because that branch is reached only when
// request_path is longer.
bool CookiePathMatches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path.empty()) request_path = "/";
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

// An expiry equal to now already counts as expired, and a URL without a host gets no cookies.
bool CookieGoesTo(const Cookie& cookie, const values::Url& url, std::int64_t now) {
  const values::Url abs = url.Absolute();
  const auto host = abs.Host();
  if (!host) return false;
  if (cookie.expires && *cookie.expires <= now) return false;
  if (cookie.secure && !IsSecureScheme(abs)) return false;
  std::string path = abs.Path();
  if (path.empty()) path.push_back('/');
  return CookieDomainMatches(*host, cookie) && CookiePathMatches(path, cookie.path);
}

// Unknown attributes are ignored, and a later Domain, Path, Expires or Max-Age that is accepted
// replaces an earlier one.
std::optional<Cookie> ParseSetCookie(std::string_view field, const values::Url& url, std::int64_t now) {
  if (field.size() > kMaxSetCookieBytes) return std::nullopt;
  const values::Url abs = url.Absolute();
  auto host_opt = abs.Host();
  if (!host_opt) return std::nullopt;
  const std::string host = values::AsciiLower(*host_opt);

  std::size_t semi = field.find(';');
  std::string_view pair = Trim(field.substr(0, semi));
  Cookie c;
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) {
    // A lone token is a value without a name, as browsers take it.
    c.value = std::string(pair);
  } else {
    c.name = std::string(Trim(pair.substr(0, eq)));
    c.value = std::string(Trim(pair.substr(eq + 1)));
  }
  // A field of just "=" leaves both empty and is refused.
  if (c.name.empty() && c.value.empty()) return std::nullopt;

  std::optional<std::int64_t> max_age_expiry, expires;
  std::string domain_attr;
  bool have_path = false;
  while (semi != std::string_view::npos) {
    std::size_t next = field.find(';', semi + 1);
    std::string_view attr = Trim(
        field.substr(semi + 1, next == std::string_view::npos ? std::string_view::npos : next - semi - 1));
    semi = next;
    const std::size_t aeq = attr.find('=');
    const std::string key = values::AsciiLower(Trim(attr.substr(0, aeq)));
    const std::string_view value =
        aeq == std::string_view::npos ? std::string_view() : Trim(attr.substr(aeq + 1));
    if (key == "domain") {
      std::string d = values::AsciiLower(value);
      while (!d.empty() && d.front() == '.') d.erase(0, 1);
      domain_attr = d;
    } else if (key == "path") {
      if (!value.empty() && value[0] == '/') {
        c.path = std::string(value);
        have_path = true;
      }
    } else if (key == "expires") {
      if (auto t = ParseCookieDate(value)) expires = *t;
    } else if (key == "max-age") {
      // Max-Age counts only when digits, after an optional '-', take the whole value. Zero or
      // negative becomes the lowest time, expired at any now; with now 1000 and the largest second
      // count, the sum is capped at kLatest.
      bool neg = !value.empty() && value[0] == '-';
      auto v = neg ? value.substr(1) : value;
      // A lifetime past what a second count holds is the latest time there is.
      const auto lifetime = values::TakeDecimalSaturating<std::int64_t>(v);
      if (lifetime && v.empty()) {
        const std::int64_t secs = *lifetime;
        constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
        if (neg || secs == 0)
          max_age_expiry = std::numeric_limits<std::int64_t>::min();
        else  // a server's figure near the type's end must not overflow the sum
          max_age_expiry = secs > kLatest - now ? kLatest : now + secs;
      }
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "httponly") {
      c.http_only = true;
    }
  }
  // A Secure cookie sent over plain http is dropped whole, not kept without the flag.
  if (c.secure && !IsSecureScheme(abs)) return std::nullopt;
  // Max-Age wins whatever order the two attributes came in.
  if (max_age_expiry)
    c.expires = *max_age_expiry;
  else if (expires)
    c.expires = *expires;
  if (!have_path) c.path = DefaultPath(url);
  if (domain_attr.empty()) {
    c.domain = host;
    c.host_only = true;
  } else {
    c.domain = domain_attr;
    c.host_only = false;
    // A server may set cookies for its own domain and its parents, never for a sibling,
    // and an address is only ever its own domain.
    if (host != domain_attr && (IsAddress(host) || !CookieDomainMatches(host, c))) return std::nullopt;
    // A bare top-level name would share the cookie with every site under it.
    if (domain_attr.find('.') == std::string::npos && domain_attr != host) return std::nullopt;
  }
  return c;
}

// Identity is name, domain and path only, so a new copy's secure or host-only flag simply
// overwrites the old one.
void CookieJar::Set(Cookie cookie, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto same = [&](const Entry& e) {
    return e.cookie.name == cookie.name && e.cookie.domain == cookie.domain && e.cookie.path == cookie.path;
  };
  auto it = std::find_if(entries_.begin(), entries_.end(), same);
  const bool expired = cookie.expires && *cookie.expires <= now;
  if (it != entries_.end()) {
    if (expired) {
      entries_.erase(it);
    } else {
      it->cookie = std::move(cookie);  // keeps its creation order
    }
    return;
  }
  // A new cookie that has already expired is dropped before any eviction, so it never pushes
  // others out.
  if (expired) return;
  MakeRoomFor(cookie.domain);
  entries_.push_back({std::move(cookie), next_serial_++});
}

// Removes at most one entry of the domain and then at most one overall, which keeps the limits
// only because every append goes through here first.
void CookieJar::MakeRoomFor(const std::string& domain) {
  // Entries stay in creation order (a replaced cookie keeps its place), so the first one
  // found is the oldest.
  const auto same_domain = [&](const Entry& e) { return e.cookie.domain == domain; };
  if (static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), same_domain)) >=
      kMaxCookiesPerDomain)
    entries_.erase(std::find_if(entries_.begin(), entries_.end(), same_domain));
  if (entries_.size() >= kMaxCookies) entries_.erase(entries_.begin());
}

// The returned list holds every parsed cookie, including ones Set then deleted or dropped as
// expired; fields that fail to parse are skipped.
std::vector<Cookie> CookieJar::SetFromResponse(const std::vector<std::string>& fields, const values::Url& url,
                                               std::int64_t now) {
  std::vector<Cookie> stored;
  for (const std::string& f : fields) {
    if (auto c = ParseSetCookie(f, url, now)) {
      Set(*c, now);
      stored.push_back(std::move(*c));
    }
  }
  return stored;
}

// The pointers in hits are valid only while the lock is held, so copies are made before returning.
// Entries are already in creation order, and the sort puts longer paths first, breaking ties by
// serial.
std::vector<Cookie> CookieJar::CookiesForUrl(const values::Url& url, std::int64_t now) const {
  std::vector<const Entry*> hits;
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (CookieGoesTo(e.cookie, url, now)) hits.push_back(&e);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Entry* a, const Entry* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
    return a->created < b->created;
  });
  std::vector<Cookie> out;
  for (const Entry* e : hits) out.push_back(e->cookie);
  return out;
}

// In creation order, with expired entries that are still stored included, since no time is
// checked.
std::vector<Cookie> CookieJar::AllCookies() const {
  std::lock_guard lock(mutex_);
  std::vector<Cookie> out;
  for (const Entry& e : entries_) out.push_back(e.cookie);
  return out;
}

// next_serial_ is not reset, so later cookies still sort after any copies taken earlier.
void CookieJar::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace net
