/*
 * Turns a host key question into an alert and maps the button the user chooses back to an answer.
 * Choices fills the request's style, texts and buttons, and returns one answer for each button in
 * the same order. The first choice is the cautious "Don't" button, and it carries a
 * default-constructed answer. Every other answer starts from Ok() and adds the matching "always"
 * or "this session" flags. Ask answers at once without an alert when it is not interactive;
 * otherwise it runs the alert on the main thread and waits.
 */
#include "app/ui/sharing_windows/host_key_alerts.h"

#include "app/sharing/trust/host_policy_manager.h"
#include "platform/desktop/unattended_questions.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/toolbox/app/presenter.h"

namespace ui {
namespace {

using sharing::HostKeyAnswer;
using sharing::HostKeyQuestion;
using sharing::kHostKeyChanged;

// Every question's default (Return) is the cautious answer: a key is trusted only by a
// deliberate choice.

using toolbox::AlertButton;

struct Choice {
  AlertButton button;
  HostKeyAnswer answer;
};

HostKeyAnswer Ok() {
  HostKeyAnswer a;
  a.ok = true;
  return a;
}

// There are three cases: an empty fingerprint means an unsecured connection, a kHostKeyChanged
// policy means a changed key, and any other question is an unknown host.
std::vector<Choice> Choices(const HostKeyQuestion& q, toolbox::AlertRequest& request) {
  std::vector<Choice> choices;
  if (q.fingerprint.empty()) {
    request.style = toolbox::AlertStyle::kWarning;
    request.message = "The copy of Truvane at “" + q.host + "” offers no secure connection.";
    request.informative = "What is sent over an unsecured connection can be read by anyone on the network.";
    HostKeyAnswer thisHost = Ok();
    thisHost.alwaysAcceptUnsecuredConnections = true;
    thisHost.unsecuredConnectionsSpecifiedHostOnly = true;
    HostKeyAnswer every = Ok();
    every.alwaysAcceptUnsecuredConnections = true;
    choices = {{{"Don't Connect", true, true}, {}},
               {{"Connect This Time"}, Ok()},
               {{"Always Connect to This Host"}, thisHost},
               {{"Always Connect to Any Host"}, every}};
  } else if (q.policy == kHostKeyChanged) {
    request.style = toolbox::AlertStyle::kCritical;
    request.message = "The key of “" + q.host + "” has changed.";
    request.informative =
        "Its new key has the fingerprint " + q.fingerprint +
        ". Another computer may be posing as this host. Trust the new key only when you know why "
        "it changed.";
    HostKeyAnswer session = Ok();
    session.acceptNewKeyForOneSessionOnly = true;
    choices = {{{"Don't Trust", true, true}, {}}, {{"Trust Until Quit"}, session}, {{"Trust"}, Ok()}};
  } else {
    request.style = toolbox::AlertStyle::kWarning;
    request.message = "“" + q.host + "” is not known yet.";
    request.informative = "Its key has the fingerprint " + q.fingerprint + ". Do you trust it?";
    HostKeyAnswer all = Ok();
    all.alwaysAcceptUnknownHosts = true;
    choices = {{{"Don't Trust", true, true}, {}}, {{"Trust Every New Host"}, all}, {{"Trust"}, Ok()}};
  }
  // The buttons are pushed in the same order as `choices`, so the index of the button pressed
  // selects that choice's answer.
  for (const Choice& c : choices) request.buttons.push_back(c.button);
  return choices;
}

}  // namespace

HostKeyAnswer ToolboxHostKeyQuestions::Ask(const HostKeyQuestion& question) {
  toolbox::AlertRequest request;
  const std::vector<Choice> choices = Choices(question, request);
  // Uses the answer the unattended rule picks for this request and logs it with the message,
  // without waiting on the main thread.
  if (!interactive_) {
    // Answered here, without waiting on the main thread, and logged as any alert nobody saw.
    const auto answer = static_cast<std::size_t>(toolbox::UnattendedAlertAnswer(request));
    desktop::LogUnattendedQuestion("Alert", desktop::AnsweredButton(request.buttons[answer].text),
                                   {request.message, request.informative});
    return choices[answer].answer;
  }
  const int pressed =
      runtime::PerformOnMainThreadAndWait([&] { return toolbox::GetPresenter().RunAlert(request); });
  // A pressed index outside the button range, for example a negative one, yields a
  // default-constructed answer rather than any of the answers above.
  if (pressed < 0 || pressed >= static_cast<int>(choices.size())) return {};
  return choices[static_cast<std::size_t>(pressed)].answer;
}

}  // namespace ui
