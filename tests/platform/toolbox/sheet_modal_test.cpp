// Sheets whose opener waits for the answer, and alerts shown as sheets.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/events/event_queue.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/modal_automation.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/toolbox/windows/sheet_modal.h"

namespace toolbox {
namespace {

using namespace std::chrono_literals;

// A command that no handler in these tests takes, so pressing Retry shows what an unhandled
// command gives back from RunSheetModal.
constexpr FourCharCode kRetry = FourCC("Rtry");

// Each test gets a fresh shown parent window with one sheet attached to it. Steps queued through
// Later are kept in timers_ so TearDown can invalidate them.
class SheetModalTest : public ::testing::Test {
 protected:
  // The parent is created and shown before the sheet is made, because the sheet's spec points at
  // it through its parent field.
  void SetUp() override {
    parent_ = Window::Create({.title = "Parent", .content = {100, 100, 400, 300}});
    parent_->Show();
    sheet_ = MakeSheet(*parent_);
  }
  void TearDown() override {
    // Invalidating first keeps a one-shot step that has not fired from running after the test's
    // captured locals and fixture are gone.
    for (auto& t : timers_) t->Invalidate();
    // Releasing the parent also takes its sheet down, as the Sheets test in window_test checks.
    // Pending events are then drained so the dispose work finishes inside this test.
    parent_->Release();
    Application::Shared().ProcessPendingEvents();
  }
  // Builds the three-button sheet. Number 1 is OK (default), 2 is Cancel (cancel button) and 3 is
  // Retry with kRetry. Press finds them by these numbers under kApplicationSignature.
  static std::shared_ptr<Window> MakeSheet(Window& parent) {
    auto sheet = Window::Create({.kind = WindowKind::kSheet, .content = {0, 0, 300, 120}, .parent = &parent});
    sheet->AddControl({.id = {kApplicationSignature, 1},
                       .bounds = {200, 80, 80, 24},
                       .text = "OK",
                       .command = kCommandOK,
                       .is_default = true});
    sheet->AddControl({.id = {kApplicationSignature, 2},
                       .bounds = {110, 80, 80, 24},
                       .text = "Cancel",
                       .command = kCommandCancel,
                       .is_cancel = true});
    sheet->AddControl(
        {.id = {kApplicationSignature, 3}, .bounds = {10, 80, 80, 24}, .text = "Retry", .command = kRetry});
    return sheet;
  }
  // Runs `step` from the main run loop once the modal run is under way.
  void Later(std::function<void()> step) {
    // A 1 ms timer with a zero repeat interval on the main run loop. It fires only while a loop is
    // turning, so here it fires inside RunSheetModal's own run. The timer is kept so TearDown can
    // invalidate it.
    timers_.push_back(InstallMainTimer(1ms, 0ns, [step = std::move(step)](runtime::Timer&) { step(); }));
  }
  // Clicks the control with that number under kApplicationSignature; a number that was never added
  // would dereference null.
  void Press(Window& sheet, int number) { sheet.FindControl(kApplicationSignature, number)->Click(); }

  std::shared_ptr<Window> parent_;
  std::shared_ptr<Window> sheet_;
  std::vector<std::shared_ptr<runtime::Timer>> timers_;
};

TEST_F(SheetModalTest, AButtonNobodyHandlesAnswersWithItsCommand) {
  // The same sheet is run three times in a row, so each finished run must hide the sheet and leave
  // it ready for the next run.
  for (int number : {1, 2, 3}) {
    Later([this, number] {
      EXPECT_TRUE(sheet_->IsVisible());
      EXPECT_TRUE(IsSheetRunningModal(*sheet_));
      Press(*sheet_, number);
    });
    // Worked mapping: 1 gives kCommandOK, 2 gives kCommandCancel and 3 gives kRetry. With no
    // handler installed, the run ends with the pressed button's own command.
    const FourCharCode expected = number == 1 ? kCommandOK : number == 2 ? kCommandCancel : kRetry;
    EXPECT_EQ(RunSheetModal(*sheet_), expected);
    EXPECT_FALSE(sheet_->IsVisible());
    EXPECT_FALSE(IsSheetRunningModal(*sheet_));
  }
}

TEST_F(SheetModalTest, AHandlerThatTakesTheCommandKeepsTheSheetUpUntilItEndsTheRun) {
  int checks = 0;
  // The handler takes only OK. Returning kNoErr without calling EndSheetModal keeps the run going,
  // so the first OK press is only counted and the second press ends the run.
  sheet_->InstallHandler({{kEventClassCommand, kEventCommandProcess}},
                         [&](runtime::HandlerCall&, runtime::Event& event) {
                           // Other commands fall through as not handled, so Cancel or Retry would
                           // still end the run with their own command.
                           if (GetCommand(event).id != kCommandOK) return runtime::kEventNotHandledErr;
                           if (++checks == 2) EndSheetModal(*sheet_, kCommandOK);
                           return runtime::kNoErr;
                         });
  Later([this] {
    Press(*sheet_, 1);  // refused by the check: the run goes on
    // The second press is a fresh timer step, so the check that the sheet is still up runs after
    // the first press has been fully handled.
    Later([this] {
      EXPECT_TRUE(sheet_->IsVisible());
      Press(*sheet_, 1);
    });
  });
  EXPECT_EQ(RunSheetModal(*sheet_), kCommandOK);
  EXPECT_EQ(checks, 2);
}

TEST_F(SheetModalTest, PostedEventsAreServedWhileTheSheetWaits) {
  // A plain object target with no parent. The event posted to it can only be served while
  // RunSheetModal's nested run turns the main queue.
  auto target = runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject, nullptr);
  bool served = false;
  auto handler = target->InstallHandler({{FourCC("Test"), 1}}, [&](runtime::HandlerCall&, runtime::Event&) {
    served = true;
    // Answering from inside the handler ties the end of the run to delivery: the run can end with
    // OK only if the posted event was served.
    Press(*sheet_, 1);
    return runtime::kNoErr;
  });
  Later([&] {
    auto event = runtime::Event::Create(FourCC("Test"), 1);
    event->SetPostTarget(target);
    runtime::EventQueue::Main()->Post(event);
  });
  EXPECT_EQ(RunSheetModal(*sheet_), kCommandOK);
  EXPECT_TRUE(served);
}

TEST_F(SheetModalTest, ASheetReleasedWhileWaitingAnswersCancel) {
  // Releasing the sheet mid-run ends the run with kCommandCancel. A second run on the released
  // sheet returns 0 at once.
  Later([this] { sheet_->Release(); });
  EXPECT_EQ(RunSheetModal(*sheet_), kCommandCancel);
  EXPECT_EQ(RunSheetModal(*sheet_), 0u);  // released: cannot be shown again
}

TEST_F(SheetModalTest, AnOpeningHandlerThatRefusesMeansNoRun) {
  // The opening handler returns an error (kParamErr), which stops the sheet from opening, so
  // RunSheetModal returns 0 without entering a run.
  sheet_->InstallHandler({{kEventClassWindow, kEventWindowSheetOpening}},
                         [](runtime::HandlerCall&, runtime::Event&) { return runtime::kParamErr; });
  EXPECT_EQ(RunSheetModal(*sheet_), 0u);
  EXPECT_FALSE(IsSheetRunningModal(*sheet_));
}

// The runs nest. The outer run of sheet_ starts in a 1 ms step. The inner run of other_sheet
// starts inside a 5 ms timer that fires from within the outer run's loop. Both runs sit inside
// RunApplicationEventLoop.
TEST_F(SheetModalTest, InnerRunsEndFirstAndAnApplicationQuitWaitsForThem) {
  auto other_parent = Window::Create({.title = "Other", .content = {500, 100, 400, 300}});
  auto other_sheet = MakeSheet(*other_parent);
  FourCharCode inner_answer = 0;
  FourCharCode outer_answer = 0;
  Later([&] {
    // The application loop is quit only after this outer run has returned, and that quit lets
    // RunApplicationEventLoop return.
    outer_answer = RunSheetModal(*sheet_);
    runtime::QuitApplicationEventLoop();
  });
  // The 5 ms timer fires after the 1 ms step, so by then the outer run is under way and this inner
  // run nests inside it.
  timers_.push_back(InstallMainTimer(5ms, 0ns, [&](runtime::Timer&) {
    Later([&] {
      // A quit of the application loop must not end the sheets' runs.
      runtime::QuitApplicationEventLoop();
      Later([&] {
        EXPECT_TRUE(IsSheetRunningModal(*other_sheet));
        // Cancel on the outer sheet fixes its answer. Its RunSheetModal still cannot return while
        // the inner run is on the stack above it.
        Press(*sheet_, 2);  // the outer sheet answers first, but returns after the inner
        Press(*other_sheet, 3);
      });
    });
    // Returns kRetry once Retry is pressed on the inner sheet. The check that follows shows that
    // the outer run has still not returned at that point.
    inner_answer = RunSheetModal(*other_sheet);
    EXPECT_EQ(outer_answer, 0u);  // not yet returned
  }));
  runtime::RunApplicationEventLoop();
  EXPECT_EQ(inner_answer, kRetry);
  EXPECT_EQ(outer_answer, kCommandCancel);
  // The fixture does not know about this second parent, so the test releases it itself.
  other_parent->Release();
}

TEST_F(SheetModalTest, AnAlertWithAParentIsASheetOfThatWindowOnly) {
  auto presenter = MakeQtPresenter();
  AlertRequest alert;
  alert.message = "Closing this window will stop the operation.";
  // The answer is the index of the pressed button: Close is 0 and Cancel is 1.
  alert.buttons = {{"Close", true, false}, {"Cancel", false, true}};
  alert.parent = parent_.get();
  // Answered from a run-loop timer: the main loop goes on under the sheet.
  Later([] { PressButtonInNextModal("Cancel"); });
  EXPECT_EQ(presenter->RunAlert(alert), 1);
  // Armed before the call with no timer: the press waits for the next modal to come up.
  PressButtonInNextModal("Close");
  EXPECT_EQ(presenter->RunAlert(alert), 0);
}

}  // namespace
}  // namespace toolbox
