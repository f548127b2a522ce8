#pragma once
// An XML property list read piece by piece, for files too large to hold twice in memory
// (a queue of a hundred thousand downloads): the text is fed in chunks, and the items of
// the arrays held directly by the root dictionary are handed out one by one as each is
// complete instead of being kept. Memory then grows with one item, not with the file.
//
// It reads what ReadXmlPropertyList reads (UTF-8 text; the same tags, the same strictness
// about unknown tags, text between elements, keys without values, DOCTYPEs with an
// internal subset, entities other than the predefined ones and character references,
// nesting deeper than kMaxPlistDepth), and gives the same values: "\r" in a string stays
// "\r". Other encodings are for ReadXmlPropertyList. One construct (a string, a tag) longer
// than kMaxStreamToken fails the read rather than fill memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/plist/plist.h"
#include "platform/values/value.h"

namespace values {

class XmlPlistStreamReader {
 public:
  static constexpr std::size_t kMaxStreamToken = std::size_t{64} << 20;

  // Gets each item of a streamed array (`arrayKey` names the array in the root
  // dictionary); false stops the read, which then fails with `reason`.
  using ItemHandler = std::function<bool(const std::string& arrayKey, Value&& item, std::string& reason)>;

  // Gets each item of a streamed collection: an array's value (`key` empty) or a
  // dictionary's entry; false stops the read, which then fails with `reason`.
  using EntryHandler = std::function<bool(const std::string& collection, const std::string& key, Value&& item,
                                          std::string& reason)>;

  // Without a handler nothing is streamed: Finish returns the whole list.
  explicit XmlPlistStreamReader(ItemHandler onItem = nullptr);
  // Streams dictionaries as well as arrays: those held by a dictionary at
  // `collectionDepth` (2: the root dictionary's own, as above; at least 2).
  explicit XmlPlistStreamReader(EntryHandler onEntry, int collectionDepth = 2);
  ~XmlPlistStreamReader();
  XmlPlistStreamReader(const XmlPlistStreamReader&) = delete;
  XmlPlistStreamReader& operator=(const XmlPlistStreamReader&) = delete;

  // False once the text is known to be bad (see error()); feeding more is then pointless.
  bool Feed(std::string_view chunk);
  // The end of the text: the root value, with the streamed arrays left empty.
  PlistResult<Value> Finish();
  const std::string& error() const { return error_; }
  // The line (from 1, of the text fed) where the text was found bad; 0 while it is not.
  std::size_t errorLine() const { return errorLine_; }
  // Whether the root element has ended: what follows it is no part of the list, and a
  // reader of a file that must hold one list may stop there.
  bool RootDone() const { return rootDone_ && open_ == 0; }

  // A container open where the text was found bad, outermost first (the root value first;
  // <plist> is not one): what a reader that goes on after the damage starts inside.
  struct OpenContainer {
    bool dictionary = false;
    std::string key;  // under which its parent dictionary holds it ("" in an array)
  };
  // After a failure: the containers open there, where it was (bytes from the start of the
  // text fed), and the text fed from there on, valid until the reader is next called and
  // while the last chunk fed lives.
  std::vector<OpenContainer> OpenContainers() const;
  std::uint64_t errorOffset() const { return errorOffset_; }
  std::string_view TextFromError() const;
  // Whether, where the text was found bad, an element was open inside the innermost
  // container (a scalar's text, or a dictionary's key waiting for its value).
  bool InsideElement() const { return failedInside_; }
  // After a failure: the entries the root dictionary had been given before it (streamed
  // collections among them, empty).
  Dictionary TakeRootEntries();
  // Once RootDone(): the root value, even when what followed it failed the read.
  Value TakeResult() { return std::move(result_); }
  // Reads the text that follows as if the containers `path` (outermost first) had been
  // opened already; before anything is fed.
  void StartInside(const std::vector<OpenContainer>& path);

 private:
  // The elements a property list is made of; anything else is refused.
  enum class Tag : std::uint8_t {
    kNone,
    kPlist,
    kDict,
    kArray,
    kKey,
    kString,
    kInteger,
    kReal,
    kDate,
    kData,
    kTrue,
    kFalse
  };
  // An open <plist>, <dict> or <array>. Frames are kept for reuse as the reader goes in and
  // out (a queue file opens and closes them a few times per download), and the value is
  // built in the frame's own container.
  struct Frame {
    Tag tag = Tag::kNone;
    int depth = 0;          // of the value, counted as ReadXmlPropertyList does (the root value is 1)
    bool hasKey = false;    // a dictionary's key waits for its value
    bool hasValue = false;  // <plist>
    bool streamed = false;  // an array whose items go to the handler
    std::string key;
    Dictionary dict;
    Array array;
    std::string arrayKey;  // of a streamed collection
  };

  static Tag TagNamed(std::string_view name);
  static std::string_view NameOf(Tag tag);

  // Reads what `text` holds complete; what is left over (a construct cut by the chunk's
  // end) is where the returned offset points. npos on failure.
  std::size_t Consume(std::string_view text, bool atEnd);
  bool StartElement(Tag tag, std::string_view name);
  bool EndElement(std::string_view name);
  bool EndScalar(std::string_view text);
  bool Deliver(Value&& value);
  bool ScalarText(std::string_view raw, bool cdata);
  bool Fail(std::string message);
  // Whether a container `tag` opened at `depth` inside `parent` is streamed.
  bool StreamsAt(const Frame& parent, Tag tag, int depth) const;
  Frame* Top() { return open_ == 0 ? nullptr : &frames_[open_ - 1]; }

  EntryHandler onItem_;
  bool streamDictionaries_ = false;
  int collectionDepth_ = 2;
  std::uint64_t consumed_ = 0;  // bytes of the text fed before `reading_` begins
  std::uint64_t errorOffset_ = 0;
  std::size_t errorIndex_ = 0;  // in `reading_`
  bool failedInside_ = false;
  std::string buffer_;        // a construct cut by the end of the last chunk, to be completed
  std::size_t line_ = 1;      // of the start of the text being read now
  std::string_view reading_;  // the text being read now, and where in it, to name the line of an error
  std::size_t at_ = 0;
  std::vector<Frame> frames_;
  std::size_t open_ = 0;     // frames in use
  Tag scalar_ = Tag::kNone;  // a scalar element whose text is being gathered in `scalarText_`
  std::string scalarText_;
  Value result_;
  bool bomChecked_ = false;  // a UTF-8 byte-order mark at the start is skipped
  bool rootStarted_ = false;
  bool rootDone_ = false;
  bool failed_ = false;
  std::string error_;
  std::size_t errorLine_ = 0;
};

// What a file's first bytes (kPlistTextHeadSize of them, or all it has) say it is: XML
// text the piece-by-piece reader takes (UTF-8, after an optional byte-order mark and white
// space), a list to read whole (binary, or text in another encoding), or nothing of the kind.
enum class PlistTextKind : std::uint8_t { kXmlText, kWhole, kNone };
inline constexpr std::size_t kPlistTextHeadSize = 64;
PlistTextKind KindOfPlistText(std::span<const std::uint8_t> head);

}  // namespace values
