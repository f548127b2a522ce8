// The queue journal beside the queue file: a file on disk that a kill may have cut in the
// middle of an entry, a bad disk may have changed, or a person may have edited.

#include "app/queue/storage/queue_journal.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const queue::ParsedJournal parsed = queue::ParseQueueJournal(std::span<const std::uint8_t>(data, size));
  // What is kept is a whole prefix of entries, and only what follows it is left out.
  TRUVANE_FUZZ_CHECK(parsed.validLength <= size);
  TRUVANE_FUZZ_CHECK(parsed.damaged == (parsed.validLength < size));
  for (const values::Value& entry : parsed.entries) TRUVANE_FUZZ_CHECK(entry.IsDictionary());
  // The good prefix reads the same on its own: a start that cut the damage off finds it
  // whole again.
  const queue::ParsedJournal again =
      queue::ParseQueueJournal(std::span<const std::uint8_t>(data, parsed.validLength));
  TRUVANE_FUZZ_CHECK(!again.damaged && again.validLength == parsed.validLength);
  TRUVANE_FUZZ_CHECK(again.entries.size() == parsed.entries.size());
  return 0;
}
