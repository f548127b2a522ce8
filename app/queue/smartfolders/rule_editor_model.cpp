/*
 * Backs the smart-folder rule editor: each RuleController is one row holding the fields of every
 * criterion type, and a SmartFolderRuleEditorController edits a list of such rows for one folder.
 * Loading starts from the folder's predicate. ControllerArrayWithPredicate flattens connector
 * predicates into one row per criterion, and RuleController::ForPredicate fills each row's fields
 * and pop-up tags. Saving runs the other way: ok has BuildPredicate call each row's
 * searchPredicateTag, then chain the results with one connector chosen by the match kind. The menu
 * tables give the tags that the rows' class and unit fields hold and that these conversions switch
 * on.
 */
#include "app/queue/smartfolders/rule_editor_model.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_status.h"
#include "app/queue/record/queue_tables.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace queue {
namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr std::int64_t kGiB = 1024 * kMiB;

// The size comparison a row shows until it is told otherwise: "is" (equal), so that an
// equal-size rule reopens as itself; a new row then chooses "at least".
constexpr int kSizeEqualTag = 3;

// The name and URL classes, plain or regular expression; they share the string operation pop-up.
bool IsStringClass(std::int32_t criterion) {
  return criterion == kTRPredicateClassFileName || criterion == kTRPredicateClassFileNameRegEx ||
         criterion == kTRPredicateClassFileURL || criterion == kTRPredicateClassFileURLRegEx;
}

// The operation pop-up's tag for a name or URL operation, whatever the class; 0 when the
// pop-up has no item for it.
int StringOperationTag(std::int32_t operation) {
  // Maps a raw operation number to a tag of RuleStringOperations; for instance, 6 maps to tag 1,
  // titled "contains".
  switch (operation) {
    case 0:
      return 5;
    case 1:
      return 6;
    case 4:
      return 4;
    case 5:
      return 3;
    case 6:
      return 1;
    case 7:
      return 2;
    case 8:
      return 8;
    case 9:
      return 7;
    case 10:
      return 9;
    default:
      return 0;
  }
}

// Each word gets `before` in front, and words are separated by "; ": {"zip", "dmg"} with "." gives
// ".zip; .dmg"; an empty list gives "".
std::string Join(const std::vector<std::string>& words, const std::string& before) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += "; ";
    out += before + w;
  }
  return out;
}

PredicateRef StringCriterion(const std::string& text, int tag, std::int32_t plainClass,
                             std::int32_t regexClass, int& reason) {
  // Empty text fails as an unfinished row before any tag is looked at.
  if (text.empty()) {
    reason = kRuleRequiredFieldEmpty;
    return nullptr;
  }
  switch (tag) {
    case 1:
      return TRSearchPredicate::WithString(text, kOpContains, plainClass);
    case 2:
      return TRSearchPredicate::WithString(text, kOpDoesNotContain, plainClass);
    case 3:
      return TRSearchPredicate::WithString(text, kOpBeginsWith, plainClass);
    case 4:
      return TRSearchPredicate::WithString(text, kOpEndsWith, plainClass);
    case 5:
    // Only these two tags use the regular-expression class. They are also the only tags that can
    // fail on the text itself, when WithRegEx returns null.
    case 6: {
      PredicateRef p =
          TRSearchPredicate::WithRegEx(text, tag == 5 ? kOpMatches : kOpDoesNotMatch, regexClass);
      if (!p) reason = kRuleBadRegularExpression;
      return p;
    }
    case 7:
      return TRSearchPredicate::WithArrayString(text, kOpContainsAll, plainClass);
    case 8:
      return TRSearchPredicate::WithArrayString(text, kOpContainsAny, plainClass);
    case 9:
      return TRSearchPredicate::WithArrayString(text, kOpContainsNone, plainClass);
    // Tag 0 ("is") and any unknown tag build an "is" predicate.
    default:
      return TRSearchPredicate::WithString(text, kOpIs, plainClass);
  }
}

PredicateRef DateCriterion(int tag, const std::string& daysText, std::int32_t criterion, int& reason) {
  // Presets 1, 2 and 5 ignore the days field and stand for 1, 7 and 31 days. An unknown tag
  // returns null without setting a reason, which BuildPredicate reports as an invalid rule.
  switch (tag) {
    case 1:
      return TRSearchPredicate::WithNumberOfDays(1, kOpOnOrAfterDay, criterion);
    case 2:
      return TRSearchPredicate::WithNumberOfDays(7, kOpOnOrAfterDay, criterion);
    case 5:
      return TRSearchPredicate::WithNumberOfDays(31, kOpOnOrAfterDay, criterion);
    case 3:
    case 4: {
      // An empty days field is an unfinished rule, not a rule of 0 days (which would
      // reach into tomorrow).
      const bool blank =
          std::all_of(daysText.begin(), daysText.end(), [](unsigned char c) { return std::isspace(c) != 0; });
      if (blank) {
        reason = kRuleRequiredFieldEmpty;
        return nullptr;
      }
      // Text such as "abc" is not blank, so it gets here and becomes 0 days through FieldIntValue.
      return TRSearchPredicate::WithNumberOfDays(FieldIntValue(daysText),
                                                 tag == 3 ? kOpOnOrAfterDay : kOpOnOrBeforeDay, criterion);
    }
    default:
      return nullptr;
  }
}

// The opposite operation a row can show, for a negated criterion; nothing when it has none.
std::optional<std::int32_t> OppositeOperation(const TRSearchPredicate& p) {
  // Among the plain name and URL operations, only the contains-style ones have opposites, paired
  // both ways.
  const std::int32_t op = p.operation();
  switch (p.criterion()) {
    case kTRPredicateClassFileName:
    case kTRPredicateClassFileURL:
      if (op == kOpContains) return kOpDoesNotContain;
      if (op == kOpDoesNotContain) return kOpContains;
      if (op == kOpContainsAny) return kOpContainsNone;
      if (op == kOpContainsNone) return kOpContainsAny;
      return std::nullopt;
    case kTRPredicateClassFileNameRegEx:
    case kTRPredicateClassFileURLRegEx:
    case kTRPredicateClassFileStatus:
    case kTRPredicateClassFileType:
      // For these classes operations 0 and 1 are each other's opposite, so 1 - op flips them.
      if (op == 0 || op == 1) return 1 - op;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void AppendRows(const PredicateRef& p, std::vector<RuleController>& rows, int depth) {
  // A null input adds no rows, and anything deeper than kMaxPredicateDepth is left out.
  if (!p || depth > kMaxPredicateDepth) return;
  if (p->criterion() != kTRPredicateClassConnector) {
    rows.push_back(RuleController::ForPredicate(*p));
    return;
  }
  const std::int32_t op = p->operation();
  // And, or and xor all flatten the same way: the connector itself becomes no row, and the left
  // subtree's rows come first.
  if (op == kOpAnd || op == kOpOr || op == kOpXor) {
    AppendRows(p->predicateValue(), rows, depth + 1);
    AppendRows(p->rightPredicateValue(), rows, depth + 1);
    return;
  }
  if (op == kOpNot) {
    const PredicateRef& inner = p->predicateValue();
    if (inner && inner->criterion() != kTRPredicateClassConnector) {
      if (auto opposite = OppositeOperation(*inner)) {
        // A negated plain criterion that has an opposite becomes one row with the flipped
        // operation, copying the inner predicate's values.
        TRSearchPredicate turned;
        turned.setType(inner->criterion() | *opposite);
        turned.setStringValue(inner->stringValue());
        turned.setSint64Value(inner->sint64Value());
        turned.setArrayValue(inner->arrayValue());
        rows.push_back(RuleController::ForPredicate(turned));
        return;
      }
    }
    // Other negations add the inner predicate's rows as they are.
    AppendRows(inner, rows, depth + 1);
  }
}

}  // namespace

const std::vector<RuleMenuItem>& RuleCriteriaNames() {
  static const std::vector<RuleMenuItem> items = {
      {kRuleFileName, "Name"},         {kRuleFileSize, "Size"}, {kRuleFileURL, "URL"},
      {kRuleDownloadStatus, "Status"}, {kRuleFileType, "Type"}, {kRuleStartDate, "Date Started"},
      {kRuleEndDate, "Date Finished"},
  };
  return items;
}

// These tags are the values a name or URL row keeps in its class field, and StringCriterion
// switches on them.
const std::vector<RuleMenuItem>& RuleStringOperations() {
  static const std::vector<RuleMenuItem> items = {
      {0, "is"},
      {1, "contains"},
      {2, "does not contain"},
      {3, "begins with"},
      {4, "ends with"},
      {5, "matches the regular expression"},
      {6, "does not match the regular expression"},
      {7, "contains all of the words"},
      {8, "contains any of the words"},
      {9, "contains none of the words"},
  };
  return items;
}

const std::vector<RuleMenuItem>& RuleSizeComparisons() {
  static const std::vector<RuleMenuItem> items = {
      {1, "is at least"}, {2, "is at most"}, {kSizeEqualTag, "is"}};
  return items;
}

const std::vector<RuleMenuItem>& RuleSizeUnits() {
  // Tags 1 to 3 multiply the typed number by KiB, MiB or GiB when the predicate is built; tag 0
  // keeps bytes.
  static const std::vector<RuleMenuItem> items = {{0, "bytes"}, {1, "KB"}, {2, "MB"}, {3, "GB"}};
  return items;
}

const std::vector<RuleMenuItem>& RuleStatusClasses() {
  // Tag 2 builds a not-equal status test; ForPredicate maps operation 0 to tag 1 and operation 1
  // to tag 2.
  static const std::vector<RuleMenuItem> items = {{1, "is"}, {2, "is not"}};
  return items;
}

const std::vector<RuleMenuItem>& RuleStatusValues() {
  static const std::vector<RuleMenuItem> items = {
      {kStatusCompleted, "Completed"}, {kStatusDownloading, "Downloading"}, {kStatusStarting, "Starting"},
      {kStatusQueued, "Queued"},       {kStatusOnHold, "On Hold"},          {kStatusStopped, "Stopped"},
      {kStatusFailed, "Failed"},       {kStatusVerifying, "Verifying"},     {kStatusScheduled, "Scheduled"},
  };
  return items;
}

const std::vector<RuleMenuItem>& RuleTypeClasses() {
  static const std::vector<RuleMenuItem> items = {{1, "is one of"}, {2, "is none of"}};
  return items;
}

const std::vector<RuleMenuItem>& RuleDatePeriods() {
  // Tags 1, 2 and 5 are fixed periods; 3 and 4 take a number of days, and only they show the days
  // field.
  static const std::vector<RuleMenuItem> items = {
      {1, "is today"},           {2, "is within the last week"}, {5, "is within the last month"},
      {3, "is within the last"}, {4, "is before the last"},
  };
  return items;
}

const std::vector<RuleMenuItem>& RuleMatchKinds() {
  static const std::vector<RuleMenuItem> items = {{kMatchAnyTag, "any"}, {kMatchAllTag, "all"}};
  return items;
}

// Reads like an integer field: leading whitespace, an optional sign, then digits up to the first
// other character. "42 KB" gives 42, and "" gives 0.
std::int32_t FieldIntValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at INT_MAX + 1 keeps the 64-bit sum from overflowing on long input and still lets
    // "-2147483648" come back exactly.
    if (value > std::int64_t{INT_MAX} + 1) value = std::int64_t{INT_MAX} + 1;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  // Positive values clamp to INT_MAX: "99999999999" gives 2147483647.
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, INT_MAX));
}

// ---- RuleController ----

RuleController RuleController::controller() {
  // A fresh row starts with "is at least" for size and the name criterion.
  RuleController row;
  row.fileSizeClass = 1;
  row.setSelectedRuleCriteriaType(kRuleFileName);
  return row;
}

RuleController RuleController::ForPredicate(const TRSearchPredicate& p) {
  RuleController row;
  // Rows loaded from a predicate default to "is" for size; below, at-least and at-most operations
  // replace it.
  row.fileSizeClass = kSizeEqualTag;
  const std::int32_t criterion = p.criterion();
  const std::int32_t op = p.operation();
  if (IsStringClass(criterion)) {
    const bool url = criterion == kTRPredicateClassFileURL || criterion == kTRPredicateClassFileURLRegEx;
    // Word-list operations exist only in the plain classes; their array is shown joined with "; ".
    const bool list =
        !(criterion == kTRPredicateClassFileNameRegEx || criterion == kTRPredicateClassFileURLRegEx) &&
        op >= kOpContainsAny && op <= kOpContainsNone;
    const std::string text = list ? Join(p.arrayValue().value_or(std::vector<std::string>{}), "")
                                  : p.stringValue().value_or(std::string());
    row.setSelectedRuleCriteriaType(url ? kRuleFileURL : kRuleFileName);
    int& tag = url ? row.fileURLClass : row.fileNameClass;
    const bool regex =
        criterion == kTRPredicateClassFileNameRegEx || criterion == kTRPredicateClassFileURLRegEx;
    // An operation with no pop-up item leaves the class tag as it was.
    if (!regex && op == kOpIs)
      tag = 0;  // "is" shares its number with "matches": read as an expression it would match any part
    else if (const int shown = StringOperationTag(op))
      tag = shown;
    (url ? row.fileURLCriteria : row.fileNameCriteria) = text;
  } else if (criterion == kTRPredicateClassFileSize) {
    row.setSelectedRuleCriteriaType(kRuleFileSize);
    const std::int64_t v = p.sint64Value();
    // Picks the largest unit that divides exactly: 3,221,225,472 bytes shows as 3 GB and 1,572,864
    // as 1536 KB. A size of 0 shows as 0 GB, and other sizes show as whole KB rounded down, so
    // 1500 bytes shows as 1 KB.
    if (v % kGiB == 0) {
      row.fileSizeCriteria = std::to_string(v / kGiB);
      row.fileSizeUnit = 3;
    } else if (v % kMiB == 0) {
      row.fileSizeCriteria = std::to_string(v / kMiB);
      row.fileSizeUnit = 2;
    } else {
      row.fileSizeCriteria = std::to_string(v / kKiB);
      row.fileSizeUnit = 1;
    }
    if (op == kOpAtLeast) row.fileSizeClass = 1;
    if (op == kOpAtMost) row.fileSizeClass = 2;
  } else if (criterion == kTRPredicateClassFileStatus) {
    row.setSelectedRuleCriteriaType(kRuleDownloadStatus);
    // Only a value that is one of the menu's status tags is taken; otherwise the row keeps its
    // default status.
    for (const RuleMenuItem& item : RuleStatusValues())
      if (item.tag == p.sint64Value()) row.downloadStatusCriteria = item.tag;
    if (op == 0) row.downloadStatusClass = 1;
    if (op == 1) row.downloadStatusClass = 2;
  } else if (criterion == kTRPredicateClassFileType) {
    row.setSelectedRuleCriteriaType(kRuleFileType);
    row.fileTypeCriteria = Join(p.arrayValue().value_or(std::vector<std::string>{}), ".");
    if (op == 0) row.fileTypeClass = 1;
    if (op == 1) row.fileTypeClass = 2;
  } else if (criterion == kTRPredicateClassStartDate || criterion == kTRPredicateClassEndDate) {
    const bool start = criterion == kTRPredicateClassStartDate;
    row.setSelectedRuleCriteriaType(start ? kRuleStartDate : kRuleEndDate);
    int& period = start ? row.startDateClass : row.endDateClass;
    std::string& days = start ? row.startDateCriteria : row.endDateCriteria;
    const std::int64_t n = p.sint64Value();
    // Only on-or-after with exactly 1, 7 or 31 days maps to a preset. Anything else fills the days
    // field; for example, on-or-before 10 gives period 4 with "10".
    if (op == kOpOnOrAfterDay && n == 1) {
      period = 1;
    } else if (op == kOpOnOrAfterDay && n == 7) {
      period = 2;
    } else if (op == kOpOnOrAfterDay && n == 31) {
      period = 5;
    } else {
      days = std::to_string(n);
      period = op == kOpOnOrAfterDay ? 3 : 4;
    }
  }
  // Called again because setSelectedRuleCriteriaType ran before the period was set, which would
  // leave the days field's visibility stale.
  row.classChanged();
  return row;
}

std::string RuleController::nameForRuleCriteriaType(int type) {
  for (const RuleMenuItem& item : RuleCriteriaNames())
    if (item.tag == type) return values::Localized(item.title);
  // An unknown type gives an empty title.
  return {};
}

void RuleController::setSelectedRuleCriteriaType(int newType) {
  // Out-of-range types are ignored and the row keeps its type.
  if (newType < 0 || newType >= kRuleCriteriaTypeCount) return;
  type = newType;
  classChanged();
}

void RuleController::classChanged() {
  // The days field shows for any period except the presets 1, 2 and 5, and only the flag of the
  // row's current date type is updated.
  auto shown = [](int period) { return period != 1 && period != 2 && period != 5; };
  if (type == kRuleStartDate) startDateDaysShown = shown(startDateClass);
  if (type == kRuleEndDate) endDateDaysShown = shown(endDateClass);
}

// Feeds the bad regular-expression message; status and date rows give an empty string.
std::string RuleController::stringValue() const {
  switch (type) {
    case kRuleFileName:
      return fileNameCriteria;
    case kRuleFileSize:
      return fileSizeCriteria;
    case kRuleFileURL:
      return fileURLCriteria;
    case kRuleFileType:
      return fileTypeCriteria;
    default:
      return {};
  }
}

PredicateRef RuleController::searchPredicateTag(int& reason) const {
  // Reason starts as no failure; a null result with no reason set is reported as a generic invalid
  // rule.
  reason = kRuleNoFailure;
  switch (type) {
    case kRuleFileName:
      return StringCriterion(fileNameCriteria, fileNameClass, kTRPredicateClassFileName,
                             kTRPredicateClassFileNameRegEx, reason);
    case kRuleFileURL:
      return StringCriterion(fileURLCriteria, fileURLClass, kTRPredicateClassFileURL,
                             kTRPredicateClassFileURLRegEx, reason);
    case kRuleFileSize: {
      // Only empty text fails here; "abc" becomes 0 bytes.
      if (fileSizeCriteria.empty()) {
        reason = kRuleRequiredFieldEmpty;
        return nullptr;
      }
      // An int32 times kGiB stays well inside int64: "2" with unit 2 gives 2,097,152 bytes.
      std::int64_t bytes = FieldIntValue(fileSizeCriteria);
      if (fileSizeUnit == 1) bytes *= kKiB;
      if (fileSizeUnit == 2) bytes *= kMiB;
      if (fileSizeUnit == 3) bytes *= kGiB;
      // Any class other than 1 or 2, including the loaded default kSizeEqualTag, builds an
      // equality test.
      const std::int32_t op = fileSizeClass == 1 ? kOpAtLeast : fileSizeClass == 2 ? kOpAtMost : kOpEqual;
      return TRSearchPredicate::WithSize(bytes, op);
    }
    case kRuleDownloadStatus:
      return TRSearchPredicate::WithStatus(downloadStatusCriteria,
                                           downloadStatusClass == 2 ? kOpNotEqual : kOpEqual);
    case kRuleFileType: {
      // An empty type field and a null from WithStringOfTypes both report a missing required
      // field.
      PredicateRef p = fileTypeCriteria.empty()
                           ? nullptr
                           : TRSearchPredicate::WithStringOfTypes(
                                 fileTypeCriteria, fileTypeClass == 2 ? kOpTypeNotIn : kOpTypeIn);
      if (!p) reason = kRuleRequiredFieldEmpty;
      return p;
    }
    case kRuleStartDate:
      return DateCriterion(startDateClass, startDateCriteria, kTRPredicateClassStartDate, reason);
    case kRuleEndDate:
      return DateCriterion(endDateClass, endDateCriteria, kTRPredicateClassEndDate, reason);
    default:
      return nullptr;
  }
}

std::vector<RuleController> ControllerArrayWithPredicate(const PredicateRef& predicate) {
  std::vector<RuleController> rows;
  AppendRows(predicate, rows, 0);
  return rows;
}

// ---- SmartFolderRuleEditorController ----

SmartFolderRuleEditorController::SmartFolderRuleEditorController(SmartFolderRef folder)
    : folder_(std::move(folder)) {
  // Every criterion type starts free; new rows take the lowest type in freeTypes_.
  for (int t = 0; t < kRuleCriteriaTypeCount; ++t) freeTypes_.insert(t);
  if (folder_) {
    rows_ = ControllerArrayWithPredicate(folder_->predicate());
    heightDelta_ = kRuleRowHeight * static_cast<double>(rows_.size());
    // The match kind follows the top connector only; xor, negation or a single criterion leave it
    // unchanged.
    if (const PredicateRef& p = folder_->predicate(); p && p->criterion() == kTRPredicateClassConnector) {
      if (p->operation() == kOpAnd) matchKind_ = kMatchAllTag;
      if (p->operation() == kOpOr) matchKind_ = kMatchAnyTag;
    }
  }
  // A folder without a rule still opens with a row to fill in.
  if (rows_.empty()) addRow({});
}

std::string SmartFolderRuleEditorController::title() const {
  if (!folder_) return values::Localized("New Smart Folder");
  return values::Format(values::Localized(kEditingSmartFolderFormat), {folder_->name()});
}

void SmartFolderRuleEditorController::addControllerAtIndex(RuleController row,
                                                           std::optional<std::size_t> afterIndex) {
  // The incoming row's own type is replaced whenever a free type exists.
  if (!freeTypes_.empty()) row.setSelectedRuleCriteriaType(*freeTypes_.begin());
  // Inserts after the given row; a missing or out-of-range index appends. With three rows and row
  // 1 selected, the new row lands at index 2.
  if (afterIndex && *afterIndex < rows_.size())
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(*afterIndex + 1), std::move(row));
  else
    rows_.push_back(std::move(row));
  heightDelta_ += kRuleRowHeight;
}

void SmartFolderRuleEditorController::addRow(const std::set<std::size_t>& selectedRows) {
  std::optional<std::size_t> after;
  // The new row goes after the highest selected index.
  if (!selectedRows.empty()) after = *selectedRows.rbegin();
  addControllerAtIndex(RuleController::controller(), after);
}

void SmartFolderRuleEditorController::removeControllerAtIndex(std::size_t index) {
  if (index >= rows_.size()) return;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  heightDelta_ -= kRuleRowHeight;
}

void SmartFolderRuleEditorController::removeRow(const std::set<std::size_t>& selectedRows) {
  // Removes from the highest index down so the lower indices stay valid, and never removes the
  // last row: selecting both of two rows removes only row 1.
  for (auto it = selectedRows.rbegin(); it != selectedRows.rend() && rows_.size() > 1; ++it)
    removeControllerAtIndex(*it);
}

void SmartFolderRuleEditorController::changeRuleType(std::size_t row, int type) {
  if (row < rows_.size()) rows_[row].setSelectedRuleCriteriaType(type);
}

SmartFolderRuleEditorController::Outcome SmartFolderRuleEditorController::BuildPredicate() const {
  Outcome out;
  std::vector<PredicateRef> criteria;
  // Stops at the first row that cannot build, recording its index and a message chosen by that
  // row's reason.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    int reason = kRuleNoFailure;
    PredicateRef p = rows_[i].searchPredicateTag(reason);
    if (!p) {
      out.failedRow = i;
      if (reason == kRuleRequiredFieldEmpty)
        out.message = values::Localized(kRuleFieldsMissingMessage);
      else if (reason == kRuleBadRegularExpression)
        out.message = values::Format(values::Localized(kRuleBadRegexFormat), {rows_[i].stringValue()});
      else
        out.message = values::Localized(kRuleInvalidMessage);
      return out;
    }
    criteria.push_back(std::move(p));
  }
  // Reached only when there are no rows at all.
  if (criteria.empty()) {
    out.message = values::Localized(kRuleFieldsMissingMessage);
    return out;
  }
  // Any kind other than "any" chains with and. Rows A, B, C become ((A op B) op C).
  const std::int32_t connector = matchKind_ == kMatchAnyTag ? kOpOr : kOpAnd;
  PredicateRef chain = criteria.front();
  for (std::size_t i = 1; i < criteria.size(); ++i)
    chain = TRSearchPredicate::WithPredicates(chain, criteria[i], connector);
  out.predicate = std::move(chain);
  return out;
}

SmartFolderRef SmartFolderRuleEditorController::ok(std::string& failure) {
  failure.clear();
  Outcome outcome = BuildPredicate();
  if (!outcome.predicate) {
    failure = outcome.message;
    return nullptr;
  }
  if (folder_) {
    folder_->setPredicate(outcome.predicate);
    // The folder's contents are refreshed only when smartFolder() is true.
    if (folder_->smartFolder()) folder_->updateSmartFolder();
    // The rule lives in the queue file: a changed rule must be written at the next save.
    MarkFolderListsDirty();
    return folder_;
  }
  const ViewID uid = NewSmartFolderUID();
  // A zero UID returns null with `failure` left empty.
  if (uid == 0) return nullptr;
  return TRSmartFolder::addSmartFolderToListWithName(values::Localized("Untitled"), uid, outcome.predicate);
}

}  // namespace queue
