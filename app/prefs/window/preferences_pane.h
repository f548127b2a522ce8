#pragma once
// One pane of the preferences window: its controls, what it stores and what it resets.
//
// A pane adds its controls to the window when the window opens, filled from the settings
// in force, and keeps its edits in those controls until the window's OK. OK runs in three
// rounds so that nothing is stored unless every pane can be: first every pane checks its
// values (a value nothing in the program could use is refused, and the window shows that
// pane with the refusal), then every pane stores its values; the settings are saved, and
// the keys whose values changed go out in one notice (settings_changes.h) to the owners
// that apply them, as a change made from a menu goes out. A pane applies nothing of a
// setting itself. Last, a pane may act on what only the window knows, what it saw when it
// opened (the Plugin pane installs the plug-ins as the rows shown then differ from those
// stored now).
//
// Reset Pane puts one pane's controls back to its factory values; the factory reset of
// all panes does that for every pane. Neither stores anything before OK.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/fourcc.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

class PreferencesPane {
 public:
  virtual ~PreferencesPane() = default;

  // The pane's controls ('Truv', n), shown with the pane and hidden with it.
  virtual std::vector<int> Controls() const = 0;
  // Puts the pane's factory values into its controls.
  virtual void Reset() = 0;
  // The refusal of a value the pane holds that nothing could use; nothing when all do.
  virtual std::optional<std::string> Check() { return std::nullopt; }
  // Stores the pane's values, in the settings or in their owners' tables.
  virtual void Store() = 0;
  // After every pane stored, the settings were saved and their owners told.
  virtual void Apply() {}
  // A command of the pane's own controls; false for any other.
  virtual bool HandleCommand(values::FourCharCode) { return false; }
};

// Builds a pane's controls in `window` from `top` down.
using MakePreferencesPane = std::unique_ptr<PreferencesPane> (*)(toolbox::Window& window, double top);

}  // namespace prefs_window
