/*
 * Digest authentication pieces for transfer requests: making a nonce, parsing the Authorization
 * fields, checking a nonce for staleness, and computing the expected response. A nonce is the
 * Base64 text of the monotonic up-time, split into low and high 32-bit halves, followed by a
 * random number. TransferNonceStale can therefore read the issue time back with no stored state.
 * The response is MD5 of HA1:nonce:HA2, with no qop or client nonce.
 */
#include "app/sharing/fileserver/transfer_digest.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "app/sharing/crypto/sharing_base64.h"
#include "platform/values/digest.h"
#include "platform/values/text/decimal_digits.h"

namespace sharing {
namespace {

// The text after the first double quote that follows `word`, up to the next quote.
std::optional<std::string> QuotedAfter(std::string_view header, std::string_view word) {
  // Matches the first place `word` occurs anywhere in the header, not only at a field name, and
  // takes no escaped quotes inside the value.
  const std::size_t at = header.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t open = header.find('"', at + word.size());
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = header.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(header.substr(open + 1, close - open - 1));
}

}  // namespace

// Monotonic nanoseconds from an unspecified start; nonces are made and aged on this clock.
std::uint64_t UpTimeNanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::string MakeTransferNonce(std::uint64_t upTimeNs) {
  std::uint32_t random = 0;
  // A failed random draw leaves 0 instead of failing the nonce.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random) != 1) random = 0;
  char text[64];
  // Example: up-time 0x100000005 ns and random 7 give "5|1|7" before the Base64 step.
  const int n =
      std::snprintf(text, sizeof text, "%lu|%lu|%ld", static_cast<unsigned long>(upTimeNs & 0xFFFFFFFFu),
                    static_cast<unsigned long>(upTimeNs >> 32), static_cast<long>(random & 0x7FFFFFFF));
  return Base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(n)));
}

std::optional<DigestFields> ParseDigestFields(std::string_view header) {
  DigestFields f;
  auto user = QuotedAfter(header, "username");
  auto nonce = QuotedAfter(header, "nonce");
  auto uri = QuotedAfter(header, "uri");
  auto realm = QuotedAfter(header, "realm");
  auto response = QuotedAfter(header, "response");
  // All five quoted fields are required; if any one is missing the result is nothing.
  if (!user || !nonce || !uri || !realm || !response) return std::nullopt;
  return DigestFields{*user, *nonce, *uri, *realm, *response};
}

bool TransferNonceStale(std::string_view nonce, std::uint64_t nowNs) {
  const std::vector<std::uint8_t> bytes = Base64Decode(nonce);
  const std::string text(bytes.begin(), bytes.end());
  // A nonce made by MakeTransferNonce fits in 64 bytes, so longer text counts as stale.
  if (text.size() > 64) return true;
  std::string_view rest = text;
  std::uint64_t numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    // Three decimal numbers split by single '|' are required, and anything else is stale; text
    // after the third number is not checked.
    if (i > 0 && !rest.starts_with("|")) return true;
    if (i > 0) rest.remove_prefix(1);
    const auto number = values::TakeDecimal<std::uint64_t>(rest);
    if (!number) return true;
    numbers[i] = *number;
  }
  const std::uint64_t low = numbers[0], high = numbers[1];
  // Rebuilds the up-time from its two halves; the random third number plays no part.
  const std::uint64_t then = (static_cast<std::uint64_t>(high & 0xFFFFFFFFu) << 32) | (low & 0xFFFFFFFFu);
  // A time ahead of ours (another machine's up-time) is as stale as an old one.
  if (then > nowNs) return true;
  // Age in whole seconds, truncated: with lifetime L, a nonce L.9 seconds old still passes.
  return static_cast<std::int64_t>((nowNs - then) / 1000000000ULL) > kTransferNonceLifetime;
}

// HA1 = MD5(user:realm:password) and HA2 = MD5(method:uri), both built from the realm and uri the
// client sent; the result is MD5(HA1:nonce:HA2).
std::string ExpectedDigestResponse(const DigestFields& fields, std::string_view method,
                                   std::string_view password) {
  const std::string ha1 = values::Md5Hex(fields.username + ":" + fields.realm + ":" + std::string(password));
  const std::string ha2 = values::Md5Hex(std::string(method) + ":" + fields.uri);
  return values::Md5Hex(ha1 + ":" + fields.nonce + ":" + ha2);
}

}  // namespace sharing
