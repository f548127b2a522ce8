#include "app/util/text/url_passwords_hidden.h"

namespace util {
namespace {

bool EndsNetLocation(char c) {
  switch (c) {
    case '/':
    case '?':
    case '#':
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '"':
    case '<':
    case '>':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string HideURLPasswords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t scheme = text.find("://", pos);
    if (scheme == std::string_view::npos) break;
    const std::size_t start = scheme + 3;
    std::size_t end = start;
    while (end < text.size() && !EndsNetLocation(text[end])) ++end;
    const std::string_view location = text.substr(start, end - start);
    // The last "@" ends the user information: a password may hold an unescaped "@" of its
    // own, and then all of it is the password.
    const std::size_t at = location.rfind('@');
    const std::size_t colon = at == std::string_view::npos ? at : location.substr(0, at).find(':');
    out.append(text.substr(pos, start - pos));
    if (colon != std::string_view::npos) {
      out.append(location.substr(0, colon + 1));
      out.append(kHiddenPassword);
      out.append(location.substr(at));
    } else {
      out.append(location);
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace util
