#include "app/shell/scripting/saving_handler_table.h"

#include <utility>

#include "app/queue/adding/add_download.h"
#include "app/upload/queue/upload_queue.h"

namespace shell::scripting {

void SavingHandlerTable::Install(values::FourCharCode eventClass, values::FourCharCode eventId,
                                 appleevents::EventHandler handler) {
  table_.Install(eventClass, eventId,
                 [handler = std::move(handler)](const appleevents::AppleEvent& event,
                                                appleevents::AppleEvent& reply) -> appleevents::Status {
                   const appleevents::Status status = handler(event, reply);
                   queue::SaveAcceptedDownloads();
                   upload::SaveAddedUploads();
                   return status;
                 });
}

}  // namespace shell::scripting
