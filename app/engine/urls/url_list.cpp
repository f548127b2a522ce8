/*
 * Turns pasted or dropped text into download entries and runs the list-wide checks and rewrites on
 * lists of such entries. `ParseURLListText` splits the text into lines, cleans and percent-escapes
 * each one, and parses it as a URL. It then swaps a search engine's redirect link for its target
 * and a metalink fragment for the URL inside it, and keeps only URLs with a host. Each survivor
 * becomes an entry built by `MakeURLEntry`. The other functions read an entry's URL through
 * `EntryURL`, and they compare, copy or edit the "url" and "referer" keys across a whole list.
 */
#include "app/engine/urls/url_list.h"

#include <array>

#include "app/util/text/regex_utilities.h"
#include "app/util/text/url_utilities.h"
#include "platform/values/text/char_set.h"
#include "platform/values/text/string_edit.h"
#include "platform/values/text/utf16.h"
#include "platform/values/url/url_escape.h"

namespace engine {
namespace {

constexpr std::string_view kMetalinkFragmentPrefix = "!metalink3!";

bool HasPrefix(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

std::string CleanLine(std::string_view line) {
  // Control characters are deleted before trimming, so a tab or stray LF inside a line is removed
  // rather than splitting or ending it.
  return values::TrimWhitespace(values::DeleteCharacters(line, values::CharacterSet::Controls()));
}

// A web search engine's result link that sends the browser on to the real target:
// http://www.google.com/url?sa=t&...&q=<escaped target>&...
bool IsSearchRedirectLink(const values::Url& url) {
  if (values::Lowercase(url.Scheme()) != "http") return false;
  const std::string host = values::Lowercase(url.Host().value_or(""));
  if (host != "google.com" && !(host.size() > 11 && host.ends_with(".google.com"))) return false;
  if (url.Path() != "/url") return false;
  const std::string query = url.Query().value_or("");
  std::size_t start = 0;
  // Walks the query's '&'-separated pairs; setting start past the last '&' ends the loop. An empty
  // query yields one empty pair, which never matches.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view pair(query.data() + start, end - start);
    // Only the key before '=' is compared, so "sa" and "sa=t" both mark a redirect link.
    if (pair.substr(0, pair.find('=')) == "sa") return true;
    start = end + 1;
  }
  return false;
}

std::optional<values::Url> RedirectTarget(const std::string& line) {
  // Searched in the escaped line text, not in the parsed query, so a "q" pair counts only when an
  // '&' comes before it. A link whose first pair is "q" is not matched here and is kept unchanged.
  std::optional<std::string> q = util::CopyRegexCaptureFromCFString(line, "&q=([^&]+)");
  if (!q) return std::nullopt;
  std::optional<std::string> target = values::PercentUnescape(*q);
  if (!target) return std::nullopt;
  // Only web and FTP targets replace the redirect link; any other unescaped target leaves the
  // original URL in place.
  if (!HasPrefix(*target, "http://") && !HasPrefix(*target, "https://") && !HasPrefix(*target, "ftp://")) {
    return std::nullopt;
  }
  return values::Url::Create(*target);
}

std::optional<values::Url> MetalinkTarget(const values::Url& url) {
  std::optional<std::string> fragment = url.Fragment();
  if (!fragment) return std::nullopt;
  std::optional<std::string> unescaped = values::PercentUnescape(*fragment, ":/?");
  if (!unescaped || !HasPrefix(*unescaped, kMetalinkFragmentPrefix)) return std::nullopt;
  // Whatever follows "!metalink3!" is parsed as a URL of its own; if that fails, the caller keeps
  // the URL that carried the fragment.
  return values::Url::Create(std::string_view(*unescaped).substr(kMetalinkFragmentPrefix.size()));
}

const std::string* FindString(const values::Value& entry, std::string_view key) {
  const values::Value* v = entry.Find(key);
  return v ? v->AsString() : nullptr;
}

}  // namespace

std::optional<values::Url> EntryURL(const values::Value& entry) {
  const std::string* text = FindString(entry, kEntryURL);
  if (!text) return std::nullopt;
  return values::Url::Create(*text);
}

values::Value MakeURLEntry(const values::Url& url, const std::optional<std::string>& referer) {
  values::Value entry{{kEntryURL, url.String()}};
  if (referer) entry.Put(kEntryReferer, *referer);
  return entry;
}

std::optional<values::Array> ParseURLListText(std::string_view text,
                                              const std::optional<std::string>& referer) {
  values::Array entries;
  std::size_t start = 0;
  // The last piece ends at text.size(), and start then becomes size()+1, which stops the loop.
  // Text ending in a line break therefore also yields one empty piece, which the length test
  // drops. Empty text yields no entries and so nothing.
  while (start <= text.size()) {
    // Lines end with CR (the scripting and browser hand-offs), LF (text from this system's
    // own files and pastes) or CRLF; an empty piece between CR and LF is skipped below.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = CleanLine(text.substr(start, end - start));
    start = end + 1;
    if (values::Utf16Length(line) <= 7) continue;
    std::optional<std::string> escaped = util::CreatePercentEscapedString(line, "{}#", "");
    if (!escaped) continue;
    std::optional<values::Url> url = values::Url::Create(*escaped);
    if (!url) continue;
    if (IsSearchRedirectLink(*url)) {
      // The redirect check runs first, so a redirect target that itself carries a metalink
      // fragment is unwrapped a second time below.
      if (std::optional<values::Url> target = RedirectTarget(*escaped)) url = std::move(target);
    }
    if (std::optional<values::Url> target = MetalinkTarget(*url)) url = std::move(target);
    // The host test comes after both rewrites, so it applies to the final URL and not to the
    // wrapper.
    if (!url->Host()) continue;
    entries.push_back(MakeURLEntry(*url, referer));
  }
  if (entries.empty()) return std::nullopt;
  return entries;
}

std::optional<values::Array> ParseURLListCString(std::string_view utf8,
                                                 const std::optional<std::string>& referer) {
  if (!values::IsValidUtf8(utf8)) return std::nullopt;
  return ParseURLListText(utf8, referer);
}

// Entries are paired by position: mirror lists keep their order, and holding every entry
// against every other would make two identical lists of different mirrors unequal. An
// entry without a referer never equals another, so typed URLs are never taken as repeats.
bool URLListsAreEqual(const values::Array& a, const values::Array& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const values::Value* url_a = a[i].Find(kEntryURL);
    const values::Value* url_b = b[i].Find(kEntryURL);
    // An entry with no "url" on either side also makes the lists unequal.
    if (!url_a || !url_b || *url_a != *url_b) return false;
    const values::Value* referer_a = a[i].Find(kEntryReferer);
    const values::Value* referer_b = b[i].Find(kEntryReferer);
    if (!referer_a || !referer_b || *referer_a != *referer_b) return false;
  }
  return true;
}

values::Array URLListCopyWithReferer(const values::Array& list, const std::optional<std::string>& referer) {
  values::Array out = list;
  // Without a referer the entries are copied as they are, so any referers they already hold stay.
  if (referer) {
    for (values::Value& entry : out) entry.Put(kEntryReferer, *referer);
  }
  return out;
}

bool URLListCleanReferers(values::Array& list) {
  bool changed = false;
  for (values::Value& entry : list) {
    const values::Value* referer = entry.Find(kEntryReferer);
    // Entries with no referer, or with a referer that is not text, are left alone and do not count
    // as changed.
    if (referer == nullptr || !referer->IsString()) continue;
    std::optional<std::string> clean = util::RefererWithoutAccount(*referer->AsString());
    // A nullopt result never equals the stored text, so a referer that cleaning rejects falls
    // through to the Erase branch.
    if (clean == *referer->AsString()) continue;
    if (clean) {
      entry.Put(kEntryReferer, std::move(*clean));
    } else {
      entry.Erase(kEntryReferer);
    }
    changed = true;
  }
  return changed;
}

bool URLListSchemesAreSupported(const values::Array& list) {
  static constexpr std::array<std::string_view, 5> kSchemes = {"http", "https", "ftp", "ftps", "afp"};
  for (const values::Value& entry : list) {
    std::optional<values::Url> url = EntryURL(entry);
    // An entry whose "url" is missing or does not parse fails the whole list; an empty list
    // passes.
    if (!url) return false;
    const std::string scheme = values::Lowercase(url->Scheme());
    bool supported = false;
    for (std::string_view s : kSchemes) supported = supported || scheme == s;
    if (!supported) return false;
  }
  return true;
}

void URLListCopyHostNames(const values::Array& list, values::Array& out) {
  for (const values::Value& entry : list) {
    std::optional<values::Url> url = EntryURL(entry);
    if (!url) continue;
    // Appends to `out` without clearing it first; entries whose URL does not parse or has no host
    // add nothing.
    if (std::optional<std::string> host = url->Host()) out.emplace_back(*host);
  }
}

values::Array URLListCopyWithURLStrings(const values::Array& list) {
  return list;
}

values::Array URLListCopyWithURLObjects(const values::Array& list) {
  values::Array out = list;
  for (values::Value& entry : out) {
    // Only a present but unparsable "url" is removed; the entry itself stays in the list with its
    // other keys.
    if (entry.Find(kEntryURL) && !EntryURL(entry)) entry.Erase(kEntryURL);
  }
  return out;
}

void URLListRemoveKey(values::Array& list, std::string_view key) {
  for (values::Value& entry : list) entry.Erase(key);
}

bool URLListIsFTPFolder(const values::Array& list) {
  if (list.empty()) return false;
  // Only the first entry is looked at; the others may have any scheme.
  std::optional<values::Url> url = EntryURL(list.front());
  if (!url) return false;
  const std::string scheme = values::Lowercase(url->Scheme());
  return (scheme == "ftp" || scheme == "ftps") && url->HasDirectoryPath();
}

}  // namespace engine
