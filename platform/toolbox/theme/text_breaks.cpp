/*
 * Adds word joiners after hyphens in URL-like words before layout, and removes them again from
 * text handed back. Words are split at whitespace, and only words containing "://" are changed.
 */
#include "platform/toolbox/theme/text_breaks.h"

#include <cctype>

namespace toolbox {

namespace {

constexpr const char* kWordJoiner = "\xE2\x81\xA0";  // U+2060 in UTF-8

bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string WithURLsUnbroken(const std::string& text) {
  // Text with no "://" is returned as it is, without being copied character by character.
  if (text.find("://") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t start = 0; start < text.size();) {
    if (IsBlank(text[start])) {
      // Blanks are copied one at a time, so runs of spaces and line ends are kept exactly.
      out += text[start++];
      continue;
    }
    std::size_t end = start;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string word = text.substr(start, end - start);
    if (word.find("://") == std::string::npos) {
      out += word;
    } else {
      for (char c : word) {
        out += c;
        if (c == '-') out += kWordJoiner;
      }
    }
    start = end;
  }
  return out;
}

std::string WithoutWordJoiners(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const std::string joiner = kWordJoiner;
  for (std::size_t i = 0; i < text.size();) {
    // The three UTF-8 bytes of the joiner are matched at each position and skipped; every other
    // byte is copied.
    if (text.compare(i, joiner.size(), joiner) == 0) {
      i += joiner.size();
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace toolbox
