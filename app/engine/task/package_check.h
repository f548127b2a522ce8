#pragma once
// Whether a partial package's bookkeeping can be believed before a resume counts any of its
// bytes as received.
//
// The ranges file lists what is on disk, the version file names the size of the file those
// bytes belong to, the queue's record names the size it last heard, and the data file has
// a length of its own. After a crash, a full disk or a hand edit they can disagree, and a
// resume that trusted one of them against the others would file a file with holes of zeros
// (a size below the listed bytes makes the download complete at once; a range past the
// end counts bytes that were never written). Any such disagreement makes the package
// damaged: its bytes count for nothing and the download starts again from byte 0, which
// costs bytes, never correctness.
//
// A package that passes holds, in particular, a data file of exactly the known size when its
// ranges cover the whole file: that is the only way a download may be complete before a
// server has said its size in this run.

#include <cstdint>
#include <optional>
#include <string>

#include "app/engine/task/download_ranges.h"

namespace engine {

struct PackageBookkeeping {
  RangeList listed;                         // the ranges file, read without cutting to any size
  std::optional<std::int64_t> versionSize;  // the version file's size, when it names one
  std::int64_t recordSize = -1;             // the record's size; 0 or less: not known
  std::int64_t dataLength = 0;              // the data file's length
};

// What contradicts what, in words for the transfer log; none when the package can be
// believed. A package listing no bytes is never damaged: nothing of it is counted.
std::optional<std::string> FindPackageContradiction(const PackageBookkeeping& package);

}  // namespace engine
