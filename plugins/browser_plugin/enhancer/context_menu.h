#pragma once
// The "Truvane" submenu of the page's context menu: a link item ("Download with Truvane",
// or "Download YouTube video" for a link to a video watch page), a page item for a video
// page when the link item is not a video item, and the switch ("Enable Truvane" while the
// enhancer is switched off, else "Disable Truvane"). The video site's host is a setting.

#include <optional>
#include <string>
#include <vector>

namespace enhancer {

inline constexpr char kSubmenuTitle[] = "Truvane";
inline constexpr char kDownloadWithTruvane[] = "Download with Truvane";
inline constexpr char kDownloadVideo[] = "Download YouTube video";
inline constexpr char kEnableTruvane[] = "Enable Truvane";
inline constexpr char kDisableTruvane[] = "Disable Truvane";
inline constexpr char kDefaultVideoSiteHost[] = "youtube.com";

struct MenuItem {
  enum class Action { kDispatch, kToggle, kSeparator } action = Action::kSeparator;
  std::string title;
  // kDispatch: the download to hand over (no cookies: they are looked up when it goes).
  std::string url;
  std::optional<std::string> referer;
};

// The submenu's items for a click on `linkUrl` (empty: not on a link) in `pageUrl`.
std::vector<MenuItem> ContextMenuItems(const std::string& linkUrl, const std::string& pageUrl,
                                       bool trdeactivated, const std::string& videoSiteHost);

}  // namespace enhancer
