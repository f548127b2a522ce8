/*
 * Wraps a QTabBar, keeping its own copy of the current index and a quiet flag so that only changes
 * made through the bar, such as ClickTab, reach the handler. AddTab and SetCurrentIndex set the
 * flag around their calls to the bar, so their changes stay silent. Embed reparents the bar into a
 * pane's widget, after which the window may delete it, and a QPointer tracks whether that has
 * happened.
 */
#include "platform/toolbox/controls/tab_strip.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTabBar>

#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/controls/pane_widget.h"
#include "platform/toolbox/drawing/qt_convert.h"

namespace toolbox {

struct TabStrip::Impl {
  QTabBar* bar = nullptr;
  // Goes null once Qt deletes the bar along with an embedding window, so the destructor does not
  // delete it a second time.
  QPointer<QTabBar> alive;
  std::function<void(int, int)> handler;
  int current = 0;
  bool quiet = false;
};

TabStrip::TabStrip() : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.bar = new QTabBar();
  d.alive = d.bar;
  d.bar->setDrawBase(false);
  d.bar->setExpanding(false);
  QObject::connect(d.bar, &QTabBar::currentChanged, [this](int index) {
    Impl& s = *impl_;
    const int previous = s.current;
    s.current = index;
    if (!s.quiet && index != previous && s.handler) s.handler(previous, index);
  });
}

TabStrip::~TabStrip() {
  // The window that embeds the strip deletes its widget with itself.
  if (impl_->alive) delete impl_->bar;
}

void TabStrip::AddTab(const std::string& title) {
  // Adding the first tab makes the bar's current index move to 0 and emit currentChanged; quiet
  // keeps that change from reaching the handler.
  impl_->quiet = true;
  impl_->bar->addTab(ToQString(title));
  impl_->current = impl_->bar->currentIndex();
  impl_->quiet = false;
}

int TabStrip::TabCount() const {
  return impl_->bar->count();
}

std::string TabStrip::TabTitle(int index) const {
  return FromQString(impl_->bar->tabText(index));
}

int TabStrip::CurrentIndex() const {
  return impl_->current;
}

void TabStrip::SetCurrentIndex(int index) {
  if (index < 0 || index >= TabCount()) return;
  impl_->quiet = true;
  impl_->bar->setCurrentIndex(index);
  impl_->current = index;
  impl_->quiet = false;
}

void TabStrip::SetChangedHandler(std::function<void(int previous, int current)> handler) {
  impl_->handler = std::move(handler);
}

void TabStrip::ClickTab(int index) {
  // A disabled tab or an out-of-range index is ignored; otherwise the bar's currentChanged calls
  // the handler, unless the tab is already current.
  if (index < 0 || index >= TabCount() || !impl_->bar->isTabEnabled(index)) return;
  impl_->bar->setCurrentIndex(index);
}

void TabStrip::Embed(Control& pane) {
  QWidget* host = pane.widget();
  if (!host) return;
  impl_->bar->setParent(host);
  if (QLayout* layout = host->layout()) {
    layout->addWidget(impl_->bar);
  } else {
    // Centred over the views, as tabs of a tab view sit.
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(impl_->bar);
    row->addStretch();
  }
  impl_->bar->show();
}

Image TabStrip::Grab() const {
  return GrabWidget(impl_->bar);
}

}  // namespace toolbox
