/*
 * Splits an area between up to four controls on each side of a 4-px splitter, and draws the
 * dimming shader and the pane grip. SetArea must come before SetRatio, which places both groups
 * and the splitter's own control. GetRatio reads the ratio back from the first left-side control.
 * A drag converts pointer travel into ratio changes through SetRatio. The pane grip drags the
 * source-list edge the same way the divider line does.
 */
#include "app/ui/views/split_views.h"

#include <algorithm>
#include <cmath>

#include "app/ui/views/resource_images.h"
#include "app/ui/views/small_views.h"
#include "app/util/desktop/icon_types.h"

namespace ui {

using toolbox::Color;
using toolbox::Rect;

SplitView::SplitView()
    : background_(CreateImageFromResource("split_background")),
      grip_(CreateImageFromResource("split_splitter")) {}

void SplitView::SetFirstViews(std::vector<toolbox::Control*> views) {
  // A list of more than four controls is ignored, and the previous list stays.
  if (views.size() <= 4) first_ = std::move(views);
}
void SplitView::SetSecondViews(std::vector<toolbox::Control*> views) {
  if (views.size() <= 4) second_ = std::move(views);
}
void SplitView::SetArea(double left, double width) {
  left_ = left;
  width_ = width;
}

void SplitView::SetRatio(double ratio) {
  const double usable = width_ - 4;
  // For a width of 304 and a ratio of 0.5: usable 300, the first side gets 150 px at left, the
  // splitter sits at left + 150, and the second side gets 150 px at left + 154.
  const double first = std::trunc(ratio * usable), second = usable - first;
  for (toolbox::Control* c : first_) {
    const Rect r = c->Bounds();
    c->SetBounds({left_, r.y, first, r.height});
  }
  for (toolbox::Control* c : second_) {
    const Rect r = c->Bounds();
    c->SetBounds({left_ + first + 4, r.y, second, r.height});
  }
  if (control()) {
    const Rect r = control()->Bounds();
    control()->SetBounds({left_ + first, r.y, r.width, r.height});
  }
}

double SplitView::GetRatio() const {
  if (first_.empty() || width_ <= 4) return 0;
  return first_.front()->Bounds().width / (width_ - 4);
}

void SplitView::Draw(toolbox::DrawingContext& ctx, const Rect&) {
  const toolbox::Size size = GetSize();
  ctx.SetStrokeColor(Color::FromBytes(158, 158, 158));
  if (background_) ctx.DrawImage({0, 0, size.width, size.height}, *background_);
  if (grip_) {
    // The grip image's bottom edge sits at the vertical middle.
    const double y = std::trunc(size.height / 2) - grip_->height();
    ctx.DrawImage({2, y, double(grip_->width()), double(grip_->height())}, *grip_);
  }
  ctx.StrokeLine({0, 0.5}, {size.width, 0.5});
}

void SplitView::OnTrack(int, const toolbox::MouseEvent& event, bool released) {
  if (first_.empty() || second_.empty() || !control()) return;
  const Rect f = first_.front()->Bounds(), s = second_.front()->Bounds(), b = control()->Bounds();
  // The first call of a drag records the press, the total width, the current ratio and the travel
  // bounds. Later calls reuse them.
  if (!tracking_) {
    tracking_ = true;
    pressX_ = event.where.x;
    total_ = f.width + s.width;
    ratio_ = total_ > 0 ? f.width / total_ : 0;
    low_ = f.x - b.x + b.width / 2 + pressX_;
    high_ = s.width + b.width - 16 + (b.width - pressX_);
    last_ = pressX_;
  }
  // std::clamp needs lo ≤ hi, so high_ is raised to low_ when the bounds cross.
  const double p = std::clamp(event.where.x, low_, std::max(low_, high_));
  if (p != last_ && total_ > 0) {
    // Pointer travel is converted to ratio: 30 px to the right over a total of 300 adds 0.1.
    const double r = ratio_ - (last_ - p) / total_;
    if (r != ratio_) {
      ratio_ = r;
      SetRatio(r);
    }
    last_ = p;
  }
  // Cleared on release, so the next drag reads the bounds afresh.
  if (released) tracking_ = false;
}

void Shader::Draw(toolbox::DrawingContext& ctx, const Rect& dirty) {
  const toolbox::Size size = GetSize();
  ctx.SetFillColor(Color{0, 0, 0, 0.525});
  // An empty dirty rectangle means the whole view is covered.
  ctx.FillRect(dirty.IsEmpty() ? Rect{0, 0, size.width, size.height} : dirty);
}

void PaneGrip::Draw(toolbox::DrawingContext& ctx, const Rect&) {
  const toolbox::Size size = GetSize();
  DrawSmallButtonBackground(ctx, {0, 0, size.width, size.height}, false);
  if (auto icon = GetIcon(kAppCreator, util::kIconPaneDivider))
    ctx.DrawImage({size.width - 14, 7, 7, 9}, *icon);
}

void PaneGrip::OnTrack(int, const toolbox::MouseEvent& event, bool released) {
  if (!control()) return;
  toolbox::SetThemeCursor(released ? toolbox::CursorKind::kArrow : toolbox::CursorKind::kClosedHand);
  if (!released) DragLeftPaneSplitter(control()->window(), control()->Bounds().x + event.where.x);
  // The arrow theme cursor is set first and then replaced by the view's open hand, shown while
  // hovering the grip.
  if (released) SetCursor(toolbox::CursorKind::kOpenHand);
}

}  // namespace ui
