/*
 * Posts file-server events to the main queue with the application as target: ends of sends, ends
 * of receptions and reception progress go at low priority, all others at standard.
 */
#include "app/sharing/fileserver/file_server_events.h"

#include <utility>

#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/events/event_target.h"

namespace sharing {

void PostFileServerEvent(runtime::EventRef event) {
  const std::uint32_t kind = event->kind();
  // The class check keeps events of other classes, such as the 'TR__' read-out, at standard
  // priority whatever their kind.
  const bool low = event->event_class() == kFileServerEventClass &&
                   (kind == kFileServerSendEnded || kind == kFileServerReceptionEnded ||
                    kind == kFileServerReceptionProgress);
  event->SetPostTarget(runtime::EventTarget::Application());
  runtime::EventQueue::Main()->Post(std::move(event),
                                    low ? runtime::EventPriority::kLow : runtime::EventPriority::kStandard);
}

}  // namespace sharing
