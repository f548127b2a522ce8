#pragma once
// The real program on a virtual display of its own, as the window tests start it: Xvfb,
// then the program on it (Qt's xcb platform, with the test's own variables besides)
// answering its events, then its main window shown.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"

namespace programtest {

class ProgramOnDisplay {
 public:
  // `env`: variables set for the program besides DISPLAY and QT_QPA_PLATFORM.
  explicit ProgramOnDisplay(std::vector<std::pair<std::string, std::string>> env = {})
      : env_(std::move(env)) {}

  // Whether the display came up and the program answers (each bounded); which did not.
  ::testing::AssertionResult Answering() {
    if (x_.display().empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
    std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", x_.display()},
                                                         {"QT_QPA_PLATFORM", "xcb"}};
    env.insert(env.end(), env_.begin(), env_.end());
    program_.emplace(env);
    if (!program_->WaitUntilAnswering(std::chrono::seconds(30)))
      return ::testing::AssertionFailure() << ReadIfExists(program_->StandardErrorFile());
    return ::testing::AssertionSuccess();
  }
  // Answering(), and the main window shown within 20 s.
  ::testing::AssertionResult Started() {
    if (::testing::AssertionResult answering = Answering(); !answering) return answering;
    if (!WaitUntil(std::chrono::seconds(20),
                   [&] { return (main_ = FindWindowBox(x_.display(), "Truvane")).has_value(); }))
      return ::testing::AssertionFailure() << WindowTree(x_.display());
    return ::testing::AssertionSuccess();
  }

  const std::string& display() const { return x_.display(); }
  // The program, once Answering() began it.
  Program& program() { return *program_; }
  // The main window's box, once Started().
  const std::optional<ScreenBox>& main() const { return main_; }

 private:
  std::vector<std::pair<std::string, std::string>> env_;
  VirtualDisplay x_;
  std::optional<Program> program_;
  std::optional<ScreenBox> main_;
};

}  // namespace programtest
