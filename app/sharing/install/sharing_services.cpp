/*
 * Adapts the sharing module's peer table, Bonjour browser, received-files list, RSA keys and
 * session ciphers to the service interfaces the rest of the program calls through. It also
 * installs the event handler for the file server's receptions and runs the start and stop sequence
 * for the servers. None of the adapters returned by the Make functions has fields of its own; each
 * call reads the live tables and hands back copies taken at that moment. Peer records are copied
 * into plain PeerHost values under each record's region lock, so callers never hold a record that
 * server threads may change.
 */
#include "app/sharing/install/sharing_services.h"

#include <memory>
#include <mutex>

#include "app/engine/services/peer_session_service.h"
#include "app/sharing/client/peer_host_record.h"
#include "app/sharing/client/sharing_client.h"
#include "app/sharing/crypto/rsa_key.h"
#include "app/sharing/crypto/session_key.h"
#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/sharing/fileserver/file_server_events.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/received/received_files.h"
#include "app/sharing/server/sharing_server.h"
#include "app/sharing/server/sharing_session.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/sharing/services/received_file_list_notices.h"
#include "app/sharing/services/received_file_service.h"
#include "app/sharing/services/received_files_service.h"
#include "app/sharing/services/shared_listing_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/sharing/trust/host_policy_manager.h"
#include "app/upload/services/received_files_archive.h"
#include "app/upload/services/upload_queue_service.h"
#include "platform/runtime/events/event_target.h"

namespace sharing {
namespace {

std::optional<std::string> BonjourNameOf(const PeerHostRecord& r) {
  // A record with no Bonjour key has no Bonjour name. If the key is still among the browsed peers,
  // their current service name is returned; otherwise the stored key itself is returned as the
  // name.
  if (!r.bonjourKey) return std::nullopt;
  if (auto peer = FindBonjourPeer(*r.bonjourKey)) return peer->serviceName;
  return r.bonjourKey;
}

PeerHost CopyOf(const PeerHostRecord& r) {
  PeerHost h;
  // The lock covers the whole copy, including the folder and item loops and the Bonjour lookup, so
  // the result is one consistent snapshot of the record.
  std::lock_guard lock(r.region);
  h.hostID = r.hostID;
  h.address = r.host;
  h.port = r.port;
  h.user = r.user;
  h.password = r.password;
  h.displayName = r.name;
  h.bonjourName = BonjourNameOf(r);
  h.favouriteName = r.favouriteName;
  for (const auto& [uid, f] : r.folders) {
    SharedFolder folder;
    folder.uid = uid;
    folder.hostID = r.hostID;
    folder.name = f.name;
    // Only the received-files folder and non-smart folders from kFirstUserFolderUID upward list
    // items. A user folder with kFolderFlagSmart set gets false, and so does any uid below
    // kFirstUserFolderUID other than the received-files folder.
    folder.hasItems =
        uid == kReceivedFilesFolderUID || (uid >= kFirstUserFolderUID && (f.flags & kFolderFlagSmart) == 0);
    for (const auto& [itemUID, item] : f.items) {
      SharedItem s;
      s.uid = itemUID;
      s.hostID = r.hostID;
      s.urlData = item.urlData;
      s.connections = item.connections;
      s.useAuth = item.useAuth;
      s.authUser = item.authUser;
      s.authPassword = item.authPassword;
      folder.items.push_back(std::move(s));
    }
    h.folders.push_back(std::move(folder));
  }
  return h;
}

class PeerHosts : public PeerHostsService {
 public:
  std::vector<PeerHost> CopyPeerHosts() override {
    std::vector<PeerHostRef> records;
    {
      std::lock_guard lock(PeerTableRegion());
      for (const auto& [id, r] : PeerHostTable()) records.push_back(r);
    }
    std::vector<PeerHost> out;
    for (const auto& r : records) out.push_back(CopyOf(*r));
    return out;
  }
  std::optional<PeerHost> CopyPeerHost(std::uint32_t hostID) override {
    const PeerHostRef r = FindPeerHost(hostID);
    if (!r) return std::nullopt;
    return CopyOf(*r);
  }
  std::int32_t ConnectToSharingPeerSilently(const std::string& address, const std::string& user,
                                            const std::string& password) override {
    // Passes std::nullopt as the fourth argument; the interface gives callers no way to set it.
    return sharing::ConnectToSharingPeerSilently(address, user, password, std::nullopt);
  }
  std::optional<std::string> PeerAddressRefusal(const std::string& address) override {
    return sharing::PeerAddressRefusal(address);
  }
  bool RefreshSharingHost(std::uint32_t hostID) override { return sharing::RefreshSharingHost(hostID); }
  bool DisconnectPeer(std::uint32_t hostID) override {
    // An unknown or already removed hostID returns false and leaves the Bonjour peers alone. The
    // Bonjour link is forgotten only after the record is actually gone.
    if (!RemovePeerHost(hostID)) return false;
    ForgetBonjourPeerConnection(hostID);
    return true;
  }
  void SetFavouriteName(std::uint32_t hostID, const std::string& name) override {
    if (const PeerHostRef r = FindPeerHost(hostID)) {
      // The favourite name is written under the record's region lock, the same lock CopyOf reads
      // it under. A hostID with no record is ignored silently.
      std::lock_guard lock(r->region);
      r->favouriteName = name;
    }
  }
  std::int32_t RunningUploadServers() override { return sharing::RunningUploadServers(); }
};

class PeerConnectionRow : public PeerHostRow {
 public:
  explicit PeerConnectionRow(PeerHost h) : h_(std::move(h)) {}
  std::string address() const override { return h_.address + ":" + std::to_string(h_.port); }
  std::string user() const override { return h_.user; }
  std::optional<std::string> bonjourServiceName() const override { return h_.bonjourName; }
  std::uint32_t hostID() const override { return h_.hostID; }
  std::optional<std::string> favouriteName() const override { return h_.favouriteName; }

 private:
  PeerHost h_;
};

class BonjourRow : public BonjourPeerRow {
 public:
  explicit BonjourRow(BonjourPeer p) : p_(std::move(p)) {}
  std::string serviceName() const override { return p_.serviceName; }
  std::shared_ptr<PeerHostRow> connection() const override {
    // A peerHostID of 0 means no connection. A nonzero id whose record has since been removed also
    // yields null, while wasOpen still reports true for it.
    if (p_.peerHostID == 0) return nullptr;
    const PeerHostRef r = FindPeerHost(p_.peerHostID);
    return r ? std::make_shared<PeerConnectionRow>(CopyOf(*r)) : nullptr;
  }
  bool wasOpen() const override { return p_.peerHostID != 0; }

 private:
  BonjourPeer p_;
};

class SharingRows : public SharingRowsService {
 public:
  std::vector<ReceivedFileRowRef> ReceivedFilesCopyArray() override {
    std::vector<ReceivedFileRowRef> out;
    // Each ReceivedFile reference is moved into the vector as a row reference; the order is that
    // of the list's copy.
    for (auto& f : sharing::ReceivedFilesCopyArray()) out.push_back(std::move(f));
    return out;
  }
  std::shared_ptr<BonjourPeerRow> PeerForBonjourName(const std::string& name) override {
    auto peer = FindBonjourPeer(name);
    return peer ? std::make_shared<BonjourRow>(*peer) : nullptr;
  }
  std::shared_ptr<PeerHostRow> PeerConnectionForID(std::uint32_t peerID) override {
    const PeerHostRef r = FindPeerHost(peerID);
    return r ? std::make_shared<PeerConnectionRow>(CopyOf(*r)) : nullptr;
  }
  std::vector<std::shared_ptr<BonjourPeerRow>> CopyBonjourPeers() override {
    std::vector<std::shared_ptr<BonjourPeerRow>> out;
    for (auto& p : sharing::CopyBonjourPeers()) out.push_back(std::make_shared<BonjourRow>(std::move(p)));
    return out;
  }
};

class PeerCipher : public engine::PeerSessionCipher {
 public:
  explicit PeerCipher(SessionCipherPtr cipher) : cipher_(std::move(cipher)) {}
  void Apply(std::uint8_t* bytes, std::size_t length) override {
    // Transforms the buffer in place with the session cipher; length is in bytes.
    SessionCipherApply(*cipher_, bytes, length);
  }

 private:
  SessionCipherPtr cipher_;
};

// Keys of other copies' file servers, for the engine's fetches of their items.
class PeerSessions : public engine::PeerSessionService {
 public:
  engine::PeerKey AcceptPeerKey(const std::string& keyText, const std::string& host) override {
    // The key text is parsed with the public exponent 65537. A key that fails to parse, or whose
    // fingerprint the host policy refuses for this host, gives a null key, and CreateSession then
    // refuses it.
    std::shared_ptr<const RSAKey> key = RSAKey::FromPublicKeyString(keyText, "65537");
    if (!key || !HostPolicyCheckKey(key->Fingerprint(), host)) return nullptr;
    return key;
  }
  std::unique_ptr<engine::PeerSessionCipher> CreateSession(const engine::PeerKey& key,
                                                           std::string& headerText) override {
    if (!key) return nullptr;
    // The static cast relies on every non-null PeerKey having come from AcceptPeerKey as an
    // RSAKey. headerText is handed on to CreateSessionKey as a non-const reference. A failed key
    // creation yields null instead of a cipher.
    SessionCipherPtr cipher = CreateSessionKey(*std::static_pointer_cast<const RSAKey>(key), headerText);
    if (!cipher) return nullptr;
    return std::make_unique<PeerCipher>(std::move(cipher));
  }
  bool AllowUnsecuredConnection(const std::string& host) override {
    bool asked = false;
    // The policy's asked flag is filled in but not used here; only the allow answer is returned.
    return HostPolicyAllowUnsecuredConnection(host, &asked);
  }
};

class ReceivedFolder : public ReceivedFilesService {
 public:
  std::optional<std::filesystem::path> GetReceivedFilesFolder(bool create) override {
    return sharing::GetReceivedFilesFolder(create);
  }
};

class ReceivedArchive : public upload::ReceivedFilesArchive {
 public:
  values::Value CopyReceivedFiles() override { return ArchiveReceivedFiles(); }
  void SetReceivedFiles(const values::Value& files) override { UnarchiveReceivedFiles(files); }
};

class ListedReceived : public SharedReceivedFiles {
 public:
  std::vector<ListedReceivedFile> CopyReceivedFiles() override {
    std::vector<ListedReceivedFile> out;
    for (const auto& file : ReceivedFilesCopyArray()) {
      // UpdatePath is read before Copy. Each file in the list gives exactly one entry, with its
      // name, size, uid string, status and that path.
      const auto path = file->UpdatePath();
      const auto f = file->Copy();
      out.push_back({f.name, f.fileSize, f.uidString, f.status, path});
    }
    return out;
  }
};

// The undo manager's side of the list: a removal taken back and done again.
class ReceivedFileUndo : public ReceivedFileService {
 public:
  static ReceivedFileRef FileOf(const ReceivedFileRowRef& row) {
    // Every row handed to this class must be a ReceivedFile object; the static cast does not
    // check.
    return std::static_pointer_cast<ReceivedFile>(row);
  }
  void StopSelectedReceivedFiles(const std::vector<ReceivedFileRowRef>& selection) override {
    // Cancels each selected file in turn and reports nothing back. Rows stay in the list.
    for (const auto& row : selection) ReceivedFileCancel(FileOf(row));
  }
  // Files still arriving stay in the list.
  std::size_t RemoveSelectedReceivedFiles(const std::vector<ReceivedFileRowRef>& selection,
                                          bool undoable) override {
    std::size_t removed = 0;
    std::vector<ReceivedFileRowRef> rows;
    for (const auto& row : selection) {
      // Rows whose removal is refused are skipped and not counted. One rows-removed notice covers
      // all the removed rows, and none is sent when nothing was removed.
      if (!ReceivedFileRemove(FileOf(row), undoable)) continue;
      rows.push_back(row);
      removed += 1;
    }
    if (!rows.empty()) ReceivedFileListNoticesSlot::Get().ReceivedFileRowsRemoved(rows);
    return removed;
  }
  void AddToList(const ReceivedFileHandle& file) override {
    ReceivedFileAddToList(std::static_pointer_cast<ReceivedFile>(file));
  }
  void RemoveFromList(const ReceivedFileHandle& file) override {
    // Unlike RemoveSelectedReceivedFiles, this passes undoable as false and sends no rows-removed
    // notice.
    ReceivedFileRemove(std::static_pointer_cast<ReceivedFile>(file), false);
  }
  std::optional<std::string> UpdatePath(const ReceivedFileHandle& file) override {
    // A null handle yields no path instead of a dereference.
    return file ? std::static_pointer_cast<ReceivedFile>(file)->UpdatePath() : std::nullopt;
  }
  // The row a taken-back removal put back becomes the selection, as it is in the list.
  void SelectReceivedFileRow(const ReceivedFileHandle& file) override {
    // A null handle is ignored; otherwise the list is told the row was restored, which selects it.
    if (!file) return;
    const ReceivedFileRowRef row = std::static_pointer_cast<ReceivedFile>(file);
    ReceivedFileListNoticesSlot::Get().ReceivedFileRowRestored(row);
  }
};

}  // namespace

std::unique_ptr<PeerHostsService> MakePeerHostsService() {
  return std::make_unique<PeerHosts>();
}
std::unique_ptr<SharingRowsService> MakeSharingRowsService() {
  return std::make_unique<SharingRows>();
}
std::unique_ptr<ReceivedFilesService> MakeReceivedFilesService() {
  return std::make_unique<ReceivedFolder>();
}
std::unique_ptr<engine::PeerSessionService> MakePeerSessionService() {
  return std::make_unique<PeerSessions>();
}
std::unique_ptr<upload::ReceivedFilesArchive> MakeReceivedFilesArchive() {
  return std::make_unique<ReceivedArchive>();
}
std::unique_ptr<SharedReceivedFiles> MakeSharedReceivedFiles() {
  return std::make_unique<ListedReceived>();
}
std::unique_ptr<ReceivedFileService> MakeReceivedFileService() {
  return std::make_unique<ReceivedFileUndo>();
}

void InstallReceptionHandler() {
  // The file server's receptions keep the list in step (kinds 5 to 7); the rest of its
  // events are the activity window's.
  runtime::EventTarget::Application()->InstallHandler({{kFileServerEventClass, kFileServerReceptionStarted},
                                                       {kFileServerEventClass, kFileServerReceptionEnded},
                                                       {kFileServerEventClass, kFileServerReceptionProgress}},
                                                      [](runtime::HandlerCall&, runtime::Event& event) {
                                                        HandleFileServerEvent(event);
                                                        return runtime::kNoErr;
                                                      });
}

void StartSharingServers() {
  // The line-protocol server starts before the file server. Each start call decides on its own
  // whether its port can be taken.
  StartSharingServer();
  StartFileTransferServer();
}

void StartBrowsingForPeers() {
  StartBrowsingSharingServices();
  StartBrowsingFileTransferServices();
}

void StopSharingServices() {
  // Receptions in the list are cancelled before the file server stops. The line server's peers are
  // then told the session ended by quitting, with port 0 because no other port follows.
  ReceivedFilesCancelAll();
  StopSharingServer({SessionEndReason::kQuit, 0});
  StopFileTransferServer();
  // Outgoing clients and pending peer resolves are cancelled after both servers have stopped.
  CancelSharingClients();
  CancelPeerResolves();
  StopBrowsingSharingServices();
  StopBrowsingFileTransferServices();
  // Browsing stops before this copy withdraws its own two Bonjour services, which come last.
  UnregisterSharingService();
  UnregisterFileTransferService();
}

}  // namespace sharing
