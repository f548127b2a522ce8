#pragma once
// The ranges file "downloadInfo" of a download's partial package: the done list
// (download_ranges.h) on disk, so that a download stopped or killed at any point resumes
// where it was.
//
// Format: one line per done range, in list order, location and length in signed decimal
// joined by a comma: "%lld,%lld\n". No header, nothing after the last line feed; an empty
// list is an empty file. A browser bundle imported into the queue writes the one line
// "0,<bytes received>" in the same format.
//
// Writing replaces the whole content from offset 0 and then cuts the file to the written
// length, so an older, longer content never survives behind the new lines.
//
// Reading is the trust boundary: the file may be cut off by a crash, edited by hand, or
// written by a copy of the program that did not keep the list's invariant. Each line must
// be exactly two decimal numbers and a comma (blanks and a carriage return around them are
// tolerated); reading stops at the first line that is not, keeping what came before (the
// lost ranges are only downloaded again). Lines that parse but cannot be done ranges
// (negative location, length 0 or less, an end past 2^63) are skipped; ranges reaching
// past a known file size are cut to it, and those starting at or past it dropped; every
// range then goes through the merge, so overlapping, touching or unsorted lines still give
// a valid done list. A damaged file can thus cost bytes, never mark missing bytes as done
// beyond what its lines claim within the file.
//
// Behind the ranges the file names the version of the server's file those bytes belong to:
// the line "version", then "size=<bytes>" when the size is known, then for each mirror
// "mirror=<its URL, password hidden>" followed by the validators held for it
// ("ETag=<text>", "dateString=<text>": the Last-Modified text, or an FTP server's MDTM
// time), and the line "end". A reader that knows only ranges stops at "version" and keeps
// the ranges, as it always did. The version is written before the first byte of that
// version reaches the data file, so whatever bytes a crash leaves on disk, the file says
// which version they are; a section without its "end" line (cut off, or the tail of an
// older, longer text) names no version. Unknown keys inside the section are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/task/download_ranges.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"

namespace engine {

inline constexpr const char kRangesFileName[] = "downloadInfo";

// The version of the server's file the received bytes belong to.
struct ResumeMirrorVersion {
  std::string url;  // the mirror's URL, its password hidden
  std::optional<std::string> etag;
  std::optional<std::string> dateString;
  bool operator==(const ResumeMirrorVersion&) const = default;
};
struct ResumeVersion {
  std::optional<std::int64_t> size;  // the file's total size, when known
  std::vector<ResumeMirrorVersion> mirrors;
  bool operator==(const ResumeVersion&) const = default;
};

// A line never exceeds this: two 64-bit numbers with signs, a comma and a line feed.
inline constexpr std::size_t kMaxRangesLineLength = 42;

// The file's text for a done list, with the version its bytes belong to when given.
std::string FormatRangesFile(const RangeList& done, const ResumeVersion* version = nullptr);

// Merges the ranges of a ranges file's text into `list` (see the model above). `totalSize`
// is the download's size when known, negative when not; a size the file names itself
// counts instead. `version` (if given) gets the version the file names, none when it names
// none. Returns the number of range lines taken.
std::size_t ParseRangesFile(std::string_view text, std::int64_t totalSize, RangeList& list,
                            std::optional<ResumeVersion>* version = nullptr);

// Writes the done list (and the version, when given) to the open ranges file from offset
// 0 and cuts it to that length.
files::Status WriteRangesFile(const files::FileHandle& file, const RangeList& done,
                              const ResumeVersion* version = nullptr);

// Reads the ranges file into `list`. A missing or unreadable file leaves the list as it
// is (the download starts from byte 0) and says why. When the text stops being a list of
// ranges, `damage` (if given) says where and what was left out. `version` as for
// ParseRangesFile.
files::Status ReadRangesFile(const files::FileRef& file, std::int64_t totalSize, RangeList& list,
                             std::string* damage = nullptr, std::optional<ResumeVersion>* version = nullptr);

}  // namespace engine
