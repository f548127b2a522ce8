#pragma once
// The toolbox seams: every service slot and hook struct this layer defines, each with who
// installs it (platform/runtime/seams/seam_list.h).

namespace toolbox {

// Adds them to runtime::Seams(); the services report calls it once.
void ListSeams();

}  // namespace toolbox
