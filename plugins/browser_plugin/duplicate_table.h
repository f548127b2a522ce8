#pragma once
// The browser asks the plug-in for the same file twice when a page is reloaded or a link
// clicked again right after the hand-off; the second request is recognised for 45
// seconds and not handed off again.
//
// A request is keyed by the last path component of its URL followed by its query (both
// unescaped), so the same file from a mirror counts as the same request; a URL with
// neither, or not a valid URL, is keyed by its whole text. Entries older than the window
// are dropped while a later request is compared with the table; an entry exactly 45
// seconds old still counts.

#include <optional>
#include <string>
#include <vector>

#include "platform/values/dates/clock.h"

namespace browserplugin {

inline constexpr double kDuplicateWindowSeconds = 45.0;

std::string DuplicateKeyForURL(const std::string& url);

class DuplicateTable {
 public:
  // True when `key` is in the table (a duplicate, not added again); otherwise the key is
  // added with `now` and the answer is false.
  bool CheckAndAdd(const std::string& key, values::AbsoluteTime now);
  // The same, with the whole URL kept beside the key: for a repeat, the URL the key was
  // added with (two sites' files of one name share the key, and only the same URL is the
  // same download); nothing when the key was added now.
  std::optional<std::string> CheckAndAdd(const std::string& key, const std::string& url,
                                         values::AbsoluteTime now);
  // Forgets the key: a request that was not handed off after all (Truvane refused it or
  // could not be reached) is nothing a later one repeats.
  void Remove(const std::string& key);
  std::size_t size() const { return strings_.size(); }

 private:
  void Erase(std::size_t i);
  // Parallel arrays, as the plug-in keeps them: "dates" and "strings".
  std::vector<values::AbsoluteTime> dates_;
  std::vector<std::string> strings_;
  std::vector<std::string> urls_;
};

}  // namespace browserplugin
