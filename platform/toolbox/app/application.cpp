#include "platform/toolbox/app/application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "platform/desktop/unattended_questions.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/drawing/qt_convert.h"

namespace toolbox {
namespace {

// An open pop-up menu runs a loop of its own (QMenu::exec) inside the loop a quit ends:
// until it returns, the quit waits for a person who may never come back to it.
void CloseOpenMenus() {
  for (int menus = 0; menus < 16; ++menus) {  // a menu and its open submenus
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
}

}  // namespace

struct Application::Impl {
  int argc = 1;
  char arg0[16] = "truvane";
  char* argv[2] = {arg0, nullptr};
  std::unique_ptr<QApplication> app;
  std::shared_ptr<runtime::RunLoop> main_loop;
  std::unique_ptr<QSocketNotifier> loop_notifier;
  struct Frame {
    QEventLoop* loop;       // owned by its RunEventLoop or RunModalLoop frame
    ModalLoopID modal = 0;  // 0: an application loop
    bool quitting = false;  // told to quit, not returned yet
  };
  std::vector<Frame> loops;     // innermost last
  std::set<ModalLoopID> ended;  // modal runs ended before (or while) they ran
  ModalLoopID next_modal = 1;
  int pending_quits = 0;  // quits asked for while no loop ran (main thread only)
  bool ending = false;    // EndModalRunsAndQuit was called: nothing waits for a person any more

  // One pass of the main run loop, also from inside another: whatever waits for a person
  // (an alert or a file dialog in Qt's own loop, a sheet's modal run) may stand inside a
  // callback of a pass, and the program must go on serving its timers, downloads, scripts
  // and signals under it. The run loop allows the nesting: a callback that is running is
  // not called again by the nested passes (its timer, its watch), so a pass always drains
  // the loop's descriptor and Qt's loop sleeps until there is work again.
  void PerformPass() { main_loop->PerformPass(); }

  // A pass as soon as the loop being started runs. Not before exec(): a callback of
  // that pass could ask the loop to exit, and exec() forgets an exit asked before it.
  void PassOnceRunning() {
    QMetaObject::invokeMethod(
        app.get(), [this] { PerformPass(); }, Qt::QueuedConnection);
  }
};

namespace {
Application* g_application = nullptr;
bool g_help_tags = true;

// Every widget asks for its tool tip with a ToolTip event, and the lists and views that
// draw their own tips answer the same event: swallowing it before any object sees it is
// the one place that silences them all.
class HelpTagFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip && !g_help_tags) return true;
    return QObject::eventFilter(watched, event);
  }
};

void ChoosePlatform() {
  if (std::getenv("QT_QPA_PLATFORM")) return;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}
}  // namespace

Application& Application::Shared() {
  if (!g_application) g_application = new Application();  // lives until the process ends
  return *g_application;
}

bool Application::Exists() {
  return g_application != nullptr;
}

Application::Application() : impl_(std::make_unique<Impl>()) {
  ChoosePlatform();
  impl_->app = std::make_unique<QApplication>(impl_->argc, impl_->argv);
  QApplication::setQuitOnLastWindowClosed(false);
  impl_->app->installEventFilter(new HelpTagFilter(impl_->app.get()));

  // The main run loop's epoll descriptor is readable whenever a pass has work: Qt's
  // loop watches it and runs one pass each time.
  impl_->main_loop = runtime::RunLoop::Main();
  impl_->main_loop->Events();  // the main event queue, so posted events are dispatched by the passes
  impl_->loop_notifier =
      std::make_unique<QSocketNotifier>(impl_->main_loop->EpollDescriptor(), QSocketNotifier::Read);
  QObject::connect(impl_->loop_notifier.get(), &QSocketNotifier::activated,
                   [impl = impl_.get()] { impl->PerformPass(); });
  // A click handled by a widget changes the program outside any pass, and Qt's loop may then
  // sleep with no pass to come: one more pass before it sleeps lets the run loop's observers
  // see the change (a routine that sleeps while idle is woken for the work a click made).
  // With nothing to do, the pass returns at once and wakes nothing.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                     [impl = impl_.get()] { impl->PerformPass(); });
  }

  runtime::SetApplicationLoopDriver({[this] { RunEventLoop(); }, [this] { QuitEventLoop(); }});
}

Application::~Application() {
  runtime::SetApplicationLoopDriver({});
}

bool Application::IsOffscreen() const {
  return QGuiApplication::platformName() == QLatin1String("offscreen");
}

void Application::RunEventLoop() {
  if (impl_->pending_quits > 0) {
    --impl_->pending_quits;
    return;
  }
  QEventLoop loop;
  impl_->loops.push_back({&loop});
  impl_->PassOnceRunning();  // work queued before the loop started
  loop.exec();
  impl_->loops.pop_back();
}

Application::ModalLoopID Application::NewModalLoop() {
  return impl_->next_modal++;
}

void Application::RunModalLoop(ModalLoopID id) {
  if (impl_->ended.erase(id)) return;
  // Nobody could end the run: the caller takes the answer it started with (its cancel).
  if (NobodyToAsk()) {
    LogUnattendedQuestion(
        desktop::UnattendedQuestionLine("Modal window", UnattendedReason(), "cancelled", {}));
    return;
  }
  QEventLoop loop;
  impl_->loops.push_back({&loop, id});
  impl_->PassOnceRunning();
  loop.exec();
  impl_->loops.pop_back();
  impl_->ended.erase(id);
}

void Application::EndModalLoop(ModalLoopID id) {
  auto it = std::find_if(impl_->loops.begin(), impl_->loops.end(),
                         [id](const Impl::Frame& f) { return f.modal == id; });
  // An outer run ended while an inner one runs returns once the inner one has (Qt's
  // nested loops unwind in order).
  if (it != impl_->loops.end()) it->loop->exit(0);
  impl_->ended.insert(id);
}

bool Application::IsInModalLoop() const {
  return std::any_of(impl_->loops.begin(), impl_->loops.end(),
                     [](const Impl::Frame& f) { return f.modal != 0; });
}

void Application::QuitEventLoop() {
  if (!impl_->main_loop->IsCurrent()) {
    // From a worker: the quit is handed to the main thread, which keeps it if no loop runs.
    QMetaObject::invokeMethod(
        impl_->app.get(), [this] { QuitEventLoop(); }, Qt::QueuedConnection);
    return;
  }
  for (auto it = impl_->loops.rbegin(); it != impl_->loops.rend(); ++it) {
    if (it->modal == 0) {
      // A loop already told to quit counts a second quit for the next loop: two quits in one
      // pass (the launch's drain timer and a quit event) must not merge into one.
      if (it->quitting) break;
      it->quitting = true;
      it->loop->exit(0);
      CloseOpenMenus();
      return;
    }
  }
  ++impl_->pending_quits;
}

void Application::EndModalRunsAndQuit() {
  if (!impl_->main_loop->IsCurrent()) {
    QMetaObject::invokeMethod(
        impl_->app.get(), [this] { EndModalRunsAndQuit(); }, Qt::QueuedConnection);
    return;
  }
  impl_->ending = true;
  // Qt's own modal loops (alerts, file dialogs and menus shown with exec()) end when their
  // dialog does; each returns its cancel once the loops inside it have returned.
  CloseOpenMenus();
  const auto tops = QApplication::topLevelWidgets();
  for (QWidget* w : tops) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (!dialog || !dialog->isVisible() || dialog->windowModality() == Qt::NonModal) continue;
    std::string what = FromQString(dialog->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) what = FromQString(box->text());
    LogUnattendedQuestion(desktop::UnattendedQuestionLine("Dialog", UnattendedReason(), "cancelled", {what}));
    dialog->reject();
  }
  std::vector<ModalLoopID> runs;
  for (const Impl::Frame& f : impl_->loops)
    if (f.modal != 0) runs.push_back(f.modal);
  for (ModalLoopID run : runs) EndModalLoop(run);
  QuitEventLoop();
}

bool Application::IsEndingModalRuns() const {
  return impl_->ending;
}

bool Application::IsRunningEventLoop() const {
  return !impl_->loops.empty();
}

bool Application::IsFrontmost() const {
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void Application::RequestAttention() {
  if (IsFrontmost()) return;
  QWidget* any = QApplication::activeWindow();
  if (!any) {
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops)
      if (w->isVisible()) any = w;
  }
  if (any) QApplication::alert(any, 0);
}

void Application::ProcessPendingEvents() {
  impl_->PerformPass();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // released windows
  impl_->PerformPass();
}

void Application::SetHelpTagsEnabled(bool enabled) {
  g_help_tags = enabled;
  if (enabled || !Exists()) return;
  // QToolTip::hideText lets the tag linger a moment; switched off, it goes at once.
  const auto tops = QApplication::topLevelWidgets();
  for (QWidget* w : tops)
    if (w->objectName() == QLatin1String("qtooltip_label")) w->hide();
}

bool Application::HelpTagsEnabled() {
  return g_help_tags;
}

std::string Application::ShownHelpTag() {
  if (!Exists() || !QToolTip::isVisible()) return {};
  return QToolTip::text().toStdString();
}

}  // namespace toolbox
