// The queue journal beside the queue file: a file on disk that a kill may have cut in the
// middle of an entry, a bad disk may have changed, or a person may have edited.

#include <algorithm>
#include <string>
#include <vector>

#include "app/queue/storage/queue_journal.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const queue::ParsedJournal parsed = queue::ParseQueueJournal(bytes);
  const util::FrameScan& scan = parsed.scan;
  TRUVANE_FUZZ_CHECK(parsed.validLength <= size);
  TRUVANE_FUZZ_CHECK(parsed.damaged == scan.Damaged());
  for (const values::Value& entry : parsed.entries) TRUVANE_FUZZ_CHECK(entry.IsDictionary());
  // The entries and the damage between them cover the bytes in order, each byte once; the
  // next entry goes right after the last good one.
  std::vector<util::ByteRange> all = scan.entries;
  all.insert(all.end(), scan.damaged.begin(), scan.damaged.end());
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  std::uint64_t at = 0;
  for (const util::ByteRange& range : all) {
    TRUVANE_FUZZ_CHECK(range.offset == at && range.length > 0);
    at = range.end();
  }
  TRUVANE_FUZZ_CHECK(at == size);
  TRUVANE_FUZZ_CHECK(parsed.validLength == (scan.entries.empty() ? 0 : scan.entries.back().end()));
  // The good entries alone, as a journal rewritten without its damage holds them, read
  // whole and the same.
  std::string kept;
  for (const util::ByteRange& entry : scan.entries) {
    kept.append(reinterpret_cast<const char*>(data) + entry.offset, entry.length);
  }
  const queue::ParsedJournal again =
      queue::ParseQueueJournal(std::span(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()));
  TRUVANE_FUZZ_CHECK(!again.damaged && again.validLength == kept.size());
  TRUVANE_FUZZ_CHECK(again.entries.size() == parsed.entries.size());
  TRUVANE_FUZZ_CHECK(again.scan.entries.size() == scan.entries.size());
  return 0;
}
