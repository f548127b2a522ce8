#pragma once
// What a scan's bounds left out. A scan that reached a bound is not complete, and the
// person who started it must be told so, with the number it stopped at: a page of 30,000
// links read to its 10,000th looks finished otherwise.
//
// Two kinds of bound. Some stop the whole scan: the files it adds, the pages (or folders)
// it reads, the time it runs. Others cut one page and the scan goes on: the links read of
// a page, the entries read of a folder's listing, the bytes read of either, and the
// attempts at a page that never answered (it is left out). A bound that cuts many pages is
// noted once, with how many pages it cut and the first of them.
//
// The task notes each cut as it happens; the end event carries them ('Cuts', an array of
// dictionaries "kind", "most", "pages", "url"), in the order they first happened.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/values/value.h"

namespace engine {

enum class CrawlCutKind : std::int32_t {
  kFiles = 1,           // the scan stopped: `most` files added
  kPages = 2,           // the scan stopped: `most` pages read
  kFolders = 3,         // the scan stopped: `most` folder listings read
  kDuration = 4,        // the scan stopped: it ran `most` seconds
  kPageLinks = 5,       // pages read to their `most`th link
  kListingEntries = 6,  // listings read to their `most`th entry
  kPageBytes = 7,       // pages read to their `most`th byte
  kListingBytes = 8,    // listings read to their `most`th byte
  kPageAttempts = 9,    // pages left out after `most` attempts without an answer
};

struct CrawlCut {
  CrawlCutKind kind = CrawlCutKind::kFiles;
  std::int64_t most = 0;
  std::int64_t pages = 0;  // pages or listings cut; 0 for a bound of the whole scan
  std::string url;         // the first page or listing cut; empty for the whole scan
  bool operator==(const CrawlCut&) const = default;
};

class CrawlCuts {
 public:
  // A bound of the whole scan, noted once.
  void NoteStop(CrawlCutKind kind, std::int64_t most);
  // A page or listing cut by a bound.
  void NotePage(CrawlCutKind kind, std::int64_t most, const std::string& url);
  const std::vector<CrawlCut>& All() const { return cuts_; }
  bool Has(CrawlCutKind kind) const;

 private:
  std::vector<CrawlCut> cuts_;
};

values::Value CrawlCutsToValue(const std::vector<CrawlCut>& cuts);
std::vector<CrawlCut> CrawlCutsFromValue(const values::Value* value);

}  // namespace engine
