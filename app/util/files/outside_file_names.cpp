#include "app/util/files/outside_file_names.h"

#include <algorithm>

#include "app/util/files/file_names.h"
#include "app/util/text/string_utilities.h"
#include "platform/values/text/text_break.h"
#include "platform/values/text/text_encoding.h"

namespace util {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The blanks and dots a name may not start with, removed together: taking one kind away
// can uncover the other (" .." or ". x"), so both go until neither leads.
std::string_view StripLeadingDotsAndBlanks(std::string_view text) {
  for (;;) {
    const std::size_t before = text.size();
    text = TrimmedBlanks(text);
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    if (text.size() == before) return text;
  }
}

}  // namespace

std::optional<std::string> FileNameFromOutside(std::string_view name) {
  std::string text = values::DecodeUtf8OrLatin1(name);
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
  return CleanFileName(text);
}

std::optional<std::string> CleanFileName(std::string_view name) {
  std::string text = values::DecodeUtf8OrLatin1(name);
  text = StringByDeletingCharactersInSet(text, GetFileNameCharacterSet());
  // Backslashes are path separators to the other systems a file may travel to.
  std::erase(text, '\\');
  text = std::string(StripLeadingDotsAndBlanks(text));
  if (text.empty()) return std::nullopt;
  text = TruncateAtClusterBreak(text, kMaxFileNameLength + 1);
  // Cut by bytes as well: a text within the length in characters may still be too long
  // in bytes.
  if (text.size() > kMaxFileNameBytes)
    text = values::TruncateUtf8BytesAtClusterBoundary(text, kMaxFileNameBytes);
  // A cut can leave a blank at the end; the start is as checked above.
  text = std::string(TrimmedBlanks(text));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace util
