/*
 * Runs a sheet through a nested modal loop, keyed by the sheet's serial in a shared map.
 * RunSheetModal installs command and closing handlers, shows the sheet and spins the loop.
 * EndSheetModal, called from those handlers or from outside, records the answer once and ends the
 * loop.
 */
#include "platform/toolbox/windows/sheet_modal.h"

#include <map>

#include "platform/desktop/unattended_questions.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/presenter.h"

namespace toolbox {
namespace {

// The state of one run: the loop to end, the answer recorded, and whether EndSheetModal has
// already fired. A second call, such as a cancel from closing, then cannot overwrite a button's
// answer.
struct Run {
  Application::ModalLoopID loop = 0;
  FourCharCode answer = 0;
  bool ended = false;
};

// By the sheet's serial; a sheet is run once at a time.
std::map<std::uint64_t, Run>& Runs() {
  static std::map<std::uint64_t, Run> runs;
  return runs;
}

bool IsButtonCommand(Window& sheet, FourCharCode command) {
  if (command == kCommandOK || command == kCommandCancel) return true;
  for (Control* c : sheet.Controls())
    if (c->Command() == command &&
        (c->kind() == ControlKind::kPushButton || c->kind() == ControlKind::kBevelButton))
      return true;
  return false;
}

// What the sheet says: its title and its texts, in order.
std::string SheetText(const Window& sheet) {
  std::string text = sheet.Title();
  for (Control* c : sheet.Controls()) {
    if (c->kind() != ControlKind::kStaticText || !c->IsVisible() || c->Text().empty()) continue;
    if (!text.empty()) text += " ";
    text += c->Text();
  }
  return text;
}

}  // namespace

FourCharCode RunSheetModal(Window& sheet) {
  // Returns 0 for a released window, a window that is not a sheet, or a sheet whose serial already
  // has a run.
  if (sheet.IsReleased() || sheet.kind() != WindowKind::kSheet || Runs().count(sheet.serial())) return 0;
  if (NobodyToAsk()) {
    const std::string text = SheetText(sheet);
    LogUnattendedQuestion(desktop::UnattendedQuestionLine("Sheet", UnattendedReason(),
                                                          desktop::AnsweredButton("Cancel"), {text}));
    return kCommandCancel;
  }
  // Keeps the sheet alive through the nested loop, because the handlers capture it by reference
  // and may release it while the loop runs.
  std::shared_ptr<Window> keep = sheet.shared_from_this();
  const std::uint64_t serial = sheet.serial();
  Runs()[serial] = Run{Application::Shared().NewModalLoop()};

  // Installed last, so called first: the sheet's own handlers run inside CallNext.
  auto commands =
      sheet.InstallHandler({{kEventClassCommand, kEventCommandProcess}},
                           [&sheet](runtime::HandlerCall& call, runtime::Event& event) {
                             const FourCharCode command = GetCommand(event).id;
                             const Status status = call.CallNext(event);
                             // A button command that no handler took ends the run with that
                             // command. A command a handler took leaves the sheet up until that
                             // handler calls EndSheetModal.
                             if (status == runtime::kEventNotHandledErr && IsButtonCommand(sheet, command)) {
                               EndSheetModal(sheet, command);
                               return runtime::kNoErr;
                             }
                             return status;
                           });
  auto closing = sheet.InstallHandler(
      {{kEventClassWindow, kEventWindowSheetClosed}, {kEventClassWindow, kEventWindowDispose}},
      [&sheet](runtime::HandlerCall& call, runtime::Event& event) {
        EndSheetModal(sheet, kCommandCancel);
        return call.CallNext(event);
      });

  FourCharCode answer = 0;
  if (sheet.ShowSheet() == runtime::kNoErr) {
    Application::Shared().RunModalLoop(Runs()[serial].loop);
    // A run ended from outside (the program ending) was not answered: it is cancelled.
    const Run& run = Runs()[serial];
    answer = run.ended ? run.answer : kCommandCancel;
  }
  commands->Remove();
  closing->Remove();
  // The handlers are removed and the entry erased before HideSheet, so its closing events no
  // longer reach EndSheetModal.
  Runs().erase(serial);
  sheet.HideSheet();
  return answer;
}

void EndSheetModal(Window& sheet, FourCharCode answer) {
  auto it = Runs().find(sheet.serial());
  if (it == Runs().end() || it->second.ended) return;
  it->second.ended = true;
  it->second.answer = answer;
  Application::Shared().EndModalLoop(it->second.loop);
}

bool IsSheetRunningModal(const Window& sheet) {
  return Runs().count(sheet.serial()) != 0;
}

}  // namespace toolbox
