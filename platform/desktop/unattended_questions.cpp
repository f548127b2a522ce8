/*
 * Builds and writes the one line that records a question answered without asking anyone. The line
 * joins what was asked, the reason (from the installed hook, or "no display" when none is set),
 * the answer and the non-empty text parts. It is then moved to the main thread, where the
 * installed log hook writes it, or standard error does when no hook is set.
 */
#include "platform/desktop/unattended_questions.h"

#include <cstdio>

#include "platform/runtime/loop/main_thread.h"

namespace desktop {

std::string UnattendedReason() {
  if (const auto& reason = UnattendedHooksSlot::Get().reason) return reason();
  return "no display";
}

std::string UnattendedQuestionLine(const std::string& what, const std::string& why, const std::string& answer,
                                   std::initializer_list<std::string> parts) {
  std::string line = what + " (" + why + "; " + answer + ")";
  bool first = true;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // The first non-empty part follows a colon and later ones a blank: "Alert", "no display",
    // `answered "OK"` and parts {"", "Quit", "now"} give `Alert (no display; answered "OK"): Quit
    // now`.
    line += first ? ": " : " ";
    line += part;
    first = false;
  }
  return line;
}

std::string AnsweredButton(const std::string& button) {
  return "answered \"" + button + "\"";
}

void LogUnattendedQuestion(const std::string& line) {
  // The log is the main thread's; a task that asked (a peer's key) does not wait for it.
  if (!runtime::IsMainThread()) {
    runtime::PerformOnMainThread([line] { LogUnattendedQuestion(line); });
    return;
  }
  if (const auto& log = UnattendedHooksSlot::Get().log) {
    log(line);
    return;
  }
  std::fprintf(stderr, "truvane: %s\n", line.c_str());
}

void LogUnattendedQuestion(const std::string& what, const std::string& answer,
                           std::initializer_list<std::string> parts) {
  LogUnattendedQuestion(UnattendedQuestionLine(what, UnattendedReason(), answer, parts));
}

}  // namespace desktop
