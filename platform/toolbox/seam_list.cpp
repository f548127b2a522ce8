#include "platform/toolbox/seam_list.h"

namespace toolbox {

// The toolbox defines no seam of its own: the log of the questions it answers without a
// display is the desktop's (platform/desktop/unattended_questions.h).
void ListSeams() {}

}  // namespace toolbox
