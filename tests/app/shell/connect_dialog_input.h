#pragma once
// File > Connect to Server in the real program on a virtual display, worked with keys and
// clicks as a person would.

#include <chrono>
#include <optional>
#include <string>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"

namespace programtest {

// The dialog's bottom row: "Add to My Servers" at the left, Connect at the right, 31 pixels
// above the window's bottom edge.
inline std::string ConnectDialogClick(const ScreenBox& dialog, int dx) {
  return "click:" + std::to_string(dialog.x + dx) + "," + std::to_string(dialog.y + dialog.height - 31);
}
inline std::string SaveButton(const ScreenBox& dialog) {
  return ConnectDialogClick(dialog, 100);
}
inline std::string ConnectButton(const ScreenBox& dialog) {
  return ConnectDialogClick(dialog, dialog.width - 60);
}

// Opens the dialog with Ctrl+K from the main window and waits (bounded) until it has the
// keyboard; none when it did not open.
inline std::optional<ScreenBox> OpenConnectDialog(const std::string& display) {
  std::optional<ScreenBox> dialog;
  if (!MainWindowTakesTheKeyboard(display) || !ActOnDisplay(display, {"key:Control_L+k"}))
    return std::nullopt;
  WaitUntil(std::chrono::seconds(15),
            [&] { return (dialog = FindWindowBox(display, "Connect to Server")).has_value(); });
  if (dialog) WaitUntilItHasTheKeyboard(display, "Connect to Server");
  return dialog;
}

// Types an FTP server's address ("host:port" or "host:port/folder"), user and password into
// the open dialog. The server box has the focus; the protocol pop-up is just before it: Down
// goes from the copy of the program to FTP.
inline bool TypeFTPServer(const std::string& display, const std::string& address, const std::string& user,
                          const std::string& password) {
  return ActOnDisplay(display, {"key:Shift_L+Tab", "key:Down", "key:Tab", "type:" + address, "key:Tab",
                                "type:" + user, "key:Tab", "type:" + password});
}

// The whole road: the dialog opened, the server typed in, Connect clicked, and the dialog
// gone (bounded); false when a step did not come.
inline bool ConnectToFTPServer(const std::string& display, const std::string& address,
                               const std::string& user, const std::string& password) {
  const std::optional<ScreenBox> dialog = OpenConnectDialog(display);
  return dialog && TypeFTPServer(display, address, user, password) &&
         ActOnDisplay(display, {ConnectButton(*dialog)}) && WaitUntil(std::chrono::seconds(30), [&] {
           return !FindWindowBox(display, "Connect to Server").has_value();
         });
}

}  // namespace programtest
