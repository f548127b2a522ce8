#pragma once
// The browser plug-in's file types between the preferences window and the installed
// plug-in: which extensions the installed plug-in's type resource registers, the window's
// rows brought in step with them when the window opens, and whether OK has to write the
// resource anew.

#include <optional>
#include <string>
#include <vector>

#include "app/prefs/models/preference_models.h"
#include "app/util/install/plugin_installation.h"
#include "platform/values/value.h"

namespace prefs_window {

// The type resource of the installed browser plug-in (the all-users copy with
// "systemplug", else the user's).
std::string InstalledPluginTypesPath(const util::InstallLayout& layout);

// The extensions the resource file's `STR#` 128 registers (its even-numbered strings, each
// split at ","), each once in the order of first appearance. Nothing when the file is
// missing or is no resource file.
std::optional<std::vector<std::string>> getPluginTypes(const util::InstallLayout& layout);

// Each mapping enabled exactly when its extension is one of `registered`. Nothing installed
// (`registered` empty-handed) leaves the stored flags as they are: the rows would otherwise
// all be switched off and stored so at the next OK.
void updatePluginDataFromPlugin(std::vector<ExtensionMapping>& mappings,
                                const std::optional<std::vector<std::string>>& registered);

// The window's order: enabled rows first, then by description.
void SortPluginTypes(std::vector<ExtensionMapping>& mappings);

// Each mapping enabled exactly when its extension is listed (ignoring case), then sorted.
void EnableListedExtensions(std::vector<ExtensionMapping>& mappings,
                            const std::vector<std::string>& extensions);
// The extensions of the enabled mappings, in order.
std::vector<std::string> EnabledExtensions(const std::vector<ExtensionMapping>& mappings);

// Whether OK writes the type resource: the rows differ from those at opening, or the
// installed plug-in is outdated (missing counts as outdated).
bool PluginTypesNeedWriting(const values::Array& now, const values::Array& atOpening, bool pluginOutdated);

}  // namespace prefs_window
