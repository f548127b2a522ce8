#pragma once
// What can still be had of an XML property list that may be damaged (a kill cut it short, a
// bad disk changed a byte, an editor left text between its elements), read piece by piece.
// The items of the collections held at one depth (an array's values, a dictionary's entries)
// are handed out one by one as XmlPlistStreamReader hands them out, and damage costs the
// item it is found in: reading goes on at the next element of the items' depth and the items
// skipped are counted. Where that element is, is told by the elements' nesting alone, never
// by how the text is laid out, so a list indented in any way (or not at all) is read alike.
// Reading ends with the root element: whatever follows it is ignored, and said.
//
// Going on after damage: the containers open where the text went wrong are followed through
// the text after it by their start and end tags (an end tag that does not close the
// innermost container is damage too, and passed over), and reading starts again inside them
// at the first element that can begin an item there: a <key> in a dictionary; in an array a
// value of the kind its earlier items had. Damage between two items costs none; damage that
// takes a collection's name costs each item of it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/plist/plist_xml_stream.h"
#include "platform/values/value.h"

namespace values {

class XmlPlistSalvageReader {
 public:
  // An item of a collection: an array's value (`key` empty) or a dictionary's entry.
  using ItemHandler =
      std::function<void(const std::string& collection, const std::string& key, Value&& item)>;

  // Items at `itemDepth` (the root value is at 1; 3: the items of the collections the root
  // dictionary holds) of collections held by a dictionary are streamed.
  explicit XmlPlistSalvageReader(ItemHandler onItem, int itemDepth = 3);
  ~XmlPlistSalvageReader();
  XmlPlistSalvageReader(const XmlPlistSalvageReader&) = delete;
  XmlPlistSalvageReader& operator=(const XmlPlistSalvageReader&) = delete;

  // False once nothing more is wanted: the root element has ended and bytes other than white
  // space followed it, or nothing can be read of the text.
  bool Feed(std::string_view chunk);
  // Whether the root element has ended: a reader of a file may stop at the next piece.
  bool RootDone() const { return rootDone_; }

  // Why FeedFrom stopped: the text ended or nothing more was wanted, a read failed, or the
  // limit was reached before the root element ended.
  enum class Stop : std::uint8_t { kEnd, kReadFailed, kLimit };
  // The bytes at an offset into the buffer: how many, 0 at the end, -1 when they could not
  // be read.
  using ReadAt = std::function<std::int64_t(std::uint64_t offset, std::span<std::uint8_t> buffer)>;
  // Feeds the text `read` gives, `piece` bytes at a time, until the root element has ended
  // (and one piece past it, to tell white space from bytes that are not), the text ends, or
  // `limit` bytes were read.
  Stop FeedFrom(const ReadAt& read, std::size_t piece, std::uint64_t limit = UINT64_MAX);

  struct Outcome {
    // The root value, with the streamed collections left empty; none when the text holds
    // no property list that could be read.
    std::optional<Value> root;
    // Items the damage cost, by the key of the collection that held them ("" when the
    // damage took the collection's name).
    std::map<std::string, std::size_t> skipped;
    bool damaged = false;   // damage was found: what was read around it is what is left
    bool trailing = false;  // the list was whole, and bytes after its end were ignored
    bool cutShort = false;  // the text ended before the list did
    std::string error;      // the first damage, or what followed the list

    std::size_t SkippedIn(const std::string& collection) const {
      const auto it = skipped.find(collection);
      return it == skipped.end() ? 0 : it->second;
    }
  };
  // The end of the text.
  Outcome Finish();

 private:
  // A container followed through damaged text: what it is, and whether the way to it is
  // known (it was open where the damage began), so that reading can start again inside it.
  struct Level {
    bool dictionary = false;
    bool known = false;
    std::string key;  // under which its parent dictionary holds it
  };

  void Run(std::string_view text, bool atEnd);
  std::unique_ptr<XmlPlistStreamReader> NewReader();
  // Takes what a reader that ended well read.
  void TakeRoot(Value&& root);
  // A reader failed: from where, follow the nesting.
  void StartSkipping(XmlPlistStreamReader& failed);
  // Where in `text` reading can start again; none when not in `text` (or the list ended).
  std::optional<std::size_t> Skip(std::string_view text, bool atEnd);
  // Whether an element `tag` at the innermost level may begin an item there.
  bool MayResumeAt(std::string_view tag) const;
  void ResumeHere();
  void EndSkipping();
  void NoteDamage(const std::string& error);

  ItemHandler onItem_;
  int itemDepth_;
  std::unique_ptr<XmlPlistStreamReader> reader_;  // none while skipping
  std::vector<Level> levels_;                     // while skipping, outermost first
  std::size_t deeper_ = 0;                        // containers beyond those kept in `levels_`
  std::string carry_;                             // a tag cut by the end of a chunk, while skipping
  bool firstToken_ = false;                       // the element where reading failed is not read again
  bool costsItem_ = false;                        // the damage being skipped cost an item of
  std::string costsItemOf_;                       // this collection
  std::map<std::string, Type> itemKinds_;         // of each collection's items read so far
  std::optional<Dictionary> rootEntries_;         // the root dictionary's entries, from every reader
  std::optional<Value> otherRoot_;                // a root that is not a dictionary
  Outcome outcome_;
  bool rootDone_ = false;
  bool done_ = false;
};

}  // namespace values
