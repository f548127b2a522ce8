#pragma once
// The queue's later pieces - smart folders and their change tracking, search metadata,
// history, download filters, the schedule, metalink files - put into the hooks and
// services through which the queue core, the completion step and the settings store reach
// them. Start-up does it before the settings and the queue file are read, since the store
// hands the filters and the schedule to the queue while it loads them.

namespace shell {

void InstallQueuePieces();

}  // namespace shell
