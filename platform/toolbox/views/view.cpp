/*
 * Connects Qt widgets to Views. ViewWidget forwards paint, mouse, key, focus, resize and drag
 * events to its View. A View turns a press into one of three things: a plain mouse-down,
 * press-and-release tracking of a part, or continuous tracking. Drag offers are reduced to one
 * action, and drag starts go to an installed performer or to a Qt drag. State shared across calls
 * includes the tracker, the continuous flag, drag_inside_ for hilite and the widget's last drag
 * action.
 */
#include "platform/toolbox/views/view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <utility>

#include "platform/toolbox/drawing/painter_context.h"
#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/views/drag_mime.h"
#include "platform/toolbox/views/view_widget.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {

namespace {

// The click count defaults to 1; double clicks pass 2.
MouseEvent FromQMouse(const QMouseEvent* e, int clicks = 1) {
  return {{e->position().x(), e->position().y()}, ModifiersOfQt(e->modifiers()), clicks};
}

int KeyCode(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kKeyReturn;
    case Qt::Key_Escape:
      return kKeyEscape;
    case Qt::Key_Tab:
      return kKeyTab;
    case Qt::Key_Delete:
      return kKeyDelete;
    case Qt::Key_Backspace:
      return kKeyBackspace;
    case Qt::Key_Left:
      return kKeyLeft;
    case Qt::Key_Right:
      return kKeyRight;
    case Qt::Key_Up:
      return kKeyUp;
    case Qt::Key_Down:
      return kKeyDown;
    case Qt::Key_Home:
      return kKeyHome;
    case Qt::Key_End:
      return kKeyEnd;
    case Qt::Key_PageUp:
      return kKeyPageUp;
    case Qt::Key_PageDown:
      return kKeyPageDown;
    default:
      // A key with text returns its first code point, for example "a" gives 97. A key with no text
      // gives 0.
      return e->text().isEmpty() ? 0 : static_cast<int>(e->text().toUcs4().value(0));
  }
}

// The first of move, copy, link that both sides allow.
unsigned OneAction(unsigned actions) {
  // Move is preferred over copy, and copy over link, so allowing copy and move yields move.
  for (unsigned a : {unsigned(kDragActionMove), unsigned(kDragActionCopy), unsigned(kDragActionLink)})
    if (actions & a) return a;
  return kDragActionNone;
}

unsigned QtPerformDrag(View& source, const DragPayload& payload, unsigned allowed) {
  QWidget* widget = source.control() ? source.control()->widget() : nullptr;
  if (!widget) return kDragActionNone;        // the host's frame will do as the drag's source
  auto* drag = new QDrag(widget);             // deleted by Qt when the drag ends
  drag->setMimeData(MimeOfPayload(payload));  // the QDrag takes it
  return FromDropAction(drag->exec(QtDropActions(allowed)));
}

// The performer is empty until SetDragPerformer installs one, and while it is empty StartDrag runs
// a Qt drag.
DragPerformer& Performer() {
  static DragPerformer performer;
  return performer;
}

// Uses the same preference order as OneAction, so a single chosen bit maps straight to its Qt
// action.
Qt::DropAction ToDropAction(unsigned action) {
  if (action & kDragActionMove) return Qt::MoveAction;
  if (action & kDragActionCopy) return Qt::CopyAction;
  if (action & kDragActionLink) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

Qt::CursorShape ToShape(CursorKind kind) {
  switch (kind) {
    case CursorKind::kArrow:
      return Qt::ArrowCursor;
    case CursorKind::kCopy:
      return Qt::DragCopyCursor;
    case CursorKind::kNotAllowed:
      return Qt::ForbiddenCursor;
    case CursorKind::kResizeLeftRight:
      return Qt::SplitHCursor;
    case CursorKind::kOpenHand:
      return Qt::OpenHandCursor;
    case CursorKind::kClosedHand:
      return Qt::ClosedHandCursor;
    case CursorKind::kPointingHand:
      return Qt::PointingHandCursor;
  }
  return Qt::ArrowCursor;
}

}  // namespace

// Hover tracking and focus policy are read from the view once, when the widget is built.
ViewWidget::ViewWidget(View& view, QWidget* parent) : QWidget(parent), view_(&view) {
  setAcceptDrops(true);
  setMouseTracking(view.WantsHover());
  setFocusPolicy(view.AcceptsFocus() ? Qt::StrongFocus : Qt::NoFocus);
}

void ViewWidget::paintEvent(QPaintEvent* e) {
  if (!view_) return;
  QPainter painter(this);
  PainterContext ctx(painter, {0, 0, double(width()), double(height())}, Origin::kTopLeft);
  view_->Draw(ctx, FromQRect(QRectF(e->rect())));
}

void ViewWidget::mousePressEvent(QMouseEvent* e) {
  if (!view_) return;
  // Right presses are not treated as clicks; Qt sends a context-menu event for them, which
  // contextMenuEvent handles.
  if (e->button() == Qt::RightButton) return;  // the context-menu event follows
  view_->HandleMouseDown(FromQMouse(e));
}

void ViewWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click arrives as click_count 2, which HandleMouseDown sends straight to OnMouseDown
  // without hit testing.
  if (view_ && e->button() == Qt::LeftButton) view_->HandleMouseDown(FromQMouse(e, 2));
}

void ViewWidget::mouseMoveEvent(QMouseEvent* e) {
  if (view_) view_->HandleMouseMoved(FromQMouse(e));
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (view_ && e->button() == Qt::LeftButton) view_->HandleMouseUp(FromQMouse(e));
}

void ViewWidget::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  if (view_) view_->HandleMouseLeft();
}

void ViewWidget::contextMenuEvent(QContextMenuEvent* e) {
  if (!view_) return;
  MouseEvent m{{double(e->pos().x()), double(e->pos().y())}, ModifiersOfQt(e->modifiers()), 1};
  // When the view does not take the click, the event is ignored, so Qt passes it on to the parent
  // widget.
  if (!view_->HandleContextualClick(m)) e->ignore();
}

void ViewWidget::keyPressEvent(QKeyEvent* e) {
  // Keys the view does not handle go to QWidget's default handling.
  if (view_ && view_->HandleKey({e->text().toStdString(), KeyCode(e), ModifiersOfQt(e->modifiers())})) return;
  QWidget::keyPressEvent(e);
}

void ViewWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  if (view_) view_->OnFocusChanged(true);
}

void ViewWidget::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  if (view_) view_->OnFocusChanged(false);
}

void ViewWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The view gets the bounds from the previous resize and the new ones, then the new bounds are
  // remembered for the next call.
  if (view_) view_->OnBoundsChanged(last_bounds_, view_->Bounds());
  if (view_) last_bounds_ = view_->Bounds();
}

void ViewWidget::dragEnterEvent(QDragEnterEvent* e) {
  if (!view_) return;
  // The action is stored so that dropEvent can report the last one offered without asking the view
  // again.
  const unsigned action = drag_action_ = view_->HandleDragEnter(
      DragFromMime(e->mimeData(), e->position(), e->modifiers(), e->possibleActions()));
  if (action == kDragActionNone) return e->ignore();
  e->setDropAction(ToDropAction(action));
  e->accept();
}

void ViewWidget::dragMoveEvent(QDragMoveEvent* e) {
  if (!view_) return;
  const unsigned action = drag_action_ = view_->HandleDragWithin(
      DragFromMime(e->mimeData(), e->position(), e->modifiers(), e->possibleActions()));
  if (action == kDragActionNone) return e->ignore();
  e->setDropAction(ToDropAction(action));
  e->accept();
}

void ViewWidget::dragLeaveEvent(QDragLeaveEvent*) {
  if (view_) view_->HandleDragLeave();
}

void ViewWidget::dropEvent(QDropEvent* e) {
  if (!view_) return;
  if (view_->HandleDrop(DragFromMime(e->mimeData(), e->position(), e->modifiers(), e->possibleActions()))) {
    // The drop reports the action chosen at the last enter or move.
    e->setDropAction(ToDropAction(drag_action_));
    e->accept();
  } else {
    e->ignore();
  }
}

int View::HitTest(Point where) {
  const Size s = GetSize();
  // The default view has one part, 1, covering its whole size, with the right and bottom edges
  // excluded. For a 100 by 20 view, (99, 5) gives 1 and (100, 5) gives 0.
  return where.x >= 0 && where.y >= 0 && where.x < s.width && where.y < s.height ? 1 : 0;
}

Window* View::window() const {
  return control_ ? &control_->window() : nullptr;
}
Rect View::Bounds() const {
  return control_ ? control_->Bounds() : Rect{};
}
Size View::GetSize() const {
  // The widget's own size comes before the control's bounds when a widget is attached.
  if (widget_) return {double(widget_->width()), double(widget_->height())};
  return Bounds().GetSize();
}

void View::Attach(Control* control, QWidget* widget, std::unique_ptr<ScrollHost> host) {
  control_ = control;
  widget_ = widget;
  scroll_host_ = std::move(host);
}

QWidget* View::Widget() const {
  if (widget_) return widget_;
  return control_ ? control_->widget() : nullptr;
}

void View::Invalidate() {
  if (QWidget* w = Widget()) w->update();
}

void View::SetCursor(CursorKind cursor) {
  if (QWidget* w = Widget()) w->setCursor(ToShape(cursor));
}

void View::SetToolTip(const std::string& text) {
  if (control_) control_->SetToolTip(text);
}

void View::HandleMouseDown(const MouseEvent& event) {
  // A disabled control ignores presses entirely, so it neither takes focus nor starts tracking.
  if (control_ && !control_->IsEnabled()) return;
  if (AcceptsFocus() && control_) control_->SetFocus();
  // Multi-clicks skip part tracking and go to OnMouseDown, as does a press outside every part.
  const int part = event.click_count > 1 ? 0 : HitTest(event.where);
  if (part == 0) {
    OnMouseDown(event);
    return;
  }
  // A continuous part gets OnTrack on every move. Any other part is redrawn as pressed and acts
  // only on release.
  continuous_ = TracksContinuously(part);
  tracker_.Press(part);
  if (continuous_) {
    OnTrack(part, event, false);
  } else {
    Invalidate();
  }
}

void View::HandleMouseMoved(const MouseEvent& event) {
  if (!tracker_.IsTracking()) {
    if (WantsHover()) OnHover(event);
    return;
  }
  // During press-and-release tracking, the view is redrawn only when Move reports that the hilite
  // changed.
  if (continuous_) return OnTrack(tracker_.pressed_part(), event, false);
  if (tracker_.Move(HitTest(event.where))) Invalidate();
}

void View::HandleMouseLeft() {
  if (WantsHover()) OnHoverEnded();
}

void View::HandleMouseUp(const MouseEvent& event) {
  if (!tracker_.IsTracking()) return;
  if (continuous_) {
    const int part = tracker_.pressed_part();
    // The tracker is cleared before the final OnTrack, so tracking has already ended when the view
    // handles the release.
    tracker_.Cancel();
    continuous_ = false;
    return OnTrack(part, event, true);
  }
  // OnPartClicked runs only when Release gives back a nonzero part.
  const int acted = tracker_.Release(HitTest(event.where));
  Invalidate();
  if (acted != 0) OnPartClicked(acted, event);
}

unsigned View::HandleDragEnter(const Drag& drag) {
  // What the view accepts is masked by what the source allows, and then one action is picked;
  // drag_inside_ then drives the drop hilite.
  const unsigned action = OneAction(OnDragEnter(drag) & drag.allowed_actions);
  drag_inside_ = action != kDragActionNone;
  if (drag_inside_) Invalidate();
  return action;
}

unsigned View::HandleDragWithin(const Drag& drag) {
  const unsigned action = OneAction(OnDragWithin(drag) & drag.allowed_actions);
  // The view is redrawn only when the inside state flips, not on every move.
  if ((action != kDragActionNone) != drag_inside_) Invalidate();
  drag_inside_ = action != kDragActionNone;
  return action;
}

void View::HandleDragLeave() {
  if (drag_inside_) Invalidate();
  drag_inside_ = false;
  OnDragLeave();
}

bool View::HandleDrop(const Drag& drag) {
  if (drag_inside_) Invalidate();
  drag_inside_ = false;
  return OnDrop(drag);
}

unsigned View::StartDrag(const Drag& drag) {
  // The drag is encoded once. The same payload goes to the performer and is then passed to
  // EndDragSession after the drag finishes, whatever its outcome.
  const DragPayload payload = EncodeDrag(drag);
  const DragPerformer& performer = Performer();
  const unsigned action = performer ? performer(*this, payload, drag.allowed_actions)
                                    : QtPerformDrag(*this, payload, drag.allowed_actions);
  EndDragSession(payload);
  OnDragEnded(action);
  return action;
}

DragPerformer SetDragPerformer(DragPerformer performer) {
  // Gives back the previous performer, so a caller can restore it afterwards.
  return std::exchange(Performer(), std::move(performer));
}

// Runs the enter, within and drop sequence a real drop would, without Qt. If within refuses, a
// leave follows so the hilite is cleared. A drop the view rejects returns kDragActionNone.
unsigned DeliverDrop(View& target, const DragPayload& payload, Point where, unsigned modifiers,
                     unsigned allowed_actions) {
  Drag drag = DecodeDrag(payload);
  drag.mouse = where;
  drag.modifiers = modifiers;
  drag.allowed_actions = allowed_actions;
  if (target.HandleDragEnter(drag) == kDragActionNone) return kDragActionNone;
  const unsigned action = target.HandleDragWithin(drag);
  if (action == kDragActionNone) {
    target.HandleDragLeave();
    return kDragActionNone;
  }
  return target.HandleDrop(drag) ? action : kDragActionNone;
}

// The global cursor, for the duration of a drag or a modal tracking (kArrow restores).
void SetThemeCursor(CursorKind cursor) {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  // Every stacked override cursor is removed first, so repeated calls do not pile up; kArrow just
  // leaves the cursor cleared.
  if (cursor != CursorKind::kArrow) QApplication::setOverrideCursor(QCursor(ToShape(cursor)));
}

}  // namespace toolbox
