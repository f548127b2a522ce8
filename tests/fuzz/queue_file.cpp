// The queue file "Truvane Queue.plist": a file on disk that a kill may have cut in the middle
// of a record, a bad disk may have changed, a person may have edited, or an older version
// may have written as a binary list. It is read as a load reads it, whole and in 7-byte
// pieces, into records that go nowhere.

#include <optional>
#include <span>

#include "app/queue/storage/queue_file_internal.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using queue::queue_file_internal::QueueFileRead;

// What a read must promise whatever the bytes were.
void CheckRead(const QueueFileRead& read) {
  TRUVANE_FUZZ_CHECK(!(read.damaged && read.trailing));
  TRUVANE_FUZZ_CHECK((read.damaged || read.trailing) == !read.error.empty());
  // Bytes after the list are ignored, so the list itself was read.
  if (read.trailing) TRUVANE_FUZZ_CHECK(read.loaded.has_value());
  if (!read.loaded) return;
  for (const queue::WrapperRef& record : read.loaded->records) TRUVANE_FUZZ_CHECK(record != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::optional<QueueFileRead> whole;
  for (const std::size_t piece : fuzz::kPieceSizes) {
    queue::RecordLoadState state;
    QueueFileRead read = queue::queue_file_internal::ReadQueueFileBytes(
        bytes, piece == fuzz::kWholeInput ? size : piece, state);
    CheckRead(read);
    if (!whole) {
      whole = std::move(read);
      continue;
    }
    // Where the pieces end changes nothing of what is read: the same damage, the same
    // records in the same order. What follows the list may be told or not, since the
    // reader looks only one piece past its end.
    TRUVANE_FUZZ_CHECK(read.damaged == whole->damaged);
    TRUVANE_FUZZ_CHECK(read.loaded.has_value() == whole->loaded.has_value());
    if (!read.loaded) continue;
    const auto& records = read.loaded->records;
    const auto& wholeRecords = whole->loaded->records;
    TRUVANE_FUZZ_CHECK(records.size() == wholeRecords.size());
    TRUVANE_FUZZ_CHECK(read.loaded->folders == whole->loaded->folders);
    for (std::size_t i = 0; i < records.size(); ++i) {
      TRUVANE_FUZZ_CHECK(records[i]->status() == wholeRecords[i]->status());
      TRUVANE_FUZZ_CHECK(records[i]->element().filename == wholeRecords[i]->element().filename);
    }
  }
  return 0;
}
