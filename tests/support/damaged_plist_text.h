#pragma once
// Damage done to a property list's text as a kill, a bad disk or an editor does it, one kind
// per row, for the files that read what still reads of a damaged list (the queue file, the
// uploads file): each row damages the item in the middle of one collection of the root
// dictionary, and says which items a reader keeps.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Where each item of the collection `key` of the root dictionary starts (for a dictionary,
// its entry's <key>), found by the elements' nesting, however the text is laid out.
inline std::vector<std::size_t> PlistItemStarts(std::string_view text, std::string_view key) {
  std::vector<std::size_t> starts;
  int depth = 0;
  std::string lastKey;
  bool inside = false, dictionary = false;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::size_t end = text.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = text.substr(at + 1, end - at - 1);
    if (tag.starts_with("?") || tag.starts_with("!") || tag.starts_with("plist") || tag.starts_with("/plist"))
      continue;
    const bool closing = tag.starts_with("/");
    const bool empty = tag.ends_with("/");
    const std::string_view name = closing ? tag.substr(1) : empty ? tag.substr(0, tag.size() - 1) : tag;
    if (!closing && inside && depth == 2 && (dictionary ? name == "key" : true)) starts.push_back(at);
    if (!closing && name == "key" && depth == 1) {
      const std::size_t close = text.find("</key>", end);
      lastKey = std::string(text.substr(end + 1, close - end - 1));
    }
    if (name != "dict" && name != "array") continue;
    if (closing) {
      if (--depth == 1) inside = false;
    } else if (!empty) {
      if (++depth == 2 && lastKey == key) {
        inside = true;
        dictionary = name == "dict";
      }
    }
  }
  return starts;
}

struct PlistDamage {
  const char* name;
  // The damaged text of a list whose collection `key` holds at least three items.
  std::function<std::string(const std::string& text, std::string_view key)> damage;
  // Of the collection's n items, which a reader keeps: all but the middle one (n / 2), or
  // only those before it.
  enum class Kept { kAll, kAllButTheMiddle, kBeforeTheMiddle } kept;
  bool damaged;  // false: the list is whole, with bytes after its end
  std::size_t lost;
};

namespace damaged_plist_detail {

inline std::size_t Middle(const std::string& text, std::string_view key) {
  const auto starts = PlistItemStarts(text, key);
  return starts.at(starts.size() / 2);
}

// Where the n-th (from 1) "<key>" at or after `from` starts.
inline std::size_t NthKey(const std::string& text, std::size_t from, int n) {
  std::size_t at = from;
  for (int i = 0; i < n; ++i) at = text.find("<key>", i == 0 ? at : at + 1);
  return at;
}

// The middle item's `n`-th key (from its start) made no tag of a list.
inline std::string BreakMiddle(const std::string& text, std::string_view key, int n = 2) {
  std::string out = text;
  out[NthKey(out, Middle(out, key), n) + 2] = '#';
  return out;
}

inline std::string ReIndent(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '\n') continue;
    while (i + 1 < text.size() && text[i + 1] == '\t') {
      out += "   ";
      ++i;
    }
  }
  return out;
}

inline std::string OnOneLine(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != '\n' && c != '\t') out += c;
  }
  return out;
}

}  // namespace damaged_plist_detail

inline std::vector<PlistDamage> PlistDamages() {
  namespace d = damaged_plist_detail;
  using Kept = PlistDamage::Kept;
  return {
      {"ReIndentedWithABrokenItem",
       [](const std::string& text, std::string_view key) { return d::BreakMiddle(d::ReIndent(text), key); },
       Kept::kAllButTheMiddle, true, 1},
      {"OnOneLineWithABrokenItem",
       [](const std::string& text, std::string_view key) { return d::BreakMiddle(d::OnOneLine(text), key); },
       Kept::kAllButTheMiddle, true, 1},
      {"CutInsideAnItem",
       [](const std::string& text, std::string_view key) {
         return text.substr(0, d::Middle(text, key) + 40);
       },
       Kept::kBeforeTheMiddle, true, 1},
      {"ABrokenItemInTheMiddle",
       [](const std::string& text, std::string_view key) { return d::BreakMiddle(text, key); },
       Kept::kAllButTheMiddle, true, 1},
      {"ZerosOverATagOfAnItem",
       [](const std::string& text, std::string_view key) {
         std::string out = text;
         const std::size_t at = d::NthKey(out, d::Middle(out, key), 3);
         out.replace(at, 12, std::string(12, '\0'));
         return out;
       },
       Kept::kAllButTheMiddle, true, 1},
      {"GarbageBetweenItems",
       [](const std::string& text, std::string_view key) {
         std::string out = text;
         out.insert(d::Middle(out, key), "\n\tno part of a list & <junk>not either</junk> <br/>\n\t");
         return out;
       },
       Kept::kAll, true, 0},
      {"BytesAfterTheEnd",
       [](const std::string& text, std::string_view) { return text + std::string(4096, '\0'); }, Kept::kAll,
       false, 0},
  };
}

}  // namespace testsupport
