/*
 * Writes and reads the version file's line format. FormatVersionFile builds the text from a
 * ResumeVersion and leaves out values that hold a line end. ParseVersionFile accepts a text only
 * when it starts with "version" and reaches "end", and it attaches each ETag and dateString line
 * to the mirror line before it. WriteVersionFile replaces the file whole through ReplaceFile, and
 * ReadVersionFile reads at most the size limit plus one byte, so that an overlong file is refused.
 */
#include "app/engine/task/version_file.h"

#include <charconv>
#include <span>

#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"

namespace engine {
namespace {

constexpr std::string_view kVersionLine = "version";
constexpr std::string_view kEndLine = "end";
constexpr std::string_view kSizeKey = "size";
constexpr std::string_view kMirrorKey = "mirror";
constexpr std::string_view kETagKey = "ETag";
constexpr std::string_view kDateKey = "dateString";

bool FitsOneLine(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

void AppendKey(std::string& text, std::string_view key, std::string_view value) {
  text += key;
  text += '=';
  text += value;
  text += '\n';
}

// Only a whole, non-negative decimal passes: "12a", "-5" and "" all give none.
std::optional<std::int64_t> ParseSize(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::string FormatVersionFile(const ResumeVersion& version) {
  std::string text(kVersionLine);
  text += '\n';
  // A negative size is written as no size line at all.
  if (version.size && *version.size >= 0) AppendKey(text, kSizeKey, std::to_string(*version.size));
  for (const ResumeMirrorVersion& m : version.mirrors) {
    // Skipping the mirror line means its validators are skipped too, because they would otherwise
    // belong to the previous mirror.
    if (!FitsOneLine(m.url)) continue;
    AppendKey(text, kMirrorKey, m.url);
    if (m.etag && FitsOneLine(*m.etag)) AppendKey(text, kETagKey, *m.etag);
    if (m.dateString && FitsOneLine(*m.dateString)) AppendKey(text, kDateKey, *m.dateString);
  }
  text += kEndLine;
  text += '\n';
  return text;
}

std::optional<ResumeVersion> ParseVersionFile(std::string_view text) {
  ResumeVersion version;
  bool first = true;
  bool inMirror = false;  // the validators that follow belong to the last mirror taken
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) break;  // a last line without its line end is cut off
    std::string_view line = text.substr(at, lf - at);
    at = lf + 1;
    // Stripping one carriage return lets a file with CRLF line ends still parse.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kVersionLine) return std::nullopt;
      first = false;
      continue;
    }
    if (line == kEndLine) return version;
    const std::size_t equals = line.find('=');
    // A line without "=" is passed over and does not end the read.
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    // Nothing written holds a carriage return inside a value: such a line was not written
    // here, and neither it nor (for a mirror) its validators are taken.
    const bool fits = FitsOneLine(value);
    if (key == kSizeKey) {
      // A bad size value keeps any earlier size, and a later valid size line replaces an earlier
      // one.
      if (auto size = ParseSize(value)) version.size = *size;
    } else if (key == kMirrorKey) {
      inMirror = fits;
      if (fits) version.mirrors.push_back({std::string(value), std::nullopt, std::nullopt});
    } else if (key == kETagKey && inMirror && fits) {
      version.mirrors.back().etag = std::string(value);
    } else if (key == kDateKey && inMirror && fits) {
      version.mirrors.back().dateString = std::string(value);
    }
  }
  // A text that runs out before "end" names no version. This includes an empty text.
  return std::nullopt;
}

files::Status WriteVersionFile(const files::FileRef& package, const ResumeVersion& version) {
  const std::string text = FormatVersionFile(version);
  return files::ReplaceFile(package.Child(kVersionFileName), std::string_view(text)).status;
}

std::optional<ResumeVersion> ReadVersionFile(const files::FileRef& package) {
  auto handle = files::FileHandle::Open(package.Child(kVersionFileName), files::kOpenRead);
  if (!handle.ok()) return std::nullopt;
  // The buffer is one byte past the limit, so filling it shows that the file is too long.
  std::string text(kMaxVersionFileBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    auto n = handle->ReadAt(
        filled, std::span(reinterpret_cast<std::uint8_t*>(text.data()) + filled, text.size() - filled));
    if (!n.ok()) return std::nullopt;
    // A read of 0 bytes means end of file. Short reads keep the loop going at the next offset.
    if (*n == 0) break;
    filled += *n;
  }
  if (filled > kMaxVersionFileBytes) return std::nullopt;
  text.resize(filled);
  return ParseVersionFile(text);
}

}  // namespace engine
