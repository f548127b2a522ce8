/*
 * Runs connections to other copies as tasks, each owning an eventfd as its stop: a session
 * connects, trades bytes with SharingClientSession until it has a result, files its record into
 * the peer-host table, posts progress and result to the main queue and, when it listed the peer,
 * keeps the socket open in HoldSession. Running tracks every stop, by request id for cancelling
 * and by host id for held sessions. Writing a stop wakes whichever poll the task waits in. A stop
 * is registered before its task starts, and done() removes and closes it.
 */
#include "app/sharing/client/sharing_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "app/browser/services/favourite_connections_service.h"
#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/sharing/protocol/line_protocol.h"
#include "platform/runtime/events/event.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/events/event_target.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/runtime/tasks/task.h"
#include "platform/runtime/unique_fd.h"

namespace sharing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReadSize = 8190;
// CancelSharingClients waits at most this long for the tasks to finish.
constexpr auto kCancelWait = std::chrono::seconds(3);

// The stop of every running session: one eventfd each, written to cancel.
struct Running {
  // Guards every field below.
  std::mutex mutex;
  // Notified by done() once the last stop is gone.
  std::condition_variable none;
  // The stop of every task, held sessions included; its size is RunningSharingClients().
  std::set<int> stops;
  // Only requests with a nonzero id; an entry stays until done(), so a cancel still reaches a
  // session that is holding.
  std::map<std::uint64_t, int> byRequest;
  // The stop of each held session, by its peer's host id.
  std::map<std::uint32_t, int> holds;
};

Running& RunningSessions() {
  static Running r;
  return r;
}

// Par1 the host id, Par2 the step, Par3 the result; the connect attempt is posted as step 1 with
// result 1.
void PostClientEvent(std::uint64_t requestID, std::int64_t par1, std::int64_t par2, std::int64_t par3) {
  runtime::EventRef event = runtime::Event::Create(kSharingClientEventClass, kSharingClientEventProgress);
  event->SetInt64(kSharingClientRequestParam, static_cast<std::int64_t>(requestID));
  event->SetInt64(kSharingClientHostParam, par1);
  event->SetInt64(kSharingClientStepParam, par2);
  event->SetInt64(kSharingClientResultParam, par3);
  event->SetPostTarget(runtime::EventTarget::Application());
  runtime::EventQueue::Main()->Post(std::move(event), runtime::EventPriority::kStandard);
}

// The text comes from the request's address and whether the session was told of its end (endTold).
void PostSessionEnded(std::uint32_t hostID, const SharingClientSession& session) {
  runtime::EventRef event = runtime::Event::Create(kSharingClientEventClass, kSharingSessionEnded);
  event->SetInt64(kSharingClientHostParam, static_cast<std::int64_t>(hostID));
  event->SetString(kSharingSessionEndedTextParam,
                   SessionEndedText(session.request().address, session.endTold()));
  event->SetPostTarget(runtime::EventTarget::Application());
  runtime::EventQueue::Main()->Post(std::move(event), runtime::EventPriority::kStandard);
}

// A poll that does not wait: true only when `fd` has input at this moment.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// A connected socket, or -1.
int ConnectTo(const std::string& host, std::int32_t port, int stopFd) {
  // IPv4 stream addresses only, and only the first one found is tried.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return -1;
  // Non-blocking, so connect gives EINPROGRESS and the wait below can watch the stop as well.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) return -1;
  // Waits up to kSharingClientConnectTimeout (15 s) for the socket to become writable; a time-out,
  // a poll error, a written stop or a nonzero SO_ERROR all close the socket and give -1.
  pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
  const int timeout = static_cast<int>(std::chrono::milliseconds(kSharingClientConnectTimeout).count());
  int error = 0;
  socklen_t len = sizeof error;
  if (::poll(fds, 2, timeout) <= 0 || (fds[1].revents & POLLIN) ||
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes, int stopFd) {
  std::size_t done = 0;
  // The deadline counts from the first send, not from the last progress.
  const auto deadline = Clock::now() + kSharingClientIdleTimeout;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    // A send of 0 bytes, EAGAIN or EINTR is tried again after the wait; any other error gives
    // false.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
    // The 500 ms wait lets the deadline be checked; a written stop gives false.
    if (::poll(fds, 2, 500) > 0 && (fds[1].revents & POLLIN)) return false;
  }
  return true;
}

// `keep`, when given, takes the connection of a session that succeeded.
int RunSession(SharingClientSession& session, int stopFd, bool& cancelled,
               runtime::UniqueFd* keep = nullptr) {
  // Returns kSharingFailed when the connect fails, the peer closes or goes silent,
  // kSharingCancelled on a stop, the errno of a failed recv, or the session's own result.
  std::string host;
  std::int32_t port = 0;
  SplitPeerAddress(session.request().address, host, port);
  runtime::UniqueFd fd(ConnectTo(host, port, stopFd));
  // Posted whether or not the connect worked.
  PostClientEvent(session.request().requestID, session.request().hostID, 1, 1);
  if (fd.get() < 0) return kSharingFailed;
  std::uint8_t buf[kReadSize];
  auto deadline = Clock::now() + kSharingClientIdleTimeout;
  for (;;) {
    pollfd fds[2] = {{fd.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    // A 500 ms poll, so the idle deadline is checked while nothing arrives.
    const int ready = ::poll(fds, 2, 500);
    if (ready < 0 && errno != EINTR) return kSharingFailed;
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      cancelled = true;
      return kSharingCancelled;
    }
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (Clock::now() >= deadline) return kSharingFailed;
      continue;
    }
    const ssize_t n = ::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A failed recv gives its errno as the result; kSharingFailed only if errno is not positive.
    if (n < 0) return errno > 0 ? errno : kSharingFailed;
    // The peer closed before the session reached a result.
    if (n == 0) return kSharingFailed;
    deadline = Clock::now() + kSharingClientIdleTimeout;
    std::string out;
    // Receive may give bytes to answer along with a result; they go out before the result is
    // returned.
    const auto result = session.Receive(std::span(buf, static_cast<std::size_t>(n)), out);
    // When the answer cannot be sent, a result already reached still wins.
    if (!out.empty() && !SendAll(fd.get(), out, stopFd)) return result.value_or(kSharingFailed);
    if (result) {
      // The socket moves to `keep` only on success; otherwise the UniqueFd closes it on return.
      if (*result == kSharingSuccess && keep) *keep = std::move(fd);
      return *result;
    }
  }
}

// Holds a listed session open until its stop is written (a QUIT then goes out) or the peer
// ends it: closes the connection, sends what was not asked for, or leaves a keep-alive
// unanswered. True when the peer ended it.
bool HoldSession(SharingClientSession& session, int fd, int stopFd) {
  session.Hold();
  // A keep-alive goes out every kSharingSessionKeepAlive (120 s); once one is out, the reply is
  // due within kSharingClientIdleTimeout (60 s).
  auto nextKeepAlive = Clock::now() + kSharingSessionKeepAlive;
  std::optional<Clock::time_point> replyDue;
  std::uint8_t buf[kReadSize];
  for (;;) {
    // While a reply is due the poll wakes for it, otherwise for the next keep-alive.
    const auto wakeAt = replyDue ? *replyDue : nextKeepAlive;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // The added millisecond keeps a remainder truncated to 0 (say 0.4 ms left) from waking poll
    // early and spinning; the clamp turns an overdue, negative wait into 0, since poll takes a
    // negative time-out as no limit.
    const int ready = ::poll(fds, 2, static_cast<int>(std::clamp<long long>(wait + 1, 0, INT32_MAX)));
    if (ready < 0 && errno != EINTR) return true;
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      std::string out;
      session.Quit(out);
      // Said once, without waiting: the peer closes its side on it, or at its own time-out.
      [[maybe_unused]] const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      return false;
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return true;
      std::string out;
      // Any result from Receive means the conversation is over, counted as ended by the peer.
      if (session.Receive(std::span(buf, static_cast<std::size_t>(n)), out)) return true;
      // A reply arrived, so the next wake is the next keep-alive.
      if (!session.AwaitingReply()) replyDue.reset();
      continue;
    }
    const auto now = Clock::now();
    // No reply within the idle time-out: the peer is taken as gone.
    if (replyDue && now >= *replyDue) return true;
    if (!replyDue && now >= nextKeepAlive) {
      std::string out;
      session.KeepAlive(out);
      if (!SendAll(fd, out, stopFd)) {
        // A send that failed because the stop was written loops back, so the next poll takes the
        // QUIT path.
        if (Readable(stopFd)) continue;
        return true;
      }
      replyDue = now + kSharingClientIdleTimeout;
      nextKeepAlive = now + kSharingSessionKeepAlive;
    }
  }
}

// The session with `hostID` is held under `stopFd` from now on; a session held before for
// it is ended.
void StartHolding(std::uint32_t hostID, int stopFd) {
  std::lock_guard lock(RunningSessions().mutex);
  // A second hold for the same host stops the older one; that older task then finds its stop no
  // longer mapped in StopHolding and posts nothing.
  auto [it, added] = RunningSessions().holds.try_emplace(hostID, stopFd);
  if (!added) {
    // An eventfd write adds to its counter; nothing here reads it back, so the stop stays readable
    // for every later poll of that task.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(it->second, &one, sizeof one);
    it->second = stopFd;
  }
}

// Whether the hold under `stopFd` was still the peer's (nobody ended it); it is not any more.
bool StopHolding(std::uint32_t hostID, int stopFd) {
  std::lock_guard lock(RunningSessions().mutex);
  auto it = RunningSessions().holds.find(hostID);
  // False when EndHeldSharingSession or a newer hold took the entry.
  if (it == RunningSessions().holds.end() || it->second != stopFd) return false;
  RunningSessions().holds.erase(it);
  return true;
}

// Keeps the record of a session that logged in.
void StoreRecord(SharingClientSession& session) {
  // The table's lock is held across the lookup and the store, so no removal or refresh of that
  // host slips in between.
  std::lock_guard lock(PeerTableRegion());
  const PeerHostRef& record = session.record();
  if (!record) {
    // A refresh that never logged in leaves its record as it was, free for the next one.
    if (const PeerHostRef old = FindPeerHost(session.request().hostID)) old->busy = false;
    return;
  }
  record->busy = false;
  // Replaces any earlier record under the same host id, as after a refresh.
  PeerHostTable()[record->hostID] = record;
  if (record->bonjourKey) {
    runtime::PerformOnMainThread(
        [key = *record->bonjourKey, id = record->hostID] { LinkBonjourPeerConnection(key, id); });
  }
}

std::optional<std::string> FindFavouriteNameForHost(const std::string& address, const std::string& user,
                                                    const std::string& password) {
  // The first favourite, in sorted order, whose address, user and password all match exactly.
  for (const auto& f : browser::FavouriteConnectionsServiceSlot::Get().CopySortedFavourites()) {
    if (f.address == address && f.user == user && f.password == password) return f.name;
  }
  return std::nullopt;
}

}  // namespace

int RunSharingClientSession(SharingClientSession& session) {
  // A stop that nothing registers or writes, so this session cannot be cancelled and, with no
  // `keep`, is never held.
  runtime::UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  bool cancelled = false;
  const int result = RunSession(session, stop.get(), cancelled);
  // Filed even after a failure, which frees the record a refresh marked busy.
  StoreRecord(session);
  return result;
}

std::int32_t StartSharingClient(SharingClientRequest request) {
  // Registered before the task starts, so a cancel or shut-down reaches it at once.
  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) return -1;
  {
    std::lock_guard lock(RunningSessions().mutex);
    RunningSessions().stops.insert(stopFd);
    if (request.requestID != 0) RunningSessions().byRequest[request.requestID] = stopFd;
  }
  // Removes the request's entry only while it still names this stop, so a later request entered
  // under the same id keeps its own; wakes CancelSharingClients when the last stop goes.
  auto done = [stopFd, requestID = request.requestID] {
    std::lock_guard lock(RunningSessions().mutex);
    RunningSessions().stops.erase(stopFd);
    if (auto it = RunningSessions().byRequest.find(requestID);
        it != RunningSessions().byRequest.end() && it->second == stopFd)
      RunningSessions().byRequest.erase(it);
    ::close(stopFd);
    if (RunningSessions().stops.empty()) RunningSessions().none.notify_all();
  };
  runtime::TaskOptions options;
  options.name = "sharing client";
  auto task = runtime::Task::Start(
      options, [request = std::move(request), stopFd, done]() mutable -> runtime::Status {
        // The session ends in its own scope: once done() says no client runs, quitting
        // may tear down what a session still holding its socket or record would touch.
        {
          SharingClientSession session(std::move(request));
          // Captures the session by reference, so it may only run inside this block.
          session.onProgress = [&session](int step) {
            PostClientEvent(session.request().requestID, session.request().hostID, step, 1);
          };
          bool cancelled = false;
          runtime::UniqueFd held;
          int result = RunSession(session, stopFd, cancelled, &held);
          // A stop that was seen wins over the code returned.
          if (cancelled) result = kSharingCancelled;
          // A silent connection reports every other failure, errno values included, as
          // kSharingFailed.
          if (result != kSharingCancelled && result != kSharingSuccess && session.request().silent)
            result = kSharingFailed;
          // Held before the record is in the table: whatever removes it from then on ends
          // the hold too.
          const std::uint32_t hostID = session.request().hostID;
          // Holding needs success, the socket kept by RunSession and a record to file.
          const bool holding = result == kSharingSuccess && held.get() >= 0 && session.record();
          if (holding) StartHolding(hostID, stopFd);
          StoreRecord(session);
          if (result == kSharingSuccess)
            PostClientEvent(session.request().requestID, session.request().hostID, 0, 0);
          PostClientEvent(session.request().requestID, session.request().hostID, 0, result);
          if (holding) {
            const bool peerEnded = HoldSession(session, held.get(), stopFd);
            // Posted only when the peer ended it and the hold was still this task's; an end from
            // this side (stop, refresh, removal) posts nothing.
            if (StopHolding(hostID, stopFd) && peerEnded) PostSessionEnded(hostID, session);
          }
        }
        done();
        return runtime::kNoErr;
      });
  // No task: done() undoes the registration and closes the stop.
  if (!task) {
    done();
    return -1;
  }
  return 0;
}

std::int32_t ConnectToSharingPeerSilently(const std::string& address, const std::string& user,
                                          const std::string& password,
                                          std::optional<std::string> favouriteName,
                                          std::optional<std::string> bonjourKey) {
  SharingClientRequest r;
  r.address = address;
  r.bonjourKey = std::move(bonjourKey);
  r.user = user;
  r.password = password;
  r.silent = true;
  // A given favourite name is used as it stands; otherwise one is looked up by exact address, user
  // and password.
  r.favouriteName = favouriteName ? favouriteName : FindFavouriteNameForHost(address, user, password);
  return StartSharingClient(std::move(r));
}

// "host" gives kDefaultSharePort; "host:" (no digits), "host:0", "host:80x" and ":80" are refused.
std::optional<PeerAddress> ReadPeerAddress(const std::string& address, std::string& why) {
  if (address.empty()) {
    why = "No address \"host:port\" was given.";
    return std::nullopt;
  }
  if (address.size() > kMaxPeerAddressLength) {
    why = "The address is longer than " + std::to_string(kMaxPeerAddressLength) + " bytes.";
    return std::nullopt;
  }
  // The cast lets bytes from 0x80 up, as in UTF-8 names, pass; space and DEL are refused.
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; })) {
    why = "The address holds a line break, a space or another control character.";
    return std::nullopt;
  }
  // The host is all before the first colon, so "a:b:1" has the port text "b:1" and is refused.
  const std::size_t colon = address.find(':');
  PeerAddress read{address.substr(0, colon), kDefaultSharePort};
  if (read.host.empty()) {
    why = "The address names no host.";
    return std::nullopt;
  }
  if (colon != std::string::npos) {
    const std::string_view digits = std::string_view(address).substr(colon + 1);
    std::uint32_t value = 0;
    // "70000" parses but exceeds 65535; "99999999999" overflows the uint32_t and sets an error;
    // "80x" stops short of the end.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0 ||
        value > 65535) {
      why = "The port \"" + std::string(digits) + "\" is no number from 1 to 65535.";
      return std::nullopt;
    }
    read.port = static_cast<int>(value);
  }
  return read;
}

std::optional<std::string> PeerAddressRefusal(const std::string& address,
                                              const net::TcpStream::Resolver& resolve) {
  std::string why;
  const std::optional<PeerAddress> read = ReadPeerAddress(address, why);
  if (!read) return why;
  const std::string& host = read->host;
  const int port = read->port;
  std::vector<net::SocketAddress> found;
  const int looked =
      (resolve ? resolve : net::TcpStream::Resolver(&net::TcpStream::ResolveWithSystem))(host, port, found);
  if (looked != 0 || found.empty()) return "There is no such host: \"" + host + "\".";
  // Each address is tried in turn, each waiting up to kPeerAddressProbeTimeout; its socket closes
  // when `fd` leaves scope.
  for (const net::SocketAddress& at : found) {
    runtime::UniqueFd fd(::socket(at.Family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) continue;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&at.storage), at.length) != 0 &&
        errno != EINPROGRESS)
      continue;
    pollfd watch{fd.get(), POLLOUT, 0};
    const int timeout = static_cast<int>(std::chrono::milliseconds(kPeerAddressProbeTimeout).count());
    int error = 0;
    socklen_t length = sizeof error;
    // Writable with SO_ERROR 0 means the connect succeeded.
    if (::poll(&watch, 1, timeout) == 1 &&
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
      return std::nullopt;
  }
  return "Nothing answers at " + host + ":" + std::to_string(port) + ".";
}

bool RefreshSharingHost(std::uint32_t hostID) {
  SharingClientRequest r;
  {
    // The table's lock before the record's, as the table requires; `busy` refuses a second refresh
    // while one is filling the record.
    std::lock_guard lock(PeerTableRegion());
    const PeerHostRef record = FindPeerHost(hostID);
    if (!record || record->busy) return false;
    std::lock_guard inside(record->region);
    r.address = record->host + ":" + std::to_string(record->port);
    r.user = record->user;
    r.password = record->password;
    r.bonjourKey = record->bonjourKey;
    r.favouriteName = record->favouriteName;
    r.hostID = hostID;
    record->folders.clear();
    record->busy = true;
  }
  // The new session is held in its place.
  EndHeldSharingSession(hostID);
  if (StartSharingClient(std::move(r)) != 0) {
    // The start failed, so the record is freed again; otherwise StoreRecord frees it when the
    // session ends.
    if (const PeerHostRef record = FindPeerHost(hostID)) record->busy = false;
    return false;
  }
  return true;
}

void ReconnectSharingHosts(bool bonjourPeers) {
  std::vector<std::uint32_t> ids;
  {
    // Only the ids are copied here; RefreshSharingHost skips any that went or turned busy since.
    std::lock_guard lock(PeerTableRegion());
    for (const auto& [id, record] : PeerHostTable()) {
      if (record->bonjourKey.has_value() == bonjourPeers) ids.push_back(id);
    }
  }
  for (std::uint32_t id : ids) RefreshSharingHost(id);
}

std::uint64_t NextSharingRequestID() {
  static std::atomic<std::uint64_t> next{0};
  // Pre-increment from 0, so the first id is 1.
  return ++next;
}

bool CancelSharingClient(std::uint64_t requestID) {
  std::lock_guard lock(RunningSessions().mutex);
  auto it = RunningSessions().byRequest.find(requestID);
  // Id 0 is never registered and is refused.
  if (requestID == 0 || it == RunningSessions().byRequest.end()) return false;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(it->second, &one, sizeof one);
  return true;
}

void EndHeldSharingSession(std::uint32_t hostID) {
  std::lock_guard lock(RunningSessions().mutex);
  auto it = RunningSessions().holds.find(hostID);
  if (it == RunningSessions().holds.end()) return;
  const std::uint64_t one = 1;
  // Erased here, so the task's StopHolding gives false and no ended event is posted.
  [[maybe_unused]] const ssize_t n = ::write(it->second, &one, sizeof one);
  RunningSessions().holds.erase(it);
}

bool SharingSessionHeld(std::uint32_t hostID) {
  std::lock_guard lock(RunningSessions().mutex);
  return RunningSessions().holds.contains(hostID);
}

void CancelSharingClients() {
  std::unique_lock lock(RunningSessions().mutex);
  const std::uint64_t one = 1;
  // Held sessions are in `stops` too, so they also end with QUIT.
  for (int fd : RunningSessions().stops) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
  }
  // Returns once every task's done() has emptied `stops`, or after kCancelWait (3 s) with tasks
  // still running.
  RunningSessions().none.wait_for(lock, kCancelWait, [] { return RunningSessions().stops.empty(); });
}

int RunningSharingClients() {
  std::lock_guard lock(RunningSessions().mutex);
  // Held, idle sessions count too.
  return static_cast<int>(RunningSessions().stops.size());
}

}  // namespace sharing
