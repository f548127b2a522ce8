#pragma once
// Cookies a download carries and the proxy credential pairs every transfer task reads.
//
// A download's own cookies (handed over with its URL) are merged with the shared cookie
// jar, which every task reads directly: the jar is thread-safe, so no task waits for the
// main thread to answer (a task blocked on the main thread while the main thread waits
// for the tasks at shut-down would never end). Cookie dictionaries map name -> string
// value, as a URL entry's "cookie" holds them (cookie_string.h reads "a=1; b=2" texts); a
// cookie without a name is kept under the empty name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http/cookie_jar.h"
#include "platform/net/http/http_message.h"
#include "platform/values/url/url.h"
#include "platform/values/value.h"

namespace engine {

using CookieDictionary = values::Dictionary;

// The process's shared cookie store.
net::CookieJar& SharedCookieJar();

// Cookies handed over with a download and the URL they were handed with. A cookie with a
// rule (handed_cookies.h: what the browser knew of its domain, path and Secure flag) goes
// where the rule lets it, as a server's cookie would. One without (names and values
// alone) goes by that URL alone: its host and no other (a browser hands over the cookies
// it would send to that host, which need not be any other's), every path, and over https
// only when it came with an https URL.
struct HandedCookies {
  const CookieDictionary* cookies = nullptr;
  std::optional<values::Url> origin;
  const values::Dictionary* rules = nullptr;  // name -> rule
};

// The cookies stored for `url`, merged with `own` where `url` is their origin's host: with
// `ownWins` an own value replaces a stored one of the same name, otherwise the stored one
// stays.
CookieDictionary CopyCookiesForURL(const values::Url& url, const HandedCookies& own, bool ownWins);
// A mirror's handed-over cookies: its "cookie", which belongs to its "cookie origin" or,
// while the entry has not moved, to its "url" (the queue files written before the origin
// was kept hold only those).
HandedCookies EntryHandedCookies(const values::Value& entry);
// Called before a redirect moves the entry's "url": its cookies stay with the URL they
// were handed with, in this run and in the queue file.
void KeepEntryCookieOrigin(values::Value& entry);
// Every cookie the Set-Cookie fields of `headers` make for `url` goes into the shared jar,
// with its domain, path and Secure flag: it is sent only where those allow.
void StoreCookiesFromHeaders(const net::HttpResponseHead& headers, const values::Url& url);
// "name=value; " per pair ("value; " for the empty name; values that are not strings
// count as empty), in key order, with blanks and
// ";" trimmed from both ends; nothing when the result is empty.
std::optional<std::string> CookieHeaderFromDictionary(const CookieDictionary& cookies);
// True when a name of `cookies` is stored for `url` with a value that differs ignoring case.
bool CookiesDifferFromStorage(const values::Url& url, const CookieDictionary& cookies);
// The cookies that the Set-Cookie fields of `headers` make for `url` (not stored).
CookieDictionary CopyCookiesFromHeaders(const net::HttpResponseHead& headers, const values::Url& url);

// Proxy credentials: either part may be absent. Any thread.
struct ProxyCredentials {
  std::optional<std::string> user;
  std::optional<std::string> password;
};
ProxyCredentials CopyFTPProxyCredentials();
ProxyCredentials CopyHTTPProxyCredentials();
void SetFTPProxyCredentials(std::optional<std::string> user, std::optional<std::string> password);
void SetHTTPProxyCredentials(std::optional<std::string> user, std::optional<std::string> password);

}  // namespace engine
