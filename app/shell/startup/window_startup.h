#pragma once
// The windows' pieces, put into the seams through which the layers below reach them: the
// queue's listener (the main list, the status line, the mini window, the inspectors and
// the tray tile follow what the queue tells), the main list the displayed views fill, the
// source list's host rows, the interface mode, the views' notifications, the log windows,
// the menu bar, the application's small windows and the connect dialog. Start-up does it
// only with a display; headless runs keep the defaults, which show nothing.

namespace shell {

void InstallWindowPieces();

}  // namespace shell
