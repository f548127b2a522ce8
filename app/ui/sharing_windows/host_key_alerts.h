#pragma once
// The host-key questions as the toolbox shows them: an alert on the main thread whose
// buttons stand for the answers (the worker that asked waits for the press). A run
// without a display answers Cancel at once, as nobody is there to look at a key, and logs
// the question with that answer.

#include "app/sharing/services/host_key_question_service.h"

namespace ui {

class ToolboxHostKeyQuestions : public sharing::HostKeyQuestionService {
 public:
  explicit ToolboxHostKeyQuestions(bool interactive) : interactive_(interactive) {}
  sharing::HostKeyAnswer Ask(const sharing::HostKeyQuestion& question) override;

 private:
  bool interactive_;
};

}  // namespace ui
