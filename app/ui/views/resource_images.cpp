/*
 * Supplies the program's images by resource name. A PNG of that name among the resources takes
 * precedence; otherwise a picture drawn in code from the Drawings table is rendered at its listed
 * size. The kIcons table ties creator and type codes to those names. RegisterWindowIcons loads
 * each of them into the toolbox icon registry, leaving any pair that is already registered alone.
 * GetIcon runs that registration once, on its first call, and then looks up the registry, so icons
 * are only ever drawn when first asked for.
 */
#include "app/ui/views/resource_images.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "app/util/desktop/icon_types.h"
#include "platform/toolbox/drawing/drawing_context.h"
#include "platform/toolbox/theme/icons.h"

namespace ui {

namespace {

using toolbox::Color;
using toolbox::DrawingContext;
using toolbox::Gradient;
using toolbox::Image;
using toolbox::Point;
using toolbox::Rect;

using Painter = std::function<void(DrawingContext&)>;

// A top-left origin makes y grow downward, so every painter's coordinates count from the image's
// top edge in pixels.
Image Draw(int w, int h, const Painter& paint) {
  return Image::Render(w, h, toolbox::Origin::kTopLeft, paint);
}

// The clip confines the gradient, which would otherwise fill the whole context, to r. Save/restore
// drops the clip again afterwards.
void VerticalGradient(DrawingContext& ctx, const Rect& r, Color top, Color bottom) {
  ctx.SaveGState();
  ctx.ClipToRect(r);
  ctx.DrawLinearGradient(Gradient{{{0, top}, {1, bottom}}}, {r.x, r.y}, {r.x, r.Bottom()});
  ctx.RestoreGState();
}

// ---- the filter bar: a light strip, buttons as rounded pills ----

void PillPart(DrawingContext& ctx, int part, Color top, Color bottom, Color edge) {
  // part: 0 left cap, 1 centre, 2 right cap; the pill is 17 high, the caps 14 wide.
  const double h = 17, r = 8;
  ctx.SaveGState();
  ctx.BeginPath();
  // Each cap clips a rounded rectangle that runs 8 pixels past the image's edge, so only one
  // rounded end shows and the straight side meets the centre piece flush.
  if (part == 0)
    ctx.AddRoundedRect({0.5, 0.5, 14 + r, h - 1}, r);
  else if (part == 2)
    ctx.AddRoundedRect({-r, 0.5, 14 + r - 0.5, h - 1}, r);
  else
    ctx.AddRect({0, 0.5, 14, h - 1});
  // The gradient runs over the full 17-pixel height and shows only inside the clipped outline.
  ctx.ClipToPath();
  ctx.DrawLinearGradient(Gradient{{{0, top}, {1, bottom}}}, {0, 0}, {0, h});
  ctx.RestoreGState();
  ctx.SetStrokeColor(edge);
  ctx.SetLineWidth(1);
  ctx.BeginPath();
  if (part == 0)
    ctx.AddRoundedRect({0.5, 0.5, 14 + r, h - 1}, r);
  else if (part == 2)
    ctx.AddRoundedRect({-r, 0.5, 14 + r - 0.5, h - 1}, r);
  else {
    // The centre piece strokes only its top and bottom edges; having no side edges lets centre
    // pieces tile between the caps without seams.
    ctx.StrokeLine({0, 0.5}, {14, 0.5});
    ctx.StrokeLine({0, h - 0.5}, {14, h - 0.5});
    return;
  }
  ctx.StrokePath();
}

// The top and bottom gradient colours plus outline colour of one pill state. Each of the three
// sets below gives the left, centre and right pieces.
struct PillColors {
  Color top, bottom, edge;
};
constexpr PillColors kSelectedPill{Color::FromBytes(120, 130, 145), Color::FromBytes(92, 102, 118),
                                   Color::FromBytes(78, 86, 100)};
constexpr PillColors kRolloverPill{Color::FromBytes(165, 172, 182), Color::FromBytes(140, 148, 160),
                                   Color::FromBytes(125, 132, 145)};
constexpr PillColors kPressedPill{Color::FromBytes(82, 90, 104), Color::FromBytes(62, 70, 84),
                                  Color::FromBytes(50, 56, 68)};

// ---- icons, 16 x 16 ----

void Folder(DrawingContext& ctx, Color body, Color tab) {
  // The tab is filled first so that the body covers its lower part.
  ctx.SetFillColor(tab);
  ctx.BeginPath();
  ctx.AddRoundedRect({1, 2.5, 6.5, 3}, 1);
  ctx.FillPath();
  ctx.SetFillColor(body);
  ctx.BeginPath();
  ctx.AddRoundedRect({1, 4, 14, 10}, 1.5);
  ctx.FillPath();
  // A translucent white line just under the body's top edge.
  ctx.SetFillColor(Color{1, 1, 1, 0.25});
  ctx.FillRect({1.5, 5, 13, 1});
}

// A white rim keeps the disc apart from a selection's highlight behind it.
void Circle(DrawingContext& ctx, Color fill) {
  // The white disc is 15 across and the coloured disc 13, leaving a 1-pixel rim.
  ctx.SetFillColor(Color::White());
  ctx.FillEllipseInRect({0.5, 0.5, 15, 15});
  ctx.SetFillColor(fill);
  ctx.FillEllipseInRect({1.5, 1.5, 13, 13});
}

void Arrow(DrawingContext& ctx, bool down, Color c) {
  ctx.SetFillColor(c);
  ctx.BeginPath();
  // Down: the shaft spans x 6.5 to 9.5 from y 3.5 to 8, then the head widens to x 4 to 12 with its
  // tip at y 12.5. Up is the same shape mirrored vertically.
  if (down) {
    ctx.MoveToPoint(6.5, 3.5);
    ctx.AddLineToPoint(9.5, 3.5);
    ctx.AddLineToPoint(9.5, 8);
    ctx.AddLineToPoint(12, 8);
    ctx.AddLineToPoint(8, 12.5);
    ctx.AddLineToPoint(4, 8);
    ctx.AddLineToPoint(6.5, 8);
  } else {
    ctx.MoveToPoint(6.5, 12.5);
    ctx.AddLineToPoint(9.5, 12.5);
    ctx.AddLineToPoint(9.5, 8);
    ctx.AddLineToPoint(12, 8);
    ctx.AddLineToPoint(8, 3.5);
    ctx.AddLineToPoint(4, 8);
    ctx.AddLineToPoint(6.5, 8);
  }
  ctx.ClosePath();
  ctx.FillPath();
}

// A rounded case, then the screen inset 1.5 pixels, then a neck and foot in the case colour under
// it.
void Computer(DrawingContext& ctx, Color screen) {
  ctx.SetFillColor(Color::FromBytes(90, 96, 106));
  ctx.BeginPath();
  ctx.AddRoundedRect({1, 2, 14, 10}, 1.5);
  ctx.FillPath();
  ctx.SetFillColor(screen);
  ctx.FillRect({2.5, 3.5, 11, 7});
  ctx.SetFillColor(Color::FromBytes(90, 96, 106));
  ctx.FillRect({6, 12, 4, 2});
  ctx.FillRect({4, 13.5, 8, 1.5});
}

void Server(DrawingContext& ctx, Color led) {
  for (int i = 0; i < 3; ++i) {
    // Three 4-high units at y 1.5, 6 and 10.5, each with a small light of the given colour near
    // its right end.
    const double y = 1.5 + i * 4.5;
    ctx.SetFillColor(Color::FromBytes(110, 116, 126));
    ctx.BeginPath();
    ctx.AddRoundedRect({2, y, 12, 4}, 1);
    ctx.FillPath();
    ctx.SetFillColor(led);
    ctx.FillRect({11, y + 1.5, 1.5, 1});
  }
}

void Globe(DrawingContext& ctx, Color fill) {
  Circle(ctx, fill);
  ctx.SetStrokeColor(Color{1, 1, 1, 0.8});
  ctx.SetLineWidth(1);
  ctx.BeginPath();
  // A narrow ellipse serves as a meridian; the two lines drawn next are the equator and the axis.
  ctx.AddEllipseInRect({5, 1.5, 6, 13});
  ctx.StrokePath();
  ctx.StrokeLine({1.5, 8}, {14.5, 8});
  ctx.StrokeLine({8, 1.5}, {8, 14.5});
}

void Lock(DrawingContext& ctx) {
  ctx.SetStrokeColor(Color::FromBytes(120, 120, 120));
  ctx.SetLineWidth(1.6);
  ctx.BeginPath();
  // The shackle is stroked as a full rounded rectangle; the body filled next covers its lower
  // half, so only the arch shows.
  ctx.AddRoundedRect({5, 2.5, 6, 8}, 3);
  ctx.StrokePath();
  ctx.SetFillColor(Color::FromBytes(214, 168, 46));
  ctx.BeginPath();
  ctx.AddRoundedRect({3, 7, 10, 8}, 1.5);
  ctx.FillPath();
  ctx.SetFillColor(Color::FromBytes(120, 84, 10));
  ctx.FillRect({7.25, 9.5, 1.5, 3});
}

void Eject(DrawingContext& ctx, Color c) {
  ctx.SetFillColor(c);
  ctx.BeginPath();
  // A triangle with its apex at (8, 3) over a base at y 9, then a bar from y 11 to 13.
  ctx.MoveToPoint(8, 3);
  ctx.AddLineToPoint(13, 9);
  ctx.AddLineToPoint(3, 9);
  ctx.ClosePath();
  ctx.FillPath();
  ctx.FillRect({3, 11, 10, 2});
}

void Gear(DrawingContext& ctx, Color c) {
  ctx.SetFillColor(c);
  for (int i = 0; i < 8; ++i) {
    // Eight teeth at 45-degree steps on a radius of 5.5 around (8, 8). For i = 2, the angle is
    // pi/2 and the tooth centres at (8, 13.5).
    const double a = i * M_PI / 4;
    const double cx = 8 + std::cos(a) * 5.5, cy = 8 + std::sin(a) * 5.5;
    ctx.FillEllipseInRect({cx - 1.8, cy - 1.8, 3.6, 3.6});
  }
  // The body disc covers the inner halves of the teeth, and the white hole drawn next makes the
  // ring.
  ctx.FillEllipseInRect({2.5, 2.5, 11, 11});
  ctx.SetFillColor(Color::White());
  ctx.FillEllipseInRect({5.5, 5.5, 5, 5});
}

void Gauge(DrawingContext& ctx, Color c) {
  ctx.SetStrokeColor(c);
  ctx.SetLineWidth(2);
  ctx.SetLineCap(toolbox::LineCap::kRound);
  ctx.BeginPath();
  ctx.MoveToPoint(2.5, 12);
  // A curve from (2.5, 12) to (13.5, 12) whose control points pull it up into an arc. The needle
  // runs from the hub toward the upper right.
  ctx.AddCurveToPoint(0.5, 4, 15.5, 4, 13.5, 12);
  ctx.StrokePath();
  ctx.StrokeLine({8, 12}, {11.5, 6});
  ctx.SetFillColor(c);
  ctx.FillEllipseInRect({6.5, 10.5, 3, 3});
}

void Clock(DrawingContext& ctx) {
  Circle(ctx, Color::FromBytes(96, 110, 128));
  ctx.SetFillColor(Color::White());
  // A white face 11 across covers the coloured disc except for a 1-pixel ring.
  ctx.FillEllipseInRect({2.5, 2.5, 11, 11});
  ctx.SetStrokeColor(Color::FromBytes(60, 66, 76));
  ctx.SetLineWidth(1.3);
  ctx.SetLineCap(toolbox::LineCap::kRound);
  // One hand points straight up and the other down to the right.
  ctx.StrokeLine({8, 8}, {8, 4.5});
  ctx.StrokeLine({8, 8}, {10.5, 9.5});
}

void Magnifier(DrawingContext& ctx) {
  // A white lens and handle drawn over the folder body.
  ctx.SetStrokeColor(Color::White());
  ctx.SetLineWidth(1.5);
  ctx.BeginPath();
  ctx.AddEllipseInRect({5.5, 6, 5, 5});
  ctx.StrokePath();
  ctx.SetLineCap(toolbox::LineCap::kRound);
  ctx.StrokeLine({10, 10.5}, {12, 12.5});
}

void Letters(DrawingContext& ctx, const char* text, Color c) {
  toolbox::TextStyle style;
  style.font = toolbox::Font{"", 6.5, true, false};
  style.color = c;
  style.alignment = toolbox::TextAlignment::kCenter;
  style.truncation = toolbox::Truncation::kNone;
  style.center_vertically = true;
  // Centred in a band from y 4 to 13, so the letters sit over the middle of the 16-pixel icon;
  // with no truncation, long text may run past the sides.
  ctx.DrawText(text, {0, 4, 16, 9}, style);
}

void Grip(DrawingContext& ctx) {
  ctx.SetStrokeColor(Color::FromBytes(120, 120, 120));
  ctx.SetLineWidth(1);
  // Three vertical lines, 2 pixels apart, down the 9-pixel height.
  for (double x : {1.5, 3.5, 5.5}) ctx.StrokeLine({x, 0}, {x, 9});
}

// The program's own icon, 64 x 64: an arrow coming down into a tray on a blue tile (the
// tray icon, every window's icon and the .desktop file's SVG show the same picture).
void ProgramIcon(DrawingContext& ctx) {
  ctx.SaveGState();
  ctx.BeginPath();
  // The tile is clipped so the gradient fills it, running from a lighter blue at the top to a
  // darker one at the bottom.
  ctx.AddRoundedRect({2, 2, 60, 60}, 13);
  ctx.ClipToPath();
  ctx.DrawLinearGradient(Gradient{{{0, Color::FromBytes(84, 156, 232)}, {1, Color::FromBytes(30, 92, 178)}}},
                         {0, 2}, {0, 62});
  ctx.RestoreGState();
  ctx.SetFillColor(Color::White());
  ctx.BeginPath();
  // A downward arrow: the shaft spans x 26 to 38, and the head widens to x 16 to 48 with its tip
  // at y 44.
  ctx.MoveToPoint(26, 10);
  ctx.AddLineToPoint(38, 10);
  ctx.AddLineToPoint(38, 28);
  ctx.AddLineToPoint(48, 28);
  ctx.AddLineToPoint(32, 44);
  ctx.AddLineToPoint(16, 28);
  ctx.AddLineToPoint(26, 28);
  ctx.ClosePath();
  ctx.FillPath();
  ctx.BeginPath();
  // The tray under the arrow's tip.
  ctx.AddRoundedRect({12, 48, 40, 6}, 3);
  ctx.FillPath();
}

// An image's pixel size and the painter that draws it, rendered on request by
// CreateImageFromResource.
struct Drawing {
  int width;
  int height;
  Painter paint;
};

// The program's own images by resource name.
const std::map<std::string, Drawing>& Drawings() {
  // Built once, on the first call, from an immediately invoked lambda; C++ static local
  // initialisation runs it a single time.
  static const std::map<std::string, Drawing> drawings = [] {
    std::map<std::string, Drawing> d;
    const Color barTop = Color::FromBytes(246, 246, 246), barBottom = Color::FromBytes(226, 226, 226);
    // A 25-high strip shading downward, with a darker line on its bottom row.
    d["search_bar_background"] = {4, 25, [=](DrawingContext& ctx) {
                                    VerticalGradient(ctx, {0, 0, 4, 25}, barTop, barBottom);
                                    ctx.SetFillColor(Color::FromBytes(180, 180, 180));
                                    ctx.FillRect({0, 24, 4, 1});
                                  }};
    const std::pair<const char*, PillColors> sets[] = {
        {"button", kSelectedPill}, {"rollover", kRolloverPill}, {"pressed", kPressedPill}};
    const std::pair<const char*, int> parts[] = {{"left", 0}, {"centre", 1}, {"right", 2}};
    // Yields nine names such as "search_bar_rollover_left", one for each colour set and piece.
    for (const auto& [set, colors] : sets)
      for (const auto& [part, index] : parts)
        d[std::string("search_bar_") + set + "_" + part] = {
            14, 17, [colors = colors, index = index](DrawingContext& ctx) {
              PillPart(ctx, index, colors.top, colors.bottom, colors.edge);
            }};
    // Two stroked ">" marks at x 3 and 8, each 3.5 wide and 7 high.
    d["chevron"] = {14, 13, [](DrawingContext& ctx) {
                      ctx.SetStrokeColor(Color::FromBytes(70, 70, 70));
                      ctx.SetLineWidth(1.5);
                      for (double x : {3.0, 8.0}) {
                        ctx.BeginPath();
                        ctx.MoveToPoint(x, 3);
                        ctx.AddLineToPoint(x + 3.5, 6.5);
                        ctx.AddLineToPoint(x, 10);
                        ctx.StrokePath();
                      }
                    }};
    // A light fill with 1-pixel grey edges in columns 0 and 6.
    d["split_background"] = {7, 8, [](DrawingContext& ctx) {
                               ctx.SetFillColor(Color::FromBytes(232, 232, 232));
                               ctx.FillRect({0, 0, 7, 8});
                               ctx.SetFillColor(Color::FromBytes(170, 170, 170));
                               ctx.FillRect({0, 0, 1, 8});
                               ctx.FillRect({6, 0, 1, 8});
                             }};
    // Three small dots stacked down the 10-pixel height.
    d["split_splitter"] = {3, 10, [](DrawingContext& ctx) {
                             ctx.SetFillColor(Color::FromBytes(140, 140, 140));
                             for (double y : {1.0, 4.5, 8.0}) ctx.FillEllipseInRect({0, y, 3, 2});
                           }};
    // Icons.
    const Color blue = Color::FromBytes(62, 126, 205), green = Color::FromBytes(74, 160, 84);
    const Color folderBlue = Color::FromBytes(110, 156, 210), folderTab = Color::FromBytes(84, 128, 184);
    // The 64 x 64 program icon; every other drawing in this table is 16 x 16 or a bar part.
    d["truvane"] = {64, 64, [](DrawingContext& ctx) { ProgramIcon(ctx); }};
    d["MyDL"] = {16, 16, [=](DrawingContext& ctx) {
                   Circle(ctx, blue);
                   Arrow(ctx, true, Color::White());
                 }};
    d["mYUl"] = {16, 16, [=](DrawingContext& ctx) {
                   Circle(ctx, green);
                   Arrow(ctx, false, Color::White());
                 }};
    d["RfIc"] = {16, 16, [](DrawingContext& ctx) {
                   ctx.SetFillColor(Color::FromBytes(200, 130, 50));
                   ctx.BeginPath();
                   ctx.AddRoundedRect({1, 8, 14, 7}, 1.5);
                   ctx.FillPath();
                   Arrow(ctx, true, Color::FromBytes(120, 70, 20));
                 }};
    d["Hist"] = {16, 16, [](DrawingContext& ctx) { Clock(ctx); }};
    d["MySe"] = {16, 16, [](DrawingContext& ctx) { Server(ctx, Color::FromBytes(120, 220, 120)); }};
    d["folder"] = {16, 16, [=](DrawingContext& ctx) { Folder(ctx, folderBlue, folderTab); }};
    d["shared_folder"] = {16, 16, [=](DrawingContext& ctx) {
                            Folder(ctx, folderBlue, folderTab);
                            ctx.SetFillColor(Color::White());
                            ctx.FillEllipseInRect({6.5, 6.5, 3, 3});
                            ctx.FillEllipseInRect({5, 10, 6, 3.5});
                          }};
    d["smart_folder"] = {16, 16, [](DrawingContext& ctx) {
                           Folder(ctx, Color::FromBytes(140, 120, 200), Color::FromBytes(110, 92, 170));
                           Magnifier(ctx);
                         }};
    // The tray icon's badge rows: a dark pill per kind, the white text drawn over it.
    const auto badge = [](Color c) {
      // Each badge is a 128 x 32 rounded pill of one colour; only its colour differs from one kind
      // to the next.
      return Drawing{128, 32, [c](DrawingContext& ctx) {
                       ctx.SetFillColor(c);
                       ctx.BeginPath();
                       ctx.AddRoundedRect({2, 1, 124, 30}, 14);
                       ctx.FillPath();
                     }};
    };
    d["badge_background_down"] = badge(Color::FromBytes(30, 90, 200, 230));
    d["badge_background_up"] = badge(Color::FromBytes(30, 150, 60, 230));
    d["badge_background_received"] = badge(Color::FromBytes(200, 110, 20, 230));
    d["Band"] = {16, 16, [](DrawingContext& ctx) { Gauge(ctx, Color::FromBytes(70, 70, 70)); }};
    d["action"] = {16, 16, [](DrawingContext& ctx) { Gear(ctx, Color::FromBytes(80, 80, 80)); }};
    d["Divi"] = {7, 9, [](DrawingContext& ctx) { Grip(ctx); }};
    // The same pictures as "ftp" and "ftp_ssl" below: a server with a green or yellow light under
    // white letters.
    d["FTP_"] = {16, 16, [=](DrawingContext& ctx) {
                   Server(ctx, Color::FromBytes(120, 220, 120));
                   Letters(ctx, "FTP", Color::White());
                 }};
    d["FTPS"] = {16, 16, [=](DrawingContext& ctx) {
                   Server(ctx, Color::FromBytes(230, 190, 60));
                   Letters(ctx, "FTPS", Color::White());
                 }};
    // The destinations' protocol pictures of the upload windows.
    d["ftp"] = {16, 16, [=](DrawingContext& ctx) {
                  Server(ctx, Color::FromBytes(120, 220, 120));
                  Letters(ctx, "FTP", Color::White());
                }};
    d["ftp_ssl"] = {16, 16, [=](DrawingContext& ctx) {
                      Server(ctx, Color::FromBytes(230, 190, 60));
                      Letters(ctx, "FTPS", Color::White());
                    }};
    d["webdav"] = {16, 16, [=](DrawingContext& ctx) {
                     Globe(ctx, Color::FromBytes(70, 130, 190));
                     Letters(ctx, "DAV", Color::White());
                   }};
    d["webdav_ssl"] = {16, 16, [=](DrawingContext& ctx) {
                         Globe(ctx, Color::FromBytes(200, 150, 40));
                         Letters(ctx, "DAV", Color::White());
                       }};
    // "Rndv" and "tricon" draw the same blue-screened computer; "Remo" draws one with a green
    // screen.
    d["Rndv"] = {16, 16, [](DrawingContext& ctx) { Computer(ctx, Color::FromBytes(120, 180, 240)); }};
    d["Remo"] = {16, 16, [](DrawingContext& ctx) { Computer(ctx, Color::FromBytes(150, 200, 140)); }};
    d["SecI"] = {16, 16, [](DrawingContext& ctx) { Lock(ctx); }};
    d["eject"] = {16, 16, [](DrawingContext& ctx) { Eject(ctx, Color::FromBytes(110, 110, 110)); }};
    d["eject_pressed"] = {16, 16, [](DrawingContext& ctx) { Eject(ctx, Color::FromBytes(40, 40, 40)); }};
    d["computer"] = {16, 16, [](DrawingContext& ctx) { Computer(ctx, Color::FromBytes(100, 150, 220)); }};
    d["server"] = {16, 16, [](DrawingContext& ctx) { Globe(ctx, Color::FromBytes(70, 130, 190)); }};
    d["idisk"] = {16, 16, [](DrawingContext& ctx) { Globe(ctx, Color::FromBytes(90, 160, 220)); }};
    d["public_idisk"] = {16, 16, [](DrawingContext& ctx) { Globe(ctx, Color::FromBytes(90, 180, 120)); }};
    // The upload windows' pictures of a copy of the program and of a public online-disk folder.
    d["tricon"] = {16, 16, [](DrawingContext& ctx) { Computer(ctx, Color::FromBytes(120, 180, 240)); }};
    d["publicIdisk"] = {16, 16, [](DrawingContext& ctx) { Globe(ctx, Color::FromBytes(90, 180, 120)); }};
    // The mini window: a dark brushed strip, throttle marks, the title buttons' strips
    // (inactive, active, hover, pressed at x 0, 14, 27, 40; a second row at y 15).
    d["minibackground"] = {
        14, 65, [](DrawingContext& ctx) {
          VerticalGradient(ctx, {0, 0, 14, 65}, Color::FromBytes(92, 96, 104), Color::FromBytes(52, 55, 61));
          ctx.SetFillColor(Color::FromBytes(30, 32, 36));
          ctx.FillRect({0, 0, 1, 65});
          ctx.FillRect({13, 0, 1, 65});
        }};
    // Two dots of different sizes at the strip's middle height.
    d["lowthrottle"] = {14, 14, [](DrawingContext& ctx) {
                          ctx.SetFillColor(Color::FromBytes(210, 214, 220));
                          ctx.FillEllipseInRect({2, 5, 4, 4});
                          ctx.FillEllipseInRect({8, 6, 3, 3});
                        }};
    // Two filled triangles pointing right, the second 5 pixels after the first.
    d["hithrottle"] = {14, 14, [](DrawingContext& ctx) {
                         ctx.SetFillColor(Color::FromBytes(210, 214, 220));
                         for (double x : {1.0, 6.0}) {
                           ctx.BeginPath();
                           ctx.MoveToPoint(x, 3);
                           ctx.AddLineToPoint(x + 6, 7);
                           ctx.AddLineToPoint(x, 11);
                           ctx.ClosePath();
                           ctx.FillPath();
                         }
                       }};
    // The display: a grey panel (tinted by the setting) with a darker rim.
    d["lcd_background"] = {16, 46, [](DrawingContext& ctx) {
                             // A dark rounded rim, with the lighter gradient panel drawn inside it
                             // 2 pixels in from each side.
                             ctx.SetFillColor(Color::FromBytes(40, 42, 46));
                             ctx.BeginPath();
                             ctx.AddRoundedRect({0, 0, 16, 46}, 5);
                             ctx.FillPath();
                             VerticalGradient(ctx, {2, 1, 12, 45}, Color::FromBytes(236, 238, 232),
                                              Color::FromBytes(196, 200, 190));
                           }};
    // Grey centred text on a 120 x 20 image, drawn at 45 per cent opacity.
    d["lcd_inactive"] = {120, 20, [](DrawingContext& ctx) {
                           toolbox::TextStyle style;
                           style.font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem);
                           style.color = Color{0, 0, 0, 0.45};
                           style.alignment = toolbox::TextAlignment::kCenter;
                           style.center_vertically = true;
                           ctx.DrawText("Truvane", {0, 0, 120, 20}, style);
                         }};
    d["lcd_buttons"] = {
        66, 11, [](DrawingContext& ctx) {
          // x 0 left pressed, 11 left, 44 right, 55 right pressed.
          const struct {
            double x;
            bool right, pressed;
          } arrows[] = {{0, false, true}, {11, false, false}, {44, true, false}, {55, true, true}};
          for (const auto& a : arrows) {
            // Pressed arrows are drawn darker than the plain ones; each is a 6 x 8 triangle in its
            // 11-pixel slot.
            ctx.SetFillColor(a.pressed ? Color::FromBytes(20, 20, 20) : Color::FromBytes(70, 72, 70));
            ctx.BeginPath();
            if (a.right) {
              ctx.MoveToPoint(a.x + 3, 1.5);
              ctx.AddLineToPoint(a.x + 9, 5.5);
              ctx.AddLineToPoint(a.x + 3, 9.5);
            } else {
              ctx.MoveToPoint(a.x + 8, 1.5);
              ctx.AddLineToPoint(a.x + 2, 5.5);
              ctx.AddLineToPoint(a.x + 8, 9.5);
            }
            ctx.ClosePath();
            ctx.FillPath();
          }
        }};
    // A faint translucent fill, outlined with a stronger translucent stroke on half-pixel bounds.
    d["progress_back"] = {12, 10, [](DrawingContext& ctx) {
                            ctx.SetFillColor(Color{0, 0, 0, 0.12});
                            ctx.BeginPath();
                            ctx.AddRoundedRect({0.5, 0.5, 11, 9}, 3);
                            ctx.FillPath();
                            ctx.SetStrokeColor(Color{0, 0, 0, 0.55});
                            ctx.SetLineWidth(1);
                            ctx.BeginPath();
                            ctx.AddRoundedRect({0.5, 0.5, 11, 9}, 3);
                            ctx.StrokePath();
                          }};
    // A black slanted bar, a parallelogram leaning right across the 8 x 7 image.
    d["progressfill"] = {8, 7, [](DrawingContext& ctx) {
                           ctx.SetFillColor(Color::Black());
                           ctx.BeginPath();
                           ctx.MoveToPoint(0, 7);
                           ctx.AddLineToPoint(3, 0);
                           ctx.AddLineToPoint(6, 0);
                           ctx.AddLineToPoint(3, 7);
                           ctx.ClosePath();
                           ctx.FillPath();
                         }};
    return d;
  }();
  return drawings;
}

// Ties a creator and type pair to a resource name in Drawings or among the PNG resources.
struct IconEntry {
  values::FourCharCode creator;
  values::FourCharCode type;
  const char* resource;
};

// Nineteen entries sit under the application's creator and four under the system creator;
// PathBar::ShowFolder looks up the system creator's computer icon.
const IconEntry kIcons[] = {
    {kAppCreator, kAppCreator, "truvane"},
    {kAppCreator, util::kIconMyDownloads, "MyDL"},
    {kAppCreator, util::kIconMyUploads, "mYUl"},
    {kAppCreator, util::kIconReceivedFiles, "RfIc"},
    {kAppCreator, util::kIconHistory, "Hist"},
    {kAppCreator, util::kIconMyServers, "MySe"},
    {kAppCreator, util::kIconFolder, "folder"},
    {kAppCreator, util::kIconSharedFolder, "shared_folder"},
    {kAppCreator, util::kIconSmartFolder, "smart_folder"},
    {kAppCreator, util::kIconBandwidth, "Band"},
    {kAppCreator, util::kIconAction, "action"},
    {kAppCreator, util::kIconPaneDivider, "Divi"},
    {kAppCreator, util::kIconFTPServer, "FTP_"},
    {kAppCreator, util::kIconSecureFTPServer, "FTPS"},
    {kAppCreator, util::kIconBonjourPeer, "Rndv"},
    {kAppCreator, util::kIconPeerByAddress, "Remo"},
    {kAppCreator, util::kIconSecureConnection, "SecI"},
    {kAppCreator, util::kIconEject, "eject"},
    {kAppCreator, util::kIconEjectPressed, "eject_pressed"},
    {kSystemCreator, util::kIconComputer, "computer"},
    {kSystemCreator, util::kIconServer, "server"},
    {kSystemCreator, util::kIconIDisk, "idisk"},
    {kSystemCreator, util::kIconPublicIDisk, "public_idisk"},
};

}  // namespace

std::optional<toolbox::Image> CreateImageFromResource(const std::string& name) {
  // A PNG among the resources overrides the drawn picture of the same name, e.g. a chevron.png
  // would replace the 14 x 13 chevron drawing.
  const std::string path = toolbox::ResourcePath(name + ".png");
  // The error_code overload reports a missing file or directory as false instead of throwing, so
  // the drawn picture is used instead.
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return Image::LoadPng(path);
  const auto& drawings = Drawings();
  const auto it = drawings.find(name);
  // A name with neither a PNG nor a drawing gives no image.
  if (it == drawings.end()) return std::nullopt;
  return Draw(it->second.width, it->second.height, it->second.paint);
}

void RegisterWindowIcons() {
  for (const IconEntry& icon : kIcons) {
    // Pairs already in the registry are left alone, so an icon registered elsewhere first keeps
    // its image and a second run adds nothing.
    if (toolbox::FindIcon(icon.creator, icon.type)) continue;
    // A resource that yields no image is skipped silently, and its pair stays unregistered.
    if (auto image = CreateImageFromResource(icon.resource))
      toolbox::RegisterIcon(icon.creator, icon.type, *image);
  }
}

std::optional<toolbox::Image> GetIcon(values::FourCharCode creator, values::FourCharCode type) {
  // The comma operator runs the registration once, on the first call, as part of initialising this
  // static; later calls only look up the registry.
  static const bool registered = (RegisterWindowIcons(), true);
  (void)registered;
  return toolbox::FindIcon(creator, type);
}

}  // namespace ui
