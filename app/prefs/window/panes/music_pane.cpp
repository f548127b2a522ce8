/*
 * Adds a check box for putting downloaded songs into the music library and a playlist name field.
 * The constructor fills both from settings. Reset puts back the factory values without storing
 * them, and Store writes both controls' values to their settings.
 */
#include "app/prefs/window/panes/music_pane.h"

#include <memory>

#include <cstdint>

#include "app/util/settings/keys/setting_keys.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;

toolbox::ControlID ID(std::int32_t n) {
  return {toolbox::kApplicationSignature, n};
}

// Playlist name that Reset puts in the field.
constexpr const char kDefaultPlaylist[] = "Truvane";

}  // namespace

std::vector<int> MusicPane::Controls() const {
  return {kAddSongsID, kPlaylistLabelID, kPlaylistID};
}

MusicPane::MusicPane(toolbox::Window& window, double top) : window_(window) {
  window.AddControl({.kind = ControlKind::kCheckBox,
                     .id = ID(kAddSongsID),
                     .bounds = {24, top, 512, 24},
                     .text = values::Localized("Add downloaded songs to the iTunes library")});
  window.AddControl({.kind = ControlKind::kStaticText,
                     .id = ID(kPlaylistLabelID),
                     .bounds = {24, top + 36, 150, 22},
                     .text = values::Localized("Playlist:")});
  window.AddControl(
      {.kind = ControlKind::kEditText, .id = ID(kPlaylistID), .bounds = {180, top + 34, 260, 24}});
  window.FindControl(ID(kAddSongsID))->SetValue(util::ReadSetting(util::kAddSongsToMusicLibraryKey) ? 1 : 0);
  window.FindControl(ID(kPlaylistID))->SetText(util::ReadSetting(util::kMusicPlaylistNameKey));
}

void MusicPane::Reset() {
  // Only the controls change; nothing is written until Store.
  window_.FindControl(ID(kAddSongsID))->SetValue(1);
  window_.FindControl(ID(kPlaylistID))->SetText(kDefaultPlaylist);
}

void MusicPane::Store() {
  util::WriteSetting(util::kAddSongsToMusicLibraryKey, window_.FindControl(ID(kAddSongsID))->Value() != 0);
  // The field's text is written as typed, an empty one included.
  util::WriteSetting(util::kMusicPlaylistNameKey, window_.FindControl(ID(kPlaylistID))->Text());
}

std::unique_ptr<PreferencesPane> MakeMusicPane(toolbox::Window& window, double top) {
  return std::make_unique<MusicPane>(window, top);
}

}  // namespace prefs_window
