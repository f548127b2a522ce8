#pragma once
// Settings that belong to this machine rather than to the user everywhere: they are kept in
// the domain's current-host file (a home folder shared between machines keeps one per
// machine), for what depends on the machine's screen or installation.
//
// Reading looks at this machine's value first, then at the user-defaults view every host
// shares (setting_keys.h `ReadSetting`), as the standard preference search does.
// Writing goes to this machine's file at once: the settings' own synchronisation writes the
// any-host file only.

#include <optional>

#include "app/util/settings/keys/setting_keys.h"
#include "platform/values/value.h"

namespace util {

std::optional<values::Value> ReadHostSetting(SettingKey<values::Value> key);
void WriteHostSetting(SettingKey<values::Value> key, values::Value value);
void RemoveHostSetting(SettingKey<values::Value> key);

}  // namespace util
