/*
 * Calls stat on the path, following links, and packs the device, inode, size and nanosecond
 * modification time into a FileIdentity; any stat failure gives the default identity with exists
 * false.
 */
#include "app/util/storage/file_identity.h"

#include <sys/stat.h>

namespace util {

FileIdentity IdentifyFile(const files::FileRef& file) {
  struct stat st {};
  FileIdentity identity;
  if (::stat(file.Path().c_str(), &st) != 0) return identity;
  identity.exists = true;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  // For example, 2 seconds plus 5 nanoseconds gives 2000000005.
  identity.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return identity;
}

}  // namespace util
