/*
 * Implements SocketAddress conversions and TcpStream, a non-blocking TCP stream driven by a run
 * loop. Open resolves the host (blocking), then TryNextAddress starts a non-blocking connect to
 * one address at a time. OnReady, called from the descriptor watch, finishes that connect or moves
 * on to the next address, and once open turns readiness into HasBytes, End and CanAcceptBytes
 * events. The open-completed and error events raised from Open or Fail are collected in posted_
 * and sent later from the loop's posted source through PerformPosted. UpdateInterest recomputes
 * the watch mask from status_, events_, peer_ended_ and can_accept_armed_ after each change. Loop
 * callbacks check a weak reference to alive_, so a stream deleted from a client callback is not
 * touched again.
 */
#include "platform/net/streams/tcp_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime/loop/run_loop.h"

namespace net {

// ---- SocketAddress

std::optional<SocketAddress> SocketAddress::FromNumeric(const std::string& host, int port) {
  // storage is value-initialised, so the bytes that sockaddr_in or sockaddr_in6 do not use stay
  // zero.
  SocketAddress a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    a.length = sizeof(sockaddr_in);
    return a;
  }
  std::string bare = host;
  // Brackets are stripped only when both are present around something: "[::1]" becomes "::1",
  // while "[]" is left as it is and fails.
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (inet_pton(AF_INET6, bare.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    a.length = sizeof(sockaddr_in6);
    return a;
  }
  // Host names and any other non-numeric text are refused here; resolving them is the resolver's
  // job.
  return std::nullopt;
}

std::string SocketAddress::Host() const {
  // Zero-initialised, so an address of neither family returns "".
  char text[INET6_ADDRSTRLEN] = {};
  if (Family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text, sizeof text);
  } else if (Family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text, sizeof text);
  }
  return text;
}

int SocketAddress::Port() const {
  if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return 0;
}

std::string SocketAddress::ToString() const {
  const std::string host = Host();
  // An IPv6 host is bracketed so the port's colon is not read as part of the address: "[::1]:80".
  return (Family() == AF_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(Port());
}

// ---- TcpStream

int TcpStream::ResolveWithSystem(const std::string& host, int port, std::vector<SocketAddress>& out) {
  addrinfo hints{};
  // AF_UNSPEC asks for both families in the order getaddrinfo returns them; TryNextAddress tries
  // them in that order.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  // The port is passed as a decimal service string, so getaddrinfo writes it into each returned
  // sockaddr.
  const int rc = getaddrinfo(bare.c_str(), std::to_string(port).c_str(), &hints, &list);
  // On failure nothing is appended, and the EAI_* value goes back to Open unchanged.
  if (rc != 0) return rc;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    // An entry larger than sockaddr_storage is skipped rather than truncated.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress a;
    std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  freeaddrinfo(list);
  // A lookup that succeeded but produced no usable address is reported as EAI_NONAME.
  return out.empty() ? EAI_NONAME : 0;
}

// Only records the target. Nothing is resolved or connected until Open. A null resolver means
// ResolveWithSystem is used.
std::unique_ptr<TcpStream> TcpStream::Connect(std::string host, int port, Resolver resolver) {
  std::unique_ptr<TcpStream> s(new TcpStream());
  s->host_ = std::move(host);
  s->port_ = port;
  s->resolver_ = resolver ? std::move(resolver) : Resolver(&TcpStream::ResolveWithSystem);
  return s;
}

std::unique_ptr<TcpStream> TcpStream::FromConnected(runtime::UniqueFd fd) {
  std::unique_ptr<TcpStream> s(new TcpStream());
  s->fd_ = std::move(fd);
  // If getpeername fails, host_ stays empty and port_ stays 0.
  if (auto peer = s->PeerAddress()) {
    s->host_ = peer->Host();
    s->port_ = peer->Port();
  }
  return s;
}

TcpStream::~TcpStream() {
  Close();
}

void TcpStream::SetClient(unsigned events, Client client) {
  events_ = events;
  // The client is held through a shared pointer so that Deliver can keep its own copy alive while
  // the callback replaces or clears client_.
  client_ = client ? std::make_shared<Client>(std::move(client)) : nullptr;
  UpdateInterest();
}

bool TcpStream::Open(std::shared_ptr<runtime::RunLoop> loop) {
  // A stream opens once. A closed or failed stream returns false here and is never reopened.
  if (status_ != StreamStatus::kNotOpen) return false;
  loop_ = loop ? std::move(loop) : runtime::RunLoop::Current();
  if (!loop_) return false;
  std::weak_ptr<char> alive = alive_;
  posted_source_ = runtime::Source::Create([this, alive] {
    if (!alive.expired()) PerformPosted();
  });
  loop_->AddSource(posted_source_);

  // An accepted descriptor is already connected. The event is posted, not delivered, so the client
  // never sees it from inside Open.
  if (fd_.valid()) {  // accepted: already connected
    status_ = StreamStatus::kOpen;
    WatchDescriptor();
    Post(kEventOpenCompleted);
    return true;
  }
  status_ = StreamStatus::kOpening;
  const int rc = resolver_(host_, port_, addresses_);
  if (rc != 0) {
    // errno is passed along for EAI_SYSTEM. Open still returns true because the failure reaches
    // the client later as a posted error event.
    Fail(NameLookupError(rc, errno));
    return true;
  }
  TryNextAddress();
  return true;
}

void TcpStream::TryNextAddress() {
  // The previous attempt's watch and socket go first. next_address_ only moves forward, so an
  // address is never tried twice.
  StopWatching();
  fd_.Reset();
  while (next_address_ < addresses_.size()) {
    const SocketAddress& a = addresses_[next_address_++];
    runtime::UniqueFd fd(::socket(a.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd.valid()) {
      last_connect_errno_ = errno;
      continue;
    }
    int rc;
    do {
      rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.length);
    } while (rc != 0 && errno == EINTR);
    // rc == 0 means the connect finished at once. EINPROGRESS means it finishes in OnReady, where
    // the socket turning writable signals that.
    if (rc == 0 || errno == EINPROGRESS) {
      fd_ = std::move(fd);
      if (rc == 0) {
        // Room to write is said once the opening has been (see PerformPosted).
        status_ = StreamStatus::kOpen;
        WatchDescriptor();
        Post(kEventOpenCompleted);
      } else {
        WatchDescriptor();
      }
      return;
    }
    last_connect_errno_ = errno;
  }
  // Reports the last recorded failure, or ECONNREFUSED when nothing was recorded, as when a
  // resolver returned 0 with no addresses.
  Fail(PosixError(last_connect_errno_ ? last_connect_errno_ : ECONNREFUSED));
}

void TcpStream::WatchDescriptor() {
  std::weak_ptr<char> alive = alive_;
  // The watch starts with no interest. UpdateInterest below sets the mask.
  watch_ = loop_->AddWatch(fd_.get(), 0, [this, alive](unsigned readiness) {
    if (!alive.expired()) OnReady(readiness);
  });
  UpdateInterest();
}

void TcpStream::StopWatching() {
  if (!watch_) return;
  watch_->Cancel();
  if (loop_) loop_->RemoveWatch(watch_);
  watch_.reset();
}

// While opening, only writability is watched. When open or at end, readability is watched while
// the client wants bytes or the end and the peer has not ended, and writability only while
// can_accept_armed_ is set. Any other status gives 0. SetInterest is called only when the mask
// changes.
void TcpStream::UpdateInterest() {
  if (!watch_) return;
  unsigned interest = 0;
  if (status_ == StreamStatus::kOpening) {
    interest = runtime::kWritable;
  } else if (status_ == StreamStatus::kOpen || status_ == StreamStatus::kAtEnd) {
    if ((events_ & (kEventHasBytes | kEventEnd)) && !peer_ended_) interest |= runtime::kReadable;
    if ((events_ & kEventCanAcceptBytes) && can_accept_armed_) interest |= runtime::kWritable;
  }
  if (watch_->Interest() != interest) watch_->SetInterest(interest);
}

void TcpStream::OnReady(unsigned readiness) {
  if (status_ == StreamStatus::kOpening) {
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the result of the pending connect. A failing getsockopt is itself taken as a
    // connect failure.
    if (getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    // A wakeup with no error and no writability leaves the connect still pending.
    if (err == 0 && !(readiness & runtime::kWritable)) return;
    if (err != 0) {
      last_connect_errno_ = err;
      TryNextAddress();
      return;
    }
    status_ = StreamStatus::kOpen;
    // Armed so that the first writable readiness after connecting gives CanAcceptBytes.
    can_accept_armed_ = true;
    UpdateInterest();
    Deliver(kEventOpenCompleted);
    return;
  }
  if (status_ != StreamStatus::kOpen) return;
  if ((readiness & (runtime::kReadable | runtime::kHangup)) && (events_ & (kEventHasBytes | kEventEnd)) &&
      !peer_ended_) {
    // A peek tells bytes from the end of the stream without taking anything.
    char c;
    // A one-byte peek distinguishes the three cases: more than 0 means bytes are waiting, 0 means
    // an orderly end, and below 0 is an error. EAGAIN and EINTR just wait for the next readiness.
    const ssize_t n = ::recv(fd_.get(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      // False means the client deleted the stream, so no member may be touched after this.
      if (!Deliver(kEventHasBytes)) return;
    } else if (n == 0) {
      // The end is recorded before delivery, so a Read from inside the callback returns
      // kStreamAtEnd.
      peer_ended_ = true;
      status_ = StreamStatus::kAtEnd;
      UpdateInterest();
      if (!Deliver(kEventEnd)) return;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      Fail(PosixError(errno));
      return;
    }
  }
  // The callback above may have closed or failed the stream.
  if (status_ != StreamStatus::kOpen && status_ != StreamStatus::kAtEnd) return;
  if ((readiness & runtime::kWritable) && (events_ & kEventCanAcceptBytes) && can_accept_armed_) {
    // Disarmed before delivery, so a socket that stays writable gives one CanAcceptBytes per
    // arming. Write arms it again.
    can_accept_armed_ = false;
    UpdateInterest();
    Deliver(kEventCanAcceptBytes);
  }
}

// Bits accumulate, so several posts made before the loop runs lead to a single PerformPosted.
void TcpStream::Post(StreamEvent event) {
  posted_ |= event;
  if (posted_source_) posted_source_->Signal();
}

void TcpStream::PerformPosted() {
  // Cleared before delivery, so events posted from inside a callback wait for the next signal.
  const unsigned posted = std::exchange(posted_, 0u);
  if ((posted & kEventOpenCompleted) && status_ == StreamStatus::kOpen) {
    if (!Deliver(kEventOpenCompleted)) return;
    // An accepted connection, or one made at once, says once that it takes bytes, as one
    // that connected later does: a client that tried to write before it was open (an FTP
    // upload whose server answered before its connection back was accepted) waits for
    // that. It follows the opening, never comes before it.
    if (status_ == StreamStatus::kOpen && !can_accept_armed_) {
      can_accept_armed_ = true;
      UpdateInterest();
    }
  }
  // Sent only while the stream is still failed; a Close in between drops it.
  if ((posted & kEventError) && status_ == StreamStatus::kError) Deliver(kEventError);
}

bool TcpStream::Deliver(StreamEvent event) {
  // An event the client did not ask for, or a missing client, counts as delivered, with the stream
  // still alive.
  if (!(events_ & event) || !client_) return true;
  std::weak_ptr<char> alive = alive_;
  std::shared_ptr<Client> client = client_;  // the callback may replace the client
  (*client)(event);
  return !alive.expired();
}

void TcpStream::Fail(StreamError error) {
  error_ = error;
  status_ = StreamStatus::kError;
  StopWatching();
  Post(kEventError);
}

void TcpStream::Close() {
  StopWatching();
  if (posted_source_) {
    // Invalidated so that a signal already pending cannot run PerformPosted on a closed stream.
    posted_source_->Invalidate();
    if (loop_) loop_->RemoveSource(posted_source_);
    posted_source_.reset();
  }
  fd_.Reset();
  // kNotOpen and kError are kept, so Error() still reports the failure after closing.
  if (status_ != StreamStatus::kNotOpen && status_ != StreamStatus::kError) status_ = StreamStatus::kClosed;
}

// Errors returned here set status_ but are not posted as events.
std::ptrdiff_t TcpStream::Read(void* out, std::size_t size) {
  if (status_ == StreamStatus::kError) return kStreamFailed;
  if (peer_ended_ && status_ == StreamStatus::kAtEnd) return kStreamAtEnd;
  if (status_ != StreamStatus::kOpen || size == 0) return kStreamWouldBlock;
  ssize_t n;
  do {
    n = ::recv(fd_.get(), out, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return n;
  // recv returning 0 means the peer ended the stream in order.
  if (n == 0) {
    peer_ended_ = true;
    status_ = StreamStatus::kAtEnd;
    UpdateInterest();
    return kStreamAtEnd;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kStreamWouldBlock;
  error_ = PosixError(errno);
  status_ = StreamStatus::kError;
  StopWatching();
  return kStreamFailed;
}

std::ptrdiff_t TcpStream::SpliceInto(int pipe_descriptor, std::size_t size) {
  if (status_ == StreamStatus::kError) return kStreamFailed;
  if (peer_ended_ && status_ == StreamStatus::kAtEnd) return kStreamAtEnd;
  if (status_ != StreamStatus::kOpen || size == 0) return kStreamWouldBlock;
  ssize_t n;
  do {
    n = ::splice(fd_.get(), nullptr, pipe_descriptor, nullptr, size, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return n;
  if (n == 0) {
    peer_ended_ = true;
    status_ = StreamStatus::kAtEnd;
    UpdateInterest();
    return kStreamAtEnd;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kStreamWouldBlock;
  // The kernel cannot splice this socket. The status is unchanged and the bytes remain for Read.
  if (errno == EINVAL || errno == ENOSYS) return kStreamCannotSplice;
  error_ = PosixError(errno);
  status_ = StreamStatus::kError;
  StopWatching();
  return kStreamFailed;
}

std::ptrdiff_t TcpStream::Write(const void* data, std::size_t size) {
  if (status_ == StreamStatus::kError) return kStreamFailed;
  if ((status_ != StreamStatus::kOpen && status_ != StreamStatus::kAtEnd) || size == 0)
    return kStreamWouldBlock;
  ssize_t n;
  do {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    n = ::send(fd_.get(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // Every write re-arms, so after a would-block answer the next writable readiness gives
  // CanAcceptBytes.
  can_accept_armed_ = true;
  UpdateInterest();
  // A send of 0 bytes for a non-empty buffer is answered as would-block.
  if (n >= 0) return n == 0 ? kStreamWouldBlock : n;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kStreamWouldBlock;
  error_ = PosixError(errno);
  status_ = StreamStatus::kError;
  StopWatching();
  return kStreamFailed;
}

bool TcpStream::HasBytesAvailable() const {
  // At end or in any state other than open, this answers false without touching the socket.
  if (status_ != StreamStatus::kOpen) return false;
  char c;
  return ::recv(fd_.get(), &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void TcpStream::ShutdownWriting() {
  if (fd_.valid()) ::shutdown(fd_.get(), SHUT_WR);
}

std::optional<SocketAddress> TcpStream::LocalAddress() const {
  SocketAddress a;
  // length is in and out: the capacity goes in, and getsockname writes back the actual size.
  a.length = sizeof a.storage;
  if (!fd_.valid() || getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0)
    return std::nullopt;
  return a;
}

std::optional<SocketAddress> TcpStream::PeerAddress() const {
  SocketAddress a;
  a.length = sizeof a.storage;
  if (!fd_.valid() || getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0)
    return std::nullopt;
  return a;
}

}  // namespace net
