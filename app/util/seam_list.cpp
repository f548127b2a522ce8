/*
 * Lists, in one place, the service slots and hook slots of the util layer, each paired with a
 * runtime marker for when it is expected to be filled, plus one settings follower. The calls pass
 * only the slot type, the hook names with their member pointers, and the marker.
 */
#include "app/util/seam_list.h"

#include "app/util/credentials/auth_items.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/desktop/icon_drawing_service.h"
#include "app/util/desktop/icon_service.h"
#include "app/util/desktop/standard_alert_service.h"
#include "app/util/desktop/update_bridges.h"
#include "app/util/desktop/window_frame_service.h"
#include "app/util/services/credentials_keychains_service.h"
#include "app/util/services/finder_notifier_service.h"
#include "app/util/services/folder_dialog_service.h"
#include "app/util/services/view_notifications.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/seams/seam_list.h"

namespace util {

void ListSeams() {
  // The two DefaultServes entries carry the reason their default implementation is enough. The
  // other slots carry AtStartUp or WithDisplay instead.
  runtime::ListServiceSlot<CredentialsKeychainsSlot>(runtime::DefaultServes(
      "the user's own keychains, opened when a secret is first wanted; tests install their own"));
  runtime::ListServiceSlot<FinderNotifierSlot>(
      runtime::DefaultServes("file managers on Linux watch their folders themselves"));
  runtime::ListServiceSlot<FolderDialogServiceSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<IconDrawingSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<IconServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<StandardAlertSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<WindowFrameSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<ViewNotificationsSlot>(runtime::WithDisplay());
  // Each hook entry is a name string, the pointer to that member of the hooks struct, and the
  // hook's own marker. The strings repeat the member names exactly.
  runtime::ListHooks<AuthItemsHooksSlot>(
      "util::AuthItemsHooks", {
                                  {"authItemsRead", &AuthItemsHooks::authItemsRead, runtime::WithDisplay()},
                              });
  runtime::ListHooks<SettingsHooksSlot>(
      "util::SettingsHooks", {
                                 {"settingsLoaded", &SettingsHooks::settingsLoaded, runtime::AtStartUp()},
                                 {"settingsSaving", &SettingsHooks::settingsSaving, runtime::AtStartUp()},
                             });
  runtime::ListHooks<StoredPasswordHooksSlot>(
      "util::StoredPasswordHooks", {
                                       {"logError", &StoredPasswordHooks::logError, runtime::AtStartUp()},
                                       {"keySettled", &StoredPasswordHooks::keySettled, runtime::AtStartUp()},
                                       {"logNote", &StoredPasswordHooks::logNote, runtime::AtStartUp()},
                                   });
  // The follower goes through ListSettingsFollower, not a runtime listing call, and gets no
  // marker.
  ListSettingsFollower(gUpdateCheckIntervalFollower);
}

}  // namespace util
