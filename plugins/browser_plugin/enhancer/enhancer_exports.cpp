/*
 * Lets a plug-in loaded into this process ask, by exported C name, for the cookies and the referer
 * that the published session holds for a URL. PublishForPlugIn stores the session pointer
 * atomically. Each export loads that pointer once, answers null until a session is published, and
 * returns its string in malloc'd memory.
 */
#include "plugins/browser_plugin/enhancer/enhancer_exports.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/values/url/url.h"

namespace enhancer {
namespace {

std::atomic<const EnhancerSession*> gPublished{nullptr};

char* CopyForCaller(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

void PublishForPlugIn(const EnhancerSession* session) {
  gPublished.store(session);
}

}  // namespace enhancer

char* TRXCurrentCookieString(const char* url) {
  // Loaded once, so the null check and the later use see the same session.
  const enhancer::EnhancerSession* session = enhancer::gPublished.load();
  if (!url || !session) return nullptr;
  const std::optional<values::Url> parsed = values::Url::Create(url);
  if (!parsed) return nullptr;
  const std::string absolute = parsed->AbsoluteString();
  return enhancer::CopyForCaller(
      enhancer::TRCurrentCookieString(absolute, session->cookies().CookiesFor(absolute), std::nullopt, {}));
}

char* TRXRefererString(const char* url) {
  const enhancer::EnhancerSession* session = enhancer::gPublished.load();
  if (!url || !session) return nullptr;
  // Looked up with the URL text as given, not the parsed absolute form that the cookie export
  // uses.
  const std::optional<std::string> referer = session->referers().Lookup(url);
  return referer ? enhancer::CopyForCaller(*referer) : nullptr;
}
