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
// The program's window in front: the active one, else the principal window when it shows
// (principal_window.h); null when neither, never another window shown beside them.
// A message never owns another window: in its place, the window it stands over. `except`
// (the message itself) never owns itself.
QWidget* MessageOwner(const QWidget* except = nullptr);
// The one rule by which a window of the program belongs to another (the window manager's
// transient link: it keeps the window above its owner and gives it a dialog's place): to
// `owner` when one is given, else to the program's window in front (MessageOwner). Never
// to itself, nor to a window that belongs to it; with no owner, to none (not to the
// toolkit's hidden leader window). Made before the window shows: the link is read then.
// When the owner's window goes (released, a chooser or an alert done), each window it
// owns passes to the owner's own owner, or to none, shown or not.
void SetWindowOwner(QWidget& window, QWidget* owner = nullptr);
// Titles `window` with the program's name (when it has been set) and, when `owner` is
// given, makes it belong to it (SetWindowOwner; no Qt parent, so each goes on its own).
void FrameAsMessage(QWidget& window, QWidget* owner);

}  // namespace toolbox
