#pragma once
// Helpers for the run-loop stream tests.

#include <cstddef>
#include <string>

namespace net::testing {

// A body with a pattern, so a lost, doubled or reordered byte shows.
inline std::string PatternBytes(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

}  // namespace net::testing
