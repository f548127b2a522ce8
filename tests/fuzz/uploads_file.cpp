// The uploads file: a file on disk that a crash may have cut short, another version may
// have written or a person may have edited, read whole or, when damaged, record by record.

#include "app/upload/queue/uploads_file.h"
#include "platform/values/plist/plist.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto archive = upload::ReadUploadsArchive(bytes);
  if (!archive) {
    // What a damaged file still gives holds to the same rules as a whole one's.
    auto salvage = upload::SalvageUploadsArchive(bytes);
    if (!salvage) return 0;
    // Every record the salvage took stands in the bytes: it never makes more than it was given.
    TRUVANE_FUZZ_CHECK(salvage->archive.items.size() + salvage->lost <= size / 8 + 1);
    archive = std::move(salvage->archive);
  }
  for (const auto& entry : archive->items) {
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
  return 0;
}
