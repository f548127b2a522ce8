/*
 * Draws a breadcrumb bar: an optional icon segment, then one arrow-shaped segment per path
 * component, each overlapping the one before by the arrow's depth. Setting the path, the
 * components or the icon remeasures the text and lays it out again at the current width. When the
 * segments don't fit, the trailing ones collapse to width 0 and a single chevron stands for them;
 * clicking it opens a menu of their names. Mouse tracking and drag-and-drop hit-test the same
 * layout and hand the owner a slash-joined path up to the chosen segment.
 */
#include "app/ui/views/path_bar.h"

#include <cmath>

#include "app/ui/views/resource_images.h"
#include "app/util/desktop/icon_types.h"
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
// Width of the icon segment. The 16-pixel icon sits at x 4, and the next segment starts kArrow
// before this edge.
constexpr double kIconArea = 29;
constexpr double kArrow = 5;
constexpr double kHeight = 20;
}  // namespace

PathBar::PathBar() : chevron_(CreateImageFromResource("chevron")) {
  // A placeholder, so the bar has a segment to show before any path is set.
  components_ = {"Path"};
  Measure();
}

void PathBar::SetMeasurer(std::function<double(const std::string&)> measure) {
  measure_ = std::move(measure);
  Measure();
}

void PathBar::SetPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Using <= lets a trailing part after the last slash be taken. Empty parts are dropped, so
  // "/a//b/" yields {"a", "b"} and "" or "/" yields no components.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  SetComponents(std::move(parts));
}

void PathBar::SetComponents(std::vector<std::string> components) {
  components_ = std::move(components);
  Measure();
  Invalidate();
}

void PathBar::SetIcon(std::optional<toolbox::Image> icon) {
  icon_ = std::move(icon);
  Measure();
  Invalidate();
}

void PathBar::ShowFolder(const std::string& folderPath) {
  SetPath(folderPath);
  SetIcon(GetIcon(kSystemCreator, util::kIconComputer));
}

std::string PathBar::CopyPathToSegment(int index) const {
  // A negative index stands for the bar's root. Components are then joined from the first (or from
  // the second when the first is a label), e.g. {"home","me","docs"} with index 1 gives
  // "/home/me".
  if (index < 0) return "/";
  std::string path;
  for (int i = firstIsLabel_ ? 1 : 0; i <= index && i < static_cast<int>(components_.size()); ++i)
    path += "/" + components_[i];
  return path.empty() ? "/" : path;
}

void PathBar::Measure() {
  // textWidths_ gets one entry per component, and Layout builds segmentWidths_ from it. Every
  // change to components_ therefore has to pass through here, because Draw indexes segmentWidths_
  // by component.
  textWidths_.clear();
  const toolbox::Font font = toolbox::GetThemeFont(toolbox::ThemeFont::kSystem);
  for (const auto& c : components_) {
    const double w = measure_ ? measure_(c) : toolbox::MeasureText(c, font).width;
    // Capped at 1000 so that one very long name cannot push the layout arithmetic to extreme
    // widths.
    textWidths_.push_back(std::min(w, 1000.0));
  }
  Layout(GetSize().width);
}

void PathBar::Layout(double width) {
  // Adjacent segments overlap by kArrow, so each component gives that much back. The icon's area
  // is taken away.
  const double available = width - (icon_ ? kIconArea : 0) + kArrow * static_cast<double>(components_.size());
  segmentWidths_.clear();
  double sum = 0;
  for (double t : textWidths_) {
    // Rounded up: a width cut to whole pixels leaves the text a fraction of a pixel too
    // little room, and every name would be drawn truncated to "...".
    segmentWidths_.push_back(static_cast<int>(std::ceil(t) + 16));
    sum += segmentWidths_.back();
  }
  // Collapsing keeps leading segments while the space left after each is at least 33. For example,
  // at width 200 with an icon and segments 57, 80 and 100: available is 186. After 57 it is 129,
  // after 80 it is 49, and 49 < 133, so the third segment becomes 0, as does every segment after
  // it.
  if (sum <= available) return;
  double remaining = available;
  bool collapsing = false;
  for (int& w : segmentWidths_) {
    if (!collapsing && remaining >= w + 33) {
      remaining -= w;
    } else {
      collapsing = true;
      w = 0;
    }
  }
}

void PathBar::OnBoundsChanged(const Rect&, const Rect& bounds) {
  Layout(bounds.width);
  Invalidate();
}

Rect PathBar::GetSegmentRect(int index) const {
  const double h = GetSize().height > 0 ? GetSize().height : kHeight;
  if (index < 0) return {0, 0, kIconArea, h};
  double x = icon_ ? kIconArea : 0;
  for (int i = 0; i < index && i < static_cast<int>(segmentWidths_.size()); ++i)
    x += segmentWidths_[i] - kArrow;
  // An index past the laid-out segments gets a zero-width rectangle at the end of the row.
  return {x, 0, index < static_cast<int>(segmentWidths_.size()) ? double(segmentWidths_[index]) : 0, h};
}

int PathBar::FirstCollapsed() const {
  for (int i = 0; i < static_cast<int>(segmentWidths_.size()); ++i)
    if (segmentWidths_[i] < 2) return i;
  return -1;
}

int PathBar::HitTestSegment(Point where) const {
  const double start0 = icon_ ? kIconArea : 0;
  // The icon counts only up to the start of the first component's arrow, x 24, where that segment
  // begins to overlap it.
  if (icon_ && where.x >= 0 && where.x < start0 - kArrow) return kPathBarIconIndex;
  double start = start0;
  const double width = GetSize().width;
  for (int i = 0; i < static_cast<int>(segmentWidths_.size()); ++i) {
    const double w = segmentWidths_[i];
    if (w < 2) {
      // One chevron for all the collapsed segments, where the drawing puts it.
      const Rect chevron{start + 2 + std::trunc((width - 14 - start) / 2), 3, 14, 13};
      return chevron.Contains(where) ? kPathBarChevron : kPathBarNone;
    }
    if (where.x >= start && where.x < start + w) return i;
    start += w - kArrow;
  }
  return kPathBarNone;
}

int PathBar::HitTest(Point where) {
  const int hit = HitTestSegment(where);
  // HitTest reports a nonzero part code (10) over any segment, the icon or the chevron, and 0
  // elsewhere.
  return hit == kPathBarNone ? 0 : 10;
}

toolbox::MenuRef PathBar::ChevronMenu() const {
  auto menu = toolbox::Menu::Create(0);
  const int first = FirstCollapsed();
  // Lists only the collapsed components; when none are collapsed, first is -1 and the menu stays
  // empty. The last item, the deepest folder, gets the check mark.
  for (int i = first; i >= 0 && i < static_cast<int>(components_.size()); ++i)
    menu->AppendItem(components_[i]);
  if (menu->CountItems() > 0) menu->SetItemMark(menu->CountItems(), toolbox::kCheckMark);
  return menu;
}

void PathBar::SendNavigate(int index) {
  if (owner_) owner_->PathBarNavigate(CopyPathToSegment(index));
}

void PathBar::OnTrack(int, const toolbox::MouseEvent& event, bool released) {
  const int hit = HitTestSegment(event.where);
  // A new press. The chevron's menu runs at once, and the press is then marked as pressed_ =
  // kPathBarChevron so that the rest of the drag is ignored until release.
  if (pressed_ == kPathBarNone && !released) {
    if (hit == kPathBarChevron) {
      const int first = FirstCollapsed();
      Point where = event.where;
      // The menu opens 14 pixels right of the mouse, converted to window coordinates when the view
      // has a control.
      if (control()) where = toolbox::ControlPointInWindow(*control(), {where.x + 14, where.y});
      const toolbox::MenuSelection chosen = toolbox::PopUpMenuSelect(window(), where, ChevronMenu(), 0);
      // Menu items count from 1, so item 1 is the first collapsed component.
      if (chosen.chosen()) SendNavigate(first + chosen.item - 1);
      pressed_ = kPathBarChevron;
      return;
    }
    if (hit == kPathBarNone) return;
    pressed_ = tracked_ = hit;
    Invalidate();
    return;
  }
  if (pressed_ == kPathBarNone || pressed_ == kPathBarChevron) {
    if (released) pressed_ = kPathBarNone;
    return;
  }
  // While the mouse is held down, the pressed segment stays highlighted only while the mouse is
  // over it. Releasing outside clears tracked_, so nothing navigates.
  const int inside = hit == pressed_ ? pressed_ : kPathBarNone;
  if (inside != tracked_) {
    tracked_ = inside;
    Invalidate();
  }
  if (!released) return;
  const int acted = tracked_;
  tracked_ = pressed_ = kPathBarNone;
  Invalidate();
  if (acted != kPathBarNone) SendNavigate(acted);
}

unsigned PathBar::OnDragEnter(const toolbox::Drag& drag) {
  // Whether a drop is accepted is decided once on entry, and OnDragWithin refuses for the rest of
  // the drag if it was not.
  dragAccepted_ = owner_ && owner_->PathBarAcceptsDrag(drag);
  if (dragAccepted_) SetCursor(toolbox::CursorKind::kCopy);
  return dragAccepted_ ? toolbox::kDragActionCopy : toolbox::kDragActionNone;
}

unsigned PathBar::OnDragWithin(const toolbox::Drag& drag) {
  if (!dragAccepted_) return toolbox::kDragActionNone;
  const int hit = HitTestSegment(drag.mouse);
  // Negative hit codes (icon, chevron, none) never become a drop target.
  const int target = hit >= 0 ? hit : kPathBarNone;
  if (target != dropTarget_) {
    dropTarget_ = target;
    Invalidate();
  }
  return toolbox::kDragActionCopy;
}

void PathBar::OnDragLeave() {
  SetCursor(toolbox::CursorKind::kArrow);
  dropTarget_ = kPathBarNone;
  dragAccepted_ = false;
  Invalidate();
}

bool PathBar::OnDrop(const toolbox::Drag& drag) {
  const int hit = HitTestSegment(drag.mouse);
  dropTarget_ = kPathBarNone;
  Invalidate();
  if (hit < 0 || !owner_) return false;
  owner_->PathBarDrop(CopyPathToSegment(hit), drag);
  return true;
}

void PathBar::DrawSegment(DrawingContext& ctx, double x, double w, int kind, bool highlighted,
                          const std::string& text) {
  const double h = kHeight;
  ctx.SaveGState();
  ctx.BeginPath();
  ctx.MoveToPoint(x, 0);
  ctx.AddLineToPoint(x + w - kArrow, 0);
  ctx.AddLineToPoint(x + w, h / 2);
  ctx.AddLineToPoint(x + w - kArrow, h);
  ctx.AddLineToPoint(x, h);
  // Kinds 1 and 2 cut a notch into the left edge to take the previous segment's arrow. Kind 0
  // keeps a flat left edge, and kind 3 (a lone icon) does too.
  if (kind == 1 || kind == 2) ctx.AddLineToPoint(x + kArrow, h / 2);
  ctx.ClosePath();
  ctx.ClipToPath();
  const Color top =
      highlighted ? Color::FromBytes(200, 200, 200)
                  : Color::FromBytes(kind == 2 ? 236 : 250, kind == 2 ? 236 : 250, kind == 2 ? 236 : 250);
  const Color bottom =
      highlighted ? Color::FromBytes(176, 176, 176)
                  : Color::FromBytes(kind == 2 ? 214 : 228, kind == 2 ? 214 : 228, kind == 2 ? 214 : 228);
  ctx.DrawLinearGradient(toolbox::Gradient{{{0, top}, {1, bottom}}}, {0, 0}, {0, h});
  ctx.RestoreGState();
  ctx.SetStrokeColor(Color::FromBytes(150, 150, 150));
  ctx.SetLineWidth(kind == 2 || kind == 3 ? 0.5 : 1);
  ctx.BeginPath();
  ctx.MoveToPoint(x + w - kArrow, 0);
  ctx.AddLineToPoint(x + w, h / 2);
  ctx.AddLineToPoint(x + w - kArrow, h);
  ctx.StrokePath();
  if (kind == 3) return;
  toolbox::TextStyle style;
  style.font = toolbox::GetThemeFont(toolbox::ThemeFont::kSystem);
  style.truncation = toolbox::Truncation::kMiddle;
  style.center_vertically = true;
  const bool notched = kind == 1 || kind == 2;
  // Text is inset more on notched segments and truncated in the middle to fit.
  ctx.DrawText(text, {x + (notched ? 8 : 5), 0, w - (notched ? 16 : 13), h}, style);
}

void PathBar::Draw(DrawingContext& ctx, const Rect&) {
  const double width = GetSize().width;
  ctx.SetFillColor(Color::FromBytes(236, 236, 236));
  ctx.FillRect({0, 0, width, kHeight});
  double x = 0;
  if (icon_) {
    // The icon segment is flat-edged (kind 0) before components, or a lone thin-stroked end (kind
    // 3) when there are none.
    DrawSegment(ctx, 0, kIconArea, components_.empty() ? 3 : 0, tracked_ == kPathBarIconIndex, "");
    ctx.DrawImage({4, 2, 16, 16}, *icon_);
    x = kIconArea - kArrow;
  }
  const int n = static_cast<int>(components_.size());
  int i = 0;
  for (; i < n; ++i) {
    const int w = segmentWidths_[i];
    if (w < 2) break;
    // The first component is flat-edged only when there is no icon in front of it, and the last
    // one is always kind 2.
    int kind = i == 0 && !icon_ ? 0 : 1;
    if (i == n - 1) kind = 2;
    DrawSegment(ctx, x, w, kind, tracked_ == i || dropTarget_ == i, components_[i]);
    x += w - kArrow;
  }
  if (i < n && chevron_) {
    const double start = GetSegmentRect(i).x;
    // The chevron is centred in the space after the last shown segment, as in HitTestSegment. With
    // width 300 and start 150 it sits at x 150 + 2 + 68 = 220.
    ctx.DrawImage({start + 2 + std::trunc((width - 14 - start) / 2), 3, 14, 13}, *chevron_);
  }
  ctx.SetFillColor(Color::FromBytes(170, 170, 170));
  ctx.FillRect({0, kHeight - 1, width, 1});
}

}  // namespace ui
