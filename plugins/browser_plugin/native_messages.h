#pragma once
// Native messaging: how the browser extension talks to its host program. Each message
// is a 32-bit length in the machine's byte order (little-endian here) followed by that
// many bytes of UTF-8 JSON, in both directions over the host's standard input and
// output.
//
// What the extension sends comes from web pages (URLs, referers, cookies, a URL list's
// text), so it is read with bounds: a message longer than kMaxNativeMessageBytes ends
// the exchange, as does JSON that does not parse or is nested too deeply.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace browserplugin {

// Room for a URL list of thousands of lines; the browser itself sends at most 4 GB, so
// the bound is ours.
inline constexpr std::size_t kMaxNativeMessageBytes = 4 * 1024 * 1024;
inline constexpr int kMaxNativeMessageDepth = 16;

enum class FrameStatus { kNeedMore, kMessage, kRefused };

// Takes the first framed message off `received`: kMessage with `message` and `used` set;
// kNeedMore when the frame is not whole; kRefused when it is over the bound.
FrameStatus TakeNativeFrame(std::string_view received, std::size_t& used, std::string& message);
std::string FrameNativeMessage(std::string_view json);

// One request of the extension:
//   types     the registered file types;
//   download  a download for the plug-in, as a browser gives it one;
//   decide    what the enhancer does with a download the browser is holding;
//   menu      a context-menu item chosen ("link", "page" or "toggle");
//   settings  the enhancer's settings and menu titles now;
//   watch     the settings now and again at every change, until the browser closes.
// Where a browser's cookie goes, as the browser knows it.
struct CookieScope {
  std::string domain;  // without a leading "."
  bool hostOnly = true;
  std::string path = "/";
  bool secure = false;
  bool operator==(const CookieScope&) const = default;
};
struct BrowserCookie {
  std::string name;
  std::string value;
  std::optional<CookieScope> scope = std::nullopt;  // nothing: the browser did not say
  bool operator==(const BrowserCookie&) const = default;
};
using BrowserCookies = std::vector<BrowserCookie>;

struct HostRequest {
  enum class Kind { kTypes, kDownload, kDecide, kMenu, kSettings, kWatch } kind = Kind::kTypes;
  std::string url;
  std::string referrer;
  std::string cookies;              // the cookie header for the URL
  std::string mimeType;             // as the server gave it
  std::optional<std::string> body;  // a URL list's text
  // decide, menu and download:
  std::string method;                            // upper case; "GET" when not given
  std::optional<std::string> suggestedFileName;  // the file name the response gives
  std::optional<std::string> formData;           // the request body's bytes (sent in base64)
  BrowserCookies cookieList;                     // the URL's cookies
  BrowserCookies refererCookieList;              // the referer's
  std::string menuItem;                          // menu: "link", "page" or "toggle"
  std::string linkUrl, pageUrl;
};

// No value when the JSON is malformed, too deep, or not a request.
std::optional<HostRequest> ParseHostRequest(std::string_view json);

// Reads one whole message from a descriptor (blocking). No value at the end of input,
// on a read error or on a refused frame.
std::optional<std::string> ReadNativeMessage(int fd);
bool WriteNativeMessage(int fd, std::string_view json);

}  // namespace browserplugin
