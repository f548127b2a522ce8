#include "app/sharing/install/sharing_restart.h"

#include <optional>
#include <string_view>

#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/listener/share_port.h"
#include "app/sharing/server/sharing_server.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/store/settings_store.h"

namespace sharing {

SharingRestartPlan DecideSharingRestart(const SharingServerSettings& settings, bool portChanged,
                                        const RunningSharingServers& running) {
  SharingRestartPlan plan;
  const bool sharing = settings.shareFolders;

  if (!sharing) {
    plan.stopLineServer = running.lineServer;
  } else if (portChanged || !running.lineServer) {
    plan.stopLineServer = running.lineServer;
    plan.startLineServer = true;
  }

  // Which directions peers may use is read at every request: only the port, or none
  // allowed at all, touches the file server.
  const bool fileServerWanted = sharing && (settings.maxDownloads > 0 || settings.maxUploads > 0);
  if (!fileServerWanted) {
    plan.stopFileServer = running.fileServer;
    plan.withdrawFileService = running.fileServiceRegistered;
  } else if (portChanged || !running.fileServer) {
    plan.stopFileServer = running.fileServer;
    plan.startFileServer = true;
  }

  // Peers look for the file service only to send files, so it stands while uploads are
  // allowed. A service registered on the old port would send peers to a closed port, so a
  // port change registers it again.
  const bool fileServiceWanted = fileServerWanted && settings.maxUploads > 0 && settings.advertise;
  bool fileServiceStands = running.fileServiceRegistered && !plan.withdrawFileService;
  if (fileServiceStands && (!fileServiceWanted || portChanged)) {
    plan.withdrawFileService = true;
    fileServiceStands = false;
  }
  if (fileServiceWanted && !fileServiceStands) plan.registerFileService = true;

  if (!settings.advertise) {
    plan.withdrawSharingService = true;
    plan.withdrawFileService = plan.withdrawFileService || running.fileServiceRegistered;
    plan.registerFileService = false;
  } else if (sharing) {
    plan.registerSharingService = true;
  }
  return plan;
}

void ApplySharingRestartPlan(const SharingRestartPlan& plan, std::uint16_t port) {
  // A peer holding a session is told whether a new login finds this copy on another port.
  if (plan.stopLineServer) {
    const std::optional<std::uint16_t> next = plan.startLineServer ? UsableSharePort() : std::nullopt;
    StopSharingServer(next ? SessionEnd{SessionEndReason::kMovedPort, *next} : SessionEnd{});
  }
  if (plan.stopFileServer) StopFileTransferServer();
  if (plan.withdrawFileService) UnregisterFileTransferService();
  if (plan.withdrawSharingService) UnregisterSharingService();
  if (plan.startLineServer) StartSharingServer();
  if (plan.startFileServer) StartFileTransferServer();
  if (plan.registerSharingService && SharingServerRunning()) RegisterSharingService(port);
  if (plan.registerFileService && FileTransferServerRunning()) {
    RegisterFileTransferService(static_cast<std::uint16_t>(port + 1));
  }
}

util::SettingsFollower gSharingServersFollower{"sharing::FollowSharingServerSettings"};

void FollowSharingServerSettings() {
  gSharingServersFollower.Follow([](const util::ChangedSettingKeys& changed) {
    constexpr std::string_view kServerKeys[] = {
        util::kShareFoldersSetting.key, util::kMaxDownloadsSetting.key, util::kMaxUploadsSetting.key,
        util::kSharePortSetting.key, util::kAdvertiseRendezvousKey.name};
    const auto s = util::CurrentSettings();
    const SharingServerSettings settings{s->shareFolders, s->maxDownloads, s->maxUploads, s->sharePort,
                                         util::ReadSetting(util::kAdvertiseRendezvousKey)};
    const SharingRestartPlan plan = DecideSharingRestart(
        settings, changed.contains(util::kSharePortSetting.key),
        {SharingServerRunning(), FileTransferServerRunning(), FileTransferServiceRegistered()});
    // With none of its settings changed, a notice still starts a server the settings want
    // that does not run (its port was taken before); one that runs is left alone.
    if (!util::AnyChanged(changed, kServerKeys) && !plan.startLineServer && !plan.startFileServer) return;
    ApplySharingRestartPlan(plan, settings.port);
  });
}

}  // namespace sharing
