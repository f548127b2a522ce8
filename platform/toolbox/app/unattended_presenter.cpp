// The presenter without a display: every question is written to the unattended log and
// answered at once, so that nothing modal waits for a person who is not there.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/presenter.h"

namespace toolbox {
namespace {

// Builds one log line from the kind of question, the shared unattended reason, the answer given
// and the request's own texts, all formatted by desktop::UnattendedQuestionLine.
std::string Line(const std::string& what, const std::string& answer,
                 std::initializer_list<std::string> parts) {
  return desktop::UnattendedQuestionLine(what, UnattendedReason(), answer, parts);
}

class UnattendedPresenter : public Presenter {
 public:
  // Answers with the button index that UnattendedAlertAnswer picks and logs that button's title.
  // With no buttons the answer is 0 and the log names "OK". For example, buttons {Save (default),
  // Cancel (cancel)} give 1, logged as Cancel.
  int RunAlert(const AlertRequest& request) override {
    const int answer = UnattendedAlertAnswer(request);
    const std::string button =
        request.buttons.empty() ? std::string("OK") : request.buttons[static_cast<std::size_t>(answer)].text;
    // A request with a parent window is logged as a sheet, any other as an alert.
    LogUnattendedQuestion(Line(request.parent ? "Sheet" : "Alert", desktop::AnsweredButton(button),
                               {request.message, request.informative}));
    return answer;
  }

  // An empty selection stands for a menu dismissed without a choice.
  MenuSelection ShowMenu(const MenuRequest&) override {
    LogUnattendedQuestion(Line("Menu", "nothing chosen", {}));
    return {};
  }

  // No path is returned, as if the person had cancelled. The save and open dialogs below answer
  // the same way.
  std::optional<std::string> ChooseFolder(const FileDialogRequest& request) override {
    LogUnattendedQuestion(Line("Folder dialog", "cancelled", {request.title, request.message}));
    return std::nullopt;
  }

  std::optional<std::string> PutFile(const FileDialogRequest& request) override {
    LogUnattendedQuestion(
        Line("Save dialog", "cancelled", {request.title, request.message, request.file_name}));
    return std::nullopt;
  }

  std::vector<std::string> ChooseFiles(const FileDialogRequest& request, bool) override {
    LogUnattendedQuestion(Line("Open dialog", "cancelled", {request.title, request.message}));
    return {};
  }
};

}  // namespace

std::unique_ptr<Presenter> MakeUnattendedPresenter() {
  return std::make_unique<UnattendedPresenter>();
}

// A cancel button wins over a default button, and the first match of each wins. With neither, the
// answer is 0. For example, {OK default, Don't Save, Cancel cancel} gives 2, and {OK default,
// Don't Save} gives 0.
int UnattendedAlertAnswer(const AlertRequest& request) {
  for (std::size_t i = 0; i < request.buttons.size(); ++i)
    if (request.buttons[i].is_cancel) return static_cast<int>(i);
  for (std::size_t i = 0; i < request.buttons.size(); ++i)
    if (request.buttons[i].is_default) return static_cast<int>(i);
  return 0;
}

void LogUnattendedQuestion(const std::string& line) {
  desktop::LogUnattendedQuestion(line);
}

}  // namespace toolbox
