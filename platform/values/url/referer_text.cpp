/*
 * Trims ASCII white space (space, tab, newline, carriage return, form feed, vertical tab) from
 * both ends of a referer by narrowing the view, without copying.
 */
#include "platform/values/url/referer_text.h"

namespace values {
namespace {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string_view TrimmedRefererText(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace values
