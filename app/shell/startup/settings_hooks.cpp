/*
 * Connects start-up to the settings store. InstallSettingsHooks gives the store a loaded callback
 * and a saving callback. The loaded callback hands each subsystem its part of the loaded domain.
 * The saving callback supplies the current filter table. FollowSettingsChanges attaches each owner
 * to later changes. Find is the shared lookup by a key's name.
 */
#include "app/shell/startup/settings_hooks.h"

#include "app/browser/services/favourites_service.h"
#include "app/engine/http/system_proxy_credentials.h"
#include "app/engine/limits/limit_settings.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/history/download_filters.h"
#include "app/queue/history/history.h"
#include "app/queue/schedule/queue_schedule.h"
#include "app/queue/storage/queue_file.h"
#include "app/sharing/install/sharing_restart.h"
#include "app/sharing/services/received_files_service.h"
#include "app/sharing/trust/host_policy_manager.h"
#include "app/ui/main_window/interface_settings.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/util/desktop/update_bridges.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_codec.h"
#include "app/util/settings/store/settings_store.h"

namespace shell {

namespace {

// Returns a pointer into the domain, valid only while that dictionary lives unchanged, or null
// when the key is absent.
const values::Value* Find(const values::Dictionary& domain, util::SettingKey<values::Value> key) {
  auto it = domain.find(key.name);
  return it == domain.end() ? nullptr : &it->second;
}

// The favourites of the newer key, else of the older one, which are converted and written
// back under the newer key.
void LoadFavourites(const values::Dictionary& domain) {
  const values::Value* favourites = Find(domain, util::kFavouritesKey);
  // A newer value that is missing or not a dictionary falls back to the older key. If neither is a
  // dictionary, no favourites load.
  if (favourites == nullptr || !favourites->IsDictionary())
    favourites = Find(domain, util::kOlderFavouritesKey);
  if (favourites == nullptr || !favourites->IsDictionary()) return;
  browser::FavouritesService& service = browser::FavouritesServiceSlot::Get();
  bool converted = false;
  for (const auto& [name, entry] : *favourites->AsDictionary()) {
    // The call comes before the ||, so every entry is added even after an earlier one returned
    // true.
    converted = service.AddFavouriteFromPreference(name, entry) || converted;
  }
  // Rewrites the whole set under the newer key only when some call returned true. That can happen,
  // for example, when entries were read from the older key.
  if (converted) util::WriteSetting(util::kFavouritesKey, service.CopyFavouritesPreferenceDictionary());
}

void SettingsLoaded(const util::SettingsLoad& load) {
  engine::UpdateProxyCredentialsFromSystem();
  sharing::ReceivedFilesServiceSlot::Get().GetReceivedFilesFolder(false);
  // Read once: afterwards the table is the one the Filters pane edits, and its records carry
  // what the domain does not (which of them are open in the source list).
  const values::Value* filters = Find(load.domain, util::kFiltersKey);
  // A missing filters key hands null to LoadFilters.
  queue::LoadFilters(filters != nullptr ? filters->AsArray() : nullptr);
  ui::ApplyInterfaceSettings();
  // The schedule value is null when the domain lacks the key.
  queue::ReadScheduleDictionary(queue::GetQueueSchedule(), Find(load.domain, util::kScheduleKey));
  LoadFavourites(load.domain);
  // Simple mode is the opposite of the stored advanced flag.
  ui::ChooseSimpleMode(!load.settings.advancedMode);
}

}  // namespace

void FollowSettingsChanges() {
  sharing::FollowSharingServerSettings();
  sharing::FollowHostPolicySettings();
  engine::FollowSystemProxyCredentials();
  engine::FollowBandwidthLimits();
  ui::FollowInterfaceSettings();
  queue::FollowQueueCipherSetting();
  queue::FollowHistoryLimits();
  queue::FollowHiddenFilesSetting();
  queue::FollowFilterSettings();
  util::FollowUpdateCheckInterval();
}

void InstallSettingsHooks() {
  util::SettingsHooks& hooks = util::SettingsHooksSlot::Get();
  hooks.settingsLoaded = SettingsLoaded;
  // Each save copies the filter table as it stands then, not the value read at load.
  hooks.settingsSaving = [](util::SavedExtras& extras) { extras.filters = queue::CopyFiltersPreference(); };
}

}  // namespace shell
