#include "platform/values/url/referer_account.h"

#include <algorithm>
#include <array>

#include "platform/values/text/ascii.h"
#include "platform/values/url/url.h"

namespace values {
namespace {

// Browsers and servers read what follows "scheme:" of these as a server, slashes or not,
// and "http:u:pw@h/p" as much as "http://u:pw@h/p"; the URL parser reads a net location
// only behind "//".
constexpr std::array<std::string_view, 6> kServerSchemes = {"http", "https", "ftp", "ftps", "ws", "wss"};

bool NamesItsServerPlainly(const Url& url) {
  if (!url.Host()) return false;
  const UrlComponentRange port = url.ComponentRange(UrlComponent::kPort);
  if (!port.present) return true;
  const std::string_view digits = std::string_view(url.String()).substr(port.offset, port.length);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> RefererWithoutAccount(std::string_view referer) {
  const std::optional<Url> url = Url::Create(referer);
  if (!url) return std::nullopt;
  const std::string scheme = AsciiLower(url->Scheme());
  const bool server = std::find(kServerSchemes.begin(), kServerSchemes.end(), scheme) != kServerSchemes.end();
  if (server && !NamesItsServerPlainly(*url)) return std::nullopt;
  const UrlComponentRange account = url->ComponentRange(UrlComponent::kUserInfo);
  if (!account.present) return url->String();
  std::string text = url->String();
  text.erase(account.outerOffset, account.outerLength);
  // What is left must still read as the same page; if it does not, nothing of it is sure.
  const std::optional<Url> without = Url::Create(text);
  if (!without || (server && !NamesItsServerPlainly(*without))) return std::nullopt;
  return without->String();
}

}  // namespace values
