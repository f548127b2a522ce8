// The sharing line protocol as both ends read it: the server's connection after a login
// (commands, split and joined any way), the client's session fed a server's replies, and a
// held session fed what comes between and after its keep-alives. The first byte picks the
// end (bit 0 the client, bit 1 then a held session); the rest arrives in pieces of every
// size in kPieceSizes.

#include <string>

#include "app/sharing/client/sharing_client_session.h"
#include "app/sharing/server/sharing_session.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "platform/runtime/events/event_queue.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

// Whatever the server does with its key stays in the run's own home (private_home.cpp).
// The guest may see My Downloads and one folder.
bool GuestSeesTwoViews() {
  runtime::RegionGuard inside(util::SharingUsersRegion());
  util::SharingUserRecord guest;
  guest.viewUIDs = {22, 0x100000};
  util::SharingUsers()["Guest"] = guest;
  return true;
}

const bool kGuest = GuestSeesTwoViews();

template <class Feed>
void InPieces(std::string_view input, std::size_t piece, Feed feed) {
  if (piece == fuzz::kWholeInput) piece = input.size() + 1;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const auto part = input.substr(at, piece);
    if (!feed(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()))) return;
  }
}

void Server(std::string_view input, std::size_t piece) {
  sharing::SharingSession s("fuzz");
  const std::string greeting = s.Greeting();
  std::string out;
  const std::string login = sharing::LoginLine("Guest", greeting.substr(7, sharing::kChallengeLength), "");
  TRUVANE_FUZZ_CHECK(
      s.Receive(std::span(reinterpret_cast<const std::uint8_t*>(login.data()), login.size()), out));
  TRUVANE_FUZZ_CHECK(s.loginState() == sharing::LoginState::kLoggedIn);
  InPieces(input, piece, [&](std::span<const std::uint8_t> bytes) { return s.Receive(bytes, out); });
}

void Client(std::string_view input, std::size_t piece) {
  sharing::SharingClientRequest r;
  r.address = "peer.test:2550";
  r.user = "bob";
  sharing::SharingClientPolicy policy;
  policy.checkKey = [](const std::string&, const std::string&) { return true; };
  policy.allowUnsecured = [](const std::string&, bool& asked) {
    asked = false;
    return true;
  };
  sharing::SharingClientSession session(r, policy);
  std::string out;
  InPieces(input, piece, [&](std::span<const std::uint8_t> bytes) {
    const auto result = session.Receive(bytes, out);
    if (result) TRUVANE_FUZZ_CHECK(*result < 0 || *result > 0);
    return !result.has_value();
  });
  if (session.record()) sharing::RemovePeerHost(session.record()->hostID);
}

// Each keep-alive's reply taken asks the next; whatever else comes ends the session, and
// what it sends stays one line a reply.
void HeldClient(std::string_view input, std::size_t piece) {
  sharing::SharingClientRequest r;
  r.address = "peer.test:2550";
  r.user = "bob";
  sharing::SharingClientSession session(r);
  session.Hold();
  std::string out;
  session.KeepAlive(out);
  InPieces(input, piece, [&](std::span<const std::uint8_t> bytes) {
    out.clear();
    const auto result = session.Receive(bytes, out);
    if (result) {
      TRUVANE_FUZZ_CHECK(*result < 0);
      return false;
    }
    TRUVANE_FUZZ_CHECK(out.empty());
    if (!session.AwaitingReply()) session.KeepAlive(out);
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || !kGuest) return 0;
  const std::string_view input = fuzz::AsText(data + 1, size - 1);
  for (std::size_t piece : fuzz::kPieceSizes) {
    if ((data[0] & 3) == 3) {
      HeldClient(input, piece);
    } else if (data[0] & 1) {
      Client(input, piece);
    } else {
      Server(input, piece);
    }
  }
  // The log lines of the logins: nobody reads them here.
  runtime::EventQueue::Main()->Flush();
  return 0;
}
