#pragma once
// The cookies and referers the enhancer hands over with a download.
//
// Cookies: the browser's cookies for the URL, then, when the URL's host is the referer's
// host or one of its subdomains, the referer's cookies whose names the URL did not have
// already; each as "name=value; " (so a non-empty string ends with "; "). A cookie without
// a name or a value is left out.
//
// When the browser said where its cookies go (their domain, path and Secure flag), that
// goes with them, so that Truvane sends each only where the browser would: the text is one
// "Set-Cookie: name=value; Path=...[; Domain=...][; Secure]" field a line, and a referer's
// cookie is merged only when its own scope lets it go to the URL.
//
// Referers: the "Referer" of every URL the browser decides about, kept so the browser
// plug-in can ask for the referer of the stream it is handed. The table is emptied at the
// first decision more than 30 seconds after it was last emptied, so it never grows with a
// long browsing session.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/browser_plugin/native_messages.h"

namespace enhancer {

using CookieList = browserplugin::BrowserCookies;

std::string TRCurrentCookieString(const std::string& url, const CookieList& urlCookies,
                                  const std::optional<std::string>& referer,
                                  const CookieList& refererCookies);

class RefererTable {
 public:
  static constexpr double kFlushSeconds = 30.0;
  // One decision at `now` (seconds on any steady clock): flushes when due, then keeps the
  // request's referer, when it has one, under the URL.
  void NoteDecision(const std::string& absoluteUrl, const std::optional<std::string>& referer, double now);
  // `TRXRefererString`: the entry for exactly that text.
  std::optional<std::string> Lookup(const std::string& absoluteUrl) const;
  bool empty() const { return table_.empty(); }

 private:
  std::map<std::string, std::string> table_;
  std::optional<double> lastEmptiedTable_;
};

// The cookies the browser reported with its decisions, by the URL's absolute string: what
// `TRXCurrentCookieString` finds in place of the browser's own cookie storage. Emptied like
// the referer table, so it never outlives a browsing session's recent decisions.
class CookieJar {
 public:
  void NoteDecision(const std::string& absoluteUrl, const CookieList& cookies, double now);
  CookieList CookiesFor(const std::string& absoluteUrl) const;

 private:
  std::map<std::string, CookieList> table_;
  std::optional<double> lastEmptied_;
};

}  // namespace enhancer
