#pragma once
// Which file stands at a path: its device, inode, size and modification time. A journal
// names the file its entries apply over this way, so that entries a whole save has taken
// in (the save puts a new file in place, never rewrites the old one) are told apart from
// those still to be replayed. A missing file has an identity too: "none there".

#include <cstdint>

#include "platform/files/refs/file_ref.h"

namespace util {

struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  bool operator==(const FileIdentity&) const = default;
};

// Follows a link in the file's place, as the file's readers do.
FileIdentity IdentifyFile(const files::FileRef& file);

}  // namespace util
