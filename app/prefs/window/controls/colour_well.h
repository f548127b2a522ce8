#pragma once
// A colour well of the preferences window: a framed swatch of the colour it holds, drawn
// over a checkerboard so that its transparency shows; a click asks for another colour
// (the desktop's colour dialog, opacity included) and keeps it when the dialog is not
// cancelled.

#include <string>

#include "app/util/settings/values/settings_values.h"
#include "platform/toolbox/drawing/geometry.h"
#include "platform/toolbox/views/view.h"

namespace prefs_window {

// The settings keep colours as 16-bit components and a float opacity.
toolbox::Color ColourOfSetting(const util::SettingsColor& setting);
util::SettingsColor SettingOfColour(const toolbox::Color& colour);

class ColourWell : public toolbox::View {
 public:
  // `title` names the colour in the dialog.
  explicit ColourWell(std::string title) : title_(std::move(title)) {}

  const toolbox::Color& colour() const { return colour_; }
  void SetColour(const toolbox::Color& colour);

  void Draw(toolbox::DrawingContext& ctx, const toolbox::Rect& dirty) override;
  void OnPartClicked(int part, const toolbox::MouseEvent& event) override;

 private:
  std::string title_;
  toolbox::Color colour_;
};

}  // namespace prefs_window
