#pragma once
// Settings from and to their stored form, without touching the preference domain: the
// part of LoadPreferences and SavePreferences that decides every value, kept apart from
// the reading and writing so that it can be checked on its own.

#include <functional>
#include <optional>
#include <string_view>

#include "app/util/settings/sharing/sharing_users.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_store.h"

namespace util {

// What a load reads.
struct SettingsSources {
  const values::Dictionary& domain;                    // current user, any host
  const values::Value* systemPlug = nullptr;           // "systemplug": any user, current host
  std::function<bool(std::string_view key)> prefBool;  // the user-defaults view
};

// The settings a load yields: those of the domain, over `previous` for what the domain
// does not hold.
Settings ReadSettings(const SettingsSources& sources, const Settings& previous);

// Puts the values that follow from others in step with them, and the clamped ones within
// their bounds: what a load does last, and a change of one setting after it.
void DeriveSettings(Settings& s);

// What a save writes beside the settings themselves.
struct SavedExtras {
  values::Dictionary users;                          // CopySharingUsersDictionary
  std::optional<values::Array> filters;              // the filter table, when one is known
  std::optional<values::Bytes> defaultFolderAlias;   // when an alias exists
  std::optional<values::Bytes> incomingFolderAlias;  // when an alias exists
  // The keys of the settings table changed since the last save (ChangeSetting), stored
  // with the saved ones.
  ChangedSettingKeys changed;
};

// The dictionary a save stores. `stored` is the domain as it stands, for the entries of
// the bandwidth dictionaries that the store leaves as they are.
values::Dictionary BuildSavedPreferences(const Settings& settings, const values::Dictionary& stored,
                                         const SavedExtras& extras);

}  // namespace util
