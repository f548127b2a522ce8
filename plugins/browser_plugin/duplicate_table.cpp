/*
 * Recognises a repeated download request: DuplicateKeyForURL reduces a URL to a key, and
 * DuplicateTable keeps keys, their times and URLs in three parallel vectors sharing indexes,
 * dropping entries past the window whenever a key is checked.
 */
#include "plugins/browser_plugin/duplicate_table.h"

#include "platform/values/url/url.h"
#include "platform/values/url/url_escape.h"

namespace browserplugin {

std::string DuplicateKeyForURL(const std::string& url) {
  const auto parsed = values::Url::Create(url);
  if (!parsed) return url;
  std::string last = parsed->LastPathComponent().value_or("");
  // The root's "last component" is the separator itself: no file name.
  if (last == "/") last.clear();
  std::string query;
  if (auto q = parsed->Query()) query = values::PercentUnescape(*q).value_or(*q);
  if (last.empty() && query.empty()) return url;
  return last + query;
}

bool DuplicateTable::CheckAndAdd(const std::string& key, values::AbsoluteTime now) {
  return CheckAndAdd(key, key, now).has_value();
}

std::optional<std::string> DuplicateTable::CheckAndAdd(const std::string& key, const std::string& url,
                                                       values::AbsoluteTime now) {
  std::optional<std::string> earlier;
  std::size_t i = 0;
  while (i < strings_.size()) {
    // Only strictly older entries go: one added at 100 is kept at 145 and erased at 145.5;
    // continue skips ++i because erasing shifts the next entry into i.
    if (now - dates_[i] > kDuplicateWindowSeconds) {
      Erase(i);
      continue;
    }
    if (strings_[i] == key && !earlier) earlier = urls_[i];
    ++i;
  }
  if (!earlier) {
    dates_.push_back(now);
    strings_.push_back(key);
    urls_.push_back(url);
  }
  return earlier;
}

void DuplicateTable::Erase(std::size_t i) {
  const auto at = static_cast<std::ptrdiff_t>(i);
  dates_.erase(dates_.begin() + at);
  strings_.erase(strings_.begin() + at);
  urls_.erase(urls_.begin() + at);
}

void DuplicateTable::Remove(const std::string& key) {
  for (std::size_t i = strings_.size(); i-- > 0;) {
    if (strings_[i] == key) Erase(i);
  }
}

}  // namespace browserplugin
