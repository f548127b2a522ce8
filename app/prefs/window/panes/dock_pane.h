#pragma once
// The preferences window's Dock pane, which on this desktop sets the tray icon: the counts
// and speeds it shows over the icon, whether it shows a graph of the download speed
// instead, and the graph's colours. OK stores them; the icon is drawn again at once.

#include <memory>
#include <vector>

#include "app/prefs/window/preferences_pane.h"

#include "app/util/settings/values/settings_values.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

class ColourWell;

inline constexpr int kDockPane = 13;

enum DockControl : int {
  kDockShowsLabelID = 1301,
  kDockDownloadCountID = 1302,
  kDockUploadCountID = 1303,
  kDockReceivedCountID = 1304,
  kDockSpeedsID = 1305,
  kDockGraphID = 1306,
  kDockGraphColourLabelID = 1307,
  kDockGraphColourID = 1308,
  kDockGraphBackLabelID = 1309,
  kDockGraphBackID = 1310,
};

// The colours a reset gives: a red graph at 40 % over an opaque pale blue.
util::SettingsColor DefaultDockGraphColour();
util::SettingsColor DefaultDockGraphBackground();

class DockPane : public PreferencesPane {
 public:
  DockPane(toolbox::Window& window, double top);
  ~DockPane() override;
  DockPane(const DockPane&) = delete;
  DockPane& operator=(const DockPane&) = delete;
  std::vector<int> Controls() const override;

  ColourWell& graphColour() { return *graphColour_; }
  ColourWell& graphBackground() { return *graphBack_; }

  // The factory values: the three counts and the speeds shown, no graph, its first colours.
  void Reset() override;
  void Store() override;

 private:
  toolbox::Window& window_;
  std::shared_ptr<ColourWell> graphColour_;
  std::shared_ptr<ColourWell> graphBack_;
};

std::unique_ptr<PreferencesPane> MakeDockPane(toolbox::Window& window, double top);

}  // namespace prefs_window
