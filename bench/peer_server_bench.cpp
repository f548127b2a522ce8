// truvane-bench-peer-server: this copy's file server, on its own, serving one file to a peer
// over loopback the way a shared download is served (digest login, session key required),
// for bench/peer_compare.sh.
//
//   truvane-bench-peer-server FILE PORT
//
// The file is item 1 of a shared folder of user "bob" (password "pw"); fetch it as
// http://bob:pw@127.0.0.1:PORT/1?dig (truvane-bench-download --peer). Serves until its
// standard input closes or it is told to end (SIGTERM, SIGINT, SIGHUP). Settings and the
// server key live in a throw-away folder under TMPDIR, removed however it ends.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/sharing/crypto/server_key.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/services/shared_listing_service.h"
#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "app/util/settings/store/settings_store.h"
#include "bench/private_home.h"
#include "platform/prefs/preference_store.h"

namespace {

constexpr std::uint32_t kFolder = 0x100000;

class OneFile : public sharing::SharedListingService {
 public:
  explicit OneFile(std::string path) : path_(std::move(path)) {}
  std::vector<sharing::ListedFolder> CopyFolders() override { return {{kFolder, "Shared", 1}}; }
  std::vector<sharing::ListedItem> CopyFolderItems(std::uint32_t) override { return {}; }
  sharing::SharedItemAccess FindSharedItemFile(std::uint32_t uid, const std::vector<std::uint32_t>&,
                                               sharing::SharedItemFile& file) override {
    if (uid != 1) return sharing::SharedItemAccess::kNotFound;
    file.path = path_;
    file.name = std::filesystem::path(path_).filename().string();
    return sharing::SharedItemAccess::kGranted;
  }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: truvane-bench-peer-server FILE PORT\n");
    return 2;
  }
  // The signals that end it are taken as input (below), never by their default action,
  // which would leave the folder: blocked before any thread starts, so every thread
  // inherits the mask.
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  const int signals = ::signalfd(-1, &ending, SFD_CLOEXEC);
  // Its keys, users and settings are a throw-away user's, never the real ones.
  const bench::PrivateHome home;
  if (signals < 0) {
    std::perror("truvane-bench-peer-server");
    return 1;
  }
  prefs::PreferenceStore store(home.path());
  util::SetSettingsPreferences(&store);
  util::ChangeSettings([](util::Settings& s) { s.requireSecureTransfer = true; });
  sharing::SharedListingServiceSlot::Set(std::make_unique<OneFile>(argv[1]));
  {
    runtime::RegionGuard inside(util::SharingUsersRegion());
    util::SharingUserRecord bob;
    bob.passwordData = util::EncodeSharingPassword("pw", "bob");
    bob.viewUIDs = {kFolder};
    bob.downloadUIDs = {kFolder};
    util::SharingUsers() = {{"bob", bob}};
  }
  if (!sharing::CopyOrCreateServerKey()) return 1;
  sharing::FileTransferServerOptions options;
  options.port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  options.loopbackOnly = true;
  auto server = sharing::FileTransferServer::Start(options);
  if (!server) {
    std::fprintf(stderr, "cannot listen on port %s\n", argv[2]);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  pollfd waits[2] = {{0, POLLIN, 0}, {signals, POLLIN, 0}};
  for (;;) {
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[1].revents != 0) break;
    char c;
    if (waits[0].revents != 0 && ::read(0, &c, 1) <= 0) break;
  }
  server->Stop();
  util::SetSettingsPreferences(nullptr);
  ::close(signals);
  return 0;
}
