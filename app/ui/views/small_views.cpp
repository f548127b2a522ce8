/*
 * Draws the main window's small custom views and handles their clicks and drags. The filter bar
 * loads its image pieces once at construction. SetLabels resets the commands and runs Layout,
 * which fills the per-label starts, widths and font that Draw and HitTest then index by label, so
 * labels must change only through SetLabels. A click on a filter button selects it and sends its
 * command through SendCommandFrom, as the small button does with its control's command. The small
 * button, the bevelled text and the pane grip share one two-tone face, and a divider drag moves
 * the grip, bottom area, list area and source list by the same change.
 */
#include "app/ui/views/small_views.h"

#include <algorithm>
#include <cmath>

#include "app/ui/main_window/main_window_ids.h"
#include "app/ui/views/resource_images.h"
#include "platform/toolbox/controls/control_geometry.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/theme/theme.h"

namespace ui {

using toolbox::Color;
using toolbox::DrawingContext;
using toolbox::Point;
using toolbox::Rect;

namespace {

toolbox::Font ViewsFont() {
  // Layout resets to this full size on every pass, so shrinking for a narrow bar never builds on
  // an earlier shrink.
  return toolbox::GetThemeFont(toolbox::ThemeFont::kSystem);
}

// Sends `command` from the view's control, as a click on a button does.
void SendCommandFrom(toolbox::View& view, values::FourCharCode command) {
  // A zero command or a view without a backing control sends nothing.
  if (!command || !view.control()) return;
  auto event = toolbox::MakeCommandEvent(toolbox::kEventCommandProcess, toolbox::Command{command});
  view.control()->target()->Send(*event);
  // Handling the command may release the window, so button states are refreshed only on a window
  // that is still live.
  if (auto* w = view.window(); w && !w->IsReleased()) w->UpdateButtonStates();
}

}  // namespace

void DrawSmallButtonBackground(DrawingContext& ctx, const Rect& r, bool pressed) {
  // The light upper tone fills the rounded-up share of the height: at 23 px that is 12 rows over
  // 11, and at 20 px it is ceil(10.43) = 11 over 9. Pressing darkens both tones and the edge.
  const double split = std::ceil(r.height * 12 / 23);
  ctx.SetFillColor(Color::FromBytes(pressed ? 133 : 251, pressed ? 133 : 251, pressed ? 133 : 251));
  ctx.FillRect({r.x, r.y, r.width, split});
  ctx.SetFillColor(Color::FromBytes(pressed ? 125 : 237, pressed ? 125 : 237, pressed ? 125 : 237));
  ctx.FillRect({r.x, r.y + split, r.width, r.height - split});
  const int edge = pressed ? 81 : 151;
  ctx.SetStrokeColor(Color::FromBytes(edge, edge, edge));
  ctx.SetLineWidth(1);
  // The half-pixel inset lays the 1-pixel stroke on whole pixels just inside the rectangle.
  ctx.StrokeRect(r.Inset(0.5, 0.5));
}

// ---- filter bar ----

FilterBar::FilterBar() {
  // Any piece that is missing stays empty and Draw skips it. Set 0 is loaded from the "button"
  // images, and Draw uses it for the selected button.
  background_ = CreateImageFromResource("search_bar_background");
  const char* sets[] = {"button", "rollover", "pressed"};
  const char* parts[] = {"left", "centre", "right"};
  for (int s = 0; s < 3; ++s)
    for (int p = 0; p < 3; ++p)
      images_[s][p] = CreateImageFromResource(std::string("search_bar_") + sets[s] + "_" + parts[p]);
}

void FilterBar::SetLabels(std::vector<std::string> labels) {
  // The old hover index may not exist among the new labels. selected_ is kept, and Draw only
  // compares it with indices, so an index past the new labels selects nothing.
  labels_ = std::move(labels);
  rollover_ = -1;
  commands_.assign(labels_.size(), 0);
  // Layout is rerun so that the starts and widths match the new labels before Draw indexes them.
  Layout();
  Invalidate();
}

void FilterBar::SetButtonCommand(int index, values::FourCharCode command) {
  if (index < 0 || index >= static_cast<int>(labels_.size())) return;
  // commands_ has as many entries as labels_ since SetLabels, so the label bound also bounds this
  // write.
  commands_[index] = command;
}

values::FourCharCode FilterBar::ButtonCommand(int index) const {
  return index >= 0 && index < static_cast<int>(commands_.size()) ? commands_[index] : 0;
}

void FilterBar::SetSelectedIndex(int index) {
  // Not range-checked: -1 or an index past the labels leaves no button drawn as selected.
  selected_ = index;
  Invalidate();
}

void FilterBar::Layout() {
  starts_.clear();
  widths_.clear();
  // The buttons stand 13 px in and 16 px apart, each face 7 px past its label. On a bar too
  // narrow for them (a narrow main window) they close up until their faces touch, then their
  // labels are drawn smaller, down to the mini size (a 620 px window needs some three points
  // less), and only past that does every label give up the same share and end in an
  // ellipsis: each button stays whole on the bar, to be read and clicked, never cut off past
  // its edge.
  constexpr double kMostShrunk = 4;
  // A width of 0 or less, as on a bar not yet sized, skips all shrinking and scaling and keeps the
  // full font.
  const double available = GetSize().width;
  const auto count = static_cast<double>(labels_.size());
  std::vector<double> natural;
  double sum = 0, lead = 13, gap = 16;
  const auto measure = [&](const toolbox::Font& font) {
    natural.clear();
    sum = 0;
    for (const auto& label : labels_) {
      natural.push_back(std::ceil(toolbox::MeasureText(label, font).width));
      sum += natural.back();
    }
  };
  // This adds the lead, the labels, the gaps, 7 px of face past the last label and 2 px. For
  // labels of 40, 50 and 60 px: 13 + 150 + 32 + 9 = 204.
  const auto needed = [&] { return lead + sum + gap * (count - 1) + 7 + 2; };
  font_ = ViewsFont();
  measure(font_);
  if (available > 0 && !natural.empty() && needed() > available) {
    lead = 8;
    gap = 14;
    const auto fits = [&](const toolbox::Font& font) {
      measure(font);
      return needed() <= available;
    };
    if (const auto shrunk = toolbox::ShrunkToFit(font_, kMostShrunk, fits)) {
      font_ = *shrunk;
    } else {
      font_.size -= kMostShrunk;
    }
    // fits leaves the widths of the last size it tried, so the labels are measured again with the
    // font finally chosen.
    measure(font_);
  }
  // This is the share of label room left after the fixed space. With needed 195, sum 150 and a 180
  // px bar: (180 − 45) / 150 = 0.9, so a 40 px label gets 36 px. It is clamped to 0 when the fixed
  // space alone overflows the bar.
  const double scale = available > 0 && sum > 0 && needed() > available
                           ? std::max(0.0, (available - (needed() - sum)) / sum)
                           : 1.0;
  double x = lead;
  for (const double w : natural) {
    // Rounding down keeps each width on whole pixels, and the scaled sum never exceeds the room
    // computed.
    const double shown = scale < 1.0 ? std::floor(w * scale) : w;
    starts_.push_back(x);
    widths_.push_back(shown);
    x += shown + gap;
  }
}

void FilterBar::OnBoundsChanged(const Rect& old_bounds, const Rect& new_bounds) {
  // Only the width affects the layout, so a height-only change neither relayouts nor redraws.
  if (old_bounds.width == new_bounds.width) return;
  Layout();
  Invalidate();
}

Rect FilterBar::ButtonRect(int index) const {
  if (index < 0 || index >= static_cast<int>(starts_.size())) return {};
  return {starts_[index] - 7, 4, widths_[index] + 14, 17};
}

int FilterBar::HitTest(Point where) {
  for (int i = 0; i < static_cast<int>(starts_.size()); ++i) {
    // Returns a 1-based index so that 0 can mean no button. The hit shape is 16 high, while
    // ButtonRect reports 17.
    const Rect shape{starts_[i] - 7, 4, widths_[i] + 14, 16};
    if (shape.Contains(where)) return i + 1;
  }
  return 0;
}

void FilterBar::OnHover(const toolbox::MouseEvent& event) {
  const int index = HitTest(event.where) - 1;
  // Outside every button the index is -1. The bar redraws only when the hovered button changes.
  if (index == rollover_) return;
  rollover_ = index;
  Invalidate();
}

void FilterBar::OnHoverEnded() {
  if (rollover_ < 0) return;
  rollover_ = -1;
  Invalidate();
}

void FilterBar::OnPartClicked(int part, const toolbox::MouseEvent&) {
  rollover_ = -1;
  const int index = part - 1;
  // The button is selected before its command is sent, so a handler reading SelectedIndex sees the
  // clicked button.
  if (index < 0 || index >= static_cast<int>(labels_.size())) return;
  selected_ = index;
  Invalidate();
  SendCommandFrom(*this, commands_[index]);
}

void FilterBar::Draw(DrawingContext& ctx, const Rect& dirty) {
  const toolbox::Size size = GetSize();
  if (background_) ctx.DrawImage({0, 0, size.width, size.height}, *background_);
  // highlighted_part is the hit part, so it is 1-based like HitTest.
  const int pressed = highlighted_part() - 1;
  for (int i = 0; i < static_cast<int>(labels_.size()); ++i) {
    const double x = starts_[i], w = widths_[i];
    // Selected wins over pressed, and pressed wins over hover. A button in none of these states
    // gets no face and grey text.
    int set = -1;
    if (i == selected_)
      set = 0;
    else if (i == pressed)
      set = 2;
    else if (i == rollover_)
      set = 1;
    toolbox::TextStyle style;
    style.font = font_;
    style.alignment = toolbox::TextAlignment::kCenter;
    style.truncation = toolbox::Truncation::kEnd;
    style.center_vertically = true;
    if (set >= 0) {
      // The 14-px caps centre on the label's edges. For x = 13 and w = 40: left cap 6–20, centre
      // 20–46, right cap 46–60. The centre piece is drawn only when w > 14.
      if (images_[set][0]) ctx.DrawImage({x - 7, 4, 14, 17}, *images_[set][0]);
      if (images_[set][2]) ctx.DrawImage({x + w - 7, 4, 14, 17}, *images_[set][2]);
      if (images_[set][1] && w > 14) ctx.DrawImage({x + 7, 4, w - 14, 17}, *images_[set][1]);
      style.color = Color::White();
    } else {
      style.color = Color{0.3, 0.3, 0.3, 1};
    }
    ctx.DrawText(labels_[i], {x, 4, w + 1, 17}, style);
  }
}

// ---- small button ----

void SmallButton::SetIcon(std::optional<toolbox::Image> icon) {
  icon_ = std::move(icon);
  Invalidate();
}

void SmallButton::SetMenu(toolbox::MenuRef menu) {
  menu_ = std::move(menu);
  Invalidate();
}

void SmallButton::SetHideMenuArrow(bool hide) {
  hideMenuArrow_ = hide;
  Invalidate();
}

int SmallButton::HitTest(Point where) {
  // A disabled control reports no part, so it neither tracks nor clicks. Every point inside an
  // enabled button is part 10.
  if (control() && !control()->IsEnabled()) return 0;
  return View::HitTest(where) ? 10 : 0;
}

void SmallButton::Draw(DrawingContext& ctx, const Rect&) {
  const toolbox::Size size = GetSize();
  const bool pressed = IsPressed();
  DrawSmallButtonBackground(ctx, {0, 0, size.width, size.height}, pressed);
  const bool arrow = menu_ && !hideMenuArrow_;
  double iconRight = 0;
  if (icon_) {
    // The icon is centred and moves 4 px left to make room for the arrow. At width 30: floor(14 /
    // 2) − 4 = 3, so the icon spans 3–19 and the arrow starts at 21.
    const double x = std::floor((size.width - 16) / 2) - (arrow ? 4 : 0);
    const double y = std::floor((size.height - 16) / 2);
    // The dimming alpha for a disabled control is scoped by the save and restore, so the arrow
    // after it is drawn at full alpha.
    ctx.SaveGState();
    if (control() && !control()->IsEnabled()) ctx.SetAlpha(0.4);
    ctx.DrawImage({x, y, 16, 16}, *icon_);
    ctx.RestoreGState();
    iconRight = x + 16;
  }
  if (arrow) {
    // Without an icon the arrow starts at x = 2. It is a 5-wide triangle running from mid − 1 down
    // to mid + 3.
    const double a = iconRight + 2, mid = std::floor(size.height / 2);
    ctx.SetFillColor(pressed ? Color::White() : Color::Black());
    ctx.BeginPath();
    ctx.MoveToPoint(a, mid - 1);
    ctx.AddLineToPoint(a + 5, mid - 1);
    ctx.AddLineToPoint(a + 2.5, mid + 3);
    ctx.ClosePath();
    ctx.FillPath();
  }
}

void SmallButton::OnTrack(int, const toolbox::MouseEvent&, bool released) {
  if (released || !menu_ || !control()) return;
  // pressed_ holds the pressed face while PopUpMenuSelect runs. The menu path tracks continuously,
  // so release calls are ignored.
  pressed_ = true;
  Invalidate();
  // The menu's top at the button's bottom-left, in the window (the button's bounds are
  // its parent pane's): below the button when it fits under it on the screen, else over
  // it. No item (0) is put under the pointer.
  const Rect frame = control()->Bounds();
  toolbox::PopUpMenuSelect(window(), toolbox::ControlPointInWindow(*control(), {0, frame.height}), menu_, 0);
  pressed_ = false;
  Invalidate();
}

void SmallButton::OnPartClicked(int, const toolbox::MouseEvent&) {
  // The click sends the control's own command, whether or not a menu is set.
  if (control()) SendCommandFrom(*this, control()->Command());
}

// ---- bevelled text ----

void BevelledText::SetText(const std::string& text) {
  // Returns early on equal text, so repeated updates cause no redraw.
  if (text == text_) return;
  text_ = text;
  Invalidate();
}

void BevelledText::Draw(DrawingContext& ctx, const Rect&) {
  const toolbox::Size size = GetSize();
  DrawSmallButtonBackground(ctx, {0, 0, size.width, size.height}, false);
  const bool active = control() && control()->IsEnabled();
  toolbox::TextStyle style;
  style.font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem);
  // Grey when there is no control or it is disabled.
  style.color = active ? Color::Black() : Color{0.5, 0.5, 0.5, 1};
  style.truncation = toolbox::Truncation::kMiddle;
  style.center_vertically = true;
  ctx.DrawText(text_, {8, 0, size.width - 8, size.height}, style);
}

// ---- divider line ----

void DividerLine::Draw(DrawingContext& ctx, const Rect&) {
  const toolbox::Size size = GetSize();
  // A grey column with a white column to its right.
  ctx.SetFillColor(Color::FromBytes(150, 150, 150));
  ctx.FillRect({0, 0, 1, size.height});
  ctx.SetFillColor(Color::White());
  ctx.FillRect({1, 0, 1, size.height});
}

void DividerLine::OnTrack(int, const toolbox::MouseEvent& event, bool released) {
  if (!control()) return;
  toolbox::SetThemeCursor(released ? toolbox::CursorKind::kArrow : toolbox::CursorKind::kClosedHand);
  // Adding the control's x turns the view-local pointer x into the x that the splitter takes.
  // Release only restores the cursor and moves nothing.
  if (!released) DragLeftPaneSplitter(control()->window(), control()->Bounds().x + event.where.x);
}

double DragLeftPaneSplitter(toolbox::Window& window, double mouseX) {
  using toolbox::kApplicationSignature;
  toolbox::Control* listArea = window.FindControl(kApplicationSignature, mainwindow::kListArea);
  toolbox::Control* bottom = window.FindControl(kApplicationSignature, mainwindow::kBottomArea);
  toolbox::Control* grip = window.FindControl(kApplicationSignature, mainwindow::kPaneGrip);
  toolbox::Control* pane = window.FindControl(kApplicationSignature, mainwindow::kSourceList);
  // Without a grip nothing moves and the change is 0.
  if (!grip) return 0;
  const double width = window.ContentBounds().width;
  // min is applied last, so on a narrow window the width bound wins. At width 400: max(mouseX,
  // 140) is at least 140, then min(…, 50) gives 50.
  const double position = std::min(std::max(mouseX, 140.0), width - 350);
  const Rect gripFrame = grip->Bounds();
  // The change is measured from the grip's right edge, and the grip's width grows by it.
  double change = position - gripFrame.Right();
  if (pane && pane->IsVisible() && listArea) change = std::max(change, 20 - listArea->Bounds().x);
  // Applied after the list-area bound, so the grip's 100 px floor wins when the two conflict.
  change = std::max(change, 100 - gripFrame.Right());
  if (change == 0) return 0;
  grip->SetBounds({gripFrame.x, gripFrame.y, gripFrame.width + change, gripFrame.height});
  // Each control moves right and narrows by the same change, which keeps its right edge fixed.
  for (toolbox::Control* c : {bottom, listArea}) {
    if (!c) continue;
    const Rect r = c->Bounds();
    c->SetBounds({r.x + change, r.y, r.width - change, r.height});
  }
  if (pane) {
    const Rect r = pane->Bounds();
    pane->SetBounds({r.x, r.y, r.width + change, r.height});
  }
  return change;
}

}  // namespace ui
