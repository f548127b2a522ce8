#include "app/engine/task/package_check.h"

#include <algorithm>

namespace engine {

std::optional<std::string> FindPackageContradiction(const PackageBookkeeping& p) {
  std::int64_t listedEnd = 0;
  for (const LongRange& r : p.listed) listedEnd = std::max(listedEnd, r.End());
  if (listedEnd <= 0) return std::nullopt;
  const std::string end = std::to_string(listedEnd);
  if (p.versionSize && *p.versionSize < listedEnd) {
    return "its version file gives the file's size as " + std::to_string(*p.versionSize) +
           " bytes, but its ranges file lists received bytes up to " + end;
  }
  // The version file is written before the bytes it describes, so it is newer than the
  // record whenever the two differ.
  const std::int64_t size = p.versionSize && *p.versionSize > 0 ? *p.versionSize : p.recordSize;
  if (size > 0 && listedEnd > size) {
    return "its ranges file lists received bytes up to " + end + ", past the file's end at " +
           std::to_string(size);
  }
  if (p.dataLength < listedEnd) {
    return "its data file holds " + std::to_string(p.dataLength) +
           " bytes, but its ranges file lists received bytes up to " + end;
  }
  // A change of version empties the data file, so a longer one holds bytes of no version.
  if (size > 0 && p.dataLength > size) {
    return "its data file holds " + std::to_string(p.dataLength) + " bytes, more than the file's " +
           std::to_string(size);
  }
  return std::nullopt;
}

}  // namespace engine
