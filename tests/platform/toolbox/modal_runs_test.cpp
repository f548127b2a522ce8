// Whatever waits for a person leaves the main run loop served: an alert shown from inside
// the loop's own work (a timer's callback, as an opened file's count is told) stands in
// Qt's dialog loop, and under it the loop's timers, posted events, closures from other
// threads and descriptor watches all run, each as often as without the alert.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/events/event_target.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/unique_fd.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/services/desktop_services.h"

namespace toolbox {
namespace {

using namespace std::chrono_literals;

struct Served {
  int ticks = 0;
  bool event = false;
  bool closure = false;
  bool watch = false;
  bool All() const { return ticks >= 3 && event && closure && watch; }
};

// Runs the application's event loop until the test quits it, for 20 s at most: the bound is
// a timer of Qt's own, which runs whatever becomes of the run loop, and it closes what is
// modal before it quits.
void RunEventLoopBounded(Application& app) {
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    QTimer::singleShot(0, [&] { app.QuitEventLoop(); });
  });
  bound.start(20000);
  app.RunEventLoop();
  bound.stop();
}

// With the alert standing, the loop's four kinds of work are set going; once each has run
// the alert is answered from the loop (its answer: the second button).
TEST(ModalRuns, TheRunLoopIsServedUnderAnAlertShownFromItsOwnWork) {
  Application& app = Application::Shared();
  auto presenter = MakeQtPresenter();
  auto loop = runtime::RunLoop::Main();
  Served served;
  int answer = -1;
  bool alertReturned = false;

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  runtime::UniqueFd readEnd(pipeFds[0]);
  runtime::UniqueFd writeEnd(pipeFds[1]);
  std::shared_ptr<runtime::DescriptorWatch> watch;
  auto target = runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject, nullptr);
  auto handler = target->InstallHandler({{FourCC("Test"), 1}}, [&](runtime::HandlerCall&, runtime::Event&) {
    served.event = true;
    return runtime::kNoErr;
  });
  std::shared_ptr<runtime::Timer> ticker;
  std::thread worker;

  // Answers the alert once everything has been served under it.
  auto answerWhenServed = [&] {
    if (!served.All()) return;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      if (box->buttons().size() == 2) box->buttons().at(0)->click();
  };

  auto show = InstallMainTimer(1ms, 0ns, [&](runtime::Timer&) {
    ticker = InstallMainTimer(20ms, 20ms, [&](runtime::Timer&) {
      ++served.ticks;
      answerWhenServed();
    });
    watch = loop->AddWatch(readEnd.get(), runtime::kReadable, [&](unsigned) {
      char byte;
      [[maybe_unused]] const ssize_t n = ::read(readEnd.get(), &byte, 1);
      served.watch = true;
    });
    // Set going once the alert stands: the first tick comes after it is up.
    QTimer::singleShot(0, [&] {
      auto event = runtime::Event::Create(FourCC("Test"), 1);
      event->SetPostTarget(target);
      runtime::EventQueue::Main()->Post(event);
      worker = std::thread([&] {
        loop->Perform([&] { served.closure = true; });
        [[maybe_unused]] const ssize_t n = ::write(writeEnd.get(), "x", 1);
      });
    });
    AlertRequest alert;
    alert.message = "Standing";
    alert.buttons = {{"Keep", true, false}, {"Cancel", false, true}};
    answer = presenter->RunAlert(alert);
    alertReturned = true;
    app.QuitEventLoop();
  });
  RunEventLoopBounded(app);
  if (worker.joinable()) worker.join();
  if (ticker) ticker->Invalidate();
  if (watch) loop->RemoveWatch(watch);
  show->Invalidate();

  EXPECT_TRUE(alertReturned);
  EXPECT_GE(served.ticks, 3);
  EXPECT_TRUE(served.event);
  EXPECT_TRUE(served.closure);
  EXPECT_TRUE(served.watch);
  EXPECT_EQ(answer, 0);
}

// A timer that sets itself to fire at once and then waits for a person is not fired again
// under the alert, and the loop does not spin for it meanwhile: it sleeps between the
// other timer's ticks.
TEST(ModalRuns, ATimerWaitingInItsOwnCallbackDoesNotWakeTheLoop) {
  Application& app = Application::Shared();
  auto presenter = MakeQtPresenter();
  int fired = 0;
  int ticks = 0;
  long passes = 0;
  auto loop = runtime::RunLoop::Main();
  auto counter =
      loop->AddObserver(runtime::kActivityBeforeTimers, [&](runtime::RunLoopActivity) { ++passes; });
  std::shared_ptr<runtime::Timer> ticker;
  auto self = InstallMainTimer(1ms, 0ns, [&](runtime::Timer& timer) {
    ++fired;
    timer.SetNextFireIn(0ns);
    ticker = InstallMainTimer(50ms, 50ms, [&](runtime::Timer&) {
      if (++ticks < 6) return;
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->buttons().at(0)->click();
    });
    AlertRequest alert;
    alert.message = "Standing";
    presenter->RunAlert(alert);
    timer.Invalidate();
    app.QuitEventLoop();
  });
  RunEventLoopBounded(app);
  if (ticker) ticker->Invalidate();
  self->Invalidate();
  counter->Cancel();

  EXPECT_EQ(fired, 1);
  EXPECT_GE(ticks, 6);
  // A pass or two per tick (the tick, Qt's own wake-ups); a spin makes thousands.
  EXPECT_LT(passes, 200) << passes << " passes for " << ticks << " ticks";
}

}  // namespace
}  // namespace toolbox
