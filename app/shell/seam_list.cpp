/*
 * Hands the runtime's seam listing the scheduler-actions slot's two hooks, each by name and member
 * pointer, both marked AtStartUp.
 */
#include "app/shell/seam_list.h"

#include "app/shell/shell_timers.h"
#include "platform/runtime/seam_list.h"

namespace shell {

void ListSeams() {
  runtime::ListHooks<SchedulerActionsSlot>(
      "shell::SchedulerActions",
      {
          {"startDownload", &SchedulerActions::startDownload, runtime::AtStartUp()},
          {"canStartUnderHostLimits", &SchedulerActions::canStartUnderHostLimits, runtime::AtStartUp()},
      });
}

}  // namespace shell
