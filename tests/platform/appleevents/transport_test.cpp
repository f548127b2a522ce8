/*
 * Tests the local event transport from end to end: a server on its own thread's run loop answers
 * events that the client sends over a Unix socket in a per-user folder. Raw sockets stand in for
 * senders and listeners that misbehave. The tests cover replies and refusal codes, malformed
 * frames, time-outs while connecting, idle and slow connections, the server's byte budget, stale
 * sockets and unsafe folders. They also cover the first event handed to a launched program through
 * a file named in an environment variable, the argument parser, reply printing, failure messages
 * and the built sender program run through a shell.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/appleevents/event_client.h"
#include "platform/appleevents/event_folder.h"
#include "platform/appleevents/event_server.h"
#include "platform/appleevents/event_wire.h"
#include "platform/appleevents/initial_event.h"
#include "platform/appleevents/send_arguments.h"
#include "platform/runtime/unique_fd.h"
#include "tests/support/temp_home.h"

namespace appleevents {
namespace {

using namespace std::chrono_literals;
using values::FourCC;

// Handlers for three events. GAct answers with a two-item list whose second value, 4000000000, is
// above the signed 32-bit limit of 2147483647, so it has to cross as unsigned. Echo returns its
// direct object, or else GetParam's status, which becomes the reply's error number. StaQ does
// nothing.
std::shared_ptr<HandlerTable> TestHandlers() {
  auto table = std::make_shared<HandlerTable>();
  table->Install(FourCC("TrES"), FourCC("GAct"), [](const AppleEvent&, AppleEvent& reply) {
    reply.PutParam(keys::kDirectObject,
                   Descriptor::List({Descriptor::UInt32(7), Descriptor::UInt32(4000000000u)}));
    return kNoErr;
  });
  table->Install(FourCC("TrES"), FourCC("Echo"), [](const AppleEvent& event, AppleEvent& reply) {
    Descriptor d;
    if (Status s = event.GetParam(keys::kDirectObject, types::kWildCard, d); s != kNoErr) return s;
    reply.PutParam(keys::kDirectObject, d);
    return kNoErr;
  });
  table->Install(FourCC("TrES"), FourCC("StaQ"), [](const AppleEvent&, AppleEvent&) { return kNoErr; });
  return table;
}

// A server on a run loop of its own thread, as the main thread runs it in the application.
class ServerThread {
 public:
  // Blocks until the thread has started the server or failed to. The thread touches `started` only
  // up to set_value, and the constructor waits on its future before `started` goes out of scope.
  explicit ServerThread(std::string folder, EventServerLimits limits = {}) : folder_(std::move(folder)) {
    std::promise<Status> started;
    auto result = started.get_future();
    thread_ = std::thread([this, &started, limits] {
      // loop_ is set before set_value, so once the constructor returns, the destructor can find
      // the loop and stop it.
      loop_ = runtime::RunLoop::Current();
      std::unique_ptr<EventServer> server;
      const Status status = EventServer::Start(loop_, TestHandlers(), server, folder_, limits);
      server_ = server.get();
      started.set_value(status);
      // The loop runs only when Start gave a server, and for at most 30 s; the destructor's Stop
      // ends it sooner. When Start fails, the thread ends at once and status_ holds the failure.
      if (server) loop_->RunFor(std::chrono::seconds(30));
      // The pointer is cleared before the server it names is destroyed.
      server_ = nullptr;
      server.reset();
    });
    status_ = result.get();
  }
  // Alive while the loop runs; its counters may be read from any thread.
  const EventServer& server() const { return *server_; }
  // Stop comes from the test thread. join then waits until the server has been torn down on its
  // own thread.
  ~ServerThread() {
    if (loop_) loop_->Stop();
    thread_.join();
  }
  Status status() const { return status_; }

 private:
  std::string folder_;
  std::shared_ptr<runtime::RunLoop> loop_;
  // Atomic because the server thread writes it while the test thread reads it through server(),
  // often inside Eventually's polling.
  std::atomic<EventServer*> server_{nullptr};
  std::thread thread_;
  Status status_ = kNoErr;
};

// A raw connection to the event socket, for senders that misbehave.
runtime::UniqueFd ConnectRaw(const std::string& folder, bool nonblocking = false) {
  // With nonblocking set, a connect that cannot be queued fails instead of waiting. The backlog
  // test relies on this to count the connections it queued.
  runtime::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = EventSocketPath(folder);
  // addr was zero-filled, so the copied path stays terminated as long as it is shorter than
  // sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  // On failure the descriptor is reset, and callers test valid().
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fd.Reset();
  return fd;
}

// Waits, within `limit`, until `done` holds.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  // The clock is steady so that clock changes cannot move the deadline. `done` is checked before
  // the deadline, so a condition that becomes true during the last sleep still counts.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// True once the peer has closed the connection (a read gives 0 or fails).
bool ClosedByPeer(int fd) {
  char buf[256];
  // MSG_DONTWAIT keeps this from blocking. EAGAIN means the connection is open with nothing to
  // read. Pending data gives n > 0, which reads as open and takes up to 256 bytes.
  const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN);
}

// Big-endian length prefix as it goes on the wire: 1000 gives the bytes 0, 0, 3, 232.
std::string FrameHeader(std::uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

SendOptions Options(const std::string& folder) {
  SendOptions o;
  o.folder = folder;
  // A 5 s limit makes a broken server fail the test instead of hanging it.
  o.timeout = 5s;
  return o;
}

TEST(EventTransport, ClientGetsTheReplyAndUnknownEventsAreRefused) {
  const std::string folder = testsupport::MakeTempDir("ae") + "/truvane";
  ServerThread server(folder);
  ASSERT_EQ(server.status(), kNoErr);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The server created the folder, and only its owner may enter it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  AppleEvent reply;
  ASSERT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("GAct")), reply, Options(folder)), kNoErr);
  EXPECT_EQ(reply.ErrorNumber(), kNoErr);
  EXPECT_EQ(*reply.Parameters().Find(keys::kDirectObject),
            Descriptor::List({Descriptor::UInt32(7), Descriptor::UInt32(4000000000u)}));

  // A large parameter crosses in several reads and writes.
  AppleEvent echo(FourCC("TrES"), FourCC("Echo"));
  echo.PutParam(keys::kDirectObject, Descriptor::Text(std::string(3 * 1024 * 1024, 'x')));
  ASSERT_EQ(SendEvent(echo, reply, Options(folder)), kNoErr);
  EXPECT_EQ(*reply.Parameters().Find(keys::kDirectObject), *echo.Parameters().Find(keys::kDirectObject));

  // The send succeeds while the reply carries the handler's error: an Echo without a direct object
  // gives kDescNotFound, and an event without a handler gives kEventNotHandled.
  ASSERT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("Echo")), reply, Options(folder)), kNoErr);
  EXPECT_EQ(reply.ErrorNumber(), kDescNotFound);
  ASSERT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("Nope")), reply, Options(folder)), kNoErr);
  EXPECT_EQ(reply.ErrorNumber(), kEventNotHandled);

  SendOptions no_reply = Options(folder);
  no_reply.wants_reply = false;
  // No reply is asked for, and the send still reports success.
  EXPECT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("StaQ")), reply, no_reply), kNoErr);

  // A second server on the same folder finds the first one answering.
  ServerThread second(folder);
  // The second server reports kAlreadyRunning, and the first keeps its socket.
  EXPECT_EQ(second.status(), kAlreadyRunning);
}

TEST(EventTransport, BadMessagesGetAnErrorReplyAndTheServerGoesOn) {
  const std::string folder = testsupport::MakeTempDir("ae") + "/truvane";
  ServerThread server(folder);
  ASSERT_EQ(server.status(), kNoErr);
  // Four 0xFF bytes read as the largest length a header can give, which is refused before any body
  // is read. A well-framed body that does not decode is reported as kCorruptData.
  const std::array<std::pair<std::string, Status>, 2> cases = {{
      {std::string("\xFF\xFF\xFF\xFF", 4), kMessageTooLarge},
      {FrameMessage("TRAE garbage"), kCorruptData},
  }};
  for (const auto& [bytes, expected] : cases) {
    runtime::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = EventSocketPath(folder);
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The 5 s receive time-out bounds the loop below if the server never closes the connection.
    timeval tv{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ASSERT_GT(got.size(), 4u);
    WireEvent reply;
    // The reply is framed as well, so its 4-byte header is skipped before decoding.
    ASSERT_EQ(DecodeEvent(std::string_view(got).substr(4), reply), kNoErr);
    EXPECT_EQ(reply.event.ErrorNumber(), expected);
  }
  AppleEvent reply;
  // A well-formed event still gets through after both bad ones.
  EXPECT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("GAct")), reply, Options(folder)), kNoErr);
}

// A listener that never accepts (a hung program) fills its backlog; the sender's time-out
// covers connecting too.
TEST(EventTransport, AListenerThatNeverAcceptsIsATimeOutNotAHang) {
  std::string folder = testsupport::MakeTempDir("ae") + "/truvane";
  ASSERT_EQ(PrepareEventFolder(folder), kNoErr);
  runtime::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = EventSocketPath(folder);
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A listener that never accepts stands in for a hung program.
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  std::vector<runtime::UniqueFd> queued;
  // Up to 64 nonblocking connects fill the queue, stopping at the first one refused.
  for (int i = 0; i < 64; ++i) {
    runtime::UniqueFd fd = ConnectRaw(folder, true);
    if (!fd.valid()) break;
    queued.push_back(std::move(fd));
  }
  ASSERT_FALSE(ConnectRaw(folder, true).valid()) << "the backlog never filled";

  SendOptions o = Options(folder);
  o.timeout = 300ms;
  // The send runs on another thread, so the test can give up after 10 s instead of hanging.
  auto sent = std::async(std::launch::async, [&] {
    AppleEvent reply;
    return SendEvent(AppleEvent(FourCC("TrES"), FourCC("GAct")), reply, o);
  });
  const bool returned = sent.wait_for(10s) == std::future_status::ready;
  if (!returned) listener.Reset();  // wakes a connect() that waits for room
  EXPECT_TRUE(returned) << "connect() waited past the time-out";
  // The result must be kTimeout, reached within the 300 ms limit.
  EXPECT_EQ(sent.get(), kTimeout);
}

// Idle senders are closed after the time-out, so they cannot keep every slot taken.
TEST(EventTransport, IdleConnectionsTimeOutAndFreeTheirPlaces) {
  const std::string folder = testsupport::MakeTempDir("ae") + "/truvane";
  EventServerLimits limits;
  limits.max_connections = 4;
  limits.timeout = 300ms;
  // Six connections meet a limit of four.
  ServerThread server(folder, limits);
  ASSERT_EQ(server.status(), kNoErr);
  std::vector<runtime::UniqueFd> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(ConnectRaw(folder));
  // First the server holds exactly four connections; then, past the 300 ms idle limit, it holds
  // none.
  EXPECT_TRUE(Eventually([&] { return server.server().ConnectionCount() == 4; }));
  EXPECT_TRUE(Eventually([&] { return server.server().ConnectionCount() == 0; })) << "idle ones stay";
  // All six read as closed, the two beyond the limit as well.
  for (const auto& fd : idle) EXPECT_TRUE(ClosedByPeer(fd.get()));
  AppleEvent reply;
  // With every slot freed, a real sender gets an answer.
  EXPECT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("GAct")), reply, Options(folder)), kNoErr);
  EXPECT_EQ(reply.ErrorNumber(), kNoErr);
}

// A sender that trickles a message slower than the time-out allows is closed, though it
// never stops sending.
TEST(EventTransport, ASlowSenderIsClosed) {
  const std::string folder = testsupport::MakeTempDir("ae") + "/truvane";
  EventServerLimits limits;
  limits.timeout = 300ms;
  ServerThread server(folder, limits);
  ASSERT_EQ(server.status(), kNoErr);
  runtime::UniqueFd fd = ConnectRaw(folder);
  ASSERT_TRUE(fd.valid());
  // The header promises 1000 bytes. At one byte per 25 ms that would take 25 s, far past the 300
  // ms time-out.
  const std::string header = FrameHeader(1000);
  ASSERT_EQ(::send(fd.get(), header.data(), header.size(), MSG_NOSIGNAL), 4);
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    std::this_thread::sleep_for(25ms);
    // Either a failed send or a close seen on read counts as closed. MSG_DONTWAIT keeps a full
    // buffer from blocking the loop.
    closed = ::send(fd.get(), "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 || ClosedByPeer(fd.get());
  }
  EXPECT_TRUE(closed) << "a trickling sender kept its connection for 5 s";
}

// Partial messages of several senders together never hold more than the budget, and
// the server answers again once they are gone.
TEST(EventTransport, PartialMessagesHoldAtMostTheBudget) {
  const std::string folder = testsupport::MakeTempDir("ae") + "/truvane";
  EventServerLimits limits;
  limits.timeout = 60s;           // the senders are stopped by the test, not by the time-out
  limits.max_buffered_bytes = 0;  // the least there is: one message of the largest size
  ServerThread server(folder, limits);
  ASSERT_EQ(server.status(), kNoErr);
  // Budget: one 4-byte header plus the largest body.
  const std::size_t budget = 4 + kMaxMessageBytes;
  std::atomic<bool> stop{false};
  std::vector<runtime::UniqueFd> fds;
  // Each of the three senders leaves its message one byte short, so none completes and each holds
  // its part on the server.
  for (int i = 0; i < 3; ++i) fds.push_back(ConnectRaw(folder));
  std::vector<std::thread> senders;
  for (const auto& fd : fds) {
    ASSERT_TRUE(fd.valid());
    senders.emplace_back([&stop, raw = fd.get()] {
      // The 100 ms send time-out returns blocked sends with EAGAIN, so each thread sees `stop`
      // once the server stops reading.
      timeval tv{0, 100000};
      ::setsockopt(raw, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      // A whole message's header, and all of its body but the last byte.
      const std::string bytes = FrameHeader(kMaxMessageBytes) + std::string(kMaxMessageBytes - 1, 'x');
      std::string_view left = bytes;
      while (!left.empty() && !stop) {
        const ssize_t n = ::send(raw, left.data(), left.size(), MSG_NOSIGNAL);
        if (n > 0) left.remove_prefix(static_cast<std::size_t>(n));
        // Time-outs and interrupts retry; any other error, such as the one after shutdown, ends
        // the sender.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      }
    });
  }
  // The server reads until the budget is full, then holds the senders back.
  EXPECT_TRUE(Eventually([&] { return server.server().BufferedBytes() + 65536 >= budget; }, 20s))
      << server.server().BufferedBytes() << " bytes after 20 s";
  std::size_t most = 0;
  // Samples about 300 ms to find the peak, which must never pass the budget.
  for (int i = 0; i < 100; ++i) {
    most = std::max(most, server.server().BufferedBytes());
    std::this_thread::sleep_for(3ms);
  }
  EXPECT_LE(most, budget);
  stop = true;
  // shutdown makes each sender's next send fail, so join returns, and the server sees each peer
  // leave.
  for (const auto& fd : fds) ::shutdown(fd.get(), SHUT_RDWR);
  for (auto& t : senders) t.join();
  // Paused or not, each connection hears its sender leave and frees what it held.
  EXPECT_TRUE(Eventually([&] { return server.server().ConnectionCount() == 0; }));
  // Every buffered byte is given back, not only the connections.
  EXPECT_EQ(server.server().BufferedBytes(), 0u);
  AppleEvent reply;
  EXPECT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("GAct")), reply, Options(folder)), kNoErr);
  EXPECT_EQ(reply.ErrorNumber(), kNoErr);
}

TEST(EventTransport, NoServerIsToldAndAStaleSocketIsReplaced) {
  const std::string folder = testsupport::MakeTempDir("ae") + "/truvane";
  AppleEvent reply;
  // With no socket file, the result is kProcNotFound.
  EXPECT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("GAct")), reply, Options(folder)), kProcNotFound);
  {
    // A socket file left by an instance that died.
    runtime::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = EventSocketPath(folder);
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    // The descriptor closes at the end of the block and leaves a socket file behind with nobody
    // listening.
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  // A refused connect to the leftover file is also reported as kProcNotFound, and a new server
  // starts in its place.
  EXPECT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("GAct")), reply, Options(folder)), kProcNotFound);
  ServerThread server(folder);
  ASSERT_EQ(server.status(), kNoErr);
  EXPECT_EQ(SendEvent(AppleEvent(FourCC("TrES"), FourCC("GAct")), reply, Options(folder)), kNoErr);
}

TEST(EventTransport, AFolderOfSomeoneElseOrALinkIsRefused) {
  const std::string base = testsupport::MakeTempDir("ae");
  std::string link = base + "/link";
  ASSERT_EQ(::symlink(base.c_str(), link.c_str()), 0);
  // A link is refused even though it points into the test's own directory.
  EXPECT_EQ(PrepareEventFolder(link), kUnsafeFolderErr);
  std::string loose = base + "/loose";
  ASSERT_EQ(::mkdir(loose.c_str(), 0777), 0);
  // A folder the user owns that anyone may enter is accepted, and its mode becomes 0700.
  ASSERT_EQ(PrepareEventFolder(loose), kNoErr);  // ours: tightened
  struct stat st {};
  ASSERT_EQ(::stat(loose.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InitialEvent, LaunchedProgramGetsTheEventAndItsReplyComesBack) {
  const std::string folder = testsupport::MakeTempDir("ae") + "/truvane";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // A stand-in application that answers with the event itself. It renames its reply into
  // place as the real one does: the sender may look while a plain copy is half-written.
  const std::string program = testsupport::MakeTempDir("app") + "/truvane";
  // The script reads the event path from the variable and writes its reply beside it under the
  // name with ".reply" added, which is where the sender looks.
  testsupport::WriteFile(program,
                         "#!/bin/sh\ncp \"$TRUVANE_INITIAL_EVENT\" \"$TRUVANE_INITIAL_EVENT.reply.tmp\" &&\n"
                         "mv \"$TRUVANE_INITIAL_EVENT.reply.tmp\" \"$TRUVANE_INITIAL_EVENT.reply\"\n");
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  AppleEvent event(FourCC("TrES"), FourCC("AUrl"));
  event.PutParam(keys::kDirectObject, Descriptor::List({Descriptor::Text("http://127.0.0.1/a")}));
  SendOptions o = Options(folder);
  o.launch_program = program;
  AppleEvent reply;
  ASSERT_EQ(SendEvent(event, reply, o), kNoErr);
  // The script copies the event's bytes, so the reply equals the event.
  EXPECT_EQ(reply, event);

  o.launch_program = folder + "/no-such-program";
  // A program that cannot be started gives kLaunchFailed.
  EXPECT_EQ(SendEvent(event, reply, o), kLaunchFailed);
}

TEST(InitialEvent, TheApplicationTakesDispatchesAndAnswersIt) {
  const std::string folder = testsupport::MakeTempDir("ae");
  const std::string path = folder + "/initial.event";
  AppleEvent event(FourCC("TrES"), FourCC("GAct"));
  testsupport::WriteFile(path, EncodeEvent(event, true));
  // A link planted where the reply goes is replaced, not written through.
  const std::string elsewhere = testsupport::MakeTempDir("other") + "/file";
  testsupport::WriteFile(elsewhere, "someone's file");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (path + ".reply").c_str()), 0);
  ::setenv(kInitialEventVariable, path.c_str(), 1);
  // Handling consumes the event: the variable is unset and the event file is deleted.
  EXPECT_EQ(HandleInitialEvent(*TestHandlers()), kNoErr);
  EXPECT_EQ(std::getenv(kInitialEventVariable), nullptr);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  struct stat st {};
  // lstat does not follow links, so this checks that the reply is now a regular file, while the
  // file the link pointed to is unchanged.
  ASSERT_EQ(::lstat((path + ".reply").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testsupport::ReadFile(elsewhere), "someone's file");
  // The reply alone is left in the folder: nothing half written beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"initial.event.reply"});
  WireEvent reply;
  ASSERT_EQ(DecodeEvent(testsupport::ReadFile(path + ".reply"), reply), kNoErr);
  // The GAct handler ran: its two-item list is in the reply.
  EXPECT_EQ(reply.event.Parameters().Find(keys::kDirectObject)->Count(), 2u);
  // With the variable gone, a second call finds nothing and returns kDescNotFound.
  EXPECT_EQ(HandleInitialEvent(*TestHandlers()), kDescNotFound);
}

// One table row: the arguments, whether parsing should succeed, and the event expected when it
// does.
struct ArgumentCase {
  std::vector<std::string> args;
  bool ok;
  AppleEvent expected;
};

// Takes the event by value, so the shared `q` in the table stays unchanged.
AppleEvent With(AppleEvent e, AEKeyword key, Descriptor d) {
  e.PutParam(key, std::move(d));
  return e;
}

TEST(SendArguments, Table) {
  const AppleEvent q(FourCC("TrES"), FourCC("AEq "));
  // A parameter reads as key, colon, type, '=' and value, and everything after the first '=' is
  // the value ("a=b:c"). A repeated key collects its values into a list. Rows that must fail
  // include a three-character code, a negative magn, a shor of 40000 (above 32767), a relative
  // fsrf, a doub, a missing type, and a time-out of zero or with no value.
  const ArgumentCase cases[] = {
      {{"TrES", "GSta"}, true, AppleEvent(FourCC("TrES"), FourCC("GSta"))},
      {{"TrES", "AEq ", "----:magn=12"}, true, With(q, keys::kDirectObject, Descriptor::UInt32(12))},
      {{"TrES", "AEq ", "----:TEXT=a=b:c"}, true, With(q, keys::kDirectObject, Descriptor::Text("a=b:c"))},
      {{"TrES", "AEq ", "LRQ :shor=-3"}, true, With(q, FourCC("LRQ "), Descriptor::SInt16(-3))},
      {{"TrES", "AEq ", "Stqu:bool=false"}, true, With(q, FourCC("Stqu"), Descriptor::Boolean(false))},
      {{"TrES", "AEq ", "Loca:fsrf=/tmp/x"}, true, With(q, FourCC("Loca"), Descriptor::FileRef("/tmp/x"))},
      {{"TrES", "AEq ", "comp:comp=-9000000000"},
       true,
       With(q, FourCC("comp"), Descriptor::SInt64(-9000000000LL))},
      {{"TrES", "AEq ", "----:utf8=x", "----:utf8=y"},
       true,
       With(q, keys::kDirectObject, Descriptor::List({Descriptor::Utf8("x"), Descriptor::Utf8("y")}))},
      {{"--launch", "--timeout", "2.5", "TrES", "AEq "}, true, q},
      {{"TrES"}, false, {}},
      {{"TrES", "AEq"}, false, {}},
      {{"TrES", "AEq ", "----:magn=-1"}, false, {}},
      {{"TrES", "AEq ", "----:shor=40000"}, false, {}},
      {{"TrES", "AEq ", "----:long=abc"}, false, {}},
      {{"TrES", "AEq ", "----:bool=maybe"}, false, {}},
      {{"TrES", "AEq ", "----:fsrf=relative"}, false, {}},
      {{"TrES", "AEq ", "----:doub=1"}, false, {}},
      {{"TrES", "AEq ", "----=1"}, false, {}},
      {{"--timeout", "0", "TrES", "AEq "}, false, {}},
      {{"--timeout", "TrES", "AEq "}, false, {}},
  };
  for (const auto& c : cases) {
    std::string error;
    SendCommand cmd = ParseSendArguments(c.args, error);
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    // Success is judged by an empty error string, and the joined arguments name the failing row.
    EXPECT_EQ(error.empty(), c.ok) << joined << ": " << error;
    if (c.ok) {
      EXPECT_EQ(cmd.event, c.expected) << joined << ": " << DescribeEvent(cmd.event);
    }
  }
  std::string error;
  SendCommand cmd = ParseSendArguments({"--launch", "--timeout", "2.5", "TrES", "AEq "}, error);
  EXPECT_TRUE(cmd.launch);
  // The time-out is given in seconds: 2.5 becomes 2500 ms.
  EXPECT_EQ(cmd.timeout, 2500ms);
}

TEST(SendArguments, ReplyPrinting) {
  // An empty descriptor prints nothing. Every other value ends with a line feed, text is printed
  // as it is (so a text ending in a line feed gives two), and a list prints one item per line.
  EXPECT_EQ(FormatReplyValue(Descriptor()), "");
  EXPECT_EQ(FormatReplyValue(Descriptor::UInt32(4000000000u)), "4000000000\n");
  EXPECT_EQ(FormatReplyValue(Descriptor::SInt16(-2)), "-2\n");
  EXPECT_EQ(FormatReplyValue(Descriptor::Text("Host: 1\t2\n")), "Host: 1\t2\n\n");
  EXPECT_EQ(FormatReplyValue(Descriptor::Boolean(true)), "true\n");
  EXPECT_EQ(FormatReplyValue(Descriptor::List({Descriptor::UInt32(1), Descriptor::Text("22")})), "1\n22\n");
}

TEST(SendArguments, NotRunningAndNoAnswerYetAreToldApart) {
  const SendFailure absent = DescribeSendFailure(kProcNotFound, 15s);
  EXPECT_EQ(absent.exit_status, kSendExitNotRunning);
  EXPECT_EQ(absent.message, "Truvane is not running");
  // The message gives the time-out in seconds, so 2500 ms reads as "2.5 s".
  const SendFailure silent = DescribeSendFailure(kTimeout, 2500ms);
  EXPECT_EQ(silent.exit_status, kSendExitNoAnswer);
  EXPECT_EQ(
      silent.message,
      "Truvane is running but gave no answer within 2.5 s (error -1712); it may still carry the event out");
  const SendFailure broken = DescribeSendFailure(kConnectionFailed, 15s);
  EXPECT_EQ(broken.exit_status, kSendExitFailed);
  EXPECT_EQ(broken.message, "cannot reach Truvane (error -609)");
}

// XDG_RUNTIME_DIR points the sender at the temporary folder, timeout 20 bounds its run, and 2>&1
// collects its errors with its output. The shell splits `args`. A run ended by a signal returns
// -1.
std::pair<int, std::string> RunSender(const std::string& runtime_dir, const std::string& args) {
  const std::string command =
      "XDG_RUNTIME_DIR='" + runtime_dir + "' timeout 20 '" TRUVANE_SEND_PATH "' " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(SendProgram, SendsPrintsAndFails) {
  const std::string runtime_dir = testsupport::MakeTempDir("run");
  auto [absent_code, absent_out] = RunSender(runtime_dir, "--timeout 5 TrES GAct");
  EXPECT_EQ(absent_code, kSendExitNotRunning);
  EXPECT_NE(absent_out.find("not running"), std::string::npos) << absent_out;

  {
    // A copy that takes the event and does not answer yet (busy, or waiting for a person).
    std::string folder = runtime_dir + "/truvane";
    ASSERT_EQ(PrepareEventFolder(folder), kNoErr);
    runtime::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = EventSocketPath(folder);
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // This listener accepts connections into its backlog but never answers, so the sender connects
    // and then times out.
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    auto [silent_code, silent_out] = RunSender(runtime_dir, "--timeout 0.3 TrES GAct");
    EXPECT_EQ(silent_code, kSendExitNoAnswer);
    EXPECT_NE(silent_out.find("running but gave no answer within 0.3 s"), std::string::npos) << silent_out;
    ::unlink(path.c_str());
  }

  ServerThread server(runtime_dir + "/truvane");
  ASSERT_EQ(server.status(), kNoErr);
  auto [code, out] = RunSender(runtime_dir, "--timeout 5 TrES GAct");
  EXPECT_EQ(code, 0);
  // GAct's two-item list prints one value per line.
  EXPECT_EQ(out, "7\n4000000000\n");
  // Two values under the same key make a list, which Echo sends back and which prints one per
  // line.
  auto [echo_code, echo_out] = RunSender(runtime_dir, "TrES Echo ----:TEXT=a ----:TEXT=b");
  EXPECT_EQ(echo_code, 0);
  EXPECT_EQ(echo_out, "a\nb\n");
  auto [fail_code, fail_out] = RunSender(runtime_dir, "TrES Nope");
  EXPECT_NE(fail_code, 0);
  EXPECT_NE(fail_out.find("-1708"), std::string::npos) << fail_out;
}

}  // namespace
}  // namespace appleevents
