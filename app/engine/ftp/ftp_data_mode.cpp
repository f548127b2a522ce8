/*
 * Chooses passive FTP only when the user's stored preference and the system proxy settings' FTP
 * passive flag both allow it.
 */
#include "app/engine/ftp/ftp_data_mode.h"

#include "app/util/settings/store/settings_store.h"
#include "platform/net/proxy/proxy_settings.h"

namespace engine {

bool FTPPassiveModeWanted() {
  const auto settings = util::CurrentSettings();
  // Without stored settings, the preference counts as passive, so the system flag alone decides.
  const bool preference = settings ? settings->usePassiveFTP : true;
  return preference && net::ProxySettingsSource::Shared().Current().ftp_passive;
}

}  // namespace engine
