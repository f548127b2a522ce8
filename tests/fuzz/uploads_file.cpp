// The uploads file: a file on disk that a crash may have cut short, another version may
// have written or a person may have edited, read as a load reads it, whole and in 7-byte
// pieces, up to the end of its list.

#include <optional>

#include "app/upload/queue/uploads_file.h"
#include "platform/values/plist/plist.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

// What a read must promise whatever the bytes were.
void CheckRead(const upload::UploadsRead& read) {
  TRUVANE_FUZZ_CHECK(!(read.damaged && read.trailing));
  if (!read.archive) return;
  for (const auto& entry : read.archive->items) {
    const upload::UploadItem& item = *entry.item;
    // Whatever the file said, a record loads as an item the queue can hold.
    TRUVANE_FUZZ_CHECK(item.type >= 1 && item.type <= 8);
    TRUVANE_FUZZ_CHECK(item.stateValue != upload::kUploadUploading);
    TRUVANE_FUZZ_CHECK(item.bytes >= 0 && item.timeElapsedBeforeTask >= 0);
    // And it is written again as a record that reads back.
    bool wasUploading = false;
    auto again = upload::DecodeUploadItem(upload::EncodeUploadItem(item), wasUploading);
    TRUVANE_FUZZ_CHECK(again && again->uid == item.uid && again->name == item.name && !wasUploading);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::optional<upload::UploadsRead> whole;
  for (const std::size_t piece : fuzz::kPieceSizes) {
    upload::UploadsRead read = upload::ReadUploadsFileBytes(bytes, piece == fuzz::kWholeInput ? size : piece);
    CheckRead(read);
    if (!whole) {
      whole = std::move(read);
      continue;
    }
    // Where the pieces end changes nothing of what is read.
    TRUVANE_FUZZ_CHECK(read.damaged == whole->damaged && read.lost == whole->lost);
    TRUVANE_FUZZ_CHECK(read.archive.has_value() == whole->archive.has_value());
    if (!read.archive) continue;
    TRUVANE_FUZZ_CHECK(read.archive->items.size() == whole->archive->items.size());
    // A record without its UID is given a new one at each read: the order is compared by
    // its length, and its items by their names below.
    TRUVANE_FUZZ_CHECK(read.archive->order.size() == whole->archive->order.size());
    TRUVANE_FUZZ_CHECK(read.archive->receivedFiles == whole->archive->receivedFiles);
    for (std::size_t i = 0; i < read.archive->items.size(); ++i)
      TRUVANE_FUZZ_CHECK(read.archive->items[i].item->name == whole->archive->items[i].item->name);
  }
  // The strict reader the save checks its file with takes no more than a load does.
  if (auto strict = upload::ReadUploadsArchive(bytes)) {
    TRUVANE_FUZZ_CHECK(whole->archive.has_value());
    if (!whole->damaged) TRUVANE_FUZZ_CHECK(strict->items.size() == whole->archive->items.size());
  }
  return 0;
}
