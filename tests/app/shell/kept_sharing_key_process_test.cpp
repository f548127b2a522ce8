// The real program started twice under a desktop keyring that answers every call and keeps
// nothing written to it (gnome-keyring whose login keyring was never made): the sharing
// key a peer meets is the same at both starts, so peers that trusted the copy trust it
// still. Where nothing at all can keep the key (that keyring, and a file store that is
// damaged), each start says why in the transfer log, once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/sharing/crypto/server_key.h"
#include "app/sharing/protocol/line_protocol.h"
#include "platform/runtime/unique_fd.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/two_copies.h"
#include "tests/servers/secret_service_session.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using Clock = std::chrono::steady_clock;

// Reads from `fd` until `done` holds for what came, the peer closes, or 10 s pass.
template <typename Done>
std::string ReadUntil(int fd, std::string got, Done done) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!done(got) && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[1024];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

bool Lines(const std::string& got, std::size_t count) {
  std::size_t lines = 0;
  for (std::size_t at = got.find("\r\n"); at != std::string::npos; at = got.find("\r\n", at + 2)) ++lines;
  return lines >= count;
}

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The value of `name` in the copy's environment.
std::string EnvOf(const Copy& copy, const std::string& name) {
  for (const auto& [k, v] : copy.Env())
    if (k == name) return v;
  return "";
}

// The public key the copy's sharing server on 127.0.0.1:`port` presents once `user` has
// logged in; empty when it presented none.
std::string PresentedKey(int port, const std::string& user, const std::string& password) {
  runtime::UniqueFd fd(ConnectLoopback(port));
  if (fd.get() < 0) return "";
  const std::string greeting = ReadUntil(fd.get(), "", [](const std::string& g) { return Lines(g, 1); });
  if (greeting.size() < sharing::kGreetingLength) return "";
  const std::string login =
      sharing::LoginLine(user, std::string_view(greeting).substr(7, sharing::kChallengeLength), password);
  if (::send(fd.get(), login.data(), login.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(login.size()))
    return "";
  if (ReadUntil(fd.get(), "", [](const std::string& g) { return Lines(g, 1); }).rfind("+OK", 0) != 0)
    return "";
  const std::string pubkey = "PUBKEY\r\n";
  if (::send(fd.get(), pubkey.data(), pubkey.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pubkey.size()))
    return "";
  const std::string reply = ReadUntil(fd.get(), "", [](const std::string& g) { return Lines(g, 2); });
  if (reply.rfind("+OK\r\n", 0) != 0 || !Lines(reply, 2)) return "";
  return reply.substr(5, reply.find("\r\n", 5) - 5);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(KeptSharingKeyProcess, ARestartUnderAKeyringThatKeepsNothingPresentsTheSameKeyOrSaysWhyNot) {
  const struct {
    const char* name;
    bool fileStoreDamaged;
  } cases[] = {{"the file store behind the keyring", false}, {"a damaged file store behind it", true}};
  for (const auto& c : cases) {
    testservers::KeyringWithoutLogin keyring;
    ASSERT_TRUE(keyring.ok()) << c.name;
    const int port = FreePortPair();
    ASSERT_GT(port, 0);
    Copy copy("kept-key");
    copy.MergePreferences(
        {{"Share Folders", values::Value(true)},
         {"Share port", Int(port)},
         {"advertise rendezvous", values::Value(false)},
         {"Users", values::Value(values::Dictionary{{"bob", SharingUser("bob", "pw", {}, {})}})}});
    if (c.fileStoreDamaged) {
      const std::string store = EnvOf(copy, "XDG_DATA_HOME") + "/Truvane/Truvane Keychain";
      std::filesystem::create_directories(std::filesystem::path(store).parent_path());
      testsupport::WriteFile(store, "not a keychain");
    }
    std::string keys[2];
    for (std::string& key : keys) {
      copy.Start({{"DBUS_SESSION_BUS_ADDRESS", keyring.BusAddress()}});
      ASSERT_TRUE(copy.WaitUntilAnswering()) << c.name << copy.StandardError();
      ASSERT_TRUE(WaitUntil(std::chrono::seconds(30),
                            [&] { return !(key = PresentedKey(port, "bob", "pw")).empty(); }))
          << c.name << ": no key presented\n"
          << copy.StandardError();
      EXPECT_EQ(key.size(), 384u) << c.name;
      ASSERT_TRUE(copy.Quit()) << c.name;
    }
    const std::string log = copy.LogText();
    if (c.fileStoreDamaged) {
      EXPECT_NE(keys[0], keys[1]) << c.name;
      EXPECT_EQ(Count(log, sharing::kServerKeyNotKept), 2u) << c.name << ": said once a start\n" << log;
    } else {
      EXPECT_EQ(keys[0], keys[1]) << c.name << ": peers that trusted the copy are told it may be an impostor";
      EXPECT_EQ(Count(log, sharing::kServerKeyNotKept), 0u) << c.name << "\n" << log;
    }
  }
}

// The desktop keyring quits under a running copy before anything wanted the key that
// enciphers the sharing key: the sharing key made then is kept (in the file store, which
// answers), nothing says it cannot be, and the next start, the keyring still gone,
// presents the same key.
TEST(KeptSharingKeyProcess, AKeyMadeAfterTheKeyringQuitIsKeptAndPresentedAgainAfterARestart) {
  testservers::SecretServiceSession keyring;
  ASSERT_TRUE(keyring.ok());
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  Copy copy("keyring-quits");
  copy.MergePreferences(
      {{"Share Folders", values::Value(true)},
       {"Share port", Int(port)},
       {"advertise rendezvous", values::Value(false)},
       {"Users", values::Value(values::Dictionary{{"bob", SharingUser("bob", "pw", {}, {})}})}});
  // A proxy set in the environment has its password looked up at start-up: the run opens
  // the keyring then, while it is there.
  const std::vector<std::pair<std::string, std::string>> env{
      {"DBUS_SESSION_BUS_ADDRESS", keyring.BusAddress()}, {"http_proxy", "http://127.0.0.1:9"}};
  copy.Start(env);
  ASSERT_TRUE(copy.WaitUntilAnswering()) << copy.StandardError();
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(60),
                        [&] {
                          return copy.LogText().find("Passwords are kept in the desktop's keyring") !=
                                 std::string::npos;
                        }))
      << "the run did not open the keyring\n"
      << copy.LogText();
  keyring.Quit();

  std::string keys[2];
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(30),
                        [&] { return !(keys[0] = PresentedKey(port, "bob", "pw")).empty(); }))
      << "no key presented\n"
      << copy.StandardError();
  ASSERT_TRUE(copy.Quit());
  copy.Start(env);
  ASSERT_TRUE(copy.WaitUntilAnswering()) << copy.StandardError();
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(30),
                        [&] { return !(keys[1] = PresentedKey(port, "bob", "pw")).empty(); }))
      << "no key presented after the restart\n"
      << copy.StandardError();
  ASSERT_TRUE(copy.Quit());
  EXPECT_EQ(keys[0], keys[1]) << "peers that trusted the copy are told it may be an impostor";
  const std::string log = copy.LogText();
  EXPECT_EQ(Count(log, sharing::kServerKeyNotKept), 0u) << log;
}

}  // namespace
