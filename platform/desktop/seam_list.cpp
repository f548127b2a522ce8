/*
 * Hands the runtime's seam list every seam of the desktop layer: five service slots, each with a
 * text saying what its default serves, and three hook slots, each with its hooks by name. Each
 * hook is paired with the member it names and runtime::AtStartUp(). ListSeams keeps no state of
 * its own.
 */
#include "platform/desktop/seam_list.h"

#include "platform/desktop/notifier.h"
#include "platform/desktop/sound_player.h"
#include "platform/desktop/system_actions.h"
#include "platform/desktop/unattended_questions.h"
#include "platform/desktop/updater.h"
#include "platform/desktop/workspace.h"
#include "platform/runtime/seams/seam_list.h"

namespace desktop {

void ListSeams() {
  runtime::ListServiceSlot<NotifierSlot>(runtime::DefaultServes(
      "the default is the Linux implementation (the notification service on the session bus)"));
  // The quoted names are only text and must be kept in step with the fields of NoticeHooks by
  // hand. A renamed member pointer fails to compile; a stale name does not.
  runtime::ListHooks<NoticeHooksSlot>("desktop::NoticeHooks",
                                      {
                                          {"clicked", &NoticeHooks::clicked, runtime::AtStartUp()},
                                          {"unavailable", &NoticeHooks::unavailable, runtime::AtStartUp()},
                                      });
  runtime::ListServiceSlot<SoundPlayerSlot>(
      runtime::DefaultServes("the default is the Linux implementation (a sound-playing command)"));
  runtime::ListServiceSlot<SystemActionsSlot>(
      runtime::DefaultServes("the default is the Linux implementation (logind)"));
  // Each entry pairs a name with the UnattendedHooks member it stands for, in the same way as the
  // notice hooks above.
  runtime::ListHooks<UnattendedHooksSlot>("desktop::UnattendedHooks",
                                          {
                                              {"log", &UnattendedHooks::log, runtime::AtStartUp()},
                                              {"reason", &UnattendedHooks::reason, runtime::AtStartUp()},
                                          });
  runtime::ListServiceSlot<UpdaterSlot>(runtime::DefaultServes(
      "the default is the Linux implementation: the package manager updates the program"));
  runtime::ListServiceSlot<WorkspaceSlot>(
      runtime::DefaultServes("the default is the Linux implementation (xdg-open and the file manager)"));
  // WorkspaceHooks lists one hook, the one the workspace calls when a folder was not shown in the
  // file manager.
  runtime::ListHooks<WorkspaceHooksSlot>(
      "desktop::WorkspaceHooks",
      {
          {"notShownInFileManager", &WorkspaceHooks::notShownInFileManager, runtime::AtStartUp()},
      });
}

}  // namespace desktop
