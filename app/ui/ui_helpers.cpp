#include "app/ui/ui_helpers.h"

#include <map>

#include "app/util/helpers/program_version.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"

namespace ui {

OSStatus GetAppControlByID(WindowRef window, std::int32_t id, ControlRef* out) {
  return UiServicesSlot::Get().FindControl(window, kAppSignature, id, out);
}

OSStatus ClearMenuItemMarks(MenuRef menu) {
  if (!menu) return kParamErr;
  UiServices& services = UiServicesSlot::Get();
  const int count = services.CountMenuItems(menu);
  for (int item = 1; item <= count; ++item) services.SetMenuItemMark(menu, item, 0);
  return kNoErr;
}

void AppendMenuSeparatorIfNeeded(MenuRef menu) {
  UiServices& services = UiServicesSlot::Get();
  const int count = services.CountMenuItems(menu);
  if (count == 0 || services.MenuItemIsSeparator(menu, count)) return;
  services.AppendMenuItem(menu, "-");
}

NibRef GetCachedNibReference(const std::string& name) {
  // Main thread only, like every window operation; lives as long as the program.
  static std::map<std::string, NibRef> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  NibRef nib = UiServicesSlot::Get().CreateNibReference(name);
  if (nib) cache.emplace(name, nib);
  return nib;
}

void CenterIfNotSet(WindowRef window) {
  UiServices& services = UiServicesSlot::Get();
  const std::string name = services.GetFrameAutosaveName(window);
  services.SetFrameAutosaveName(window, "");
  services.CenterWindow(window);
  services.SetFrameAutosaveName(window, name);
}

void ShowAboutWindow() {
  UiServicesSlot::Get().ShowAboutWindow(util::ProgramVersion());
}

void RequestUserAttention() {
  if (util::ReadSetting(util::kNoDockBouncesKey)) return;
  UiServices& services = UiServicesSlot::Get();
  const std::optional<bool> front = services.IsApplicationFrontmost();
  if (!front || *front) return;
  const std::uint64_t request = services.BeginAttentionRequest();
  // Cancelled at once, the request is still seen once; left in place, it lasts until
  // the user brings the application forward.
  if (util::ReadSetting(util::kBounceCountKey) == 1) services.CancelAttentionRequest(request);
}

}  // namespace ui
