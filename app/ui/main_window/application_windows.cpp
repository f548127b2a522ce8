/*
 * Carries out the scripting suite's window requests through the toolbox: selecting the front or
 * main window, reading the Option modifier, opening the add-URL window, running the save panel and
 * reading the rate history. The methods keep no state of their own and act on the windows as they
 * are when called.
 */
#include "app/ui/main_window/application_windows.h"

#include "app/ui/main_window/main_window.h"
#include "app/ui/rate_history/bandwidth_window.h"
#include "app/ui/small_windows/add_url_window.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/values/text/localize.h"

namespace ui {

void WindowedApplicationWindows::ReopenApplication() {
  auto front = toolbox::Window::FrontWindow();
  // A visible, unminimised, non-floating front window already answers a reopen. With no window, or
  // only a hidden, minimised or floating one in front, the main window is selected.
  if (front && front->IsVisible() && !front->IsMinimized() && front->kind() != toolbox::WindowKind::kFloating)
    return;
  if (toolbox::Window* main = ui::GetMainWindow()) main->Select();
}

void WindowedApplicationWindows::BringApplicationToFront() {
  if (auto front = toolbox::Window::FrontWindow()) {
    front->Select();
  } else if (toolbox::Window* main = ui::GetMainWindow()) {
    if (main->IsVisible()) main->Select();
  }
}

bool WindowedApplicationWindows::IsOptionKeyDown() {
  return (toolbox::GetCurrentKeyModifiers() & toolbox::kModifierOption) != 0;
}

void WindowedApplicationWindows::ShowAddURLWindow(const values::Array& urlEntries) {
  ui::ShowAddURLWindow(urlEntries);
}

ui::SaveDialogAnswer WindowedApplicationWindows::RunSaveDialog(const std::string& suggestedName) {
  toolbox::FileDialogRequest request;
  request.title = values::Localized("Save");
  files::FileRef folder;
  if (util::GetDefaultDownloadFolder(folder)) request.directory = folder.Path();
  request.file_name = suggestedName;
  toolbox::Window* main = ui::GetMainWindow();
  // The panel is attached to the main window only while that window is shown.
  request.parent = main && main->IsVisible() ? main : nullptr;
  const std::optional<std::string> path = toolbox::GetPresenter().PutFile(request);
  if (!path) return {.kind = ui::SaveDialogAnswer::Kind::kCancelled, .folder = {}, .name = {}};
  const files::FileRef chosen(*path);
  return {
      .kind = ui::SaveDialogAnswer::Kind::kChosen, .folder = chosen.Parent().Path(), .name = chosen.Name()};
}

std::optional<ui::RateHistoryFigures> WindowedApplicationWindows::CopyRateHistory() {
  const ui::RateHistory& h = ui::TheRateHistory();
  // The newest sample is narrowed to float, and a value is returned on every call.
  return ui::RateHistoryFigures{static_cast<float>(h.last), h.average300, h.average900};
}

}  // namespace ui
