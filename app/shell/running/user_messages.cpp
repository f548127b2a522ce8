#include "app/shell/running/user_messages.h"

#include <cstdio>
#include <utility>

#include "app/ui/small_windows/message_window.h"
#include "platform/toolbox/app/application.h"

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
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  ui::ShowGatheredMessage(text);
}

void ShowUserMessage(const std::string& text) {
  if (MessageCapture* capture = InnermostCapture()) capture->messages_.push_back(text);
  if (!toolbox::Application::Shared().IsOffscreen()) ui::ShowGatheredMessage(text);
}

}  // namespace shell
