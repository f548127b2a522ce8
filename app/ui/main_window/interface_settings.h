#pragma once
// The open windows made to follow the interface settings in force, at start-up and after
// every change of them (the notice of changed settings, which the tray icon follows too):
// help tags, the simple or the advanced interface, the source list's optional rows (My
// Uploads, Received Files and My Servers in the advanced interface, History in both), the
// lists' text size, the main window's opacity, the mini window's opacity, layer and colour,
// and the local-files pane beside a server when the split setting changed.
//
// Main thread only.

#include "app/util/settings/store/settings_changes.h"

namespace ui {

// `changed`: the keys the notice told; what only a change calls for (the simple or the
// advanced interface, the lists' text redrawn, the local pane moved) is done for these
// alone. Start-up gives none: the windows are made with the settings loaded.
void ApplyInterfaceSettings(const util::ChangedSettingKeys& changed = {});

// From here on the windows and the tray icon follow every change of the settings they
// show. Start-up calls it; gInterfaceSettingsFollower holds its listener.
void FollowInterfaceSettings();
extern util::SettingsFollower gInterfaceSettingsFollower;

}  // namespace ui
