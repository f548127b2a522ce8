/*
 * Implements smart-folder rules: builds `TRSearchPredicate` trees, evaluates them against a
 * download, derives which attribute changes matter, translates them into search queries and reads
 * and writes them as keyed archives. Factory functions and presets build trees bottom-up.
 * `evaluateForElement` and `spotlightQuery` walk the same tree recursively, with leaves dispatched
 * on the criterion half of the type word and connectors on the operation half. `Archiver` flattens
 * a tree into an `$objects` table that is referenced by UID, and `DecodePredicateNode` walks that
 * table back into a tree. The only state shared across calls is the lazily cached `variableTypes_`
 * and each regex leaf's compiled expression, which must be compiled before evaluation.
 */
#include "app/queue/smartfolders/search_predicate.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>

#include "app/queue/smartfolders/date_notifier.h"
#include "platform/values/plist/plist.h"
#include "platform/values/text/string_compare.h"

namespace queue {
namespace {

// Seconds in one day, used to step back from midnight in whole days.
constexpr double kDay = 86400;
// Prefix of every metadata attribute name written into a query.
constexpr const char kPrefix[] = "com_orbenix_truvane_";

// Reports unknown type words on stderr; callers then return false, 0 or an empty query.
void Diagnose(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool ContainsCI(const std::string& text, const std::string& needle) {
  return values::FindString(text, needle, values::kCaseInsensitive).has_value();
}

// Strips white space and CR/LF from both ends, and also punctuation when `punctuation` is set. For
// example, " .zip " with punctuation becomes "zip". Inner characters are kept.
std::string Trim(std::string_view s, bool punctuation) {
  auto strip = [punctuation](unsigned char c) {
    return std::isspace(c) || c == '\r' || c == '\n' || (punctuation && std::ispunct(c));
  };
  std::size_t b = 0, e = s.size();
  while (b < e && strip(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && strip(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The extension of a file name: the text after its last dot, empty without one.
std::string Extension(const std::string& name) {
  // "a.tar.gz" yields "gz"; ".profile" yields "profile".
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Copies `tmpl`, replacing each "%@" with `value`; "*.%@" with "zip" gives "*.zip". A lone "%" is
// copied as is.
std::string Format(const char* tmpl, const std::string& value) {
  std::string out;
  for (const char* p = tmpl; *p; ++p) {
    if (p[0] == '%' && p[1] == '@') {
      out += value;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// URL and URL-regex criteria query the "url" attribute and every other criterion gets "name"; date
// and size leaves build their own attribute names instead.
std::string Attribute(std::int32_t criterion) {
  return std::string(kPrefix) +
         (criterion == kTRPredicateClassFileURL || criterion == kTRPredicateClassFileURLRegEx ? "url"
                                                                                              : "name");
}

// Joins one term per word: `first` for every term, `joiner` between them.
std::string ListQuery(const std::vector<std::string>& words, const std::string& attribute, const char* op,
                      const char* pattern, const char* joiner) {
  // An empty list has no query form, so the caller's translation fails instead of yielding an
  // empty expression.
  if (words.empty()) throw SpotlightQueryError(kQueryNoForm);
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += joiner;
    // Each term is quoted with the "c" suffix, so the comparison ignores case. For example, word
    // "mp3" with pattern "*%@*" gives `name=="*mp3*"c`.
    out += attribute + op + "\"" + Format(pattern, EscapedString(words[i])) + "\"c";
  }
  return out;
}

// The alternatives of an expression: the text between "|" characters not escaped by a
// backslash, the last piece included.
std::vector<std::string> Alternatives(const std::string& expression) {
  // Starts with one empty piece, so an empty expression yields one empty alternative and "a|"
  // yields "a" and "".
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < expression.size(); ++i) {
    // A backslash and the character after it are copied together, so "a\|b" stays a single
    // alternative.
    if (expression[i] == '\\' && i + 1 < expression.size()) {
      out.back() += expression.substr(i, 2);
      ++i;
    } else if (expression[i] == '|') {
      out.emplace_back();
    } else {
      out.back() += expression[i];
    }
  }
  return out;
}

}  // namespace

std::string EscapedString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Escapes the characters that are special inside a quoted query term; "a*b" becomes "a\*b".
    if (c == '\\' || c == '\'' || c == '"' || c == '*') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> CleanListText(const std::string& text, bool extensions) {
  // The separator is decided once for the whole text: "a; b,c" splits on ";" into "a" and "b,c".
  const char separator = text.find(';') != std::string::npos ? ';' : ',';
  std::vector<std::string> out;
  std::size_t start = 0;
  // Using `<=` lets the final piece after the last separator be read. After it, `start` is size+1
  // and the loop ends, so an empty text gives one empty piece, which is dropped.
  while (start <= text.size()) {
    auto end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string piece = Trim(std::string_view(text).substr(start, end - start), extensions);
    if (!piece.empty()) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

TRSearchPredicate::~TRSearchPredicate() {
  // The compiled expression owns internal storage that `regfree` releases before `unique_ptr`
  // deletes the struct.
  if (regex_) ::regfree(regex_.get());
}

// Recompiles from `stringValue_`, case-insensitively and without submatch data, because callers
// only need match or no match. On failure `regex_` is left null and false is returned.
bool TRSearchPredicate::CompileRegex() {
  if (regex_) {
    ::regfree(regex_.get());
    regex_.reset();
  }
  auto compiled = std::make_unique<regex_t>();
  if (!stringValue_ ||
      ::regcomp(compiled.get(), stringValue_->c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0)
    return false;
  regex_ = std::move(compiled);
  return true;
}

PredicateRef TRSearchPredicate::WithPredicates(PredicateRef left, PredicateRef right,
                                               std::int32_t operation) {
  // A zero criterion half makes this a connector; `operation` alone fills the type word.
  auto p = std::make_shared<TRSearchPredicate>();
  p->type_ = operation;
  p->predicateValue_ = std::move(left);
  p->rightPredicateValue_ = std::move(right);
  return p;
}

PredicateRef TRSearchPredicate::WithNumberOfDays(std::int32_t days, std::int32_t operation,
                                                 std::int32_t criterion) {
  auto p = std::make_shared<TRSearchPredicate>();
  // `days` counts back from today, with 1 meaning today, as `EvaluateDate` and `LeafQuery` both
  // subtract one.
  p->type_ = operation | criterion;
  p->sint64Value_ = days;
  return p;
}

PredicateRef TRSearchPredicate::WithString(std::string text, std::int32_t operation, std::int32_t criterion) {
  auto p = std::make_shared<TRSearchPredicate>();
  p->type_ = operation | criterion;
  p->stringValue_ = std::move(text);
  return p;
}

PredicateRef TRSearchPredicate::WithRegEx(std::string text, std::int32_t operation, std::int32_t criterion) {
  auto p = std::make_shared<TRSearchPredicate>();
  p->type_ = operation | criterion;
  p->stringValue_ = std::move(text);
  // A regex that does not compile produces no predicate at all, so evaluation never sees a leaf
  // without `regex_`.
  if (!p->CompileRegex()) return nullptr;
  return p;
}

PredicateRef TRSearchPredicate::WithSize(std::int64_t bytes, std::int32_t operation) {
  auto p = std::make_shared<TRSearchPredicate>();
  p->type_ = operation | kTRPredicateClassFileSize;
  p->sint64Value_ = bytes;
  return p;
}

PredicateRef TRSearchPredicate::WithStatus(std::int64_t status, std::int32_t operation) {
  auto p = std::make_shared<TRSearchPredicate>();
  p->type_ = operation | kTRPredicateClassFileStatus;
  p->sint64Value_ = status;
  return p;
}

PredicateRef TRSearchPredicate::WithStringOfTypes(const std::string& list, std::int32_t operation) {
  auto words = CleanListText(list, true);
  // A list that cleans to nothing, such as ";;", gives null instead of a leaf that tests nothing.
  if (words.empty()) return nullptr;
  auto p = std::make_shared<TRSearchPredicate>();
  p->type_ = operation | kTRPredicateClassFileType;
  p->arrayValue_ = std::move(words);
  return p;
}

PredicateRef TRSearchPredicate::WithArrayString(const std::string& list, std::int32_t operation,
                                                std::int32_t criterion) {
  auto words = CleanListText(list, false);
  if (words.empty()) return nullptr;
  auto p = std::make_shared<TRSearchPredicate>();
  p->type_ = operation | criterion;
  p->arrayValue_ = std::move(words);
  return p;
}

// With days = 2 the window starts one day before `midnight()`, so either date falling in that day
// matches.
PredicateRef TRSearchPredicate::YesterdayPredicate() {
  return WithPredicates(WithNumberOfDays(2, kOpOnDay, kTRPredicateClassEndDate),
                        WithNumberOfDays(2, kOpOnDay, kTRPredicateClassStartDate), kOpOr);
}
PredicateRef TRSearchPredicate::LastNPredicate(std::int32_t days) {
  return WithPredicates(WithNumberOfDays(days, kOpOnOrAfterDay, kTRPredicateClassEndDate),
                        WithNumberOfDays(days, kOpOnOrAfterDay, kTRPredicateClassStartDate), kOpOr);
}
// Completed downloads whose end date lies at or after two days before `midnight()`.
PredicateRef TRSearchPredicate::RecentlyCompletedPredicate() {
  return WithPredicates(WithStatus(kStatusCompleted, kOpEqual),
                        WithNumberOfDays(3, kOpOnOrAfterDay, kTRPredicateClassEndDate), kOpAnd);
}
PredicateRef TRSearchPredicate::RecentlyAddedPredicate() {
  return WithNumberOfDays(3, kOpOnOrAfterDay, kTRPredicateClassStartDate);
}
PredicateRef TRSearchPredicate::LargeFilesPredicate() {
  // 100 MiB, that is 104857600 bytes.
  return WithSize(100LL * 1048576, kOpAtLeast);
}
PredicateRef TRSearchPredicate::ApplicationsPredicate() {
  return WithStringOfTypes("bin;sit;sitx;dmg;zip;tgz;gz", kOpTypeIn);
}
PredicateRef TRSearchPredicate::RunningDownloadsPredicate() {
  return WithStatus(kStatusDownloading, kOpEqual);
}

bool TRSearchPredicate::EvaluateString(const std::string& text) const {
  // A missing string is compared as the empty string.
  const std::string value = stringValue_.value_or("");
  using values::kCaseInsensitive;
  switch (operation()) {
    case kOpIs:
      return values::EqualStrings(text, value, kCaseInsensitive);
    case kOpIsNot:
      return !values::EqualStrings(text, value, kCaseInsensitive);
    case kOpSortsBefore:
      return values::CompareStrings(text, value, kCaseInsensitive) == values::ComparisonResult::kLessThan;
    case kOpSortsAfter:
      return values::CompareStrings(text, value, kCaseInsensitive) == values::ComparisonResult::kGreaterThan;
    case kOpEndsWith:
      return values::HasSuffix(text, value, kCaseInsensitive);
    case kOpBeginsWith:
      return values::HasPrefix(text, value, kCaseInsensitive);
    case kOpContains:
      return ContainsCI(text, value);
    case kOpDoesNotContain:
      return !ContainsCI(text, value);
    // List operations with no array: any gives false, while all and none give true.
    case kOpContainsAny:
      if (arrayValue_)
        for (const auto& w : *arrayValue_)
          if (ContainsCI(text, w)) return true;
      return false;
    case kOpContainsAll:
      if (arrayValue_)
        for (const auto& w : *arrayValue_)
          if (!ContainsCI(text, w)) return false;
      return true;
    case kOpContainsNone:
      if (arrayValue_)
        for (const auto& w : *arrayValue_)
          if (ContainsCI(text, w)) return false;
      return true;
    default:
      Diagnose(criterion() == kTRPredicateClassFileURL ? "invalid kTRPredicateClassFileURL type!"
                                                       : "invalid kTRPredicateClassFileName type!");
      return false;
  }
}

bool TRSearchPredicate::EvaluateDate(double date, bool endDate) const {
  // NaN or infinite dates never match.
  if (!std::isfinite(date)) return false;
  // An end date of about zero is treated as unset (a download not yet finished), so it matches no
  // end-date test; start dates get no such exception.
  if (endDate && std::fabs(date) < 0.01) return false;
  const double t0 = TRDateNotifier::sharedInstance().midnight();
  // The first second of the chosen day. For example, sint64Value_ 1 gives `midnight()` itself and
  // 3 gives two days earlier.
  const double d = t0 - static_cast<double>(sint64Value_ - 1) * kDay;
  switch (operation()) {
    case kOpOnDay:
      // The window is half-open: [d, d + 86400).
      return d <= date && date < d + kDay;
    case kOpOnOrAfterDay:
      return date >= d;
    case kOpOnOrBeforeDay:
      return date <= d;
    default:
      Diagnose(endDate ? "invalid end date connector type!" : "invalid start date connector type!");
      return false;
  }
}

bool TRSearchPredicate::evaluateForElement(const DownloadQueueWrapper& w) const {
  switch (criterion()) {
    case kTRPredicateClassConnector: {
      // A missing child counts as false, so `kOpNot` over a missing child is true.
      const auto eval = [&w](const PredicateRef& p) { return p && p->evaluateForElement(w); };
      switch (operation()) {
        case kOpNot:
          return !eval(predicateValue_);
        case kOpAnd:
          return eval(predicateValue_) && eval(rightPredicateValue_);
        case kOpOr:
          return eval(predicateValue_) || eval(rightPredicateValue_);
        // Both sides are always evaluated, since the result depends on each of them.
        case kOpXor: {
          const bool l = eval(predicateValue_);
          const bool r = eval(rightPredicateValue_);
          return l != r;
        }
        default:
          Diagnose("invalid predicate connector type!");
          return false;
      }
    }
    case kTRPredicateClassFileName:
      return EvaluateString(w.filename());
    case kTRPredicateClassFileURL: {
      // A download without a URL has no text to test: it fails every URL criterion but
      // the negative ones, which hold for an empty text.
      return EvaluateString(w.url().value_or(""));
    }
    case kTRPredicateClassFileNameRegEx:
    case kTRPredicateClassFileURLRegEx: {
      // Regex leaves only reach here compiled by `WithRegEx` or decoding; a wrong operation still
      // yields false.
      if (!regex_ || (operation() != kOpMatches && operation() != kOpDoesNotMatch)) {
        Diagnose("invalid kTRPredicateClassFileNameRegEx type");
        return false;
      }
      const std::string text =
          criterion() == kTRPredicateClassFileNameRegEx ? w.filename() : w.url().value_or("");
      const bool matches = ::regexec(regex_.get(), text.c_str(), 0, nullptr, 0) == 0;
      return operation() == kOpMatches ? matches : !matches;
    }
    case kTRPredicateClassFileSize:
      switch (operation()) {
        case kOpEqual:
          return w.fileSize() == sint64Value_;
        case kOpNotEqual:
          return w.fileSize() != sint64Value_;
        case kOpAtLeast:
          return w.fileSize() >= sint64Value_;
        case kOpAtMost:
          return w.fileSize() <= sint64Value_;
        default:
          Diagnose("invalid kTRPredicateClassFileSize type!");
          return false;
      }
    case kTRPredicateClassFileStatus: {
      // A status value with any bit set above the low 32 bits never counts as equal, because
      // truncating it to 32 bits could otherwise match a real status.
      const bool highClear = (static_cast<std::uint64_t>(sint64Value_) >> 32) == 0;
      const bool equal = highClear && static_cast<std::int32_t>(sint64Value_) == w.status();
      switch (operation()) {
        case kOpEqual:
          return equal;
        case kOpNotEqual:
          // Not-equal widens the status to 64 bits instead, so any out-of-range value is unequal.
          return static_cast<std::int64_t>(w.status()) != sint64Value_;
        default:
          Diagnose("invalid kTRPredicateClassFileStatus type!");
          return false;
      }
    }
    case kTRPredicateClassFileType: {
      // Only the last extension counts, so "x.tar.gz" matches "gz" but not "tar". A name without a
      // dot has an empty extension.
      const std::string ext = Extension(w.filename());
      bool found = false;
      if (arrayValue_)
        for (const auto& e : *arrayValue_)
          if (values::EqualStrings(ext, e, values::kCaseInsensitive)) {
            found = true;
            break;
          }
      switch (operation()) {
        case kOpTypeIn:
          return found;
        case kOpTypeNotIn:
          return !found;
        default:
          Diagnose("invalid kTRPredicateClassFileType type!");
          return false;
      }
    }
    case kTRPredicateClassStartDate:
      return EvaluateDate(w.startDate(), false);
    case kTRPredicateClassEndDate:
      return EvaluateDate(w.endDate(), true);
    default:
      Diagnose("invalid predicate class!");
      return false;
  }
}

std::uint32_t TRSearchPredicate::variableTypes() const {
  // Zero marks the value as not yet computed, so a rule whose bits come out zero is recomputed on
  // every call.
  if (variableTypes_ != 0) return variableTypes_;
  std::uint32_t bits = 0;
  switch (criterion()) {
    case kTRPredicateClassConnector:
      if (predicateValue_) bits |= predicateValue_->variableTypes();
      // `kOpNot` reads only the left child, so the right child's attributes are not counted for
      // it.
      if (operation() != kOpNot && rightPredicateValue_) bits |= rightPredicateValue_->variableTypes();
      break;
    case kTRPredicateClassFileName:
    case kTRPredicateClassFileNameRegEx:
    case kTRPredicateClassFileType:
      bits = kChangedFilename;
      break;
    case kTRPredicateClassFileURL:
    case kTRPredicateClassFileURLRegEx:
      bits = kChangedURLData;
      break;
    case kTRPredicateClassFileSize:
      bits = kChangedFileSize;
      break;
    case kTRPredicateClassFileStatus:
      bits = kChangedStatus;
      break;
    case kTRPredicateClassStartDate:
      bits = kChangedStartDate;
      break;
    case kTRPredicateClassEndDate:
      bits = kChangedEndDate;
      break;
    default:
      Diagnose("bad type in classes");
      return 0;
  }
  // Same inputs always give the same bits, so the cached write is repeatable.
  variableTypes_ = bits;
  return bits;
}

std::string TRSearchPredicate::LeafQuery() const {
  const std::int32_t op = operation();
  const std::string attr = Attribute(criterion());
  char buf[160];
  switch (criterion()) {
    case kTRPredicateClassStartDate:
    case kTRPredicateClassEndDate: {
      // Only the open-ended forms translate; `kOpOnDay` has no query form here.
      if (op != kOpOnOrAfterDay && op != kOpOnOrBeforeDay) throw SpotlightQueryError(kQueryNoForm);
      const char* name = criterion() == kTRPredicateClassStartDate ? "StartDate" : "EndDate";
      // The day offset is days - 1, matching `EvaluateDate`; days = 3 gives `$time.today(-2)`.
      std::snprintf(buf, sizeof buf, "%s%s %s $time.today(-%lld)", kPrefix, name,
                    op == kOpOnOrAfterDay ? ">=" : "<=", static_cast<long long>(sint64Value_ - 1));
      return buf;
    }
    case kTRPredicateClassFileSize: {
      // Indexed directly by the size operation, `kOpEqual` (0) through `kOpAtMost` (3).
      static const char* const kOps[] = {"==", "!=", ">=", "<="};
      if (op < 0 || op > 3) throw SpotlightQueryError(kQueryNoForm);
      std::snprintf(buf, sizeof buf, "%sDLSize %s %lld ", kPrefix, kOps[op],
                    static_cast<long long>(sint64Value_));
      return buf;
    }
    case kTRPredicateClassFileName:
    case kTRPredicateClassFileURL: {
      // Ordering comparisons have their own failure code.
      if (op == kOpSortsBefore || op == kOpSortsAfter) throw SpotlightQueryError(kQueryOrdering);
      const bool url = criterion() == kTRPredicateClassFileURL;
      // Rejects operation codes above the list range, and list operations on URLs.
      if (op > kOpContainsNone || (url && op >= kOpContainsAny)) throw SpotlightQueryError(kQueryNoForm);
      const std::string v = EscapedString(stringValue_.value_or(""));
      switch (op) {
        case kOpIs:
          return attr + "==\"" + v + "\"c";
        case kOpIsNot:
          return attr + "!=\"" + v + "\"c";
        case kOpEndsWith:
          // Suffix and prefix tests become wildcard matches; for example, ends-with "zip" gives
          // `name=="*zip"c`.
          return attr + "==\"*" + v + "\"c";
        case kOpBeginsWith:
          return attr + "==\"" + v + "*\"c";
        case kOpContains:
          return attr + "==\"*" + v + "*\"c";
        case kOpDoesNotContain:
          return attr + "!=\"*" + v + "*\"c";
        case kOpContainsAny:
          return ListQuery(arrayValue_.value_or(std::vector<std::string>{}), attr, "==", "*%@*", " || ");
        case kOpContainsAll:
          return ListQuery(arrayValue_.value_or(std::vector<std::string>{}), attr, "==", "*%@*", " && ");
        default:
          // Reached only for `kOpContainsNone`, since larger codes were rejected above: every word
          // must be absent.
          return ListQuery(arrayValue_.value_or(std::vector<std::string>{}), attr, "!=", "*%@*", " && ");
      }
    }
    case kTRPredicateClassFileType:
      if (op == kOpTypeIn)
        return ListQuery(arrayValue_.value_or(std::vector<std::string>{}), attr, "==", "*.%@", " || ");
      if (op == kOpTypeNotIn)
        return ListQuery(arrayValue_.value_or(std::vector<std::string>{}), attr, "!=", "*.%@", " && ");
      throw SpotlightQueryError(kQueryNoForm);
    case kTRPredicateClassFileNameRegEx:
    case kTRPredicateClassFileURLRegEx: {
      // The query language has no regular expressions. A pattern such as "mp3|ogg" is approximated
      // as a substring test on each alternative, e.g. `name=="*mp3*"c || name=="*ogg*"c`. A
      // pattern with no "|" is refused.
      const auto alternatives = Alternatives(stringValue_.value_or(""));
      if (alternatives.size() < 2) throw SpotlightQueryError(kQueryRegexTooSimple);
      if (op == kOpMatches) return ListQuery(alternatives, attr, "==", "*%@*", " || ");
      if (op == kOpDoesNotMatch) return ListQuery(alternatives, attr, "!=", "*%@*", " && ");
      throw SpotlightQueryError(kQueryNoForm);
    }
    case kTRPredicateClassFileStatus:
      // Status is not among the archived metadata attributes, so a connector drops this leaf
      // instead of failing the whole query.
      throw SpotlightQueryError(kQueryNoTerms);
    default:
      Diagnose("invalid predicate class!");
      return {};
  }
}

std::string TRSearchPredicate::spotlightQuery() const {
  if (criterion() != kTRPredicateClassConnector) return LeafQuery();
  const auto translate = [](const PredicateRef& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    try {
      return p->spotlightQuery();
    } catch (const SpotlightQueryError& e) {
      // A subtree with no translatable terms drops out, so status AND name translates to the name
      // term alone. Any other failure propagates.
      if (e.code == kQueryNoTerms) return std::nullopt;
      throw;
    }
  };
  const auto left = translate(predicateValue_);
  const auto right = operation() == kOpNot ? std::nullopt : translate(rightPredicateValue_);
  // Checked after translating the children, so a child's own failure is thrown first; `kOpNot` and
  // `kOpXor` have no query form.
  if (operation() != kOpAnd && operation() != kOpOr) throw SpotlightQueryError(kQueryBadConnector);
  if (left && right) return "(" + *left + ") " + (operation() == kOpAnd ? "&&" : "||") + " (" + *right + ")";
  if (left) return *left;
  if (right) return *right;
  // Both sides dropped out, so this connector has no terms either, and its parent may drop it in
  // turn.
  throw SpotlightQueryError(kQueryNoTerms);
}

bool TRSearchPredicate::Equals(const TRSearchPredicate& o) const {
  // Two missing children are equal; one missing child is not.
  const auto same = [](const PredicateRef& a, const PredicateRef& b) {
    return (!a && !b) || (a && b && a->Equals(*b));
  };
  // The compiled expression and the cached `variableTypes_` are not compared.
  return type_ == o.type_ && stringValue_ == o.stringValue_ && sint64Value_ == o.sint64Value_ &&
         arrayValue_ == o.arrayValue_ && same(predicateValue_, o.predicateValue_) &&
         same(rightPredicateValue_, o.rightPredicateValue_);
}

std::string TRSearchPredicate::description() const {
  char buf[96];
  // The address is cut to 32 bits to fit "%x".
  std::snprintf(buf, sizeof buf, "<TRSearchPredicate: %x> type:%d class %d",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), operation(), criterion());
  return buf;
}

// ---- Keyed archive ----

namespace {

using values::Value;

// Builds a keyed archive. Index 0 of `$objects` is "$null", and UID 0 stands for a missing value,
// which is how absent fields are written.
class Archiver {
 public:
  Archiver() { objects_.push_back(Value("$null")); }

  Value Encode(const TRSearchPredicate& p) {
    // The parent's slot is taken before its children are encoded, so the root lands at index 1 and
    // a parent's index is always below its children's.
    const std::size_t index = objects_.size();
    objects_.emplace_back();  // placeholder: children come after their parent
    values::Dictionary d;
    d["$class"] = ClassRef("TRSearchPredicate", {"TRSearchPredicate", "NSObject"});
    d["type"] = values::Number::Int32(p.type());
    d["stringValue"] = p.stringValue() ? Add(Value(*p.stringValue())) : values::MakeUid(0);
    d["sint64Value"] = values::Number::Int64(p.sint64Value());
    d["predicateValue"] = p.predicateValue() ? Encode(*p.predicateValue()) : values::MakeUid(0);
    d["rightPredicateValue"] =
        p.rightPredicateValue() ? Encode(*p.rightPredicateValue()) : values::MakeUid(0);
    // Stores the computed set, so decoding restores it without recomputation.
    d["variableTypes"] = values::Number::Int64(p.variableTypes());
    if (p.arrayValue()) {
      values::Array refs;
      for (const auto& w : *p.arrayValue()) refs.push_back(Add(Value(w)));
      // Strings are added first and then the array that refers to them, so the array's UID follows
      // its elements.
      values::Dictionary array{{"NS.objects", std::move(refs)}};
      array["$class"] = ClassRef("NSArray", {"NSArray", "NSObject"});
      d["arrayValue"] = Add(Value(std::move(array)));
    } else {
      d["arrayValue"] = values::MakeUid(0);
    }
    objects_[index] = Value(std::move(d));
    return values::MakeUid(static_cast<std::uint32_t>(index));
  }

  values::Bytes Finish(Value root) {
    values::Dictionary top{{"root", std::move(root)}};
    Value archive(values::Dictionary{{"$archiver", "NSKeyedArchiver"},
                                     {"$version", values::Number::Int64(100000)},
                                     {"$top", std::move(top)},
                                     {"$objects", std::move(objects_)}});
    auto bytes = values::WritePropertyList(archive, values::PlistFormat::kBinary);
    // A write failure yields empty bytes instead of an error.
    return bytes.ok() ? *bytes : values::Bytes{};
  }

 private:
  Value Add(Value v) {
    objects_.push_back(std::move(v));
    return values::MakeUid(static_cast<std::uint32_t>(objects_.size() - 1));
  }
  // Each class dictionary is written once and later uses reuse its UID through `classes_`.
  Value ClassRef(const std::string& name, std::vector<std::string> chain) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return values::MakeUid(it->second);
    values::Array classes;
    for (auto& c : chain) classes.push_back(Value(c));
    Value ref = Add(Value(values::Dictionary{{"$classname", name}, {"$classes", std::move(classes)}}));
    classes_[name] = *values::GetUid(ref);
    return ref;
  }

  values::Array objects_;
  std::map<std::string, std::uint32_t> classes_;
};

const Value* Object(const values::Array& objects, const Value* ref) {
  if (ref == nullptr) return nullptr;
  const auto uid = values::GetUid(*ref);
  // UID 0 is the null placeholder and is treated as absent, the same as a non-UID or out-of-range
  // reference.
  if (!uid || *uid == 0 || *uid >= objects.size()) return nullptr;
  return &objects[*uid];
}

std::optional<std::string> ClassName(const values::Array& objects, const Value& object) {
  const Value* cls = Object(objects, object.Find("$class"));
  std::string name;
  if (cls == nullptr || cls->GetString("$classname", name) != values::Lookup::kOk) return std::nullopt;
  return name;
}

}  // namespace

// Reads one node; `onPath` marks the objects being decoded above it, so a reference back
// up the tree (a cycle) is refused rather than followed forever.
PredicateRef DecodePredicateNode(const values::Array& objects, std::uint32_t index, int depth,
                                 std::vector<bool>& onPath) {
  // Index 0, an out-of-range index, excess depth or an object already on the current path all stop
  // decoding of the whole tree.
  if (depth > kMaxPredicateDepth || index == 0 || index >= objects.size() || onPath[index]) return nullptr;
  const Value& node = objects[index];
  if (!node.IsDictionary() || ClassName(objects, node) != "TRSearchPredicate") return nullptr;
  onPath[index] = true;
  // Clears the path mark on every return, including the early failure returns, so a shared subtree
  // reached by another branch is still accepted.
  struct Unmark {
    std::vector<bool>& v;
    std::uint32_t i;
    ~Unmark() { v[i] = false; }
  } unmark{onPath, index};

  auto p = std::make_shared<TRSearchPredicate>();
  std::int64_t n = 0;
  // A missing "type" leaves 0, which reads as a connector with `kOpNot`.
  if (node.GetInt64("type", n) == values::Lookup::kOk) p->setType(static_cast<std::int32_t>(n));
  if (const Value* s = Object(objects, node.Find("stringValue"))) {
    if (!s->IsString()) return nullptr;
    p->setStringValue(*s->AsString());
  }
  if (node.GetInt64("sint64Value", n) == values::Lookup::kOk) p->setSint64Value(n);
  for (const char* key : {"predicateValue", "rightPredicateValue"}) {
    const Value* ref = node.Find(key);
    // A missing child key is skipped, while a key present with a non-UID value rejects the node.
    if (ref == nullptr) continue;
    const auto uid = values::GetUid(*ref);
    if (!uid) return nullptr;
    if (*uid == 0) continue;
    PredicateRef child = DecodePredicateNode(objects, *uid, depth + 1, onPath);
    if (!child) return nullptr;
    if (std::string(key) == "predicateValue") {
      p->setPredicateValue(std::move(child));
    } else {
      p->setRightPredicateValue(std::move(child));
    }
  }
  if (node.GetInt64("variableTypes", n) == values::Lookup::kOk)
    p->setVariableTypes(static_cast<std::uint32_t>(n));
  const std::int32_t c = p->criterion();
  // Compiled after "stringValue" is set; a regex leaf without text fails here too.
  if ((c == kTRPredicateClassFileNameRegEx || c == kTRPredicateClassFileURLRegEx) && !p->CompileRegex())
    return nullptr;
  if (const Value* a = Object(objects, node.Find("arrayValue"))) {
    const values::Array* refs = nullptr;
    // The array must be a dictionary whose "NS.objects" holds references to strings only; anything
    // else rejects the node.
    if (!a->IsDictionary() || a->GetArray("NS.objects", refs) != values::Lookup::kOk) return nullptr;
    std::vector<std::string> words;
    for (const Value& ref : *refs) {
      const Value* w = Object(objects, &ref);
      if (w == nullptr || !w->IsString()) return nullptr;
      words.push_back(*w->AsString());
    }
    p->setArrayValue(std::move(words));
  }
  return p;
}

values::Bytes ArchivePredicate(const TRSearchPredicate& predicate) {
  Archiver archiver;
  Value root = archiver.Encode(predicate);
  return archiver.Finish(std::move(root));
}

PredicateRef UnarchivePredicate(const values::Value& archive) {
  // Raw archive bytes wrapped as data are parsed first and then decoded as a property list.
  if (const values::Data* data = archive.AsData()) return UnarchivePredicate(data->bytes);
  const values::Array* objects = nullptr;
  const Value* top = archive.Find("$top");
  if (top == nullptr || archive.GetArray("$objects", objects) != values::Lookup::kOk) return nullptr;
  const Value* root = top->Find("root");
  const auto uid = root ? values::GetUid(*root) : std::nullopt;
  if (!uid) return nullptr;
  // One mark per object, indexed by UID, so the `onPath` check in `DecodePredicateNode` stays
  // within bounds.
  std::vector<bool> onPath(objects->size(), false);
  return DecodePredicateNode(*objects, *uid, 0, onPath);
}

PredicateRef UnarchivePredicate(const values::Bytes& archive) {
  auto root = values::ReadPropertyList(std::span<const std::uint8_t>(archive.data(), archive.size()));
  // Unparseable bytes give null, like any other malformed archive.
  if (!root.ok()) return nullptr;
  return UnarchivePredicate(*root);
}

}  // namespace queue
