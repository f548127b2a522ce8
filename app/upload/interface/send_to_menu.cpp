/*
 * Builds the Send To menu from the saved hosts and queues uploads when one of its entries is
 * chosen. The menu opens with the File Host entry and closes with Other..., and the usable hosts
 * go in between in the given order. SendItemsToMenuHost dispatches on the entry's kind and, for a
 * host entry, on the host type it carries. It returns how many uploads were actually queued.
 */
#include "app/upload/interface/send_to_menu.h"

#include "app/upload/interface/upload_interface.h"
#include "app/upload/upload_hooks.h"
#include "app/util/desktop/icon_types.h"
#include "platform/values/text/localize.h"

namespace upload {

namespace {

using values::FourCC;

// The icon of a host's entry; nothing for a type the menu does not offer.
std::optional<std::pair<values::FourCharCode, values::FourCharCode>> IconFor(const SendToHost& host) {
  // Each offered type maps to a (creator, icon type) pair. Peer and FTP icons use the app's
  // signature, while iDisk and WebDAV entries carry creator 0. The iDisk icon depends on
  // publicDisk.
  switch (host.hostType) {
    case kHostTypeBonjourPeer:
      return std::pair{util::kAppSignature, util::kIconBonjourPeer};
    case kHostTypePeerAddress:
      return std::pair{util::kAppSignature, util::kIconPeerByAddress};
    case kHostTypeFTP:
      return std::pair{util::kAppSignature, util::kIconFTPServer};
    case kHostTypeFTPS:
      return std::pair{util::kAppSignature, util::kIconSecureFTPServer};
    case kHostTypeIDisk:
      return std::pair{values::FourCharCode{0}, host.publicDisk ? util::kIconPublicIDisk : util::kIconIDisk};
    case kHostTypeWebDAV:
    case kHostTypeSecureWebDAV:
      return std::pair{values::FourCharCode{0}, util::kIconServer};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<SendToMenuItem> CreateSendToMenu(const std::vector<SendToHost>& hosts) {
  std::vector<SendToMenuItem> menu;
  menu.push_back({SendToKind::kFileHosting, values::Localized("File Host"), util::kAppSignature,
                  util::kIconFileHost, std::nullopt});
  bool anyHost = false;
  for (const SendToHost& host : hosts) {
    const auto icon = IconFor(host);
    // Hosts of a type with no icon, or with an empty title, are left out of the menu and do not
    // count towards the separator.
    if (!icon || host.title.empty()) continue;
    menu.push_back({SendToKind::kHost, host.title, icon->first, icon->second, host});
    anyHost = true;
  }
  // The separator is added only when at least one host entry went in, so with no usable hosts the
  // menu is just File Host followed by Other...
  if (anyHost && menu.back().kind != SendToKind::kSeparator)
    menu.push_back({SendToKind::kSeparator, "-", 0, 0, {}});
  menu.push_back({SendToKind::kOther, values::Localized("Other..."), 0, 0, std::nullopt});
  return menu;
}

int SendItemsToMenuHost(const std::vector<std::string>& paths, const SendToMenuItem& entry) {
  int queued = 0;
  switch (entry.kind) {
    case SendToKind::kOther:
      // Other... hands the paths to the send-files window, but not when there are none, and
      // reports nothing queued.
      if (!paths.empty()) CallHook(UploadHooksSlot::Get().openSendFilesWindow, paths);
      return 0;
    case SendToKind::kSeparator:
      return 0;
    case SendToKind::kFileHosting:
      // The comparison adds 1 for each item that was queued, so three paths with one refused
      // return 2.
      for (const auto& path : paths) queued += UploadItemEnqueueRapidShareFile(path) != nullptr;
      return queued;
    case SendToKind::kHost:
      break;
  }
  // A host entry that carries no host queues nothing.
  if (!entry.host) return 0;
  const SendToHost& h = *entry.host;
  for (const auto& path : paths) {
    UploadItemRef item;
    switch (h.hostType) {
      case kHostTypeBonjourPeer:
      case kHostTypePeerAddress:
        // Peers get no remote folder. Only a Bonjour peer passes its domain, and an empty user
        // name becomes "Guest".
        item = UploadItemCreateAndEnqueue(path, h.host,
                                          h.hostType == kHostTypeBonjourPeer ? h.domain : std::nullopt,
                                          h.user.empty() ? "Guest" : h.user, h.password, "", h.hostType);
        break;
      case kHostTypeFTP:
      case kHostTypeFTPS:
        // FTP and all other types pass the host's root path as the remote folder;
        // UploadItemCreateAndEnqueue adds the URL prefix.
        item = UploadItemCreateAndEnqueue(path, h.host, std::nullopt, h.user, h.password, h.rootPath,
                                          h.hostType);
        break;
      default:
        item = UploadItemCreateAndEnqueue(path, h.host, std::nullopt, h.user, h.password, h.rootPath,
                                          h.hostType);
        break;
    }
    queued += item != nullptr;
  }
  return queued;
}

}  // namespace upload
