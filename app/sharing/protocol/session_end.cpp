/*
 * Builds and reads the line a copy's server sends before it ends an idle session, and turns the
 * reason into the text a peer shows. SessionEndLine puts the fixed prefix before one of three
 * fixed reasons, the moved one carrying the new port. ParseSessionEndLine accepts only those exact
 * forms, so for any port but zero a written line reads back to an equal SessionEnd.
 */
#include "app/sharing/protocol/session_end.h"

#include <charconv>

namespace sharing {

namespace {

constexpr std::string_view kPrefix = "-ERR Session ended: ";
constexpr std::string_view kQuitReason = "the copy quit.";
constexpr std::string_view kStoppedReason = "the copy stopped sharing.";
constexpr std::string_view kMovedReason = "the copy now shares on port ";
// Longer than any line of ours: what a peer takes as one is bounded.
constexpr std::size_t kMostLine = 96;

}  // namespace

std::string SessionEndLine(const SessionEnd& end) {
  std::string line(kPrefix);
  switch (end.reason) {
    case SessionEndReason::kQuit:
      line += kQuitReason;
      break;
    case SessionEndReason::kStoppedSharing:
      line += kStoppedReason;
      break;
    case SessionEndReason::kMovedPort:
      line += std::string(kMovedReason) + std::to_string(end.newPort) + ".";
      break;
  }
  return line + "\r\n";
}

std::optional<SessionEnd> ParseSessionEndLine(std::string_view text) {
  const std::size_t lineEnd = text.find("\r\n");
  // A CR LF beyond the first 96 bytes, or none yet, means no such line.
  if (lineEnd == std::string_view::npos || lineEnd > kMostLine) return std::nullopt;
  std::string_view line = text.substr(0, lineEnd);
  if (!line.starts_with(kPrefix)) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  if (line == kQuitReason) return SessionEnd{SessionEndReason::kQuit, 0};
  if (line == kStoppedReason) return SessionEnd{SessionEndReason::kStoppedSharing, 0};
  if (!line.starts_with(kMovedReason) || !line.ends_with(".")) return std::nullopt;
  // The digits lie between the moved reason and the final dot: "the copy now shares on port 2552."
  // leaves "2552".
  const std::string_view digits = line.substr(kMovedReason.size(), line.size() - kMovedReason.size() - 1);
  unsigned port = 0;
  const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // Every digit must be used: "25x2", an empty number, a sign, 0 or 70000 all give nothing.
  if (error != std::errc() || at != digits.data() + digits.size() || port == 0 || port > 65535)
    return std::nullopt;
  return SessionEnd{SessionEndReason::kMovedPort, static_cast<std::uint16_t>(port)};
}

std::string SessionEndedText(const std::string& address, const std::optional<SessionEnd>& end) {
  const std::string who = "The copy at " + address + " ended the session";
  if (!end) return who + ".";
  switch (end->reason) {
    case SessionEndReason::kQuit:
      return who + ": it quit.";
    case SessionEndReason::kStoppedSharing:
      return who + ": it stopped sharing.";
    case SessionEndReason::kMovedPort:
      return who + ": it now shares on port " + std::to_string(end->newPort) +
             ", where a new login reaches it.";
  }
  // Reached only for a reason value outside the three named ones.
  return who + ".";
}

}  // namespace sharing
