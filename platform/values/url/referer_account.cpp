#include "platform/values/url/referer_account.h"

#include <algorithm>
#include <array>

#include "platform/values/text/ascii.h"
#include "platform/values/url/referer_text.h"
#include "platform/values/url/url.h"

namespace values {
namespace {

// The only schemes of a page a request can come from.
constexpr std::array<std::string_view, 2> kPageSchemes = {"http", "https"};

bool NamesItsServerPlainly(const Url& url) {
  if (!url.Host()) return false;
  const UrlComponentRange port = url.ComponentRange(UrlComponent::kPort);
  if (!port.present) return true;
  const std::string_view digits = std::string_view(url.String()).substr(port.offset, port.length);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> RefererWithoutAccount(std::string_view referer) {
  if (referer.empty()) return std::string();
  // The fragment is a place within the page the browser showed, never sent with it; what
  // follows the first "#" is the fragment's, whatever it holds.
  std::string_view page = TrimmedRefererText(referer);
  page = page.substr(0, page.find('#'));
  const std::optional<Url> url = Url::Create(page);
  if (!url) return std::nullopt;
  const std::string scheme = AsciiLower(url->Scheme());
  if (std::find(kPageSchemes.begin(), kPageSchemes.end(), scheme) == kPageSchemes.end()) return std::nullopt;
  if (!NamesItsServerPlainly(*url)) return std::nullopt;
  const UrlComponentRange account = url->ComponentRange(UrlComponent::kUserInfo);
  if (!account.present) return url->String();
  std::string text = url->String();
  text.erase(account.outerOffset, account.outerLength);
  // What is left must still read as the same page; if it does not, nothing of it is sure.
  const std::optional<Url> without = Url::Create(text);
  if (!without || !NamesItsServerPlainly(*without)) return std::nullopt;
  return without->String();
}

}  // namespace values
