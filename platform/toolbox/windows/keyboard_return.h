#pragma once
// The keyboard after a chooser, an alert or a sheet closes: the window it stood over takes
// it back, so a person goes on typing where they were.
//
// The program asks for it at once, but a window manager may make its own choice later, as
// the closed window's unmapping reaches it (xfwm4 hands the keyboard to a window of its
// choosing then, often the main window). So for a short while the owner takes the keyboard
// back whenever it goes to another window that was already shown, or to none - but not
// from a window opened since (what the answer led to), and not after a person's click,
// which is their own choice.

class QWidget;

namespace toolbox {

// Gives `owner` the keyboard now and keeps it there against the window manager's later
// choice; nothing when `owner` is null, hidden or minimized.
void GiveKeyboardBack(QWidget* owner);

}  // namespace toolbox
