/*
 * Runs the sheet that asks for the name of a new sub-folder inside a remote folder row.
 * ShowCreateSubFolderSheet builds the sheet on the main window, stores it with the target row in
 * the single static OpenSheet, and installs HandleSheetEvent. That handler keeps Create enabled
 * only while the name is non-empty. On Create it calls Create, which closes the sheet and passes
 * the name to the remote rows service for an FTP or online-disk folder. CloseSheet and the dispose
 * event both empty the shared state, so GetCreateSubFolderSheet reports null once the sheet is
 * gone.
 */
#include "app/ui/small_windows/create_folder_sheet.h"

#include <memory>
#include <string>

#include "app/browser/services/remote_rows.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/main_window/main_window.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// The sheet's content size. The button positions are measured from its right and bottom edges.
constexpr double kWidth = 380;
constexpr double kHeight = 122;
constexpr double kLine = 26;

struct OpenSheet {
  std::shared_ptr<toolbox::Window> window;
  // Kept while the sheet is open, so a folder whose tree goes meanwhile is still a valid
  // object when Create is pressed (its tree then sends nothing).
  queue::MainListItem folder;
};

// The single shared sheet state, created on first use and read by every function here.
OpenSheet& Sheet() {
  static OpenSheet sheet;
  return sheet;
}

// A row qualifies only if it has a record and is either an FTP node or an online-disk node that is
// a directory.
bool IsRemoteFolder(const queue::MainListItem& row) {
  if (!row.hasRecord()) return false;
  if (row.kind() == queue::RowKind::kFTPNode) return true;
  return row.kind() == queue::RowKind::kDotMacNode && row.as<browser::DotMacNodeRow>().isDirectory();
}

void CloseSheet() {
  // The state is moved out and cleared before Release, so anything running during the release
  // finds no open sheet.
  OpenSheet sheet = std::move(Sheet());
  Sheet() = {};
  if (sheet.window) sheet.window->Release();
}

void Create(toolbox::Window& w) {
  const std::string name = FindAppControl(w, kCreateFolderNameFieldID)->Text();
  // Copied before CloseSheet, which clears the stored row.
  const queue::MainListItem folder = Sheet().folder;
  // Closed first: a refused name shows its alert over the main window, not the sheet.
  CloseSheet();
  // An empty name, or a row that has lost its record, stops here with the sheet already closed.
  if (name.empty() || !folder.hasRecord()) return;
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  if (folder.kind() == queue::RowKind::kFTPNode) {
    remote.CreateFTPFolder(folder.shared<browser::FTPNodeRow>(), name);
  } else {
    remote.CreateDotMacFolder(folder.shared<browser::DotMacNodeRow>(), name);
  }
}

runtime::Status HandleSheetEvent(runtime::HandlerCall&, runtime::Event& event) {
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    // Released with its parent (the quit releases every window).
    Sheet() = {};
    return runtime::kEventNotHandledErr;
  }
  // Null once the sheet is released. Events that arrive after that are left to the default
  // handling.
  toolbox::Window* w = GetCreateSubFolderSheet();
  if (w == nullptr) return runtime::kEventNotHandledErr;
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
    CloseSheet();
    return runtime::kNoErr;
  }
  const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
  if (event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus)) {
    // The window asks after each click and key: Create stays dimmed without a name.
    if (command != toolbox::kCommandOK) return runtime::kEventNotHandledErr;
    // Enables the OK command only for a non-empty name, matching the field's value-changed
    // handler.
    toolbox::SetCommandEnabled(event, !FindAppControl(*w, kCreateFolderNameFieldID)->Text().empty());
    return runtime::kNoErr;
  }
  if (!event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess))
    return runtime::kEventNotHandledErr;
  if (command == toolbox::kCommandOK) {
    // The Return key reaches the default button even while it is dimmed.
    if (FindAppControl(*w, kCreateFolderOKButtonID)->IsEnabled()) Create(*w);
    return runtime::kNoErr;
  }
  if (command == toolbox::kCommandCancel) {
    CloseSheet();
    return runtime::kNoErr;
  }
  return runtime::kEventNotHandledErr;
}

}  // namespace

toolbox::Window* GetCreateSubFolderSheet() {
  const auto& w = Sheet().window;
  return w && !w->IsReleased() ? w.get() : nullptr;
}

toolbox::Window* ShowCreateSubFolderSheet(const queue::MainListItem& folder) {
  if (!IsRemoteFolder(folder)) return nullptr;
  toolbox::Window* main = GetMainWindow();
  if (main == nullptr) return nullptr;
  // One sheet at a time on the main window: a second request names the new folder.
  if (GetCreateSubFolderSheet()) CloseSheet();
  toolbox::WindowSpec frame;
  frame.kind = toolbox::WindowKind::kSheet;
  frame.title = values::Localized(kCreateFolderSheetTitle);
  frame.content = {0, 0, kWidth, kHeight};
  frame.parent = main;
  std::shared_ptr<toolbox::Window> sheet = toolbox::Window::Create(frame);
  toolbox::Window& w = *sheet;
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, 10},
                .bounds = {20, 16, kWidth - 40, 20},
                .text = values::Localized("Name of the new folder:")});
  w.AddControl({.kind = ControlKind::kEditText,
                .id = {kApplicationSignature, kCreateFolderNameFieldID},
                .bounds = {20, 40, kWidth - 40, 24}});
  // Cancel spans x 168 to 264 and Create spans 270 to 366 (380 - 110 + 96), both from y 80 to 106.
  // That leaves 14 points below and to the right of Create.
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kCreateFolderCancelButtonID},
                .bounds = {kWidth - 212, kHeight - 42, 96, kLine},
                .text = values::Localized("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kCreateFolderOKButtonID},
                .bounds = {kWidth - 110, kHeight - 42, 96, kLine},
                .text = values::Localized("Create"),
                .command = toolbox::kCommandOK,
                .is_default = true});
  // Disabled at the start because the field begins empty. The value-changed handler then follows
  // each edit.
  FindAppControl(w, kCreateFolderOKButtonID)->SetEnabled(false);
  FindAppControl(w, kCreateFolderNameFieldID)->SetValueChangedHandler([](toolbox::Control& field) {
    if (toolbox::Control* ok = FindAppControl(field.window(), kCreateFolderOKButtonID))
      ok->SetEnabled(!field.Text().empty());
  });
  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                    {toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowClose},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                   HandleSheetEvent);
  // Stored before ShowSheet so HandleSheetEvent finds the window and row from the first event.
  Sheet() = {sheet, folder};
  // If the sheet cannot be shown, its state is cleared, the window is released and the caller gets
  // null.
  if (w.ShowSheet() != runtime::kNoErr) {
    CloseSheet();
    return nullptr;
  }
  // Focus goes to the name field only after the sheet is up.
  FindAppControl(w, kCreateFolderNameFieldID)->SetFocus();
  return &w;
}

}  // namespace ui
