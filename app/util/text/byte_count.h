#pragma once
// Sizes as the lists show them: one formatter for every size a window shows (list cells,
// the status line under the list, the inspector), so that one size never reads two ways.

#include <cstdint>
#include <string>

namespace util {

// "--" below 0; "%ld bytes" below 1024; "%ld KB" (whole kilobytes) below 1 MB; "%.1f MB"
// below 1 GB; the "kGigabyteFormat" text with the gigabytes above. The fractional sizes
// are computed in single precision, as the lists have always shown them. Formats are
// looked up in the strings table with the English text as key.
std::string CopyByteCountString(std::int64_t byte_count);

// A download's size in its row: the same forms without the gigabytes ("5120.0 MB"), and a
// negative count in bytes.
std::string CopyDownloadSizeString(std::int64_t byte_count);

}  // namespace util
