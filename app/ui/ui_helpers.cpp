/*
 * Implements the window helpers on top of the service slots. Each function fetches its service
 * through the slot's Get and forwards to it, adding the checks and the order of calls the header
 * describes. The nib cache is a function-local map that is kept for the program's life.
 */
#include "app/ui/ui_helpers.h"

#include <map>

#include "app/ui/services/about_window_service.h"
#include "app/ui/services/attention_service.h"

#include "app/util/helpers/program_version.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"

namespace ui {

OSStatus GetAppControlByID(WindowRef window, std::int32_t id, ControlRef* out) {
  return ControlLookupSlot::Get().FindControl(window, kAppSignature, id, out);
}

OSStatus ClearMenuItemMarks(MenuRef menu) {
  if (!menu) return kParamErr;
  MenuItemsService& items = MenuItemsSlot::Get();
  const int count = items.CountMenuItems(menu);
  // Items are numbered from 1, and mark 0 clears an item's mark.
  for (int item = 1; item <= count; ++item) items.SetMenuItemMark(menu, item, 0);
  return kNoErr;
}

void AppendMenuSeparatorIfNeeded(MenuRef menu) {
  MenuItemsService& items = MenuItemsSlot::Get();
  const int count = items.CountMenuItems(menu);
  // The last item's index equals the count, so this checks the final item.
  if (count == 0 || items.MenuItemIsSeparator(menu, count)) return;
  items.AppendMenuItem(menu, "-");
}

NibRef GetCachedNibReference(const std::string& name) {
  // Main thread only, like every window operation; lives as long as the program.
  static std::map<std::string, NibRef> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  NibRef nib = NibSlot::Get().CreateNibReference(name);
  if (nib) cache.emplace(name, nib);
  return nib;
}

void CenterIfNotSet(WindowRef window) {
  util::WindowFrameService& frames = util::WindowFrameSlot::Get();
  const std::string name = frames.GetFrameAutosaveName(window);
  // With the name cleared, the centring is not stored under it. Setting the name back afterwards
  // lets a frame saved under it take over.
  frames.SetFrameAutosaveName(window, "");
  frames.CenterWindow(window);
  frames.SetFrameAutosaveName(window, name);
}

void ShowAboutWindow() {
  AboutWindowSlot::Get().ShowAboutWindow(util::ProgramVersion());
}

void RequestUserAttention() {
  if (util::ReadSetting(util::kNoDockBouncesKey)) return;
  AttentionService& attention = AttentionSlot::Get();
  const std::optional<bool> front = attention.IsApplicationFrontmost();
  // When the layer cannot tell which application is in front, this is treated like being in front,
  // and no request is made.
  if (!front || *front) return;
  const std::uint64_t request = attention.BeginAttentionRequest();
  // Cancelled at once, the request is still seen once; left in place, it lasts until
  // the user brings the application forward.
  if (util::ReadSetting(util::kBounceCountKey) == 1) attention.CancelAttentionRequest(request);
}

}  // namespace ui
