/*
 * Builds one connection's net::HttpRequest from an HttpRequestInput in a fixed order: method and
 * body, Referer, server credentials, Cookie, range fields, fixed fields, and proxy credentials
 * last. Entry values are read through helpers that accept a null entry. A server challenge that
 * cannot be answered stops the build and leaves the request empty. ResolveHttpCredentials is used
 * both here and on its own by callers.
 */
#include "app/engine/http/http_request_builder.h"

#include "app/engine/http/http_header_values.h"
#include "app/engine/urls/url_entries.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/text/url_utilities.h"

namespace engine {

namespace {

const values::Value* EntryValue(const values::Value* entry, const char* key) {
  return entry ? entry->Find(key) : nullptr;
}

std::optional<std::string> EntryString(const values::Value* entry, const char* key) {
  const values::Value* v = EntryValue(entry, key);
  if (v == nullptr || !v->IsString()) return std::nullopt;
  return *v->AsString();
}

std::string LookupPath(const values::Url& url) {
  std::string path = url.Path();
  // Gives the stored-item lookup a path with a slash at each end: "" becomes "/", and "dir/file"
  // becomes "/dir/file/". The insert keeps the string non-empty before back() is read.
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path.back() != '/') path.push_back('/');
  return path;
}

}  // namespace

std::optional<HttpCredentials> ResolveHttpCredentials(const values::Url& url,
                                                      const std::optional<std::string>& downloadUser,
                                                      const std::optional<std::string>& downloadPassword) {
  // Only a full pair from the download counts. A user without a password falls through to the URL.
  if (downloadUser && downloadPassword) return HttpCredentials{*downloadUser, *downloadPassword};
  if (auto user = url.User()) return HttpCredentials{*user, url.Password().value_or("")};
  const auto host = url.Host();
  if (!host) return std::nullopt;
  const bool https = AsciiLower(url.Scheme()) == "https";
  const int port = url.Port() > 0 ? url.Port() : (https ? 443 : 80);
  // The key is "host:port" with the scheme's default port filled in, e.g. "example.com:443" for an
  // https URL that names no port.
  const auto item = util::FindAuthItem(*host + ":" + std::to_string(port), LookupPath(url),
                                       https ? util::kAuthItemTypeHTTPS : util::kAuthItemTypeOther);
  if (!item) return std::nullopt;
  return HttpCredentials{item->user, item->password};
}

HttpRequestBuild BuildHttpRequest(const HttpRequestInput& input) {
  HttpRequestBuild out;
  const values::Value* entry = input.entry;
  const values::Value* form = EntryValue(entry, kEntryFormData);
  // Only a data value makes a POST. A string "formdata" leaves the request a GET with no body.
  const bool post = form != nullptr && form->IsData();
  net::HttpRequest request(post ? "POST" : "GET", input.url);
  if (post) {
    const auto& bytes = form->AsData()->bytes;
    request.SetBody(std::string(bytes.begin(), bytes.end()));
    request.SetHeader("Content-Type", "application/x-www-form-urlencoded");
    request.SetHeader("Content-Length", std::to_string(bytes.size()));
  }
  if (auto referer = EntryString(entry, "referer"); referer && !referer->empty()) {
    // Never an account, whatever the entry was given: it would go to this host.
    if (auto clean = util::RefererWithoutAccount(*referer)) request.SetHeader("Referer", *clean);
  }

  if (input.authentication) {
    const auto credentials = ResolveHttpCredentials(input.url, input.user, input.password);
    if (!credentials ||
        !input.authentication->ApplyCredentials(request, credentials->user, credentials->password)) {
      // An empty build tells the caller that credentials are missing or were not applied. No
      // cookie or range field is added.
      return out;
    }
  }

  if (entry) {
    // With an entry, the cookies it was handed are merged with the jar's for this URL. Without
    // one, only the jar's are sent.
    const CookieDictionary cookies =
        CopyCookiesForURL(input.url, EntryHandedCookies(*entry), EntryFlag(*entry, kEntryJavaScriptPriority));
    if (auto header = CookieHeaderFromDictionary(cookies)) request.SetHeader("Cookie", *header);
  } else if (auto header = CookieHeaderFromDictionary(CopyCookiesForURL(input.url, {}, false))) {
    request.SetHeader("Cookie", *header);
  }

  request.SetHeader("Accept-Language", "*");
  if (input.range.location != 0) {
    // A range continues the version the download holds bytes of: named, the server sends
    // the whole file (200) when it has another one, never bytes of two versions.
    if (auto held = IfRangeValidator({EntryString(entry, kEntryETag), EntryString(entry, kEntryDateString)}))
      request.SetHeader("If-Range", *held);
    // Open-ended from the range's start: a location of 5000 gives "bytes=5000-". A range at 0
    // sends neither this nor If-Range.
    request.SetHeader("Range", "bytes=" + std::to_string(input.range.location) + "-");
  }
  if (!input.userAgent.empty()) request.SetHeader("User-Agent", input.userAgent);
  request.SetHeader("Accept", "*/*");
  request.SetHeader("Accept-Encoding", "identity");

  if (input.proxyAuthentication) {
    const ProxyCredentials proxy =
        input.proxyCredentials ? *input.proxyCredentials : CopyHTTPProxyCredentials();
    // Proxy credentials go out only as a full pair. Whether applying them succeeds does not stop
    // the request.
    if (proxy.user && proxy.password)
      input.proxyAuthentication->ApplyCredentials(request, *proxy.user, *proxy.password);
  }
  out.request = std::move(request);
  return out;
}

}  // namespace engine
