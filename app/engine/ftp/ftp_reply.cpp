/*
 * Cuts server replies off the front of the control connection's receive buffer, encodes command
 * lines for the wire, and reads the data carried by PWD, PASV, SIZE and MDTM replies.
 * FTPConnectionSplitReplies takes one reply at a time and leaves later bytes in the buffer. Each
 * cut reply has its doubled 0xFF bytes collapsed and is decoded on its own before it is stored.
 * The parsers then work on the decoded last line.
 */
#include "app/engine/ftp/ftp_reply.h"

#include <algorithm>

#include "platform/values/text/decimal_digits.h"
#include "platform/values/text/text_encoding.h"

namespace engine {
namespace {

// A multi-line reply (a STAT listing of a big folder) may be long, but not without end.
constexpr std::size_t kMaxReplySize = 4 * 1024 * 1024;

// A doubled 0xFF keeps one byte and a lone one stays as it is: the bytes FF FF FF give FF FF,
// because the first pair collapses and the third byte has no partner.
std::string DecodeReplyBytes(std::string_view bytes) {
  std::string collapsed;
  collapsed.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    collapsed.push_back(bytes[i]);
    if (bytes[i] == '\xFF' && i + 1 < bytes.size() && bytes[i + 1] == '\xFF') ++i;
  }
  return values::DecodeUtf8OrLatin1(collapsed);
}

// Takes off an LF and then a CR before it, so "226 ok\r\n" and "226 ok\n" both give "226 ok".
std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

FTPSplitResult FTPConnectionSplitReplies(std::string& buffer, FTPReply& reply) {
  // A reply that does not even start with digits can be refused before its line ends.
  for (std::size_t i = 0; i < 3 && i < buffer.size(); ++i) {
    if (!values::IsAsciiDigit(buffer[i])) return FTPSplitResult::kMalformed;
  }
  std::size_t pos = 0;
  std::string_view code_digits;
  while (true) {
    const std::size_t lf = buffer.find('\n', pos);
    if (lf == std::string::npos) {
      // buffer.size() - pos is the length of the unfinished line; the whole buffer has its own,
      // larger limit.
      if (buffer.size() - pos > kFTPMaxReplyLine || buffer.size() > kMaxReplySize)
        return FTPSplitResult::kMalformed;
      return FTPSplitResult::kIncomplete;
    }
    const std::string_view line = WithoutLineEnd(std::string_view(buffer).substr(pos, lf + 1 - pos));
    const std::size_t line_start = pos;
    pos = lf + 1;
    bool last = false;
    // The first line fixes the code: "ddd" or "ddd text" is a whole reply, "ddd-text" opens a
    // multi-line one, and anything else is malformed. Its digits were already checked above.
    if (line_start == 0) {
      if (line.size() < 3) return FTPSplitResult::kMalformed;
      code_digits = line.substr(0, 3);
      if (line.size() == 3 || line[3] == ' ') {
        last = true;
      } else if (line[3] != '-') {
        return FTPSplitResult::kMalformed;
      }
    } else {
      // A middle line ends the reply only with the same three digits and then a space or nothing.
      // In "211-a", "150 x", "211 end", the line "150 x" is text and "211 end" ends the reply.
      last = line.substr(0, 3) == code_digits && (line.size() == 3 || line[3] == ' ');
    }
    if (last) {
      reply.code = values::ParseDecimal<int>(code_digits).value_or(0);
      reply.last_line = DecodeReplyBytes(line);
      // pos is just past the last line's LF, so text keeps every line end, and the erase leaves
      // the next reply at the buffer's front.
      reply.text = DecodeReplyBytes(std::string_view(buffer).substr(0, pos));
      buffer.erase(0, pos);
      return FTPSplitResult::kComplete;
    }
    if (pos > kMaxReplySize) return FTPSplitResult::kMalformed;
  }
}

std::optional<std::string> EncodeFTPCommand(std::string_view command) {
  // A command without its own CR LF is refused, as is one with a line break in its body.
  if (command.size() < 2 || command.substr(command.size() - 2) != "\r\n") return std::nullopt;
  const std::string_view body = command.substr(0, command.size() - 2);
  std::string out;
  out.reserve(command.size() + 4);
  for (char c : body) {
    if (c == '\r' || c == '\n') return std::nullopt;
    out.push_back(c);
    if (c == '\xFF') out.push_back(c);
  }
  out += "\r\n";
  return out;
}

std::string FTPCommandForLog(std::string_view command) {
  if (command.substr(0, 4) == "PASS") return "PASS *******\r\n";
  return std::string(command);
}

std::optional<std::string> ParseFTPQuotedPath(std::string_view last_line) {
  // The path starts after the first space-quote pair. For `257 "/x""y" made` the scan yields /x,
  // then one quote for the doubled pair, then y, and stops at the single quote: /x"y.
  const std::size_t open = last_line.find(" \"");
  if (open == std::string_view::npos) return std::nullopt;
  std::string path;
  for (std::size_t i = open + 2; i < last_line.size(); ++i) {
    if (last_line[i] != '"') {
      path.push_back(last_line[i]);
      continue;
    }
    if (i + 1 < last_line.size() && last_line[i + 1] == '"') {
      path.push_back('"');
      ++i;
      continue;
    }
    return path;
  }
  return std::nullopt;  // never closed
}

std::optional<FTPPassiveAddress> ParseFTPPassiveReply(std::string_view last_line) {
  std::size_t pos = last_line.find('(');
  if (pos == std::string_view::npos) {
    // No parentheses: the numbers are the first digits after the code.
    pos = 3;
    while (pos < last_line.size() && !values::IsAsciiDigit(last_line[pos])) ++pos;
  } else {
    ++pos;
  }
  std::uint8_t numbers[6];
  std::string_view rest = last_line.substr(std::min(pos, last_line.size()));
  for (int n = 0; n < 6; ++n) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Each of the six is one byte of the address or the port; a larger one names no address.
    const std::optional<std::uint8_t> value = values::TakeDecimal<std::uint8_t>(rest);
    if (!value) return std::nullopt;
    numbers[n] = *value;
    if (n < 5) {
      // A comma must follow each of the first five numbers; text after the sixth is ignored.
      if (rest.empty() || rest.front() != ',') return std::nullopt;
      rest.remove_prefix(1);
    }
  }
  FTPPassiveAddress address;
  for (int i = 0; i < 4; ++i) address.address[i] = numbers[i];
  // The port is p1*256+p2: "4,1" gives 1025.
  address.port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
  return address;
}

std::optional<std::int64_t> ParseFTPSizeReply(std::string_view last_line) {
  const std::size_t space = last_line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view digits = last_line.substr(space + 1);
  return values::TakeDecimal<std::int64_t>(digits);
}

std::optional<std::string> ParseFTPModificationTimeReply(std::string_view last_line) {
  // YYYYMMDDHHMMSS: the format's fixed width; anything longer than a short fraction is no
  // time this client understands.
  constexpr std::size_t kDigits = 14;
  constexpr std::size_t kMaxFraction = 9;
  const std::size_t space = last_line.find(' ');
  if (space == std::string_view::npos || last_line.substr(0, space) != "213") return std::nullopt;
  std::string_view rest = last_line.substr(space + 1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r' || rest.back() == '\n'))
    rest.remove_suffix(1);
  // The fourteen digits are checked only as digits, not as a valid calendar time. A fraction must
  // be "." plus one to nine digits, so ".5" passes while "." or ten digits fail. Trailing spaces
  // and line ends were cut first.
  if (rest.size() < kDigits) return std::nullopt;
  for (std::size_t i = 0; i < kDigits; ++i) {
    if (!values::IsAsciiDigit(rest[i])) return std::nullopt;
  }
  std::string_view fraction = rest.substr(kDigits);
  if (!fraction.empty()) {
    if (fraction.front() != '.' || fraction.size() < 2 || fraction.size() > kMaxFraction + 1)
      return std::nullopt;
    for (const char c : fraction.substr(1)) {
      if (!values::IsAsciiDigit(c)) return std::nullopt;
    }
  }
  return std::string(rest);
}

std::string FTPReplyShownLine(std::string_view text) {
  std::size_t end = text.size();
  // Walks lines from the end, skipping empty and all-space ones. For "550 No such file\r\n\r\n
  // \r\n" the "  " line is passed over and "550 No such file" is returned.
  while (end > 0) {
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    if (end == 0) break;
    const std::size_t start = text.find_last_of("\r\n", end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    const std::string_view line = text.substr(from, end - from);
    if (line.find_first_not_of(' ') != std::string_view::npos)
      return std::string(line.substr(0, kFTPMaxShownReply));
    end = from;
  }
  return {};
}

}  // namespace engine
