// Whether a copy can be reached at an address a script names: what is no address, a host no
// lookup knows and a port where nothing listens are refused with the reason; a listening
// port on loopback is not.
#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/sharing/client/sharing_client.h"

namespace {

// A listening socket on 127.0.0.1 with a port of the system's choosing.
struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  Listener() {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      return;
    port = ntohs(at.sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
};

// Names resolved without a name server: "peer.test" is loopback, every other name unknown.
int LoopbackOnly(const std::string& host, int port, std::vector<net::SocketAddress>& out) {
  if (host != "peer.test" && host != "127.0.0.1") return EAI_NONAME;
  out.push_back(*net::SocketAddress::FromNumeric("127.0.0.1", port));
  return 0;
}

TEST(PeerAddress, RefusedWithTheReasonWhereNoCopyCanBeReached) {
  Listener listening;
  ASSERT_GT(listening.port, 0);
  int closedPort = 0;
  {
    Listener closed;
    closedPort = closed.port;
  }
  ASSERT_GT(closedPort, 0);
  const std::string open = std::to_string(listening.port);
  struct Row {
    std::string address;
    std::optional<std::string> reason;  // a part of the refusal; none: reachable
  };
  const Row rows[] = {
      {"127.0.0.1:" + open, std::nullopt},
      {"peer.test:" + open, std::nullopt},
      {"127.0.0.1:" + std::to_string(closedPort),
       "Nothing answers at 127.0.0.1:" + std::to_string(closedPort)},
      {"nowhere.test:" + open, "There is no such host: \"nowhere.test\""},
      {"", "No address"},
      {std::string(301, 'h'), "longer than 300 bytes"},
      {"127.0.0.1:" + open + "\nx", "a line break"},
      {"127.0.0.1\r:" + open, "a line break"},
      {"peer test:" + open, "a space"},
      {"127.0.0.1:99999999999999999999", "\"99999999999999999999\" is no number from 1 to 65535"},
      {"127.0.0.1:65536", "no number from 1 to 65535"},
      {"127.0.0.1:0", "no number from 1 to 65535"},
      {"127.0.0.1:-1", "no number from 1 to 65535"},
      {"127.0.0.1:", "no number from 1 to 65535"},
      {"127.0.0.1:80x", "no number from 1 to 65535"},
      {":" + open, "names no host"},
  };
  for (const Row& row : rows) {
    const auto began = std::chrono::steady_clock::now();
    const std::optional<std::string> refused = sharing::PeerAddressRefusal(row.address, LoopbackOnly);
    EXPECT_LE(std::chrono::steady_clock::now() - began,
              sharing::kPeerAddressProbeTimeout + std::chrono::seconds(1))
        << row.address;
    if (!row.reason) {
      EXPECT_EQ(refused, std::nullopt) << row.address;
      continue;
    }
    ASSERT_TRUE(refused.has_value()) << row.address;
    EXPECT_NE(refused->find(*row.reason), std::string::npos) << row.address << ": " << *refused;
  }
}

// Read as a connection reads it: the port is 2550 when none is given.
TEST(PeerAddress, ReadsTheHostAndThePort) {
  std::string why;
  const auto plain = sharing::ReadPeerAddress("peer.test", why);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->host, "peer.test");
  EXPECT_EQ(plain->port, 2550);
  const auto given = sharing::ReadPeerAddress("10.0.0.5:65535", why);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->host, "10.0.0.5");
  EXPECT_EQ(given->port, 65535);
}

}  // namespace
