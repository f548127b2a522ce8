// The uploads journal beside the uploads file: a file on disk that a kill may have cut in
// the middle of an entry, a bad disk may have changed, or a person may have edited.

#include "app/upload/queue/uploads_journal.h"
#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/uploads_file.h"
#include "platform/values/plist/plist_xml.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const upload::UploadsJournal journal = upload::ReadUploadsJournal(bytes);
  // The next entry goes after the last good one, and nothing past the input is claimed.
  TRUVANE_FUZZ_CHECK(journal.validLength <= size && journal.damagedBytes <= size);
  std::size_t records = 0;
  for (const upload::UploadsJournalEntry& entry : journal.entries) {
    for (const auto& record : entry.records) {
      // Whatever an entry said, a record loads as an upload the queue can hold.
      bool wasUploading = false;
      const upload::UploadItemRef item = upload::DecodeUploadItem(record.record, wasUploading);
      TRUVANE_FUZZ_CHECK(item && item->type >= 1 && item->type <= 8);
      TRUVANE_FUZZ_CHECK(item->stateValue != upload::kUploadUploading);
      ++records;
    }
  }
  // The good entries read the same on their own, and written again they read back whole.
  const upload::UploadsJournal again = upload::ReadUploadsJournal(bytes.first(journal.validLength));
  std::size_t againRecords = 0;
  std::string rewritten;
  for (upload::UploadsJournalEntry entry : again.entries) {
    againRecords += entry.records.size();
    // As the program writes a record: without what an XML file cannot hold (a binary
    // list may hold it).
    for (auto& record : entry.records) values::RemoveValuesXmlCannotHold(record.record);
    const std::string encoded = upload::EncodeUploadsJournalEntry(entry);
    TRUVANE_FUZZ_CHECK(!encoded.empty());
    rewritten += encoded;
  }
  TRUVANE_FUZZ_CHECK(againRecords == records);
  const upload::UploadsJournal back = upload::ReadUploadsJournal(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size()));
  TRUVANE_FUZZ_CHECK(back.damagedBytes == 0 && back.entries.size() == again.entries.size());
  return 0;
}
