#pragma once
// The preferences window's iTunes Integration pane: whether finished songs go into the
// music library and its playlist. This system has no such library: the pane keeps the two
// settings (so a settings file shared with the other system keeps them) and nothing reads
// them here.

#include <memory>
#include <vector>

#include "app/prefs/window/preferences_pane.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

inline constexpr int kMusicPane = 16;

enum MusicControl : int {
  kAddSongsID = 1601,
  kPlaylistLabelID = 1602,
  kPlaylistID = 1603,
};

class MusicPane : public PreferencesPane {
 public:
  MusicPane(toolbox::Window& window, double top);
  std::vector<int> Controls() const override;
  // The factory values: songs added, to the playlist "Truvane".
  void Reset() override;
  void Store() override;

 private:
  toolbox::Window& window_;
};

std::unique_ptr<PreferencesPane> MakeMusicPane(toolbox::Window& window, double top);

}  // namespace prefs_window
