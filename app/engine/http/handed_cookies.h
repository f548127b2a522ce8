#pragma once
// Cookies a browser hands over with a download, and where they may go.
//
// A hand-off's cookie text comes in two forms:
//   "a=1; b=2"                  names and values alone (what scripts send): they belong to
//                               the URL they came with, its host only, every path;
//   "Set-Cookie: a=1; Path=/p"  what the browser knows of each cookie, one Set-Cookie field
//   "Set-Cookie: b=2; Domain=…" a line (CR LF or LF between lines): each goes where its
//                               domain, path and Secure flag let it, by the rule of the
//                               cookies servers set (net::CookieGoesTo).
// A URL entry keeps the names and values under "cookie", as it always has, and what is
// known of where each may go under "cookie rules" (name -> {"domain", "host only", "path",
// "secure"}); a cookie without a rule goes by the first form's rule.

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http/cookie_jar.h"
#include "platform/values/url/url.h"
#include "platform/values/value.h"

namespace engine {

inline constexpr const char* kEntryCookieRules = "cookie rules";

struct HandedCookieText {
  values::Dictionary cookies;  // name -> value
  values::Dictionary rules;    // name -> where it may go; empty for the first form
};

// The cookies of a hand-off's text for `url` (the URL they were handed with); nothing
// when the text holds none. A Set-Cookie line the jar would refuse for `url` is dropped.
std::optional<HandedCookieText> ReadHandedCookieText(std::string_view text, const values::Url& url);

// Puts the cookies of a hand-off's text into the URL entry they came with: "cookie",
// "cookie rules" when the text said where they go, and "java script priority" (whether
// one differs from the shared jar's for the entry's URL). False when the text holds none.
bool PutHandedCookies(values::Value& entry, std::string_view text);

// The cookie of a rule (nothing when the rule is not one).
std::optional<net::Cookie> CookieOfRule(const std::string& name, const values::Value& rule);
values::Value RuleOfCookie(const net::Cookie& cookie);

}  // namespace engine
