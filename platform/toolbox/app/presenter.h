#pragma once
// Everything modal goes through the presenter: alerts and confirmations, pop-up and
// contextual menus, the choose-folder, open-file(s) and put-file dialogs. The application uses the Qt
// presenter; a test installs a scripted one (tests/fakes/scripted_presenter.h) that
// answers from a script and records what was asked, so no test ever blocks on a modal
// window.
//
// Without a display (the application runs off-screen) nobody is there to answer, and a
// modal window nobody can see would hold the main thread for ever: scripts would wait,
// quit and termination signals would never be served. Unless a presenter was installed,
// the presenter in force then is the unattended one: it writes every question to the
// unattended log (UnattendedHooks) and answers it at once - an alert with its cancel
// button, else its default one, else its first; a menu with nothing; a file dialog as
// cancelled. Sheets and other modal runs answer the same way (sheet_modal.h,
// Application::RunModalLoop).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/unattended_questions.h"
#include "platform/runtime/seams/hook_slot.h"
#include "platform/toolbox/drawing/geometry.h"
#include "platform/toolbox/menus/menu.h"

namespace toolbox {

class Window;

enum class AlertStyle { kInformational, kWarning, kCritical };

struct AlertButton {
  std::string text;
  bool is_default = false;  // answers Return
  bool is_cancel = false;   // answers Escape
  bool operator==(const AlertButton&) const = default;
};

struct AlertRequest {
  AlertStyle style = AlertStyle::kWarning;
  std::string message;
  std::string informative;           // "" = none
  std::vector<AlertButton> buttons;  // left to right as read; an empty list shows one "OK"
  Window* parent = nullptr;          // shown as a sheet of this window when given
};

enum class MenuPlacement { kContextual, kPopUp };

struct MenuRequest {
  MenuRef menu;
  MenuPlacement placement = MenuPlacement::kContextual;
  Window* window = nullptr;  // the window clicked in, when any
  Point where;               // in that window's content, else global
  int current_item = 0;      // pop-ups: the item shown under the mouse
};

struct FileDialogRequest {
  std::string title;
  std::string message;
  std::string directory;  // where to start; "" = the last place or home
  std::string file_name;  // put-file: the name proposed
  // Open-files: the kinds offered, as "Description (*.ext1 *.ext2)"; "" = any file.
  std::string filter;
  Window* parent = nullptr;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // The index of the button pressed in `request.buttons`.
  virtual int RunAlert(const AlertRequest& request) = 0;
  virtual MenuSelection ShowMenu(const MenuRequest& request) = 0;
  // The folder's path; nothing when cancelled.
  virtual std::optional<std::string> ChooseFolder(const FileDialogRequest& request) = 0;
  // The chosen file's path; nothing when cancelled.
  virtual std::optional<std::string> PutFile(const FileDialogRequest& request) = 0;
  // Existing files to open: one, or several when `multiple`; empty when cancelled.
  virtual std::vector<std::string> ChooseFiles(const FileDialogRequest& request, bool multiple) = 0;
};

// The presenter in force: the one installed, else the Qt one with a display and the
// unattended one without.
Presenter& GetPresenter();
// Installs `presenter` and returns the previous one (null when none was installed); null
// puts the default back.
std::unique_ptr<Presenter> SetPresenter(std::unique_ptr<Presenter> presenter);
std::unique_ptr<Presenter> MakeQtPresenter();
std::unique_ptr<Presenter> MakeUnattendedPresenter();

// True when questions are answered without being shown: no presenter is installed and
// there is no display (or no application yet), or the program is ending
// (Application::EndModalRunsAndQuit).
bool NobodyToAsk();
// Why nobody is asked, for the unattended log: "no display" or "quitting".
std::string UnattendedReason();

// The index of the button an unattended question answers with: the cancel button, else
// the default one, else the first (an empty list is one "OK").
int UnattendedAlertAnswer(const AlertRequest& request);

// Where unanswerable questions are written, one line each, with the answer given: the one
// unattended log of every layer (platform/desktop/unattended_questions.h).
using UnattendedHooks = desktop::UnattendedHooks;
using UnattendedHooksSlot = desktop::UnattendedHooksSlot;
// Writes `line` to the unattended log.
void LogUnattendedQuestion(const std::string& line);

}  // namespace toolbox
