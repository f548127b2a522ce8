#pragma once
// Questions nobody is there to answer. Without a display, or while the program quits, every
// question the program would put to a person (alerts, sheets, file dialogs, the password
// window, a certificate to trust, a peer's key) is answered at once with its cancel or its
// safest choice, and one line of the unattended log says what was asked and what was
// answered for the person, in one form for all of them:
//
//   What (why; answer): text
//
// as in `Alert (no display; answered "Cancel"): Do you really want to ...` or
// `Password window (no display; cancelled): A user name and password are needed ...`.
// Every asker writes through here, so that a run's log holds every question it answered,
// whichever layer asked it.
//
// Start-up installs where the lines go (the transfer log) and why nobody is asked (the
// windows' layer knows whether there is a display or the program is quitting). Until then
// the lines go to standard error and nobody is asked for want of a display.
//
// Any thread: a task that asks (a peer's key) logs from its own.

#include <functional>
#include <initializer_list>
#include <string>

#include "platform/runtime/seams/hook_slot.h"

namespace desktop {

struct UnattendedHooks {
  // Writes one line of the unattended log.
  std::function<void(const std::string& line)> log;
  // Why nobody is asked: "no display" or "quitting".
  std::function<std::string()> reason;
};
using UnattendedHooksSlot = runtime::HookSlot<UnattendedHooks>;

// Why nobody is asked now ("no display" until the windows' layer says otherwise).
std::string UnattendedReason();
// "What (why; answer): text", the empty parts of the text left out and the others joined by
// blanks.
std::string UnattendedQuestionLine(const std::string& what, const std::string& why, const std::string& answer,
                                   std::initializer_list<std::string> parts);
// The answer of a button pressed for the person: `answered "Cancel"`.
std::string AnsweredButton(const std::string& button);

// Writes `line` to the unattended log.
void LogUnattendedQuestion(const std::string& line);
// Writes the question `what` with its `answer` and its text, asked now for UnattendedReason().
void LogUnattendedQuestion(const std::string& what, const std::string& answer,
                           std::initializer_list<std::string> parts);

}  // namespace desktop
