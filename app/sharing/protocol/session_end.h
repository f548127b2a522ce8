#pragma once
// Why a copy ended a session a peer held open: the one line the copy's server says before
// it closes the connection, and what the peer makes of it.
//
// The line is a refusal as any reply may be ("-ERR", then the reason), sent only on a
// session that is idle (no command unanswered): a peer that reads it in place of a reply
// meets a refusal and a closed connection, as it would without the line, and a peer that
// holds its session learns why it ended. Enciphered like every other line of the session.
//
//   "-ERR Session ended: the copy quit.\r\n"
//   "-ERR Session ended: the copy stopped sharing.\r\n"
//   "-ERR Session ended: the copy now shares on port 2552.\r\n"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sharing {

enum class SessionEndReason { kQuit, kStoppedSharing, kMovedPort };

struct SessionEnd {
  SessionEndReason reason = SessionEndReason::kStoppedSharing;
  std::uint16_t newPort = 0;  // kMovedPort: where the copy now shares
  bool operator==(const SessionEnd&) const = default;
};

// The line, with its CR LF.
std::string SessionEndLine(const SessionEnd& end);
// The reason a line gives; nothing when `text` (up to its first CR LF) is no such line.
std::optional<SessionEnd> ParseSessionEndLine(std::string_view text);
// What the peer says of a session with the copy at `address` ("host:port") that the copy
// ended, with the reason it gave, if any.
std::string SessionEndedText(const std::string& address, const std::optional<SessionEnd>& end);

}  // namespace sharing
