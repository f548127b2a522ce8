#pragma once
// Whether a task has caught up with its queue, for callers that must know it instead of
// guessing from elapsed time (tests of tasks, the idle benchmark).

#include <cstddef>

#include "platform/runtime/tasks/message_queue.h"

namespace runtime {

// How many threads are blocked waiting on `queue` with nothing left in it for them to
// take (0 for an unknown id): a task counted here has begun waiting, or has handled every
// message sent to it so far.
std::size_t CountQueueWaiters(QueueId queue);

}  // namespace runtime
