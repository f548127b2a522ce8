#pragma once
// The one way a scripting handler reaches the Apple-event table. Each handler is followed,
// before its reply goes back, by the save of what it changed (downloads added, removed,
// held, moved; uploads accepted): the sender hears that a change was made only once it is
// on the disk, so a program that dies right after its answer still has it. When neither
// the journal nor the file took it, the event fails with that error instead of its answer
// (the transfer log says why). The suites are handed this table, never the event table
// itself, so no handler is installed without the save.
//
// The answer is about the handler's own change, whichever keeping put it on the disk or
// failed to: an alert's loop the handler ran may have kept it (or failed to) at the end
// of one of its passes. A sender told "not taken" must find nothing of its hand-off left
// in the program: what a handler does only once its change is kept (the queue started,
// the windows raised) it asks for with WhenKept, and what takes back its additions with
// WhenUnkept.

#include <functional>

#include "platform/appleevents/handler_table.h"
#include "platform/values/fourcc.h"

namespace shell::scripting {

class SavingHandlerTable {
 public:
  explicit SavingHandlerTable(appleevents::HandlerTable& table) : table_(table) {}

  // Replaces a handler already there for (class, id). The saves cost a look at two counts
  // when the handler changed nothing.
  void Install(values::FourCharCode eventClass, values::FourCharCode eventId,
               appleevents::EventHandler handler);

 private:
  appleevents::HandlerTable& table_;
};

// For the handler running now: `action` runs once its change is kept (at once outside a
// handler), `undo` when it is not (never outside a handler), in the order asked.
void WhenKept(std::function<void()> action);
void WhenUnkept(std::function<void()> undo);

}  // namespace shell::scripting
