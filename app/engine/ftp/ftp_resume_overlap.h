#pragma once
// The bytes just before a resume offset, asked for again and compared with those the file
// already holds there: the proof that what the server sends now continues what was
// received before. A proxy may answer another range than it names; a server that names
// no file time (no MDTM) may hold a new version of the same size.
//
// A connection that resumes at `location` asks from `location - Size()` instead, feeds
// the first bytes of the answer to Feed() and writes only what follows them. Bytes of one
// value repeated match any offset in a run of them: they prove nothing (kCannotTell).

#include <cstdint>
#include <span>
#include <vector>

#include "app/engine/task/download_transport.h"

namespace engine {

// Bytes before a resume offset asked for again and compared.
inline constexpr std::int64_t kFTPResumeOverlap = 1024;

class FTPResumeOverlap {
 public:
  enum class Verdict {
    kPending,     // all of the bytes fed were the overlap's, and they match so far
    kSame,        // the whole overlap matched; the rest of the bytes fed are the file's
    kDiffers,     // the server's bytes are not those held
    kCannotTell,  // they matched, but are one value repeated
  };

  // Takes up to kFTPResumeOverlap bytes before `location` from those the download holds.
  // False (and nothing to check) when they are not all held.
  bool Load(DownloadConnection& connection, std::int64_t location);
  bool Active() const { return !expected_.empty(); }
  std::int64_t Size() const { return static_cast<std::int64_t>(expected_.size()); }
  // The next bytes of the answer; `used`: how many of them were the overlap's. Any verdict
  // but kPending ends the check (Active() turns false).
  Verdict Feed(std::span<const std::uint8_t> bytes, std::size_t& used);
  void Clear();

 private:
  std::vector<std::uint8_t> expected_;
  std::size_t checked_ = 0;
};

}  // namespace engine
