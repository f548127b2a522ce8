#pragma once
// A framed journal: a file of entries appended one at a time and flushed before the caller
// answers, where a kill, a bad disk or a person's editor may have damaged any of them.
//
// - An entry is a four-byte magic that names the journal's kind, the length of its content
//   and the CRC-32 of its content (both 32-bit little-endian), then the content. The
//   content's own format is the owner's.
// - A damaged entry costs that entry alone. The reader checks each frame (magic, a length
//   that fits, the sum) and hands the content to the owner, who may refuse it too; from a
//   frame that does not hold it scans forward byte by byte for the next magic whose length
//   and sum check, and reading goes on there. The bytes between are reported as damaged
//   ranges. (A false magic inside damaged bytes is taken only when its sum checks as well.)
//   The scan is linear: the bytes searched for the next magic are read once, however many
//   false magics stand among them, and summing what only looks like a frame is bounded by
//   the file's own size.
// - The next entry goes right after the last good one: a torn tail (a kill in the middle
//   of an append) is written over, once kept aside.
// - Damaged bytes are never just dropped: KeepDamageAside keeps the whole file as it was
//   under "<name>.damaged" (".damaged.1", ...) beside it, then rewrites the journal with
//   its good entries only, so that the damage is reported once and the bytes stay there
//   for whoever wants to look at them.
// - Reading streams the file: memory holds at most one entry, and a file of zeros or
//   garbage costs one pass over it.
//
// Functions here touch only the file they are given; the owner says what the entries mean.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"

namespace util {

struct FrameFormat {
  std::array<char, 4> magic{};
  // An entry whose length says more is no entry (its header is damaged, or it is not ours).
  std::uint32_t maxEntry = std::uint32_t{1} << 29;
  // The owner writes its entries as UTF-8 text: one that is not (whatever its sum says) was
  // not written by it, and is damage rather than content to read some other way.
  bool utf8Text = true;
};

inline constexpr std::size_t kFrameHeaderSize = 12;

// A frame's header (magic, length, sum) for `content`.
std::string FrameHeader(const FrameFormat& format, std::string_view content);
// A whole entry: header and content.
std::string FrameEntry(const FrameFormat& format, std::string_view content);

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t end() const { return offset + length; }
  bool operator==(const ByteRange&) const = default;
};

struct FrameScan {
  std::vector<ByteRange> entries;  // the accepted entries' whole frames, in order
  std::vector<ByteRange> damaged;  // what lies outside them, in order
  std::uint64_t end = 0;           // just past the last accepted entry: where the next goes
  std::uint64_t size = 0;          // bytes looked at
  bool Damaged() const { return !damaged.empty(); }
  std::uint64_t DamagedBytes() const;
  // "bytes 120-480 and 900-1024" (offsets from the start, the end excluded).
  std::string DescribeDamage() const;
};

// Called with each entry whose frame holds, in order; false refuses it (its content is not
// what the owner writes), and it then counts as damage. `content` lives for the call only.
using FrameVisitor = std::function<bool(const ByteRange& frame, std::span<const std::uint8_t> content)>;

FrameScan ScanFrames(std::span<const std::uint8_t> bytes, const FrameFormat& format,
                     const FrameVisitor& visit);

struct FramedFile {
  bool exists = false;   // anything stands at the path (a link, a folder, a FIFO too)
  files::Status status;  // of the reading: notAFileErr when what stands there is no regular file
  FrameScan scan;
};
// Scans the file as it stands, without following a link in its place; an absent file reads
// as empty.
FramedFile ScanFramedFile(const files::FileRef& file, const FrameFormat& format, const FrameVisitor& visit);

// Writes `entry` at `at` (the scan's end) and flushes it to the disk before returning; the
// file is cut at the entry's end, and back to `at` when the write fails, so that no piece
// of an entry is left to look like damage. A file made anew is flushed into its folder too.
files::Status AppendFrame(const files::FileRef& file, std::uint64_t at, std::string_view entry);

// Keeps the file as it was beside it ("<name>.damaged", ".damaged.1", ...) and rewrites it
// with the scan's entries only. Returns where the damaged file was kept; on failure the
// journal is left as it was (its damage is then found again at the next reading).
files::Result<files::FileRef> KeepDamageAside(const files::FileRef& file, const FrameScan& scan);

// Keeps the file as it is beside it under "<name><suffix>" (".1", ".2"... when taken),
// leaving it in its place: a second name for the same bytes where the file system has them,
// else a copy. Returns where it was kept.
files::Result<files::FileRef> KeepCopyAside(const files::FileRef& file, std::string_view suffix);

// How many times `needle` stands inside the given ranges of the file, read a piece at a
// time (to count what a damage cost).
files::Result<std::size_t> CountInRanges(const files::FileRef& file, const std::vector<ByteRange>& ranges,
                                         std::string_view needle);

// What WriteFramedFile writes, in order: bytes given, or a range of another file (whole
// entries of a framed file, copied as they are).
struct FramedPiece {
  std::string_view bytes;
  const files::FileRef* source = nullptr;
  ByteRange range;
};
// Writes the pieces to `target` in one durable replace (durable_replace.h).
files::Status WriteFramedFile(const files::FileRef& target, const std::vector<FramedPiece>& pieces);

}  // namespace util
