#pragma once
// The upload seams: every service slot and hook struct this subsystem defines, each with
// who installs it (platform/runtime/seams/seam_list.h).

namespace upload {

// Adds them to runtime::Seams(); the services report calls it once.
void ListSeams();

}  // namespace upload
