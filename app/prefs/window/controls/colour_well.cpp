/*
 * Converts between the settings' colour (16-bit RGB channels plus a float alpha) and the toolbox's
 * 0-to-1 colour, and draws and edits a colour well. The well paints its colour over a white and
 * grey checker, and on a click opens the toolbox colour chooser, keeping and redrawing any colour
 * chosen.
 */
#include "app/prefs/window/controls/colour_well.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/toolbox/app/color_chooser.h"

namespace prefs_window {

toolbox::Color ColourOfSetting(const util::SettingsColor& setting) {
  // 65535 is the full 16-bit range, so a red of 32768 becomes about 0.5.
  return {setting.rgb.red / 65535.0, setting.rgb.green / 65535.0, setting.rgb.blue / 65535.0, setting.alpha};
}

util::SettingsColor SettingOfColour(const toolbox::Color& colour) {
  const auto component = [](double c) {
    // Each component is clamped to 0 to 1 and then rounded. For example, 0.5 gives 32767.5, which
    // lround takes to 32768.
    return static_cast<std::uint16_t>(std::lround(std::clamp(c, 0.0, 1.0) * 65535.0));
  };
  return {{component(colour.red), component(colour.green), component(colour.blue)},
          static_cast<float>(std::clamp(colour.alpha, 0.0, 1.0))};
}

void ColourWell::SetColour(const toolbox::Color& colour) {
  colour_ = colour;
  Invalidate();
}

void ColourWell::Draw(toolbox::DrawingContext& ctx, const toolbox::Rect&) {
  const toolbox::Size size = GetSize();
  const toolbox::Rect swatch{3, 3, size.width - 6, size.height - 6};
  // A half-transparent colour looks different over light and dark: show both.
  ctx.SetFillColor(toolbox::Color::White());
  ctx.FillRect(swatch);
  ctx.SetFillColor({0.55, 0.55, 0.55, 1});
  // Grey top-right and bottom-left quarters over the white make a two-by-two checker, so
  // transparency shows.
  ctx.FillRect({swatch.x + swatch.width / 2, swatch.y, swatch.width / 2, swatch.height / 2});
  ctx.FillRect({swatch.x, swatch.y + swatch.height / 2, swatch.width / 2, swatch.height / 2});
  ctx.SetFillColor(colour_);
  ctx.FillRect(swatch);
  ctx.SetStrokeColor({0.4, 0.4, 0.4, 1});
  ctx.StrokeRect({0.5, 0.5, size.width - 1, size.height - 1});
  ctx.StrokeRect(swatch);
}

void ColourWell::OnPartClicked(int, const toolbox::MouseEvent&) {
  // When the chooser answers nothing, the well keeps its colour and is not redrawn.
  if (const auto chosen = toolbox::ChooseColor({.title = title_, .initial = colour_, .parent = window()})) {
    SetColour(*chosen);
  }
}

}  // namespace prefs_window
