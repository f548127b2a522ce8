#pragma once
// The preferences window's Interface pane: which optional rows the source list shows (My
// Uploads, Received Files, My Servers, History), whether a remote server's files are shown
// beside this computer's, the lists' text size, how transparent the main and the mini
// window are, whether the mini window stays above other windows and its colour.
//
// Transparency is shown as the person thinks of it (0 opaque) on a scale that grows
// gently near opaque: a window's opacity is 1 minus the square of the shown value. The
// scale stops short of invisible, since a window nobody can see cannot be set back.
//
// Nothing changes before the window's OK; OK stores the values, and the windows follow
// them as the settings they show (app/ui/main_window/interface_settings.h).

#include <memory>
#include <vector>

#include "app/prefs/window/preferences_pane.h"

#include "app/util/settings/values/settings_values.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

class ColourWell;

inline constexpr int kInterfacePane = 14;

// The pane's controls ('Truv', n).
enum InterfaceControl : int {
  kShowUploadsID = 1401,
  kShowReceivedFilesID = 1402,
  kShowServersID = 1403,
  kShowHistoryID = 1404,
  kSplitPanesID = 1405,
  kFontSizeLabelID = 1406,
  kFontSizeID = 1407,
  kMainTransparencyLabelID = 1408,
  kMainTransparencyID = 1409,
  kMiniTransparencyLabelID = 1410,
  kMiniTransparencyID = 1411,
  kFloatAboveAllID = 1412,
  kMiniColourLabelID = 1413,
  kMiniColourID = 1414,
};

// The transparency sliders run from 0 to this, in hundredths.
inline constexpr int kMostTransparency = 94;

// A window's opacity from the transparency shown, and back (rounded to the slider's step).
float OpacityOfTransparency(int hundredths);
int TransparencyOfOpacity(float opacity);

// The mini window's colour a reset gives.
util::SettingsColor DefaultMiniWindowColour();

class InterfacePane : public PreferencesPane {
 public:
  // Adds the pane's controls to `window`, below `top`, filled from the settings in force.
  InterfacePane(toolbox::Window& window, double top);
  ~InterfacePane() override;
  InterfacePane(const InterfacePane&) = delete;
  InterfacePane& operator=(const InterfacePane&) = delete;

  std::vector<int> Controls() const override;

  ColourWell& miniColour() { return *miniColour_; }

  // The pane's factory values: every row shown, the panes split, the smaller list text,
  // both windows opaque, the mini window not above the others and of its first colour.
  void Reset() override;
  // Stores the values; the running windows follow the changed ones.
  void Store() override;

 private:
  toolbox::Window& window_;
  std::shared_ptr<ColourWell> miniColour_;
};

std::unique_ptr<PreferencesPane> MakeInterfacePane(toolbox::Window& window, double top);

}  // namespace prefs_window
