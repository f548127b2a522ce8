/*
 * Turns byte counts into the size texts the lists show, picking bytes, KB, MB or GB by thresholds
 * at powers of 1024 and looking each format up in the strings table.
 */
#include "app/util/text/byte_count.h"

#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace util {

namespace {

// Counts below 1024, negatives too, read as bytes. KB are truncated: 1536 gives "1 KB". MB are
// computed in float: 1572864 gives "1.5 MB".
std::string BytesKilobytesOrMegabytes(std::int64_t byte_count) {
  if (byte_count < 1024)
    return values::Format(values::Localized("%ld bytes"), {static_cast<long>(byte_count)});
  if (byte_count < 1048576)
    return values::Format(values::Localized("%ld KB"), {static_cast<long>(byte_count / 1024)});
  const float megabytes = static_cast<float>(byte_count) * (1.0f / 1048576.0f);
  return values::Format(values::Localized("%.1f MB"), {static_cast<double>(megabytes)});
}

}  // namespace

std::string CopyByteCountString(std::int64_t byte_count) {
  // 1073741824 bytes (1 GB) and up are shown in gigabytes.
  if (byte_count < 0) return "--";
  if (byte_count < 1073741824) return BytesKilobytesOrMegabytes(byte_count);
  const float gigabytes = static_cast<float>(byte_count) * (1.0f / 1073741824.0f);
  // A symbolic key: the English text is the fallback when no table supplies one.
  constexpr std::string_view kGigabyteKey = "kGigabyteFormat";
  std::string format = values::Localized(kGigabyteKey);
  // When the lookup gives the key itself back, no table supplied the text, and the English format
  // is used.
  if (format == kGigabyteKey) format = "%.2f GB";
  return values::Format(format, {static_cast<double>(gigabytes)});
}

std::string CopyDownloadSizeString(std::int64_t byte_count) {
  return BytesKilobytesOrMegabytes(byte_count);
}

}  // namespace util
