/*
 * Moves the extension's JSON messages in and out of frames with a four-byte length prefix and
 * turns each received message into a HostRequest. Input is taken either by TakeNativeFrame from
 * bytes a caller has buffered or by ReadNativeMessage blocking on a descriptor; both refuse a
 * length over kMaxNativeMessageBytes before the body. ParseHostRequest then dispatches on the
 * "type" member and fills only the fields that kind uses. FrameNativeMessage and
 * WriteNativeMessage send replies with the same prefix.
 */
#include "plugins/browser_plugin/native_messages.h"

#include <json/json.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/values/base64.h"

namespace browserplugin {
namespace {

// Needs at least four bytes; copying them as they lie reads the length in the machine's byte
// order.
std::uint32_t LengthOf(std::string_view four) {
  std::uint32_t n = 0;
  std::memcpy(&n, four.data(), 4);
  return n;
}

// Fills `out` up to `n` bytes in all, counting what it already held, and retries interrupted
// reads; false on end of input or a read error. Each read asks only for what is still missing, so
// no byte of the next frame is taken.
bool ReadExactly(int fd, std::string& out, std::size_t n) {
  while (out.size() < n) {
    char buf[65536];
    const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return true;
}

std::string StringMember(const Json::Value& v, const char* name) {
  const Json::Value& m = v[name];
  return m.isString() ? m.asString() : std::string();
}

std::optional<std::string> OptionalString(const Json::Value& v, const char* name) {
  const Json::Value& m = v[name];
  if (!m.isString()) return std::nullopt;
  return m.asString();
}

// {"domain", "hostOnly", "path", "secure"} as the browser's cookie store tells them; nothing
// when the domain or path is missing or not text.
std::optional<CookieScope> ScopeOf(const Json::Value& v) {
  if (!v.isObject() || !v["domain"].isString() || !v["path"].isString()) return std::nullopt;
  CookieScope scope;
  scope.domain = v["domain"].asString();
  while (!scope.domain.empty() && scope.domain.front() == '.') scope.domain.erase(0, 1);
  scope.path = v["path"].asString();
  if (scope.domain.empty() || scope.path.empty() || scope.path.front() != '/') return std::nullopt;
  // hostOnly defaults to true when absent or not a boolean; secure defaults to false.
  scope.hostOnly = !v["hostOnly"].isBool() || v["hostOnly"].asBool();
  scope.secure = v["secure"].isBool() && v["secure"].asBool();
  return scope;
}

// [[name, value], ...] or [[name, value, scope], ...]; anything else in the list is skipped.
BrowserCookies CookiePairs(const Json::Value& v, const char* name) {
  BrowserCookies out;
  const Json::Value& list = v[name];
  if (!list.isArray()) return out;
  for (const Json::Value& one : list) {
    // A malformed entry is skipped without failing the request; a third element that is not a
    // valid scope keeps the cookie with no scope.
    if (!one.isArray() || one.size() < 2 || one.size() > 3 || !one[0].isString() || !one[1].isString())
      continue;
    out.push_back({one[0].asString(), one[1].asString(), one.size() == 3 ? ScopeOf(one[2]) : std::nullopt});
  }
  return out;
}

}  // namespace

FrameStatus TakeNativeFrame(std::string_view received, std::size_t& used, std::string& message) {
  // `used` stays 0 on every result but kMessage, so the caller consumes nothing until a frame is
  // whole.
  used = 0;
  if (received.size() < 4) return FrameStatus::kNeedMore;
  const std::uint32_t length = LengthOf(received);
  // Judged before the body arrives, so an oversized frame is refused on its first four bytes.
  if (length > kMaxNativeMessageBytes) return FrameStatus::kRefused;
  // With 10 bytes received and a length of 6 the frame is whole: `message` is bytes 4 to 9 and
  // `used` is 10; with 9 bytes it is kNeedMore.
  if (received.size() - 4 < length) return FrameStatus::kNeedMore;
  message.assign(received.substr(4, length));
  used = 4 + length;
  return FrameStatus::kMessage;
}

std::string FrameNativeMessage(std::string_view json) {
  const auto length = static_cast<std::uint32_t>(json.size());
  std::string out(4, '\0');
  std::memcpy(out.data(), &length, 4);
  out.append(json);
  return out;
}

namespace {

// The request's method (upper case, "GET" when not given) and form body; false when the
// body is not base64.
bool ReadMethodAndForm(const Json::Value& root, HostRequest& request) {
  request.method = StringMember(root, "method");
  // The cast to unsigned char keeps bytes above 127 valid for std::toupper; "post" becomes "POST".
  for (char& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (request.method.empty()) request.method = "GET";
  // An absent formData64 leaves formData empty; one that does not decode refuses the whole
  // request.
  if (const auto encoded = OptionalString(root, "formData64")) {
    const std::optional<values::Bytes> bytes = values::DecodeBase64(*encoded);
    if (!bytes) return false;
    request.formData = std::string(bytes->begin(), bytes->end());
  }
  return true;
}

}  // namespace

std::optional<HostRequest> ParseHostRequest(std::string_view json) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxNativeMessageDepth;
  // Text after the top-level value fails the parse; duplicate keys do not.
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) return std::nullopt;
  } catch (const std::exception&) {
    // jsoncpp reports a nesting past the stack limit by throwing.
    return std::nullopt;
  }
  if (!root.isObject()) return std::nullopt;
  HostRequest request;
  // A missing or non-string type reads as "", matches no kind and falls to the download check,
  // giving no value.
  const std::string type = StringMember(root, "type");
  // The default kind is already kTypes, and such a request carries nothing more.
  if (type == "types") return request;
  if (type == "settings" || type == "watch") {
    request.kind = type == "settings" ? HostRequest::Kind::kSettings : HostRequest::Kind::kWatch;
    return request;
  }
  if (type == "menu") {
    request.kind = HostRequest::Kind::kMenu;
    request.menuItem = StringMember(root, "item");
    if (request.menuItem != "link" && request.menuItem != "page" && request.menuItem != "toggle")
      return std::nullopt;
    request.linkUrl = StringMember(root, "linkUrl");
    request.pageUrl = StringMember(root, "pageUrl");
    request.cookieList = CookiePairs(root, "cookieList");
    request.refererCookieList = CookiePairs(root, "refererCookieList");
    return request;
  }
  if (type == "decide") {
    request.kind = HostRequest::Kind::kDecide;
    request.url = StringMember(root, "url");
    if (request.url.empty()) return std::nullopt;
    request.mimeType = StringMember(root, "mime");
    request.referrer = StringMember(root, "referrer");
    if (!ReadMethodAndForm(root, request)) return std::nullopt;
    request.suggestedFileName = OptionalString(root, "filename");
    request.cookieList = CookiePairs(root, "cookieList");
    request.refererCookieList = CookiePairs(root, "refererCookieList");
    return request;
  }
  if (type != "download") return std::nullopt;
  request.kind = HostRequest::Kind::kDownload;
  request.url = StringMember(root, "url");
  if (request.url.empty()) return std::nullopt;
  request.referrer = StringMember(root, "referrer");
  request.cookies = StringMember(root, "cookies");
  request.cookieList = CookiePairs(root, "cookieList");
  request.refererCookieList = CookiePairs(root, "refererCookieList");
  request.mimeType = StringMember(root, "mime");
  // Kept only when it is a string, so an absent body stays distinct from an empty one.
  if (root["body"].isString()) request.body = root["body"].asString();
  if (!ReadMethodAndForm(root, request)) return std::nullopt;
  return request;
}

std::optional<std::string> ReadNativeMessage(int fd) {
  std::string header;
  if (!ReadExactly(fd, header, 4)) return std::nullopt;
  const std::uint32_t length = LengthOf(header);
  // An oversized frame gives no value before any of its body is read.
  if (length > kMaxNativeMessageBytes) return std::nullopt;
  std::string body;
  if (!ReadExactly(fd, body, length)) return std::nullopt;
  return body;
}

bool WriteNativeMessage(int fd, std::string_view json) {
  const std::string framed = FrameNativeMessage(json);
  std::string_view rest = framed;
  while (!rest.empty()) {
    // Partial writes are continued and interrupted ones retried; a zero-byte write or any other
    // error gives false.
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace browserplugin
