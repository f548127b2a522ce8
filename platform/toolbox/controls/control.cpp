/*
 * Backs each toolbox control with one Qt widget and maps the platform's integer values, texts and
 * geometry onto it. Each method picks the widget's Qt class by the control's kind through static
 * casts, so every kind must be backed by the class its case names. The constructor records the
 * width the bounds gave and widens titled buttons to fit their title. SetText, SetImage, SetBounds
 * and FollowWindowResize refit after each change. Presses go through NotifyPressed, which sends
 * the command through the event target chained to the window's, then calls the value-changed
 * handler.
 */
#include "platform/toolbox/controls/control.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimeZone>
#include <QToolButton>
#include <algorithm>

#include "platform/toolbox/drawing/image_impl.h"
#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/theme/text_breaks.h"
#include "platform/toolbox/views/view.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {
namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr qint64 kUnixTo2001 = 978307200;

// Static text and placards have their word joiners removed before the text is returned. Kinds
// without text of their own give an empty string.
QString PlainText(const QWidget* w, ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
    case ControlKind::kDisclosure:
    case ControlKind::kBevelButton:
      return static_cast<const QAbstractButton*>(w)->text();
    case ControlKind::kPopUpButton:
      return static_cast<const QComboBox*>(w)->currentText();
    case ControlKind::kEditText:
    case ControlKind::kPasswordText:
    case ControlKind::kNumberText:
      return static_cast<const QLineEdit*>(w)->text();
    case ControlKind::kMultilineText:
    case ControlKind::kTextView:
      return static_cast<const QPlainTextEdit*>(w)->toPlainText();
    case ControlKind::kStaticText:
    case ControlKind::kPlacard:
      return ToQString(WithoutWordJoiners(FromQString(static_cast<const QLabel*>(w)->text())));
    case ControlKind::kDateTime:
      return static_cast<const QDateTimeEdit*>(w)->text();
    case ControlKind::kSlider:
    case ControlKind::kImageView:
    case ControlKind::kUserPane:
      return {};
  }
  return {};
}

// The width a titled button needs to show its whole title in its font, as the style draws
// it; 0 for a control without a title of its own.
int TitleWidth(const QWidget* w, ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton: {
      const auto* b = static_cast<const QPushButton*>(w);
      if (b->text().isEmpty()) return 0;
      QStyleOptionButton option;
      option.initFrom(b);
      // The style may add margins for auto-default buttons, so the option must say whether this
      // button is one.
      option.features = b->autoDefault() ? QStyleOptionButton::AutoDefaultButton : QStyleOptionButton::None;
      option.icon = b->icon();
      option.iconSize = b->iconSize();
      QSize contents = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
      // An icon adds its own width plus a 4-pixel gap before the title.
      if (!option.icon.isNull()) contents.rwidth() += option.iconSize.width() + 4;
      // The option carries no text: a style's least width for titled buttons would widen
      // every short "OK" past the width its window gave it.
      return b->style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, b).width();
    }
    case ControlKind::kBevelButton:
    case ControlKind::kCheckBox:
    case ControlKind::kDisclosure: {
      const auto* b = static_cast<const QAbstractButton*>(w);
      // Other titled buttons take the width of their own size hint.
      return b->text().isEmpty() ? 0 : b->sizeHint().width();
    }
    default:
      return 0;
  }
}

}  // namespace

// The maximum is raised to at least the minimum. The widget's current width is recorded before
// FitToTitle, so given_width_ holds the width the bounds gave and not the widened one.
Control::Control(Window& window, const ControlSpec& desc, QWidget* widget)
    : window_(window),
      id_(desc.id),
      kind_(desc.kind),
      widget_(widget),
      target_(runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject, window.target())),
      command_(desc.command),
      minimum_(desc.minimum),
      maximum_(std::max(desc.minimum, desc.maximum)),
      is_default_(desc.is_default),
      is_cancel_(desc.is_cancel),
      bindings_(desc.bindings),
      menu_(desc.menu),
      given_width_(widget->width()) {
  FitToTitle();
}

void Control::FitToTitle() {
  const QRect now = widget_->geometry();
  // Example: the bounds give 60 and the title needs 84, so the width is 84. Kept right at x=300, x
  // becomes 300+60-84=276, so the right edge stays at 360. When a shorter title needs only 40, the
  // button returns to 60.
  const int width = std::max(given_width_, TitleWidth(widget_, kind_));
  if (width == now.width()) return;
  // A button kept at its window's right edge grows to the left.
  const bool keepRight = (bindings_ & kBindRight) && !(bindings_ & kBindLeft);
  widget_->setGeometry(keepRight ? now.x() + now.width() - width : now.x(), now.y(), width, now.height());
}

Control::~Control() = default;

std::int32_t Control::Value() const {
  switch (kind_) {
    case ControlKind::kCheckBox: {
      const auto state = static_cast<const QCheckBox*>(widget_)->checkState();
      // A mixed check box reads as 2, matching what SetValue accepts.
      return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
    }
    case ControlKind::kDisclosure:
    case ControlKind::kBevelButton:
      return static_cast<const QAbstractButton*>(widget_)->isChecked() ? 1 : 0;
    case ControlKind::kPopUpButton:
      // Qt's index is 0-based and the pop-up value is 1-based; no selection (index -1) reads as 0.
      return static_cast<const QComboBox*>(widget_)->currentIndex() + 1;
    case ControlKind::kSlider:
      return static_cast<const QSlider*>(widget_)->value();
    case ControlKind::kNumberText:
      // Text that is not a number reads as 0, because QString::toInt returns 0 on failure.
      return static_cast<const QLineEdit*>(widget_)->text().toInt();
    case ControlKind::kDateTime:
      return static_cast<std::int32_t>(
          static_cast<const QDateTimeEdit*>(widget_)->dateTime().toSecsSinceEpoch() - kUnixTo2001);
    default:
      return 0;
  }
}

void Control::SetValue(std::int32_t value) {
  if (kind_ != ControlKind::kDateTime && kind_ != ControlKind::kNumberText) {
    // Date and number fields keep any value. Other kinds are clamped: a check box with the default
    // range 0..1 turns SetValue(2) into 1 unless SetMaximum raised the maximum to 2.
    value = std::clamp(value, minimum_, std::max(minimum_, maximum_));
  }
  switch (kind_) {
    case ControlKind::kCheckBox:
      static_cast<QCheckBox*>(widget_)->setTristate(value == 2);
      static_cast<QCheckBox*>(widget_)->setCheckState(value == 2 ? Qt::PartiallyChecked
                                                      : value    ? Qt::Checked
                                                                 : Qt::Unchecked);
      break;
    case ControlKind::kDisclosure:
    case ControlKind::kBevelButton: {
      auto* b = static_cast<QAbstractButton*>(widget_);
      // Only a checkable button keeps a checked state, but a disclosure's arrow follows the value
      // either way.
      if (b->isCheckable()) b->setChecked(value != 0);
      if (kind_ == ControlKind::kDisclosure)
        static_cast<QToolButton*>(widget_)->setArrowType(value ? Qt::DownArrow : Qt::RightArrow);
      break;
    }
    case ControlKind::kPopUpButton:
      // Value 1 selects Qt index 0.
      static_cast<QComboBox*>(widget_)->setCurrentIndex(value - 1);
      break;
    case ControlKind::kSlider:
      static_cast<QSlider*>(widget_)->setValue(value);
      break;
    case ControlKind::kNumberText:
      static_cast<QLineEdit*>(widget_)->setText(QString::number(value));
      break;
    case ControlKind::kDateTime:
      static_cast<QDateTimeEdit*>(widget_)->setDateTime(
          QDateTime::fromSecsSinceEpoch(qint64(value) + kUnixTo2001, QTimeZone::utc()).toLocalTime());
      break;
    default:
      break;
  }
}

void Control::SetMinimum(std::int32_t minimum) {
  minimum_ = minimum;
  // A minimum raised above the maximum pulls the maximum up, so the range is never empty.
  maximum_ = std::max(maximum_, minimum_);
  if (kind_ == ControlKind::kSlider) static_cast<QSlider*>(widget_)->setMinimum(minimum_);
}

void Control::SetMaximum(std::int32_t maximum) {
  maximum_ = std::max(maximum, minimum_);
  if (kind_ == ControlKind::kSlider) static_cast<QSlider*>(widget_)->setMaximum(maximum_);
  // A check box whose maximum is 2 or more may take the mixed state.
  if (kind_ == ControlKind::kCheckBox && maximum_ >= 2) static_cast<QCheckBox*>(widget_)->setTristate(true);
}

std::string Control::Text() const {
  return FromQString(PlainText(widget_, kind_));
}

void Control::SetText(const std::string& text) {
  const QString q = ToQString(text);
  switch (kind_) {
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
    case ControlKind::kDisclosure:
    case ControlKind::kBevelButton:
      static_cast<QAbstractButton*>(widget_)->setText(q);
      // A new title may need a wider button, or may let it return to its given width.
      FitToTitle();
      break;
    case ControlKind::kEditText:
    case ControlKind::kPasswordText:
    case ControlKind::kNumberText:
      static_cast<QLineEdit*>(widget_)->setText(q);
      break;
    case ControlKind::kMultilineText:
    case ControlKind::kTextView:
      static_cast<QPlainTextEdit*>(widget_)->setPlainText(q);
      break;
    case ControlKind::kStaticText:
    case ControlKind::kPlacard:
      // Labels hold the text as WithURLsUnbroken returns it; PlainText strips the word joiners
      // again when the text is read.
      static_cast<QLabel*>(widget_)->setText(ToQString(WithURLsUnbroken(text)));
      break;
    default:
      break;
  }
}

void Control::AppendText(const std::string& text) {
  // Kinds other than text views replace their whole text with the old text plus the new.
  if (kind_ != ControlKind::kTextView && kind_ != ControlKind::kMultilineText) return SetText(Text() + text);
  auto* edit = static_cast<QPlainTextEdit*>(widget_);
  QTextCursor cursor = edit->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(ToQString(text));
  edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

void Control::ScrollToEnd() {
  if (kind_ != ControlKind::kTextView && kind_ != ControlKind::kMultilineText) return;
  auto* edit = static_cast<QPlainTextEdit*>(widget_);
  edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

bool Control::IsEnabled() const {
  return widget_->isEnabled();
}
void Control::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}
bool Control::IsVisible() const {
  // isHidden is used because isVisible is false whenever the window itself is hidden.
  return !widget_->isHidden();
}
void Control::SetVisible(bool visible) {
  widget_->setVisible(visible);
}
// The widget that takes the keyboard focus: a scrolling view's own widget, not its host's frame.
QWidget* Control::FocusWidget() const {
  // A scroll area that hosts a widget hands the focus to that widget.
  if (auto* area = qobject_cast<QScrollArea*>(widget_); area && area->widget()) return area->widget();
  return widget_;
}
bool Control::HasFocus() const {
  QWidget* top = widget_->window();
  // Compares against the focus widget of the control's top-level window, so the answer does not
  // depend on whether that window is active.
  return top && top->focusWidget() == FocusWidget();
}
void Control::SetFocus() {
  FocusWidget()->setFocus(Qt::OtherFocusReason);
}

namespace {
// Ends an edit the way a one-line field ends it in a list: Return, Enter, Tab, Escape or the
// focus leaving it.
class EditEndFilter : public QObject {
 public:
  // The filter's parent is the watched widget, so Qt deletes the filter along with the widget.
  EditEndFilter(QObject* parent, std::function<void()> ended) : QObject(parent), ended_(std::move(ended)) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Escape) {
        End();
        // Returning true stops the key here, so neither the field nor the window's default or
        // cancel button sees it.
        return true;
      }
    } else if (e->type() == QEvent::FocusOut) {
      // Losing the focus ends the edit, but the event still goes on to the widget.
      End();
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  void End() {
    if (!ended_) return;
    // Clearing ended_ before the call makes any later key or focus loss do nothing.
    auto ended = std::move(ended_);  // once; the handler may remove the control
    ended_ = nullptr;
    ended();
  }
  std::function<void()> ended_;
};
}  // namespace

void Control::SetEditingEndedHandler(std::function<void(Control&)> handler) {
  // Only one-line fields (edit, password and number text) are QLineEdits, so any other kind
  // ignores the handler.
  if (!qobject_cast<QLineEdit*>(widget_)) return;
  widget_->installEventFilter(
      new EditEndFilter(widget_, [this, handler = std::move(handler)] { handler(*this); }));
}

void Control::SelectAllText() {
  if (auto* edit = qobject_cast<QLineEdit*>(widget_)) edit->selectAll();
}

Rect Control::Bounds() const {
  return FromQRect(QRectF(widget_->geometry()));
}
void Control::SetBounds(const Rect& bounds) {
  widget_->setGeometry(ToQRect(bounds).toRect());
  // Explicit bounds become the new given width before the title refit.
  given_width_ = widget_->width();
  FitToTitle();
}

Rect Control::BestRect() const {
  const Rect now = Bounds();
  const Font font = FromQFont(widget_->font());
  switch (kind_) {
    case ControlKind::kStaticText: {
      // Wrapped at the control's width: only a word longer than the width widens it.
      const Size wrapped = MeasureWrappedText(Text(), font, now.width);
      // The height follows the wrapped text, and the width never shrinks below the current width.
      return {now.x, now.y, std::max(now.width, wrapped.width), wrapped.height};
    }
    case ControlKind::kPushButton: {
      const Size text = MeasureText(Text(), font);
      // Example: a title 40.3 by 15 gives a width of max(70, 41+28=69)=70 and a height of max(20,
      // 15+6=21)=21.
      return {now.x, now.y, std::max(70.0, std::ceil(text.width) + 28),
              std::max(20.0, std::ceil(text.height) + 6)};
    }
    default: {
      const QSize hint = widget_->sizeHint();
      // Other kinds take Qt's size hint, whatever their current width.
      return {now.x, now.y, double(hint.width()), double(hint.height())};
    }
  }
}

void Control::SetImage(const Image& image) {
  if (kind_ == ControlKind::kImageView) {
    auto* label = static_cast<QLabel*>(widget_);
    label->setPixmap(QPixmap::fromImage(ToQImage(image)));
  } else if (kind_ == ControlKind::kBevelButton || kind_ == ControlKind::kPushButton) {
    auto* b = static_cast<QAbstractButton*>(widget_);
    b->setIcon(QIcon(QPixmap::fromImage(ToQImage(image))));
    // An icon changes the width a titled button needs.
    FitToTitle();
  }
}

void Control::RefreshMenu() {
  if (kind_ != ControlKind::kPopUpButton || !menu_) return;
  auto* combo = static_cast<QComboBox*>(widget_);
  const int current = combo->currentIndex();
  // Clearing and refilling would otherwise emit index-change signals for a change the user did not
  // make.
  const QSignalBlocker block(combo);
  combo->clear();
  for (int i = 1; i <= menu_->CountItems(); ++i) {
    const MenuItem& item = *menu_->Item(i);
    if (item.separator) {
      // Separators take a combo index too, so combo indices stay in step with menu item numbers
      // and with 1-based values.
      combo->insertSeparator(combo->count());
      continue;
    }
    // A marked item (the checked days of a day pop-up) shows its mark before its text.
    QString text = ToQString(item.text);
    // The mark is a single UCS-4 code point.
    if (item.mark != 0) text = QString::fromUcs4(&item.mark, 1) + QStringLiteral(" ") + text;
    if (!item.icon.IsNull())
      combo->addItem(QIcon(QPixmap::fromImage(ToQImage(item.icon))), text);
    else
      combo->addItem(text);
  }
  // The previous index is kept and clamped to the new count. Example: index 5 with 3 items becomes
  // 2; an empty combo gets 0.
  combo->setCurrentIndex(std::clamp(current, 0, std::max(0, combo->count() - 1)));
  // The value range becomes 1 to the number of menu items.
  maximum_ = menu_->CountItems();
  minimum_ = 1;
}

void Control::SetToolTip(const std::string& text) {
  widget_->setToolTip(ToQString(text));
}

void Control::NotifyValueChanged() {
  if (on_change_) on_change_(*this);
}

void Control::NotifyPressed() {
  if (kind_ == ControlKind::kDisclosure) {
    static_cast<QToolButton*>(widget_)->setArrowType(Value() ? Qt::DownArrow : Qt::RightArrow);
  }
  // The window may be released by the command: keep what is needed on the stack.
  const FourCharCode command = command_;
  auto handler = on_change_;
  // Holding a shared pointer keeps the Window object alive, so IsReleased can still be asked after
  // the command ran.
  std::shared_ptr<Window> keep = window_.shared_from_this();
  if (command != 0) {
    auto event = MakeCommandEvent(kEventCommandProcess, toolbox::Command{command, 0, 0});
    target_->Send(*event);
  }
  if (handler && !keep->IsReleased()) handler(*this);
  if (!keep->IsReleased()) keep->UpdateButtonStates();
}

void Control::Click() {
  if (!widget_->isEnabled()) return;
  switch (kind_) {
    case ControlKind::kPushButton:
    case ControlKind::kCheckBox:
    case ControlKind::kDisclosure:
    case ControlKind::kBevelButton:
      // click() toggles a checkable button and emits the same signals a mouse click does.
      static_cast<QAbstractButton*>(widget_)->click();
      break;
    default:
      SetFocus();
      break;
  }
}

void Control::FollowWindowResize(double dx, double dy) {
  Rect r = Bounds();
  const bool left = bindings_ & kBindLeft, right = bindings_ & kBindRight;
  const bool top = bindings_ & kBindTop, bottom = bindings_ & kBindBottom;
  // given_width_ is tracked apart from the bounds. SetBounds resets it to the actual, possibly
  // title-widened width, so it is restored afterwards. Example: given 60, title needs 84, both
  // sides bound, dx=20: the bounds become 84+20=104, given becomes 80, and FitToTitle sets max(80,
  // 84)=84.
  int given = given_width_;
  if (left && right) {
    r.width += dx;
    given += static_cast<int>(dx);
  } else if (right) {
    // Bound to the right edge alone, the control moves by dx and keeps its width.
    r.x += dx;
  }
  if (top && bottom)
    r.height += dy;
  else if (bottom)
    r.y += dy;
  SetBounds(r);
  given_width_ = given;
  FitToTitle();
}

}  // namespace toolbox
