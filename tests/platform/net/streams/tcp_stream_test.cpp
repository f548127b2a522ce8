// TCP and TLS streams and the listening socket, on loopback, driven by the test
// thread's run loop.
#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/net/streams/listening_socket.h"
#include "platform/net/streams/tcp_stream.h"
#include "platform/net/tls/tls_stream.h"
#include "tests/platform/net/net_test_support.h"
#include "tests/servers/test_certificates.h"
#include "tests/support/run_until.h"

namespace net {
namespace {

using net::testing::PatternBytes;
using testsupport::RunUntil;
using namespace std::chrono_literals;

// Reads whatever a stream offers in grants of `grant` bytes, as a rate-limited download
// does, and remembers how it ended.
struct Reader {
  // Registers for every event when it is built, so each test creates its Reader before calling
  // Open on the stream.
  explicit Reader(ByteStream& s, std::size_t grant = 300) : stream(s), grant(grant) {
    stream.SetClient(kEventAll, [this](StreamEvent e) { On(e); });
  }
  void On(StreamEvent e) {
    if (e == kEventOpenCompleted) opened = true;
    // Takes at most one grant per event and leaves the rest in the stream; the megabyte test then
    // counts events to show the stream raised kEventHasBytes again for the bytes left behind.
    if (e == kEventHasBytes) {
      ++has_bytes_events;
      std::string buf(grant, '\0');
      const std::ptrdiff_t n =
          stream.Read(buf.data(), grant);  // one grant per event: the rest must come back
      if (n > 0) received.append(buf, 0, static_cast<std::size_t>(n));
    }
    if (e == kEventEnd) ended = true;
    // A later error event overwrites an earlier one; the tests treat a StreamError that converts
    // to true as "an error arrived".
    if (e == kEventError) error = stream.Error();
  }
  ByteStream& stream;
  std::size_t grant;
  bool opened = false, ended = false;
  int has_bytes_events = 0;
  StreamError error;
  std::string received;
};

// Writes `data` whenever the stream can take bytes, then optionally half-closes.
struct Writer {
  Writer(ByteStream& s, std::string data) : stream(s), data(std::move(data)) {}
  void Pump() {
    // Writes until the stream accepts nothing more (n <= 0) and keeps its place in sent; the
    // caller calls Pump again on the next kEventCanAcceptBytes.
    while (sent < data.size()) {
      const std::ptrdiff_t n = stream.Write(data.data() + sent, data.size() - sent);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  bool done() const { return sent == data.size(); }
  ByteStream& stream;
  std::string data;
  std::size_t sent = 0;
};

class ListeningSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port. The callback only stores each accepted stream; a
    // test takes it from accepted_ after running the loop and must call Open on it itself.
    listener_ = ListeningSocket::Listen(
        "127.0.0.1", 0, [this](std::unique_ptr<TcpStream> c) { accepted_.push_back(std::move(c)); });
    ASSERT_TRUE(listener_);
    ASSERT_GT(listener_->Port(), 0);
  }
  std::unique_ptr<ListeningSocket> listener_;
  std::vector<std::unique_ptr<TcpStream>> accepted_;
};

TEST_F(ListeningSocketTest, AcceptedConnectionCarriesBytesBothWaysInSmallGrants) {
  // "localhost" may resolve to ::1 first, where nothing listens: the next address must be tried.
  auto client = TcpStream::Connect("localhost", listener_->Port());
  Reader client_reader(*client);
  // Open returns at once with the stream still opening; success or failure arrives later as an
  // event from the run loop.
  ASSERT_TRUE(client->Open());
  EXPECT_EQ(client->Status(), StreamStatus::kOpening);
  // Waits for both ends: the client heard that its open completed, and the listener's callback has
  // handed over the server side.
  ASSERT_TRUE(RunUntil([&] { return client_reader.opened && !accepted_.empty(); }, 5s));
  EXPECT_EQ(client->Status(), StreamStatus::kOpen);
  EXPECT_GE(client->Descriptor(), 0);

  TcpStream& server = *accepted_.front();
  Reader server_reader(server, 1000);
  ASSERT_TRUE(server.Open());
  // The client's local address and the server's peer address name the same endpoint, which shows
  // that these are the two ends of one connection.
  EXPECT_EQ(client->LocalAddress()->ToString(), server.PeerAddress()->ToString());
  EXPECT_EQ(server.LocalAddress()->Port(), listener_->Port());

  const std::string request = PatternBytes(5000);
  Writer up(*client, request);
  up.Pump();
  // With a grant of 1000 the server needs at least five kEventHasBytes events to collect the 5000
  // bytes.
  ASSERT_TRUE(RunUntil([&] { return server_reader.received.size() == request.size(); }, 5s));
  EXPECT_EQ(server_reader.received, request);

  // A megabyte down, written as the socket takes it, read 300 bytes per event.
  const std::string reply = PatternBytes(1 << 20);
  Writer down(server, reply);
  // Refills the socket each time it can take bytes, and half-closes once the whole reply is
  // queued; that half-close is what brings kEventEnd to the client.
  server.SetClient(kEventCanAcceptBytes, [&](StreamEvent) {
    down.Pump();
    if (down.done()) server.ShutdownWriting();
  });
  // This first Pump fills the socket; every later Pump comes from the event handler above.
  down.Pump();
  // The timeout is longer here because 1048576 bytes in 300-byte grants take about 3495 events.
  ASSERT_TRUE(RunUntil([&] { return client_reader.ended || client_reader.error; }, std::chrono::seconds(20)));
  EXPECT_FALSE(client_reader.error) << DescribeError(client_reader.error);
  EXPECT_EQ(client_reader.received.size(), reply.size());
  // EXPECT_TRUE on == keeps a failure from printing two megabyte strings.
  EXPECT_TRUE(client_reader.received == reply);
  EXPECT_EQ(client->Status(), StreamStatus::kAtEnd);
  // 1048576 / 300 = 3495, so the count must be at least 3495, which means at least one event for
  // every grant.
  EXPECT_GT(client_reader.has_bytes_events, static_cast<int>(reply.size() / 300) - 1);
}

// Whether a connection was made or accepted, its client hears once, after the opening and
// without having written, that it may write: an FTP upload whose server answered before
// its connection back was taken writes on that word.
TEST_F(ListeningSocketTest, BothEndsSayTheyTakeBytesAfterTheOpening) {
  // The numeric address avoids name lookup, so the only events are those of the opening itself.
  auto client = TcpStream::Connect("127.0.0.1", listener_->Port());
  std::vector<StreamEvent> client_events;
  client->SetClient(kEventAll, [&](StreamEvent e) { client_events.push_back(e); });
  ASSERT_TRUE(client->Open());
  ASSERT_TRUE(RunUntil([&] { return !accepted_.empty(); }, 5s));
  TcpStream& server = *accepted_.front();
  std::vector<StreamEvent> server_events;
  server.SetClient(kEventAll, [&](StreamEvent e) { server_events.push_back(e); });
  ASSERT_TRUE(server.Open());
  ASSERT_TRUE(RunUntil(
      [&] {
        // Counts exactly one kEventCanAcceptBytes on each side; a second one would fail this
        // check.
        return std::count(client_events.begin(), client_events.end(), kEventCanAcceptBytes) == 1 &&
               std::count(server_events.begin(), server_events.end(), kEventCanAcceptBytes) == 1;
      },
      5s));
  // Each end heard two events and nothing else, in this order: the open completed, then the end
  // may write.
  for (const auto* events : {&client_events, &server_events}) {
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ(events->front(), kEventOpenCompleted);
    EXPECT_EQ(events->back(), kEventCanAcceptBytes);
  }
}

TEST_F(ListeningSocketTest, ListensOnIpv6LoopbackToo) {
  StreamError why;
  // On failure Listen returns nothing and fills why, which the skip message then reports.
  auto v6 = ListeningSocket::Listen(
      "::1", 0, [this](std::unique_ptr<TcpStream> c) { accepted_.push_back(std::move(c)); }, nullptr, &why);
  if (!v6) GTEST_SKIP() << "no IPv6 loopback here: " << DescribeError(why);
  auto client = TcpStream::Connect("::1", v6->Port());
  Reader reader(*client);
  client->Open();
  ASSERT_TRUE(RunUntil([&] { return reader.opened && !accepted_.empty(); }, 5s));
  // An IPv6 peer prints with brackets before the port, for example "[::1]:40000".
  EXPECT_EQ(client->PeerAddress()->ToString(), "[::1]:" + std::to_string(v6->Port()));
}

TEST(TcpStreamErrors, FailuresArriveAsErrorEventsInTheirDomains) {
  int closed_port;
  {
    auto probe = ListeningSocket::Listen("127.0.0.1", 0, nullptr);
    ASSERT_TRUE(probe);
    closed_port = probe->Port();
  }
  // The injected resolver answers EAI_NONAME without any lookup; the case below expects this
  // answer to become kNetDb / kNoName.
  TcpStream::Resolver no_such_name = [](const std::string&, int, std::vector<SocketAddress>&) {
    return EAI_NONAME;
  };
  struct Case {
    const char* what;
    std::unique_ptr<TcpStream> stream;
    StreamError expected;
  };
  std::vector<Case> cases;
  cases.push_back({"refused",
                   TcpStream::Connect("127.0.0.1", closed_port),
                   {ErrorDomain::kPosix, posix_code::kConnectionRefused}});
  cases.push_back({"no such name",
                   TcpStream::Connect("nonexistent.invalid", 80, no_such_name),
                   {ErrorDomain::kNetDb, netdb_code::kNoName}});
  for (Case& c : cases) {
    Reader reader(*c.stream);
    ASSERT_TRUE(c.stream->Open()) << c.what;  // failures come as events, not from Open
    // Opening only starts the attempt, so the loop must run until the error event arrives.
    ASSERT_TRUE(RunUntil([&] { return bool(reader.error); }, 5s)) << c.what;
    EXPECT_EQ(reader.error, c.expected) << c.what << ": " << DescribeError(reader.error);
    EXPECT_EQ(c.stream->Status(), StreamStatus::kError) << c.what;
    // A failed attempt never reports an open: the error is the first event the client hears.
    EXPECT_FALSE(reader.opened) << c.what;
  }
}

// The system resolver, only where a lookup cannot leave the machine (no name server
// beyond loopback is configured).
TEST(TcpStreamErrors, UnknownHostThroughTheSystemResolverIsANameLookupError) {
  std::ifstream conf("/etc/resolv.conf");
  std::string line;
  // A name server line whose address starts with anything other than "127." and is not "::1" skips
  // the test. A file that is missing or unreadable yields no lines, and the test then runs.
  while (std::getline(conf, line)) {
    std::istringstream words(line);
    std::string key, server;
    words >> key >> server;
    if (key == "nameserver" && server.rfind("127.", 0) != 0 && server != "::1")
      GTEST_SKIP() << "a lookup would go to " << server;
  }
  auto stream = TcpStream::Connect("nonexistent.invalid", 80);
  Reader reader(*stream);
  stream->Open();
  ASSERT_TRUE(RunUntil([&] { return bool(reader.error); }, 5s));
  // Only the domain is checked, because the code the system resolver returns for an unknown name
  // can vary.
  EXPECT_EQ(reader.error.domain, ErrorDomain::kNetDb);
}

// ---- TLS over the streams

class TlsStreamTest : public ListeningSocketTest {
 protected:
  // Serves every accepted connection with `identity`, echoing what it reads.
  void Serve(const testservers::TestIdentity& identity) {
    // Serve only builds the server context. StartServers wraps each accepted connection, and it is
    // called inside the RunUntil predicates because connections are accepted only while the loop
    // runs.
    context_ = TlsContext::Server(identity.chain_pem, identity.key_pem);
    ASSERT_TRUE(context_);
  }
  void StartServers() {
    while (!accepted_.empty()) {
      // Each accepted TCP stream becomes the carrier of a TLS server stream, and servers_ keeps
      // that stream alive; its handler echoes up to 4096 bytes on each kEventHasBytes.
      auto tls = TlsStream::CreateServer(std::move(accepted_.back()), context_);
      accepted_.pop_back();
      TlsStream* raw = tls.get();
      raw->SetClient(kEventHasBytes, [raw](StreamEvent) {
        char buf[4096];
        const std::ptrdiff_t n = raw->Read(buf, sizeof buf);
        if (n > 0) raw->Write(buf, static_cast<std::size_t>(n));
      });
      raw->Open();
      servers_.push_back(std::move(tls));
    }
  }
  // Trusts the test CA and nothing else, because system roots are off: a chain signed by that CA
  // passes, and a self-signed one fails with kUnknownRoot.
  TlsTrust CaTrust() const {
    TlsTrust t;
    t.use_system_roots = false;
    t.trusted_roots = {*Certificate::FromPem(testservers::TestCa().certificate_pem)};
    return t;
  }
  std::unique_ptr<TlsStream> Connect(TlsTrust trust) {
    return TlsStream::CreateClient(TcpStream::Connect("127.0.0.1", listener_->Port()), "localhost",
                                   std::move(trust));
  }
  bool Echo(TlsStream& client, Reader& reader, const std::string& text) {
    Writer w(client, text);
    // Replaces the client's handler so that the reader still sees every event while the writer
    // refills on kEventCanAcceptBytes.
    client.SetClient(kEventAll, [&](StreamEvent e) {
      reader.On(e);
      if (e == kEventCanAcceptBytes) w.Pump();
    });
    w.Pump();
    return RunUntil(
        [&] {
          StartServers();
          // Stops once as many bytes have come back as were sent, or on the first error.
          return reader.received.size() >= text.size() || reader.error;
        },
        5s);
  }

  std::shared_ptr<TlsContext> context_;
  std::vector<std::unique_ptr<TlsStream>> servers_;
};

TEST_F(TlsStreamTest, HandshakeThenBytesBothWaysAndSessionReuse) {
  // A default spec signed by the test CA, whose common name the test later expects to be
  // "localhost".
  Serve(testservers::MakeSigned({}, testservers::TestCa()));
  auto first = Connect(CaTrust());
  Reader reader(*first, 300);
  ASSERT_TRUE(first->Open());
  ASSERT_TRUE(RunUntil(
      [&] {
        StartServers();
        return reader.opened || reader.error;
      },
      5s));
  ASSERT_FALSE(reader.error) << DescribeError(reader.error);
  EXPECT_EQ(first->Status(), StreamStatus::kOpen);
  ASSERT_FALSE(first->PeerCertificates().empty());
  EXPECT_EQ(first->PeerCertificates().front().CommonName(), "localhost");

  const std::string text = PatternBytes(100000);
  ASSERT_TRUE(Echo(*first, reader, text));
  EXPECT_TRUE(reader.received == text);

  // A second connection offering the first one's session resumes it.
  auto second = Connect(CaTrust());
  // The session is offered before Open, so it goes out in the second connection's handshake.
  second->ResumeSessionOf(*first);
  Reader second_reader(*second);
  second->Open();
  ASSERT_TRUE(RunUntil(
      [&] {
        StartServers();
        return second_reader.opened || second_reader.error;
      },
      5s));
  ASSERT_FALSE(second_reader.error) << DescribeError(second_reader.error);
  EXPECT_TRUE(second->IsSessionReused());
  // The first connection did a full handshake, so only the second one reports a reused session.
  EXPECT_FALSE(first->IsSessionReused());
}

TEST_F(TlsStreamTest, UntrustedServerFailsWithItsChainReadable) {
  Serve(testservers::MakeSelfSigned({}));
  auto client = Connect(CaTrust());
  Reader reader(*client);
  client->Open();
  ASSERT_TRUE(RunUntil(
      [&] {
        StartServers();
        return reader.opened || reader.error;
      },
      5s));
  EXPECT_FALSE(reader.opened);
  // A self-signed certificate is an unknown root, and the client still keeps that one certificate
  // for showing to the user.
  EXPECT_EQ(reader.error, (StreamError{ErrorDomain::kSsl, tls_code::kUnknownRoot}));
  EXPECT_EQ(client->PeerCertificates().size(), 1u);

  // With validation off the same server is accepted.
  TlsTrust off = CaTrust();
  // With chain validation off, the client accepts the same self-signed server it refused above.
  off.validate_chain = false;
  auto lax = Connect(off);
  Reader lax_reader(*lax);
  lax->Open();
  ASSERT_TRUE(Echo(*lax, lax_reader, "ping"));
  EXPECT_EQ(lax_reader.received, "ping");
}

// The client decrypts straight into each read's buffer, pulling from the socket as it
// goes: reads of every size, around the size of a TLS record and far past it, get every
// byte in order and then the end, whatever the server's writes were cut into.
TEST_F(TlsStreamTest, ReadsOfEverySizeGetEveryByteThenTheEnd) {
  Serve(testservers::MakeSigned({}, testservers::TestCa()));
  // Grants run from 1 byte to 1 MiB, including 16383, 16384 and 16385 around the largest TLS
  // record payload of 16384 bytes. The odd size 3000001 leaves a short final read.
  const struct {
    std::size_t grant, size;
  } cases[] = {{1, 40000},       {700, 300000},    {16383, 1000000},  {16384, 1000000},
               {16385, 1000000}, {65536, 3000000}, {1 << 20, 3000001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "reads of " << c.grant);
    const std::string payload = PatternBytes(c.size);
    auto client = Connect(CaTrust());
    Reader reader(*client, c.grant);
    ASSERT_TRUE(client->Open());
    std::unique_ptr<TlsStream> server;
    std::unique_ptr<Writer> writer;
    ASSERT_TRUE(RunUntil(
        [&] {
          if (!server && !accepted_.empty()) {
            server = TlsStream::CreateServer(std::move(accepted_.back()), context_);
            accepted_.pop_back();
            writer = std::make_unique<Writer>(*server, payload);
            // The server starts writing once its handshake completes and then on each
            // kEventCanAcceptBytes, and it half-closes after queuing the last byte.
            server->SetClient(kEventOpenCompleted | kEventCanAcceptBytes, [&](StreamEvent) {
              writer->Pump();
              if (writer->done()) server->ShutdownWriting();
            });
            server->Open();
          }
          return reader.ended || reader.error;
        },
        5s));
    ASSERT_FALSE(reader.error) << DescribeError(reader.error);
    EXPECT_EQ(reader.received.size(), payload.size());
    EXPECT_TRUE(reader.received == payload);
    // Once the end has been reported, even a read of zero bytes returns kStreamAtEnd.
    EXPECT_EQ(client->Read(nullptr, 0), kStreamAtEnd);
  }
}

}  // namespace
}  // namespace net
