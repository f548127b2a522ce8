/*
 * Load copies up to kFTPResumeOverlap held bytes ending at the resume location, and Feed compares
 * the answer's first bytes with them over as many calls as it takes, keeping its place in
 * checked_.
 */
#include "app/engine/ftp/ftp_resume_overlap.h"

#include <algorithm>

namespace engine {

bool FTPResumeOverlap::Load(DownloadConnection& connection, std::int64_t location) {
  Clear();
  if (location <= 0) return false;
  // Location 300 loads 300 bytes from offset 0; location 5000 loads 1024 bytes from offset 3976.
  expected_.resize(static_cast<std::size_t>(std::min(location, kFTPResumeOverlap)));
  if (!connection.ReadReceived(location - Size(), expected_)) {
    Clear();
    return false;
  }
  return true;
}

FTPResumeOverlap::Verdict FTPResumeOverlap::Feed(std::span<const std::uint8_t> bytes, std::size_t& used) {
  used = std::min(bytes.size(), expected_.size() - checked_);
  const auto expected = std::span<const std::uint8_t>(expected_).subspan(checked_, used);
  const bool same = std::equal(expected.begin(), expected.end(), bytes.begin());
  checked_ += used;
  if (same && checked_ < expected_.size()) return Verdict::kPending;
  const bool uniform =
      std::all_of(expected_.begin(), expected_.end(), [&](std::uint8_t b) { return b == expected_.front(); });
  // Every verdict but kPending clears the overlap, so Active() turns false.
  Clear();
  if (!same) return Verdict::kDiffers;
  return uniform ? Verdict::kCannotTell : Verdict::kSame;
}

void FTPResumeOverlap::Clear() {
  expected_.clear();
  checked_ = 0;
}

}  // namespace engine
