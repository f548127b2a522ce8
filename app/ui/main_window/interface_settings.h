#pragma once
// The open windows made to follow the interface settings in force, at start-up and after
// every change of them (the notice of changed settings, which the tray icon follows too):
// help tags, the source list's optional rows (My Uploads, Received Files and My Servers
// in the advanced interface, History in both), the lists' text size, the main window's
// opacity, the mini window's opacity, layer and colour, and the local-files pane beside a
// server when the split setting changed.
//
// Main thread only.

#include "app/util/settings/store/settings_changes.h"

namespace ui {

void ApplyInterfaceSettings();

// From here on the windows and the tray icon follow every change of the settings they
// show. Start-up calls it; gInterfaceSettingsFollower holds its listener.
void FollowInterfaceSettings();
extern util::SettingsFollower gInterfaceSettingsFollower;

}  // namespace ui
