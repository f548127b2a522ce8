/*
 * Keeps each kind of cut once, in the order it first happened, and converts the list to and from
 * the array of dictionaries that the end event carries.
 */
#include "app/engine/crawl/crawl_cuts.h"

#include <algorithm>

namespace engine {

// A kind already noted is ignored, so the first bound reached is the one reported.
void CrawlCuts::NoteStop(CrawlCutKind kind, std::int64_t most) {
  if (Has(kind)) return;
  cuts_.push_back({kind, most, 0, {}});
}

// The first page cut of a kind records its bound and URL with a count of one; later pages of that
// kind only raise the count, and the first bound and URL stay.
void CrawlCuts::NotePage(CrawlCutKind kind, std::int64_t most, const std::string& url) {
  for (CrawlCut& cut : cuts_) {
    if (cut.kind != kind) continue;
    ++cut.pages;
    return;
  }
  cuts_.push_back({kind, most, 1, url});
}

bool CrawlCuts::Has(CrawlCutKind kind) const {
  return std::any_of(cuts_.begin(), cuts_.end(), [kind](const CrawlCut& c) { return c.kind == kind; });
}

values::Value CrawlCutsToValue(const std::vector<CrawlCut>& cuts) {
  values::Array array;
  for (const CrawlCut& cut : cuts) {
    values::Dictionary d;
    // All four keys are written for every cut, with kind as its enum number.
    d.emplace("kind", values::Value(values::Number::Int32(static_cast<std::int32_t>(cut.kind))));
    d.emplace("most", values::Value(values::Number::Int64(cut.most)));
    d.emplace("pages", values::Value(values::Number::Int64(cut.pages)));
    d.emplace("url", values::Value(cut.url));
    array.emplace_back(std::move(d));
  }
  return values::Value(std::move(array));
}

// A null or non-array value gives no cuts. Items without a numeric kind and most, or with a kind
// outside 1 to 9, are skipped. A missing pages defaults to 0 and a missing url to empty.
std::vector<CrawlCut> CrawlCutsFromValue(const values::Value* value) {
  std::vector<CrawlCut> cuts;
  const values::Array* array = value ? value->AsArray() : nullptr;
  if (!array) return cuts;
  for (const values::Value& item : *array) {
    const values::Value* kind = item.Find("kind");
    const values::Value* most = item.Find("most");
    if (!kind || !kind->AsNumber() || !most || !most->AsNumber()) continue;
    const std::int64_t k = kind->AsNumber()->AsInt64();
    if (k < static_cast<std::int64_t>(CrawlCutKind::kFiles) ||
        k > static_cast<std::int64_t>(CrawlCutKind::kPageAttempts))
      continue;
    CrawlCut cut;
    cut.kind = static_cast<CrawlCutKind>(k);
    cut.most = most->AsNumber()->AsInt64();
    if (const values::Value* pages = item.Find("pages"); pages && pages->AsNumber())
      cut.pages = pages->AsNumber()->AsInt64();
    if (const values::Value* url = item.Find("url")) cut.url = url->StringOr("");
    cuts.push_back(std::move(cut));
  }
  return cuts;
}

}  // namespace engine
