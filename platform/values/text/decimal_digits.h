#pragma once
// Decimal numbers in text that comes from outside (protocol fields, replies, listings,
// files other programs wrote): a run of digits is read into the type of the field it
// fills, and a run longer than that type holds is no number at all. Never a value summed
// past the type's end, wrapped round or cut to its low digits: a field either holds what
// the text says or tells the reader it cannot.
//
// Digits only: a sign, a blank or a "0x" is the caller's to take before or after.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace values {

constexpr bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// How many ASCII digits `text` starts with.
constexpr std::size_t CountLeadingDigits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && IsAsciiDigit(text[n])) ++n;
  return n;
}

// The run of digits at the front of `text`, as a `T`; nothing when `text` does not start
// with a digit or the number does not fit `T`. The whole run is taken off `text` either
// way, so that a reader of a line goes on after it.
template <std::integral T>
std::optional<T> TakeDecimal(std::string_view& text) {
  const std::size_t n = CountLeadingDigits(text);
  if (n == 0) return std::nullopt;
  const char* const last = text.data() + n;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), last, value);
  text.remove_prefix(n);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// `text` whole as one number of `T`: digits only, at least one, and a value `T` holds.
template <std::integral T>
std::optional<T> ParseDecimal(std::string_view text) {
  const std::optional<T> value = TakeDecimal<T>(text);
  if (!value || !text.empty()) return std::nullopt;
  return value;
}

// The run of digits at the front of `text` as a `T`, or the largest `T` when it runs past
// it: for a figure where "more than can be said" still means "very large" (a lifetime, a
// size shown), never for one that places bytes. Nothing without a digit.
template <std::integral T>
std::optional<T> TakeDecimalSaturating(std::string_view& text) {
  if (CountLeadingDigits(text) == 0) return std::nullopt;
  if (const std::optional<T> value = TakeDecimal<T>(text)) return value;
  return std::numeric_limits<T>::max();
}

}  // namespace values
