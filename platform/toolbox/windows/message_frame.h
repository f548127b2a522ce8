#pragma once
// How a window that shows a message stands on this desktop, whoever makes it (the
// presenter's alerts, the program's own message windows): titled with the program's name
// rather than the executable's, with a dialog's frame (a title and at most a close box,
// nothing to minimise or maximise), and owned by the program's window in front. Window
// managers give a window with an owner a dialog's frame and keep it above that window; an
// ownerless one gets a document's frame and may go behind the window it speaks of.

#include <Qt>

class QWidget;

namespace toolbox {

// The flags of a message's frame, with a close box when asked.
Qt::WindowFlags MessageWindowFlags(bool close_box);
// The program's window in front: the active one, else the first shown; null when none.
// `except` (the message itself) never owns itself.
QWidget* MessageOwner(const QWidget* except = nullptr);
// Titles `window` with the program's name (when it has been set) and makes it belong to
// `owner` (the window manager's transient link; no Qt parent, so each goes on its own).
void FrameAsMessage(QWidget& window, QWidget* owner);

}  // namespace toolbox
