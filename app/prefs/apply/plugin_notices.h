#pragma once
// After the preferences are applied and written to disk, the browser enhancer and the
// file-manager plug-in are told to read them again: they run in other processes and read
// the stored file, so they learn of a change only this way.

namespace prefs_window {

// Posts "com.orbenix.truvane.browserconfigurationChanging" (the enhancer reads its settings
// again) and "com.orbenix.truvane.contextprefschange" (the file-manager plug-in does), with
// no user information. Call only once the settings have reached the file.
void TellPlugInsSettingsChanged();

}  // namespace prefs_window
