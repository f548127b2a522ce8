#pragma once
// The queue seams: every service slot and hook struct this subsystem defines, and every
// follower of the changed settings (util::SettingsFollower) its owners keep, each with who
// installs it (platform/runtime/seams/seam_list.h).

namespace queue {

// Adds them to runtime::Seams(); the services report calls it once.
void ListSeams();

}  // namespace queue
