#include "app/shell/scripting/saving_handler_table.h"

#include <string>
#include <utility>

#include "app/queue/storage/queue_file.h"
#include "app/upload/queue/upload_queue.h"
#include "platform/files/os_error.h"

namespace shell::scripting {

namespace {

// What the sender is told instead of its answer when what it changed is not on the disk: a
// browser drops its own copy of a download it hears was taken, so it must not hear that.
// The transfer log already holds why (each storage says its own failure).
appleevents::Status RefuseUnkept(const files::Status& unkept, const std::string& what,
                                 appleevents::AppleEvent& reply) {
  const appleevents::Status code = unkept.code() != files::noErr ? unkept.code() : files::ioErr;
  // Nothing of what the handler answered goes back: the new download's UID, or a removal's
  // 0, would say it was kept.
  reply = appleevents::AppleEvent::MakeReply();
  reply.SetError(code, "The " + what + " could not be saved (" + unkept.Describe() +
                           "); see the transfer log. Truvane keeps it only while it runs.");
  return code;
}

}  // namespace

void SavingHandlerTable::Install(values::FourCharCode eventClass, values::FourCharCode eventId,
                                 appleevents::EventHandler handler) {
  table_.Install(eventClass, eventId,
                 [handler = std::move(handler)](const appleevents::AppleEvent& event,
                                                appleevents::AppleEvent& reply) -> appleevents::Status {
                   const appleevents::Status status = handler(event, reply);
                   // Both are kept whatever the other's outcome: one full storage must not
                   // cost the other's changes.
                   const files::Status downloads = queue::KeepQueueChanges();
                   const files::Status uploads = upload::SaveAddedUploads();
                   if (status != appleevents::kNoErr) return status;
                   if (!downloads.ok()) return RefuseUnkept(downloads, "change to the downloads", reply);
                   if (!uploads.ok()) return RefuseUnkept(uploads, "uploads", reply);
                   return status;
                 });
}

}  // namespace shell::scripting
