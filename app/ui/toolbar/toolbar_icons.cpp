/*
 * Supplies toolbar icons by type. An icon already registered under the application's creator is
 * returned as it is. Otherwise a table maps known types to a colour and a sign, which Tile draws
 * into a rounded square; the result is registered and kept in a process-wide cache. Types found in
 * neither give no icon.
 */
#include "app/ui/toolbar/toolbar_icons.h"

#include <map>

#include "app/ui/views/resource_images.h"
#include "app/util/desktop/icon_types.h"
#include "platform/toolbox/drawing/drawing_context.h"
#include "platform/toolbox/theme/icons.h"

namespace ui {

using toolbox::Color;
using toolbox::DrawingContext;

namespace {

constexpr int kSide = 32;

// A rounded tile of one colour with a white sign on it.
toolbox::Image Tile(Color color, const char* sign) {
  // Draws a 32-point square: the rounded rectangle is inset by 2 on each side with a corner radius
  // of 7, and the sign is centred in the full square in bold 17-point white.
  return toolbox::Image::Render(kSide, kSide, toolbox::Origin::kTopLeft, [&](DrawingContext& ctx) {
    ctx.SetFillColor(color);
    ctx.BeginPath();
    ctx.AddRoundedRect({2, 2, kSide - 4, kSide - 4}, 7);
    ctx.FillPath();
    toolbox::TextStyle style;
    style.font.size = 17;
    style.font.bold = true;
    style.color = Color::White();
    style.alignment = toolbox::TextAlignment::kCenter;
    style.center_vertically = true;
    ctx.DrawText(sign, {0, 0, kSide, kSide}, style);
  });
}

struct Drawn {
  values::FourCharCode type;
  Color color;
  const char* sign;
};

}  // namespace

std::optional<toolbox::Image> GetToolbarIcon(values::FourCharCode type) {
  if (auto registered = GetIcon(kAppCreator, type)) return registered;
  static const Drawn kDrawn[] = {
      {kToolbarIconAdd, Color::FromBytes(60, 150, 70), "+"},
      {kToolbarIconEdit, Color::FromBytes(110, 110, 120), "\u270E"},
      {kToolbarIconStop, Color::FromBytes(200, 60, 50), "\u25A0"},
      {kToolbarIconDownloadFolder, Color::FromBytes(70, 130, 200), "\u2193"},
      {kToolbarIconSchedule, Color::FromBytes(150, 100, 180), "\u25F7"},
      {kToolbarIconRemove, Color::FromBytes(170, 60, 60), "\u2212"},
      {kToolbarIconClearQueue, Color::FromBytes(90, 150, 220), "\u2717"},
      {kToolbarIconClearInactive, Color::FromBytes(130, 130, 130), "\u2715"},
      {kToolbarIconStart, Color::FromBytes(50, 150, 80), "\u25B6"},
      {util::kIconFileHost, Color::FromBytes(220, 120, 40), "\u2191"},
      {kToolbarIconUpload, Color::FromBytes(60, 120, 190), "\u2191"},
      {kToolbarIconTransferLog, Color::FromBytes(90, 90, 100), "\u2261"},
      {kToolbarIconAddFromPage, Color::FromBytes(40, 130, 150), "\u21E9"},
      {kToolbarIconReveal, Color::FromBytes(80, 110, 160), "\u2315"},
  };
  // Drawn images are kept by type, so each tile is rendered and registered at most once per run.
  static std::map<values::FourCharCode, toolbox::Image> cache;
  if (auto it = cache.find(type); it != cache.end()) return it->second;
  // A linear search; if a type were listed twice, its first entry would be used.
  for (const Drawn& d : kDrawn) {
    if (d.type != type) continue;
    toolbox::Image image = Tile(d.color, d.sign);
    toolbox::RegisterIcon(kAppCreator, type, image);
    cache[type] = image;
    return image;
  }
  return std::nullopt;
}

}  // namespace ui
