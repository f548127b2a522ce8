/*
 * Builds the Truvane submenu from POSIX extended patterns anchored on the configured video host.
 * It adds a link item and a separator for http, https or ftp links, then an optional page item for
 * a watch or user page, and always ends with the switch. A link counts as a video link when it
 * matches the watch-page pattern, and then no page item is added.
 */
#include "plugins/browser_plugin/enhancer/context_menu.h"

#include <regex.h>

#include "platform/values/url/url.h"

namespace enhancer {
namespace {

// A compiled POSIX pattern, freed with its owner.
class Pattern {
 public:
  // A pattern that fails to compile leaves ok_ false, so Matches and SubMatch then report no match
  // instead of using re_.
  Pattern(const std::string& source, int flags) { ok_ = ::regcomp(&re_, source.c_str(), flags) == 0; }
  ~Pattern() {
    if (ok_) ::regfree(&re_);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  bool Matches(const std::string& text) const {
    return ok_ && ::regexec(&re_, text.c_str(), 0, nullptr, 0) == 0;
  }
  std::optional<std::string> SubMatch(const std::string& text, std::size_t n) const {
    regmatch_t m[4];
    // Only groups 0 to 3 are captured; an optional group that did not take part has rm_so of -1
    // and yields nothing.
    if (!ok_ || n >= 4 || ::regexec(&re_, text.c_str(), 4, m, 0) != 0 || m[n].rm_so < 0) return std::nullopt;
    return text.substr(static_cast<std::size_t>(m[n].rm_so),
                       static_cast<std::size_t>(m[n].rm_eo - m[n].rm_so));
  }

 private:
  regex_t re_{};
  bool ok_ = false;
};

std::string EscapedHost(const std::string& host) {
  std::string out;
  for (char c : host) {
    // Escapes ERE metacharacters, so "youtube.com" becomes "youtube\.com" and its dot matches only
    // a dot.
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string PageStart(const std::string& videoSiteHost) {
  return "^http://([[:alnum:]-]+\\.)?" + EscapedHost(videoSiteHost);
}

constexpr int kMatchFlags = REG_EXTENDED | REG_ICASE | REG_NOSUB | REG_NEWLINE;

MenuItem Dispatch(std::string title, std::string url, std::optional<std::string> referer) {
  return {MenuItem::Action::kDispatch, std::move(title), std::move(url), std::move(referer)};
}

}  // namespace

std::vector<MenuItem> ContextMenuItems(const std::string& linkUrl, const std::string& pageUrl,
                                       bool trdeactivated, const std::string& videoSiteHost) {
  std::vector<MenuItem> items;
  const std::string start = PageStart(videoSiteHost);
  const Pattern watchPage(start + "/w", kMatchFlags);
  const Pattern userPage(start + "/user/", kMatchFlags);
  const std::optional<values::Url> page = values::Url::Create(pageUrl);
  const std::string pageText = page ? page->AbsoluteString() : pageUrl;

  bool videoLink = false;
  if (const auto link = values::Url::Create(linkUrl)) {
    const std::string scheme = link->Scheme();
    if (scheme == "http" || scheme == "ftp" || scheme == "https") {
      const std::string text = link->AbsoluteString();
      videoLink = watchPage.Matches(text);
      items.push_back(Dispatch(videoLink ? kDownloadVideo : kDownloadWithTruvane, text,
                               page ? std::optional<std::string>(pageText) : std::nullopt));
      // A default-constructed MenuItem is a separator.
      items.push_back({});
    }
  }
  if (!videoLink && page && (watchPage.Matches(pageText) || userPage.Matches(pageText))) {
    const Pattern userVideo(start + "/user/[^#]+#p[[:alpha:]/]+/[0-9]+/([%=_[:alnum:]-]+)",
                            REG_EXTENDED | REG_ICASE | REG_NEWLINE);
    std::string target = pageText;
    if (auto id = userVideo.SubMatch(pageText, 2))
      target = "http://" + page->Host().value_or("") + "/watch?v=" + *id;
    items.push_back(Dispatch(kDownloadVideo, target, std::nullopt));
  }
  items.push_back({MenuItem::Action::kToggle, trdeactivated ? kEnableTruvane : kDisableTruvane, {}, {}});
  return items;
}

}  // namespace enhancer
