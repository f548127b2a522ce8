/*
 * Registers with the runtime's seam list every service slot and settings follower the engine
 * declares.
 */
#include "app/engine/seam_list.h"

#include "app/engine/http/system_proxy_credentials.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/services/download_engine_services.h"
#include "app/engine/services/peer_session_service.h"
#include "app/engine/services/transfer_log_records.h"
#include "app/engine/services/transfer_log_window_service.h"
#include "app/engine/services/trust_panel.h"
#include "app/engine/services/volume_mounter.h"
#include "platform/runtime/seams/seam_list.h"

namespace engine {

void ListSeams() {
  // The argument given with each slot is passed to the runtime as is: AtStartUp for the engine,
  // peer and record slots, and WithDisplay for the two window slots.
  runtime::ListServiceSlot<DownloadEngineServicesSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<PeerSessionServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<TransferLogRecordsSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<TransferLogWindowServiceSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<TrustPanelSlot>(runtime::WithDisplay());
  // This slot gets text instead of a condition, because its default mounter fails each afp mount
  // at once as unsupported and the text says so.
  runtime::ListServiceSlot<VolumeMounterSlot>(
      runtime::DefaultServes("this system has no AFP client: an afp download fails as unsupported"));
  util::ListSettingsFollower(gSystemProxyCredentialsFollower);
  util::ListSettingsFollower(gBandwidthLimitsFollower);
}

}  // namespace engine
