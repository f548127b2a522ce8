#include "app/prefs/apply/plugin_notices.h"

#include "platform/runtime/notifications/distributed_notification_center.h"

namespace prefs_window {

void TellPlugInsSettingsChanged() {
  // Delivery is best-effort: a plug-in that misses the notice reads the settings at its
  // next start, so a failed post is not worth an alert.
  runtime::DistributedNotificationCenter::Post(runtime::kBrowserConfigurationChangingNotification);
  runtime::DistributedNotificationCenter::Post(runtime::kContextPrefsChangeNotification);
}

}  // namespace prefs_window
