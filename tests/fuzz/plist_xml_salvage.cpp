// XML property lists that may be damaged, read for what still reads of them (the queue file,
// the uploads file): the same input, whole and in 7-byte pieces.

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/values/plist/plist_xml_salvage.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

struct Read {
  std::vector<std::tuple<std::string, std::string, values::Value>> items;
  values::XmlPlistSalvageReader::Outcome outcome;
};

Read ReadInPieces(std::string_view text, std::size_t piece) {
  Read out;
  values::XmlPlistSalvageReader reader(
      [&out](const std::string& collection, const std::string& key, values::Value&& item) {
        out.items.emplace_back(collection, key, std::move(item));
      });
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (!reader.Feed(text.substr(at, piece))) break;
  }
  out.outcome = reader.Finish();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  std::optional<Read> whole;
  for (const std::size_t piece : fuzz::kPieceSizes) {
    Read read = ReadInPieces(text, piece == fuzz::kWholeInput ? size + 1 : piece);
    const auto& outcome = read.outcome;
    TRUVANE_FUZZ_CHECK(!(outcome.damaged && outcome.trailing));
    TRUVANE_FUZZ_CHECK((outcome.damaged || outcome.trailing) == !outcome.error.empty());
    if (outcome.trailing) TRUVANE_FUZZ_CHECK(outcome.root.has_value());
    // Each item read or skipped began with a tag of its own.
    std::size_t skipped = 0;
    for (const auto& [collection, count] : outcome.skipped) skipped += count;
    const auto tags = static_cast<std::size_t>(std::count(text.begin(), text.end(), '<'));
    TRUVANE_FUZZ_CHECK(read.items.size() + skipped <= tags);
    if (!whole) {
      whole = std::move(read);
      continue;
    }
    // Where the pieces end changes nothing of what is read or skipped. What follows the
    // list may be told or not, since a reader looks only as far as it is fed.
    TRUVANE_FUZZ_CHECK(read.items == whole->items);
    TRUVANE_FUZZ_CHECK(outcome.skipped == whole->outcome.skipped);
    TRUVANE_FUZZ_CHECK(outcome.damaged == whole->outcome.damaged);
    TRUVANE_FUZZ_CHECK(outcome.root == whole->outcome.root);
  }
  return 0;
}
