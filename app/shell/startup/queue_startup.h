#pragma once
// The queue's later pieces - smart folders and their change tracking, history, the rows of
// the history and filter views, metalink files, the remote browsers' downloads - put into
// the hooks and services through which the lower layers of the queue, and the browsers,
// reach them. Start-up does it before the settings and the queue file are read.

namespace shell {

void InstallQueuePieces();

}  // namespace shell
