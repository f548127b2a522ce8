#pragma once
// The window system's side of a drag: Qt's MIME data, modifier keys and drop actions,
// turned into this toolkit's Drag and back. Every widget that starts or takes a drag
// goes through here, so a view and a list read the same drag the same way.

#include <QPointF>
#include <Qt>

#include "platform/toolbox/views/drag_payload.h"

class QMimeData;

namespace toolbox {

// The toolkit's modifier bits (shift, control-as-primary, option, command) of Qt's keys.
unsigned ModifiersOfQt(Qt::KeyboardModifiers m);

// What other programs and this one put on a drag, by the MIME types this program reads.
DragPayload PayloadFromMime(const QMimeData* mime);
// A new QMimeData holding `payload`; the QDrag it is given to takes it.
QMimeData* MimeOfPayload(const DragPayload& payload);

// The drag a widget is offered: decoded from `mime`, where the mouse is, its keys and the
// actions the source allows.
Drag DragFromMime(const QMimeData* mime, QPointF where, Qt::KeyboardModifiers modifiers,
                  Qt::DropActions allowed);

Qt::DropActions QtDropActions(unsigned drag_actions);
unsigned DragActionsOfQt(Qt::DropActions actions);
// The action a finished drag took (a target's own move counts as a move).
unsigned FromDropAction(Qt::DropAction action);

}  // namespace toolbox
