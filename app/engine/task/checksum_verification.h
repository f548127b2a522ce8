#pragma once
// Checking a finished download against the checksum its source gave.
//
// A checksum is "<algorithm>;<hexadecimal digest>": "md5;", or "sha;" or "sha1;" (SHA-1:
// downloads added from metalink files carry the second form), the prefix compared without
// case ("MD5;" is MD5 too). The digest text is compared without case as
// well. A checksum naming any other algorithm is not a pass: the download is reported as
// not verified, so a typo in a checksum never turns into a silent success.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/io/file_handle.h"
#include "platform/values/digest.h"

namespace engine {

enum class ChecksumResult { kMatch, kMismatch, kUnknownAlgorithm, kUnreadable };

// What the check found, in the words a person compares: the digest the source gave, as it
// gave it, and the one the file has, in lower case as md5sum and sha1sum print it.
struct ChecksumCheck {
  ChecksumResult result = ChecksumResult::kUnreadable;
  std::string algorithm;  // "MD5", "SHA-1"; the checksum's own prefix when unknown
  std::string expected;
  std::string computed;  // empty unless the file was read through
};

// Block size of the reads: large enough that the digest, not the system calls, is the cost.
inline constexpr std::size_t kChecksumReadSize = 393216;

// The algorithm of a checksum's prefix; none when the prefix is unknown.
std::optional<values::DigestAlgorithm> ChecksumAlgorithm(std::string_view checksum);

// Digests the whole file from its start and compares.
ChecksumCheck VerifyDownloadChecksum(const files::FileHandle& file, std::string_view checksum);

// Why a check that did not match failed, for the logs and the download's status:
// "expected MD5 <digest>, computed <digest>". Empty for a match.
std::string DescribeChecksumFailure(const ChecksumCheck& check);

}  // namespace engine
