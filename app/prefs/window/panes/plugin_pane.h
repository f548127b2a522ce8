#pragma once
// The preferences window's Plugin pane: whether the browser and file-manager plug-ins are
// used (installed) and for whom, whether the browser plug-in goes back to the page after a
// hand-off, and the file types the browser hands to Truvane (enabled, description,
// extension, MIME types), with "Use Defaults" for the default table.
//
// When the window opens, the rows' enabled flags follow what the installed plug-in
// registers. Switching the plug-ins off keeps the enabled extensions ("last enabled
// extensions"); switching them on again enables exactly those. An extension is refused when
// another row has it in any letter case.
//
// OK stores "pluginTypes" and then brings the installed plug-ins in step: a changed
// all-users choice removes the plug-ins from their former place; with the plug-ins used,
// the type resource is written when the rows changed or the installed plug-in is outdated
// (installing it, for all users through the install tool), and switching them on installs
// the file-manager menu; switching them off runs the install tool's removal. A resource
// that could not be written says "Could not open the plugin file"; an all-users install
// that cannot ask for a password says what is missing.

#include <memory>
#include <optional>
#include <vector>

#include "app/prefs/models/preference_models.h"
#include "app/prefs/window/preferences_pane.h"
#include "app/util/install/plugin_installation.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/values/fourcc.h"

namespace prefs_window {

inline constexpr int kPluginPane = 5;

enum PluginControl : int {
  kUsePlugInsID = 2001,
  kSystemPlugID = 2002,
  kPluginBackID = 2003,
  kPluginTypesLabelID = 2004,
  kPluginTypesListID = 2005,
  kAddPluginTypeID = 2006,
  kRemovePluginTypeID = 2007,
  kPluginDefaultsID = 2008,
};

inline constexpr toolbox::ListPropertyID kPluginEnabledColumn = values::FourCC("PEna");
inline constexpr toolbox::ListPropertyID kPluginDescriptionColumn = values::FourCC("PDes");
inline constexpr toolbox::ListPropertyID kPluginExtensionColumn = values::FourCC("PExt");
inline constexpr toolbox::ListPropertyID kPluginMimeColumn = values::FourCC("PMim");

inline constexpr values::FourCharCode kAddPluginTypeCommand = values::FourCC("PTy+");
inline constexpr values::FourCharCode kRemovePluginTypeCommand = values::FourCC("PTy-");
inline constexpr values::FourCharCode kPluginDefaultsCommand = values::FourCC("PTyD");

inline constexpr const char kPluginFileMessage[] = "Could not open the plugin file";

std::unique_ptr<PreferencesPane> MakePluginPane(toolbox::Window& window, double top);
// The open window's list of file types, or nullptr.
toolbox::ListView* GetPluginTypesList();
// The rows the open window's pane holds, in its order (tests).
std::vector<ExtensionMapping> PluginPaneRows();
// The open window's "use the plug-ins" switch, set as a click would set it (the General
// pane's reset switches them on); nothing without a window.
void SetPlugInsUsedInWindow(bool used);
// Tests: the install layout the pane uses instead of the running program's.
void SetPluginPaneLayoutForTesting(std::optional<util::InstallLayout> layout);

}  // namespace prefs_window
