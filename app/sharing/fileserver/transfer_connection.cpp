/*
 * Socket helpers for one transfer connection, plus small helpers that read a request. TransferWire
 * sends and receives on fd_ without blocking. Whenever the socket would block, it polls fd_
 * together with a stop descriptor and, once one is set, a cancel descriptor, so either of those
 * ends any wait with a failure. ReadHead builds a request head under one deadline.
 * TakeTransferSessionKey turns an optional X-Session-Key header into a session cipher. The
 * remaining functions compare header words and split a request target.
 */
#include "app/sharing/fileserver/transfer_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "app/sharing/crypto/server_key.h"
#include "app/util/settings/store/settings_store.h"

namespace sharing {

namespace {

// Most bytes peeked in one ReadHead step; a longer head arrives over several peeks.
constexpr std::size_t kReadSize = 4096;
// Longest X-Session-Key value accepted; a longer one is refused before the server key is even
// copied.
constexpr std::size_t kMaxSessionKeyText = 279;

}  // namespace

// True only when fd_ reports an event other than an error or an invalid descriptor before the
// deadline. A readable stop or cancel descriptor, a poll failure or a deadline already passed all
// give false.
bool TransferWire::WaitUntil(short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[3] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
    // The cancel descriptor is polled only once one is set (fd >= 0); until then the third slot is
    // left out.
    const int ready = ::poll(fds, cancelFd_ >= 0 ? 3 : 2, static_cast<int>(left));
    // After a signal the time left is computed again from the deadline, so the total wait never
    // grows.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN) || (cancelFd_ >= 0 && (fds[2].revents & POLLIN))) return false;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
    if (fds[0].revents) return true;
  }
}

// A zero time-out poll: true as soon as the stop descriptor is readable, and it does not consume
// the stop.
bool TransferWire::Stopped() const {
  pollfd stop{stopFd_, POLLIN, 0};
  return ::poll(&stop, 1, 0) > 0;
}

// Sends every byte, waiting through Wait for POLLOUT when the socket buffer is full. False on any
// other send error or when the wait fails. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool TransferWire::WriteAll(const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::send(fd_, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Wait(POLLOUT)) return false;
      continue;
    }
    // A send that returns 0, or any other error, gives up the connection.
    return false;
  }
  return true;
}

// Returns the bytes read, 0 when the peer closed, or -1 on an error or a failed wait; a
// would-block never reaches the caller.
long TransferWire::Read(char* bytes, std::size_t length) {
  for (;;) {
    const ssize_t n = ::recv(fd_, bytes, length, MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!Wait(POLLIN)) return -1;
  }
}

// True when the time passed quietly, false as soon as the stop descriptor is readable or poll
// fails. The extra millisecond makes up for truncating to whole milliseconds, so the loop seldom
// wakes just before `until`.
bool TransferWire::SleepUntil(Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return true;
    pollfd stop{stopFd_, POLLIN, 0};
    const int ready = ::poll(&stop, 1, static_cast<int>(left) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 0) return false;
  }
}

// Sets malformed only when the loop ends. On a time-out, stop, cancel, peer close or error it
// returns nothing and leaves malformed as it was.
std::optional<TransferRequestHead> TransferWire::ReadHead(bool& malformed) {
  TransferRequestHead head;
  char buf[kReadSize];
  // One deadline for the whole head: a byte now and then must not hold a connection.
  const auto deadline = Clock::now() + idleTimeout_;
  while (head.status() == TransferRequestHead::Status::kIncomplete) {
    if (!WaitUntil(POLLIN, deadline)) return std::nullopt;
    // Peeked, then only the head's own bytes taken: a body sent with the head stays in the
    // socket for the reception to read.
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT | MSG_PEEK);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::nullopt;
    const std::size_t used = head.Append(std::string_view(buf, static_cast<std::size_t>(n)));
    // Takes exactly the bytes Append reports it used, and a short take ends the connection.
    // Example: a 300-byte head peeked with body bytes in a 1000-byte read takes only 300.
    if (used > 0 && ::recv(fd_, buf, used, MSG_DONTWAIT) != static_cast<ssize_t>(used)) return std::nullopt;
  }
  malformed = head.status() == TransferRequestHead::Status::kMalformed;
  if (head.status() != TransferRequestHead::Status::kComplete) return std::nullopt;
  return head;
}

// Without the header the request passes unless the settings require secure transfer, and cipher
// stays unset. With the header, the cipher comes from this copy's server key; the result is false
// when there is no key or the key text is refused.
bool TakeTransferSessionKey(const TransferRequestHead& head, SessionCipherPtr& cipher) {
  const auto keyText = head.Header("X-Session-Key");
  if (!keyText) return !util::CurrentSettings()->requireSecureTransfer;
  if (keyText->size() > kMaxSessionKeyText) return false;
  const auto serverKey = CopyServerKey();
  if (!serverKey) return false;
  cipher = AcceptSessionKey(*serverKey, *keyText);
  return cipher != nullptr;
}

// Only ASCII letters are folded; every other byte must match exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Drops the query and fragment first, then keeps the text after the last slash: "/a/b?x#y" gives
// "b". A target with no slash comes back whole.
std::string LastPathComponent(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  const std::size_t slash = target.rfind('/');
  return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

// "/p?u=1#f" gives "u=1"; a target with no '?' gives an empty string.
std::string QueryOf(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  target = target.substr(q + 1);
  return std::string(target.substr(0, target.find('#')));
}

}  // namespace sharing
