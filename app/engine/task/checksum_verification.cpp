/*
 * Checks a finished download against a checksum text of the form algorithm;hex. It hashes the file
 * in blocks with MD5 or SHA-1 and returns a ChecksumCheck, whose fields DescribeChecksumFailure
 * turns into a sentence. Prefixes are matched ignoring case, and "sha;" means SHA-1.
 */
#include "app/engine/task/checksum_verification.h"

#include <memory>
#include <vector>

#include "platform/values/text/ascii.h"

namespace engine {

namespace {

// The length of the checksum's algorithm prefix ("md5;", "sha;", "sha1;"), 0 when unknown.
std::size_t PrefixLength(std::string_view checksum, values::DigestAlgorithm* algorithm) {
  const struct {
    std::string_view prefix;
    values::DigestAlgorithm algorithm;
  } known[] = {{"md5;", values::DigestAlgorithm::kMd5},
               {"sha;", values::DigestAlgorithm::kSha1},
               {"sha1;", values::DigestAlgorithm::kSha1}};
  // Prefixes are tried in table order, and the first that matches the start ignoring case wins;
  // for example, "SHA1;ab" is SHA-1 with a prefix length of 5.
  for (const auto& k : known) {
    if (checksum.size() >= k.prefix.size() &&
        values::AsciiEqualsIgnoringCase(checksum.substr(0, k.prefix.size()), k.prefix)) {
      if (algorithm) *algorithm = k.algorithm;
      return k.prefix.size();
    }
  }
  return 0;
}

}  // namespace

std::optional<values::DigestAlgorithm> ChecksumAlgorithm(std::string_view checksum) {
  values::DigestAlgorithm algorithm{};
  if (PrefixLength(checksum, &algorithm) == 0) return std::nullopt;
  return algorithm;
}

ChecksumCheck VerifyDownloadChecksum(const files::FileHandle& file, std::string_view checksum) {
  ChecksumCheck check;
  const auto algorithm = ChecksumAlgorithm(checksum);
  // With an unknown algorithm, the expected value is whatever follows the first semicolon, or the
  // whole text when there is none. For example, "crc32;1a2b" gives the algorithm "crc32" and the
  // expected value "1a2b".
  const std::size_t semicolon = checksum.find(';');
  std::string_view expected =
      algorithm ? checksum.substr(PrefixLength(checksum, nullptr))
                : (semicolon == std::string_view::npos ? checksum : checksum.substr(semicolon + 1));
  // Only trailing spaces, CR and LF are trimmed; leading whitespace stays part of the expected
  // value.
  while (!expected.empty() &&
         (expected.back() == ' ' || expected.back() == '\n' || expected.back() == '\r')) {
    expected.remove_suffix(1);
  }
  check.expected = std::string(expected);
  if (!algorithm) {
    check.algorithm = std::string(semicolon == std::string_view::npos ? "" : checksum.substr(0, semicolon));
    check.result = ChecksumResult::kUnknownAlgorithm;
    return check;
  }
  check.algorithm = *algorithm == values::DigestAlgorithm::kMd5 ? "MD5" : "SHA-1";
  values::Digester digester(*algorithm);
  std::vector<std::uint8_t> block(kChecksumReadSize);
  std::uint64_t offset = 0;
  for (;;) {
    // Reads until ReadAt returns 0 bytes. Any read error stops hashing and reports the file as
    // unreadable, leaving computed empty.
    auto got = file.ReadAt(offset, block);
    if (!got.ok()) {
      check.result = ChecksumResult::kUnreadable;
      return check;
    }
    if (*got == 0) break;
    digester.Update(std::span<const std::uint8_t>(block.data(), *got));
    offset += *got;
  }
  check.computed = values::HexLower(digester.Finish());
  // The lowercase hex of the digest is compared ignoring case, so an uppercase expected value
  // still matches.
  check.result = values::AsciiEqualsIgnoringCase(check.computed, expected) ? ChecksumResult::kMatch
                                                                           : ChecksumResult::kMismatch;
  return check;
}

std::string DescribeChecksumFailure(const ChecksumCheck& check) {
  switch (check.result) {
    case ChecksumResult::kMatch:
      return {};
    case ChecksumResult::kMismatch:
      return "expected " + check.algorithm + " " + check.expected + ", computed " + check.computed;
    case ChecksumResult::kUnknownAlgorithm:
      return "expected " + (check.algorithm.empty() ? std::string("a checksum") : check.algorithm) + " " +
             check.expected + ", computed nothing: the checksum type is not known";
    case ChecksumResult::kUnreadable:
      return "expected " + check.algorithm + " " + check.expected +
             ", computed nothing: the file could not be read";
  }
  // Reached only for a result value outside the enum.
  return {};
}

}  // namespace engine
