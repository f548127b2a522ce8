#pragma once
// Confirmations for tests: each question is recorded (kind, file choice, name) and answered from
// a script; an empty script answers Cancel.

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/queue/services/confirmation_service.h"

namespace fakes {

class ScriptedConfirmations : public queue::ConfirmationService {
 public:
  std::deque<int> answers;
  std::vector<std::pair<int, bool>> asked;

  std::vector<std::string> names;  // of each question, "" when it names nothing

  int RunConfirmationAlert(int kind, bool fileChoice) override {
    return RunNamedConfirmationAlert(kind, fileChoice, {});
  }
  int RunNamedConfirmationAlert(int kind, bool fileChoice, const std::string& name) override {
    asked.emplace_back(kind, fileChoice);
    names.push_back(name);
    if (answers.empty()) return queue::kConfirmationCancel;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Installs a fresh script for the life of the object.
class ScopedConfirmations {
 public:
  ScopedConfirmations() {
    auto fake = std::make_unique<ScriptedConfirmations>();
    fake_ = fake.get();
    previous_ = queue::ConfirmationServiceSlot::Set(std::move(fake));
  }
  ~ScopedConfirmations() { queue::ConfirmationServiceSlot::Set(std::move(previous_)); }
  ScriptedConfirmations* operator->() { return fake_; }

 private:
  ScriptedConfirmations* fake_;
  std::unique_ptr<queue::ConfirmationService> previous_;
};

}  // namespace fakes
