/*
 * Carries the queue's messages to the person, through the message window with a display and
 * standard error without one. MessageCapture keeps a stack threaded through a static pointer to
 * the innermost capture. Each capture saves the one it hides and puts it back when destroyed, so
 * captures must end in reverse order of their creation, as scoped objects do. ShowUserMessage
 * feeds only the innermost capture.
 */
#include "app/shell/running/user_messages.h"

#include <cstdio>
#include <utility>

#include "app/engine/log/transfer_log.h"
#include "app/ui/small_windows/message_window.h"
#include "app/util/desktop/standard_alert_service.h"
#include "platform/files/refs/file_ref.h"
#include "platform/toolbox/app/application.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace shell {

namespace {

MessageCapture*& InnermostCapture() {
  static MessageCapture* capture = nullptr;
  return capture;
}

}  // namespace

MessageCapture::MessageCapture() : outer_(InnermostCapture()) {
  InnermostCapture() = this;
}

MessageCapture::~MessageCapture() {
  InnermostCapture() = outer_;
}

std::vector<std::string> MessageCapture::Take() {
  return std::exchange(messages_, {});
}

void ShowWherePersonSees(const std::string& text) {
  if (toolbox::Application::Shared().IsOffscreen()) {
    std::string line = ui::WithLineBreaks(text);
    // A trailing newline is added only when missing, so "Disk full" prints as "Disk full\n" and
    // empty text as a bare newline.
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  ui::ShowGatheredMessage(text);
}

void TellNotShownInFileManager(const std::string& path, const std::string& reason) {
  engine::LogMessageToGlobalLog(true, "%@", {path + " was not shown: " + reason + "."});
  // Said where the person asked; without a display the alert is answered and logged as
  // every unattended one is.
  std::string explanation = reason + ".";
  // Only an ASCII lowercase first letter is raised, so "disk is full" becomes "Disk is full.".
  if (!explanation.empty() && explanation[0] >= 'a' && explanation[0] <= 'z')
    explanation[0] = static_cast<char>(explanation[0] - 'a' + 'A');
  util::StandardAlertSlot::Get().RunStandardAlert(
      util::AlertType::kCaution,
      values::Format(values::Localized("\u201c%@\u201d could not be shown in a file manager."),
                     {files::FileRef(path).Name()}),
      explanation);
}

void ShowUserMessage(const std::string& text) {
  // The capture collects even headless, where no window is shown; outer captures never see a
  // message an inner one took.
  if (MessageCapture* capture = InnermostCapture()) capture->messages_.push_back(text);
  if (!toolbox::Application::Shared().IsOffscreen()) ui::ShowGatheredMessage(text);
}

}  // namespace shell
