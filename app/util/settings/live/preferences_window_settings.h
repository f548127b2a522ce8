#pragma once
// Settings only the preferences window and the sharing servers read live, kept out of the
// store's snapshot: whether the sharing services are advertised on the network and the
// pane the preferences window showed last. Reads go through the user-defaults view, so a
// registered default answers for a key never stored.

#include <string>
#include <vector>

#include "platform/values/value.h"

namespace util {

// "advertise rendezvous".
bool AdvertiseSharingServices();
void SetAdvertiseSharingServices(bool advertise);

// "last pref pane": the identifier of the pane shown when the window last closed; -1 when
// none was stored.
int LastPreferencesPane();
void SetLastPreferencesPane(int pane);

// "systemplug": the plug-ins are installed for all users. Stored for this computer only,
// since another computer sharing the home folder has its own system folders, and set in
// the settings in memory at once.
void SetSystemPlugSetting(bool allUsers);

// "last enabled extensions": the browser plug-in's enabled file types, kept while the
// plug-ins are switched off so that switching them on again restores them.
std::vector<std::string> LastEnabledExtensions();
void SetLastEnabledExtensions(const std::vector<std::string>& extensions);

// "pluginTypes" (plugin_file_types.h has the rows' form) with "pluginTypes base version":
// a list the window stored is of the current default table's version.
void StorePluginTypes(const values::Array& types);

}  // namespace util
