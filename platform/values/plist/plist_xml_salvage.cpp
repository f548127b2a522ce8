/*
 * Salvages an XML property list by alternating between two modes: a stream reader that reads and
 * hands out items, and, after that reader fails, a tag-level scan that follows container nesting
 * until an element where an item may begin. Run switches between them. StartSkipping copies the
 * failed reader's open containers into levels_, Skip walks tags and returns where to resume, and
 * ResumeHere starts a fresh reader inside the same containers. Root dictionary entries from every
 * reader are merged by key, with later readers winning. Finish must come last, because it moves
 * outcome_ out.
 */
#include "platform/values/plist/plist_xml_salvage.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/values/plist/plist.h"

namespace values {

namespace {

// The longest name of a property list's element ("integer"); a longer one is no element,
// and is not waited for across the end of a chunk.
constexpr std::size_t kLongestName = 8;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameBreak(char c) {
  return IsSpace(c) || c == '/' || c == '<' || c == '>' || c == '&' || c == '=' || c == '"' || c == '\'';
}

bool IsContainer(std::string_view name) {
  return name == "dict" || name == "array";
}

// The kind of value an element holds; none for what is no value of a list.
std::optional<Type> KindOf(std::string_view name) {
  if (name == "dict") return Type::kDictionary;
  if (name == "array") return Type::kArray;
  if (name == "string" || name == "key") return Type::kString;
  if (name == "integer" || name == "real") return Type::kNumber;
  if (name == "true" || name == "false") return Type::kBool;
  if (name == "date") return Type::kDate;
  if (name == "data") return Type::kData;
  return std::nullopt;
}

Value EmptyLike(bool dictionary) {
  return dictionary ? Value(Dictionary{}) : Value(Array{});
}

void MergeInto(std::optional<Dictionary>& into, Dictionary&& entries) {
  if (!into) into.emplace();
  for (auto& [key, value] : entries) into->insert_or_assign(key, std::move(value));
}

}  // namespace

XmlPlistSalvageReader::XmlPlistSalvageReader(ItemHandler onItem, int itemDepth)
    : onItem_(std::move(onItem)), itemDepth_(std::max(itemDepth, 3)), reader_(NewReader()) {}

XmlPlistSalvageReader::~XmlPlistSalvageReader() = default;

std::unique_ptr<XmlPlistStreamReader> XmlPlistSalvageReader::NewReader() {
  return std::make_unique<XmlPlistStreamReader>(
      [this](const std::string& collection, const std::string& key, Value&& item, std::string&) {
        // Only the first item's kind is kept for each collection, since try_emplace leaves a later
        // kind unrecorded. Returning true means the handler never makes the stream reader fail.
        itemKinds_.try_emplace(collection, item.type());
        if (onItem_) onItem_(collection, key, std::move(item));
        return true;
      },
      itemDepth_ - 1);
}

bool XmlPlistSalvageReader::Feed(std::string_view chunk) {
  if (!done_) Run(chunk, false);
  return !done_;
}

XmlPlistSalvageReader::Stop XmlPlistSalvageReader::FeedFrom(const ReadAt& read, std::size_t piece,
                                                            std::uint64_t limit) {
  // At least one byte, so that a piece of 0 still reads. Otherwise an empty span would come back
  // as 0 bytes and be taken for the end of the text.
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(piece, 1));
  for (std::uint64_t offset = 0;;) {
    if (offset >= limit) return rootDone_ ? Stop::kEnd : Stop::kLimit;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - offset));
    const std::int64_t n = read(offset, std::span(buffer).first(want));
    if (n < 0) return Stop::kReadFailed;
    if (n == 0) return Stop::kEnd;
    offset += static_cast<std::uint64_t>(n);
    // Captured before feeding: after the piece in which the root ended, exactly one more piece is
    // fed. This tells trailing white space from other bytes. Example: the root ends in piece 3, so
    // piece 4 is fed and kEnd is returned.
    const bool ended = rootDone_;
    if (!Feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n))) ||
        ended)
      return Stop::kEnd;
  }
}

XmlPlistSalvageReader::Outcome XmlPlistSalvageReader::Finish() {
  if (!done_) Run({}, true);
  done_ = true;
  reader_.reset();
  // A root dictionary's merged entries take precedence over any non-dictionary root.
  if (rootEntries_) {
    outcome_.root = Value(std::move(*rootEntries_));
  } else if (otherRoot_) {
    outcome_.root = std::move(*otherRoot_);
  }
  rootEntries_.reset();
  otherRoot_.reset();
  return std::move(outcome_);
}

void XmlPlistSalvageReader::TakeRoot(Value&& root) {
  // A dictionary root's entries replace equal keys read by earlier readers. Any other root is kept
  // only while no dictionary entries were gathered.
  if (Dictionary* entries = root.AsDictionary()) {
    MergeInto(rootEntries_, std::move(*entries));
  } else if (!rootEntries_) {
    otherRoot_ = std::move(root);
  }
}

void XmlPlistSalvageReader::NoteDamage(const std::string& error) {
  // Only the first damage is reported; later failures just keep skipping.
  if (outcome_.damaged) return;
  outcome_.damaged = true;
  outcome_.error = error;
}

void XmlPlistSalvageReader::Run(std::string_view text, bool atEnd) {
  // Readers that failed still hold the text read after them; a cut tag joined to the rest.
  std::vector<std::unique_ptr<XmlPlistStreamReader>> spent;
  std::string joined;
  while (!done_) {
    if (!reader_) {
      if (!carry_.empty()) {
        std::string whole = std::exchange(carry_, {});
        whole.append(text);
        // `joined` outlives this branch because `text` keeps pointing into it for the rest of the
        // loop.
        joined = std::move(whole);
        text = joined;
      }
      const std::optional<std::size_t> at = Skip(text, atEnd);
      if (!at) {
        // Either the list ended, or no resumable element was found before the end of the text.
        if (atEnd || done_) EndSkipping();
        return;
      }
      ResumeHere();
      text = text.substr(*at);
      continue;
    }
    bool ok = reader_->Feed(text);
    if (ok && atEnd) {
      auto root = reader_->Finish();
      if (root.ok()) {
        TakeRoot(std::move(root).value());
        rootDone_ = done_ = true;
        return;
      }
      // A reader that cannot finish cleanly at the end is handled like any other failure. Skipping
      // then ends at once and marks the list cut short unless the root closed.
      ok = false;
    }
    if (ok) {
      rootDone_ = reader_->RootDone();
      return;
    }
    // The failure came after the root closed, so the bytes that caused it are trailing text, not
    // damage.
    if (reader_->RootDone()) {
      // What follows the list is no part of it.
      TakeRoot(reader_->TakeResult());
      rootDone_ = done_ = true;
      if (!outcome_.damaged) {
        outcome_.trailing = true;
        outcome_.error = reader_->error();
      }
      return;
    }
    StartSkipping(*reader_);
    // The failed reader moves into `spent` so that this view into its text stays valid.
    text = reader_->TextFromError();
    spent.push_back(std::move(reader_));
  }
}

void XmlPlistSalvageReader::StartSkipping(XmlPlistStreamReader& failed) {
  NoteDamage(failed.error());
  const std::vector<XmlPlistStreamReader::OpenContainer> path = failed.OpenContainers();
  if (!path.empty() && path.front().dictionary) {
    MergeInto(rootEntries_, failed.TakeRootEntries());
    // The collection open here is one of the root's, whatever the damage leaves of it.
    if (path.size() >= 2) rootEntries_->try_emplace(path[1].key, EmptyLike(path[1].dictionary));
  }
  levels_.clear();
  deeper_ = 0;
  for (const auto& container : path) levels_.push_back({container.dictionary, true, container.key});
  const std::size_t collection = static_cast<std::size_t>(itemDepth_ - 1);
  // The damage costs an item when it lies deeper than the collection, or at the collection itself
  // while an element or a key was open. Example with itemDepth 3: collection is 2, so a path of
  // size 3 (inside an item's dict) costs an item of path[1].key.
  costsItem_ = path.size() > collection || (path.size() == collection && failed.InsideElement());
  costsItemOf_ = path.size() >= collection ? path[collection - 1].key : std::string();
  firstToken_ = true;
  carry_.clear();
  // Damage before the root value began leaves nothing to go on in.
  if (path.empty()) done_ = true;
  // An item's start where an item was still open: that item lost its end, and this one
  // begins the next.
  const std::string_view text = failed.TextFromError();
  if (path.size() > collection && !path[collection - 1].dictionary && text.starts_with("<")) {
    // Only a name up to kLongestName bytes is looked at. Trimming levels_ to the collection drops
    // the cut item's containers, and clearing firstToken_ lets this very tag be resumed at.
    std::size_t end = 1;
    while (end < text.size() && end <= kLongestName && !IsNameBreak(text[end])) ++end;
    const auto kind = itemKinds_.find(path[collection - 1].key);
    if (kind != itemKinds_.end() && KindOf(text.substr(1, end - 1)) == kind->second) {
      levels_.resize(collection);
      firstToken_ = false;
    }
  }
}

bool XmlPlistSalvageReader::MayResumeAt(std::string_view name) const {
  const std::size_t collection = static_cast<std::size_t>(itemDepth_ - 1);
  // Resumes only with no unfollowed containers open, at or above the collection's level, and
  // inside a container whose way in is known.
  if (deeper_ > 0 || levels_.empty() || levels_.size() > collection || !levels_.back().known) return false;
  if (levels_.back().dictionary) return name == "key";
  if (name == "key") return false;  // a dictionary's key, inside an item
  if (levels_.size() == collection) {
    const auto kind = itemKinds_.find(levels_.back().key);
    // An integer may resume after reals, since both are kNumber.
    if (kind != itemKinds_.end() && kind->second != KindOf(name)) return false;
  }
  return true;
}

std::optional<std::size_t> XmlPlistSalvageReader::Skip(std::string_view text, bool atEnd) {
  const std::size_t n = text.size();
  const std::size_t collection = static_cast<std::size_t>(itemDepth_ - 1);
  std::size_t pos = 0;
  while (pos < n) {
    const void* lt = std::memchr(text.data() + pos, '<', n - pos);
    if (lt == nullptr) break;
    const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
    // Only a tag where the text went wrong is the element that failed.
    if (start != 0) firstToken_ = false;
    std::size_t at = start + 1;
    const bool endTag = at < n && text[at] == '/';
    if (endTag) ++at;
    std::size_t nameEnd = at;
    while (nameEnd < n && nameEnd - at <= kLongestName && !IsNameBreak(text[nameEnd])) ++nameEnd;
    std::size_t after = nameEnd;
    while (after < n && after - nameEnd <= kLongestName && IsSpace(text[after])) ++after;
    // A tag cut by the chunk's end is read with the next chunk.
    if (after + 1 >= n && !atEnd) {
      carry_.assign(text.substr(start));
      return std::nullopt;
    }
    // The element where reading failed is not where it starts again.
    const bool mayResume = !(firstToken_ && start == 0);
    firstToken_ = false;
    const std::string_view name = text.substr(at, nameEnd - at);
    const bool selfClosing = after + 1 < n && text[after] == '/' && text[after + 1] == '>';
    // Always moves forward by at least one byte, so a bare '<' cannot loop.
    pos = std::max(nameEnd, start + 1);
    if (endTag) {
      if (name == "plist") {
        rootDone_ = done_ = true;
        return std::nullopt;
      }
      if (!IsContainer(name)) continue;
      // Containers past kMaxPlistDepth are only counted, and their end tags close them first.
      if (deeper_ > 0) {
        --deeper_;
      } else if (!levels_.empty() && levels_.back().dictionary == (name == "dict")) {
        // A collection of the root dictionary is kept under its name, even when empty.
        if (levels_.size() == 2 && levels_.front().dictionary && levels_.back().known) {
          if (!rootEntries_) rootEntries_.emplace();
          rootEntries_->try_emplace(levels_.back().key, EmptyLike(levels_.back().dictionary));
        }
        levels_.pop_back();
        if (levels_.empty()) {
          rootDone_ = done_ = true;
          return std::nullopt;
        }
      }
      continue;
    }
    const std::optional<Type> kind = KindOf(name);
    if (!kind) continue;
    if (mayResume && MayResumeAt(name)) return start;
    // An item start that is not resumed at costs an item. Under an unknown level the collection's
    // name is lost, so the item is counted under "".
    if (deeper_ == 0 && levels_.size() == collection && (name == "key") == levels_.back().dictionary) {
      // An item that is passed over.
      if (levels_.back().known) {
        costsItem_ = true;
        costsItemOf_ = levels_.back().key;
      } else {
        ++outcome_.skipped[std::string()];
      }
    }
    if (IsContainer(name) && !selfClosing) {
      if (deeper_ > 0 || levels_.size() >= static_cast<std::size_t>(kMaxPlistDepth)) {
        ++deeper_;
      } else {
        levels_.push_back({name == "dict", false, {}});
      }
    }
  }
  // The scan ran past the whole chunk with no cut tag, so the next chunk cannot start with the
  // failed element.
  if (n > 0 && carry_.empty()) firstToken_ = false;
  return std::nullopt;
}

void XmlPlistSalvageReader::ResumeHere() {
  // A cost is counted once per stretch of damage, when reading starts again or skipping ends.
  if (std::exchange(costsItem_, false)) ++outcome_.skipped[costsItemOf_];
  std::vector<XmlPlistStreamReader::OpenContainer> path;
  path.reserve(levels_.size());
  for (const Level& level : levels_) path.push_back({level.dictionary, level.key});
  reader_ = NewReader();
  reader_->StartInside(path);
}

void XmlPlistSalvageReader::EndSkipping() {
  if (std::exchange(costsItem_, false)) ++outcome_.skipped[costsItemOf_];
  // The text ended with the root still open.
  if (!rootDone_) outcome_.cutShort = true;
  done_ = true;
}

}  // namespace values
