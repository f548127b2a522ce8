#pragma once
// The package's version file "downloadVersion": which version of the server's file the
// bytes in the data file belong to, kept beside them so that a resume after a crash can
// tell, whatever the queue file last heard.
//
// Text, one item per line: "version", then "size=<bytes>" when the size is known, then for
// each mirror "mirror=<its URL, password hidden>" followed by the validators held for it
// ("ETag=<text>", "dateString=<text>": the Last-Modified text, or an FTP server's MDTM
// time), and "end". A text without its "end" line names no version; unknown keys are
// skipped. The ranges file keeps its own format untouched: readers of packages that know
// nothing of this file go on as they did.
//
// The file is replaced whole (written beside, flushed, renamed, folder flushed) before the
// first byte of a version reaches the data file, so a crash can leave bytes on the disk
// only together with the version they belong to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"

namespace engine {

inline constexpr const char kVersionFileName[] = "downloadVersion";

// Read no further: a version names a few mirrors, each a URL and two short validators.
inline constexpr std::size_t kMaxVersionFileBytes = 64 * 1024;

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

// The file's text. A value holding a line end is left out rather than allowed to make
// lines of its own (a mirror with such a URL is left out whole).
std::string FormatVersionFile(const ResumeVersion& version);

// The version a text names; none when it is not a whole version file.
std::optional<ResumeVersion> ParseVersionFile(std::string_view text);

// Replaces the file in `package` durably (see above).
files::Status WriteVersionFile(const files::FileRef& package, const ResumeVersion& version);

// The version the file in `package` names; none when the file is missing, unreadable, too
// long or not whole.
std::optional<ResumeVersion> ReadVersionFile(const files::FileRef& package);

}  // namespace engine
