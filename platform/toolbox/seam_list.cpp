#include "platform/toolbox/seam_list.h"

#include "platform/runtime/seams/seam_list.h"
#include "platform/toolbox/app/presenter.h"

namespace toolbox {

void ListSeams() {
  runtime::ListHooks<UnattendedHooksSlot>("toolbox::UnattendedHooks",
                                          {
                                              {"log", &UnattendedHooks::log, runtime::AtStartUp()},
                                          });
}

}  // namespace toolbox
