// The smart-folder rule editor's model: rows to rules by their tags and back, the chain
// OK builds, the messages of rows that cannot be saved, and the rows and height as rows
// come and go.
#include <gtest/gtest.h>

#include "app/queue/folders/folder_table.h"
#include "app/queue/smartfolders/rule_editor_model.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "tests/app/queue/queue_test_support.h"

namespace queue {
namespace {

using P = TRSearchPredicate;

// Tests can add smart folders to the global folder table through ok(). The tear-down clears that
// table so a later test starts with none, such as the one expecting FolderCount() of 0 after a
// failed ok().
class RuleEditorModelTest : public testing_support::QueueTest {
 protected:
  void TearDown() override {
    ClearFolderTable();
    QueueTest::TearDown();
  }
};

// Builds the single type word that predicates report from type() by ORing the criterion and the
// operation. The comparisons here only mean something if the two values occupy different bits.
constexpr std::int32_t Word(std::int32_t criterion, std::int32_t operation) {
  return criterion | operation;
}

// Reads the size of gFolders under gFoldersLock, the lock that guards the shared table.
std::size_t FolderCount() {
  std::lock_guard lock(gFoldersLock);
  return gFolders.size();
}

// Returns a fresh default row switched to the given rule type. setSelectedRuleCriteriaType ignores
// an unknown type (see the test with 99), so such a type leaves the default file-name row.
RuleController Row(int type) {
  RuleController row = RuleController::controller();
  row.setSelectedRuleCriteriaType(type);
  return row;
}

// Asks the row for its predicate, with the failure reason seeded at -1. When a predicate comes
// back, the reason must read kRuleNoFailure. When none comes back, the expectation compares the
// reason with itself and always holds, so the callers' null checks catch that case.
PredicateRef Saved(const RuleController& row) {
  int reason = -1;
  PredicateRef p = row.searchPredicateTag(reason);
  EXPECT_EQ(reason, p ? kRuleNoFailure : reason);
  return p;
}

// A new editor starts with one file-name row. heightDelta grows by 25 points per row: 25 for one
// row and 50 after addRow. Removing a row is allowed only once a second row exists.
TEST_F(RuleEditorModelTest, ANewEditorHasOneFileNameRowAndOneRowOfHeight) {
  SmartFolderRuleEditorController editor(nullptr);
  ASSERT_EQ(editor.numberOfRows(), 1u);
  EXPECT_EQ(editor.ruleControllers()[0].type, kRuleFileName);
  EXPECT_EQ(editor.heightDelta(), 25);
  EXPECT_EQ(editor.freeTypes().size(), 7u);
  EXPECT_FALSE(editor.canRemoveRow()) << "the - button is disabled while one row exists";
  EXPECT_TRUE(editor.canAddRow());
  editor.addRow({0});
  EXPECT_TRUE(editor.canRemoveRow());
  EXPECT_EQ(editor.heightDelta(), 50);
  // A new row's size comparison is "at least".
  EXPECT_EQ(RuleController::controller().fileSizeClass, 1);
}

// The default row has an empty file-name field. So ok() returns no folder, fills in the failure
// text, and must not add anything to the folder table.
TEST_F(RuleEditorModelTest, OkWithAnEmptyFieldExplainsAndMakesNothing) {
  SmartFolderRuleEditorController editor(nullptr);
  std::string failure;
  EXPECT_EQ(editor.ok(failure), nullptr);
  EXPECT_EQ(failure, "Not all required fields have been completed for one (or more) rules");
  EXPECT_TRUE(FolderCount() == 0);
}

TEST_F(RuleEditorModelTest, RowsThatCannotBeSavedGiveTheirReason) {
  struct Case {
    const char* name;
    RuleController row;
    std::string message;
  };
  // Makes a row of the given type and applies the setter, so a case can start from a row with
  // unusual field values.
  auto with = [](int type, auto set) {
    RuleController r = Row(type);
    set(r);
    return r;
  };
  const std::string empty = "Not all required fields have been completed for one (or more) rules";
  const Case cases[] = {
      {"empty URL", Row(kRuleFileURL), empty},
      {"empty size", Row(kRuleFileSize), empty},
      {"empty type", Row(kRuleFileType), empty},
      {"type list of separators",
       with(kRuleFileType, [](RuleController& r) { r.fileTypeCriteria = " ;, ;"; }), empty},
      {"days period, no days", with(kRuleStartDate, [](RuleController& r) { r.startDateClass = 3; }), empty},
      {"days back, blank days",
       with(kRuleEndDate,
            [](RuleController& r) {
              // Period 4 reads a day count, and a field of only spaces is reported like an empty
              // one.
              r.endDateClass = 4;
              r.endDateCriteria = "  ";
            }),
       empty},
      {"bad expression",
       with(kRuleFileName,
            [](RuleController& r) {
              // Class 5 on a file-name row saves as a regular expression (see
              // RowTagsGiveTheirCriteria). The unbalanced parenthesis fails to compile, and the
              // message quotes the expression.
              r.fileNameClass = 5;
              r.fileNameCriteria = "a(b";
            }),
       "The regular expression \"a(b\" is invalid. Please check man re_format or the Truvane help for "
       "details of "
       "the regular expressions used."},
      {"unknown period", with(kRuleStartDate, [](RuleController& r) { r.startDateClass = 9; }),
       "One of the rules entered is invalid."},
      {"word list of separators",
       with(kRuleFileName,
            [](RuleController& r) {
              // Class 8 is a contains-any word list. A list of only separators gives the generic
              // invalid-rule message here, while the file-type list of separators above gives the
              // required-fields message.
              r.fileNameClass = 8;
              r.fileNameCriteria = ";;";
            }),
       "One of the rules entered is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmartFolderRuleEditorController editor(nullptr);
    // Row 0 gets a valid file name and the bad row is placed at index 1. A failedRow of 1 then
    // shows that BuildPredicate reports the index of the row that failed, not the first row.
    editor.ruleControllers()[0].fileNameCriteria = "fine";
    editor.addRow({0});
    editor.ruleControllers()[1] = c.row;
    const auto outcome = editor.BuildPredicate();
    EXPECT_EQ(outcome.predicate, nullptr);
    EXPECT_EQ(outcome.failedRow, 1u);
    EXPECT_EQ(outcome.message, c.message);
  }
}

TEST_F(RuleEditorModelTest, RowTagsGiveTheirCriteria) {
  struct Case {
    int type;
    int classTag;
    std::string text;
    std::int32_t typeWord;
  };
  // Tags 0-4 keep the plain class with is, contains, does not contain, begins with and ends with.
  // Tags 5 and 6 switch the criterion to the regular-expression class, and tags 7-9 take a
  // semicolon word list. Tag 42 has no meaning and falls back to is.
  const Case cases[] = {
      {kRuleFileName, 0, "x", Word(kTRPredicateClassFileName, kOpIs)},
      {kRuleFileName, 1, "x", Word(kTRPredicateClassFileName, kOpContains)},
      {kRuleFileName, 2, "x", Word(kTRPredicateClassFileName, kOpDoesNotContain)},
      {kRuleFileName, 3, "x", Word(kTRPredicateClassFileName, kOpBeginsWith)},
      {kRuleFileName, 4, "x", Word(kTRPredicateClassFileName, kOpEndsWith)},
      {kRuleFileName, 5, "^x", Word(kTRPredicateClassFileNameRegEx, kOpMatches)},
      {kRuleFileName, 6, "^x", Word(kTRPredicateClassFileNameRegEx, kOpDoesNotMatch)},
      {kRuleFileName, 7, "a; b", Word(kTRPredicateClassFileName, kOpContainsAll)},
      {kRuleFileName, 8, "a; b", Word(kTRPredicateClassFileName, kOpContainsAny)},
      {kRuleFileName, 9, "a; b", Word(kTRPredicateClassFileName, kOpContainsNone)},
      {kRuleFileName, 42, "x", Word(kTRPredicateClassFileName, kOpIs)},
      {kRuleFileURL, 1, "x", Word(kTRPredicateClassFileURL, kOpContains)},
      {kRuleFileURL, 5, "x", Word(kTRPredicateClassFileURLRegEx, kOpMatches)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.classTag));
    RuleController row = Row(c.type);
    (c.type == kRuleFileURL ? row.fileURLClass : row.fileNameClass) = c.classTag;
    (c.type == kRuleFileURL ? row.fileURLCriteria : row.fileNameCriteria) = c.text;
    // Each row is saved and then reopened with ForPredicate, so every case checks the round trip
    // as well as the saved type word.
    PredicateRef p = Saved(row);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type(), c.typeWord);
    // And the row it reopens as shows the same rule.
    RuleController back = RuleController::ForPredicate(*p);
    EXPECT_EQ(back.type, c.type);
    const int shownTag = c.type == kRuleFileURL ? back.fileURLClass : back.fileNameClass;
    EXPECT_EQ(shownTag, c.classTag == 42 ? 0 : c.classTag)
        << "is shares its operation number with matches, and must not come back as an expression";
    // stringValue gives the criteria text of the row's current type, so it must equal the text the
    // case typed.
    EXPECT_EQ(back.stringValue(), c.text);
  }
}

TEST_F(RuleEditorModelTest, SizesSaveInBytesAndReopenInTheirLargestExactUnit) {
  struct Case {
    std::string number;
    int unit;
    int comparison;
    std::int64_t bytes;
    std::int32_t op;
    std::string shown;
    int shownUnit;
  };
  // Bytes are the number times 1024 to the power of the unit. For example, 100 in unit 2 is 100 ×
  // 1048576 = 104857600, and 2048 in unit 1 is 2097152, which reopens as 2 in unit 2. Comparison 1
  // saves as at least, 2 as at most and 3 as equal. 1500 bytes reopens as 1 in unit 1, and 0
  // reopens in unit 3. 5000 in unit 3 is 5000 × 1073741824, far past 32 bits.
  const Case cases[] = {
      {"100", 2, 1, 104857600, kOpAtLeast, "100", 2},
      {"2048", 1, 2, 2097152, kOpAtMost, "2", 2},
      {"3", 3, 3, 3221225472, kOpEqual, "3", 3},
      {"1500", 0, 1, 1500, kOpAtLeast, "1", 1},
      {"0", 1, 1, 0, kOpAtLeast, "0", 3},
      {"5000", 3, 1, 5000LL * 1073741824, kOpAtLeast, "5000", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number + " unit " + std::to_string(c.unit));
    RuleController row = Row(kRuleFileSize);
    row.fileSizeCriteria = c.number;
    row.fileSizeUnit = c.unit;
    row.fileSizeClass = c.comparison;
    PredicateRef p = Saved(row);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->criterion(), kTRPredicateClassFileSize);
    EXPECT_EQ(p->operation(), c.op);
    EXPECT_EQ(p->sint64Value(), c.bytes);
    RuleController back = RuleController::ForPredicate(*p);
    EXPECT_EQ(back.type, kRuleFileSize);
    EXPECT_EQ(back.fileSizeCriteria, c.shown);
    EXPECT_EQ(back.fileSizeUnit, c.shownUnit);
    EXPECT_EQ(back.fileSizeClass, c.comparison);
  }
}

TEST_F(RuleEditorModelTest, DatePeriodsSaveAndReopen) {
  struct Case {
    int period;
    std::string days;
    std::int64_t savedDays;
    std::int32_t op;
    int reopenedPeriod;
    std::string reopenedDays;
    bool daysShown;
  };
  // Period 1 saves 1 day, period 2 seven and period 5 thirty-one, all as on or after. Period 3
  // saves the typed days as on or after, and period 4 as on or before. Seven days on or after is
  // the same rule as period 2, so period 3 with 7 reopens as period 2 with the days field hidden.
  const Case cases[] = {
      {1, "", 1, kOpOnOrAfterDay, 1, "", false},   {2, "", 7, kOpOnOrAfterDay, 2, "", false},
      {5, "", 31, kOpOnOrAfterDay, 5, "", false},  {3, "10", 10, kOpOnOrAfterDay, 3, "10", true},
      {3, "7", 7, kOpOnOrAfterDay, 2, "", false},  {4, "10", 10, kOpOnOrBeforeDay, 4, "10", true},
      {4, "1", 1, kOpOnOrBeforeDay, 4, "1", true},
  };
  // The same table runs for start-date and end-date rows; only the criterion of the saved
  // predicate differs.
  for (int type : {kRuleStartDate, kRuleEndDate}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(type) + " period " + std::to_string(c.period) + " days " + c.days);
      RuleController row = Row(type);
      (type == kRuleStartDate ? row.startDateClass : row.endDateClass) = c.period;
      (type == kRuleStartDate ? row.startDateCriteria : row.endDateCriteria) = c.days;
      PredicateRef p = Saved(row);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->criterion(),
                type == kRuleStartDate ? kTRPredicateClassStartDate : kTRPredicateClassEndDate);
      EXPECT_EQ(p->sint64Value(), c.savedDays);
      EXPECT_EQ(p->operation(), c.op);
      RuleController back = RuleController::ForPredicate(*p);
      EXPECT_EQ(back.type, type);
      EXPECT_EQ(type == kRuleStartDate ? back.startDateClass : back.endDateClass, c.reopenedPeriod);
      EXPECT_EQ(type == kRuleStartDate ? back.startDateCriteria : back.endDateCriteria, c.reopenedDays);
      EXPECT_EQ(type == kRuleStartDate ? back.startDateDaysShown : back.endDateDaysShown, c.daysShown);
    }
  }
  // A date rule the rows have no period for (on day N) shows as N days back or earlier.
  RuleController yesterday =
      RuleController::ForPredicate(*P::WithNumberOfDays(2, kOpOnDay, kTRPredicateClassEndDate));
  EXPECT_EQ(yesterday.endDateClass, 4);
  EXPECT_EQ(yesterday.endDateCriteria, "2");
}

// classChanged recomputes the days-field flag from the current period. Only periods 1, 2 and 5
// hide the field; even the unset period 0 shows it.
TEST_F(RuleEditorModelTest, ThePeriodDecidesWhetherTheDaysFieldShows) {
  RuleController row = Row(kRuleStartDate);
  for (auto [period, shown] :
       {std::pair{1, false}, {2, false}, {3, true}, {4, true}, {5, false}, {0, true}}) {
    row.startDateClass = period;
    row.classChanged();
    EXPECT_EQ(row.startDateDaysShown, shown) << period;
  }
}

// Status class 2 saves as not equal, with the status itself as the value. The type list is cleaned
// on save, dropping leading dots and spaces but keeping case. It reopens in class 1, joined with
// semicolons, with each entry given back its dot.
TEST_F(RuleEditorModelTest, StatusAndTypeRowsSaveAndReopen) {
  RuleController status = Row(kRuleDownloadStatus);
  status.downloadStatusCriteria = kStatusFailed;
  status.downloadStatusClass = 2;
  PredicateRef p = Saved(status);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type(), Word(kTRPredicateClassFileStatus, kOpNotEqual));
  EXPECT_EQ(p->sint64Value(), kStatusFailed);
  RuleController back = RuleController::ForPredicate(*p);
  EXPECT_EQ(back.type, kRuleDownloadStatus);
  EXPECT_EQ(back.downloadStatusCriteria, kStatusFailed);
  EXPECT_EQ(back.downloadStatusClass, 2);

  RuleController types = Row(kRuleFileType);
  types.fileTypeCriteria = ".ZIP, tgz";
  p = Saved(types);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type(), Word(kTRPredicateClassFileType, kOpTypeIn));
  EXPECT_EQ(p->arrayValue(), (std::vector<std::string>{"ZIP", "tgz"}));
  back = RuleController::ForPredicate(*p);
  EXPECT_EQ(back.type, kRuleFileType);
  EXPECT_EQ(back.fileTypeCriteria, ".ZIP; .tgz");
  EXPECT_EQ(back.fileTypeClass, 1);
}

TEST_F(RuleEditorModelTest, ThreeRowsOfAllChainToTheLeftAndReopenAsThreeRows) {
  SmartFolderRuleEditorController editor(nullptr);
  editor.ruleControllers()[0].fileNameCriteria = "report";
  editor.addRow({0});
  editor.changeRuleType(1, kRuleFileSize);
  editor.ruleControllers()[1].fileSizeCriteria = "1";
  editor.addRow({1});
  editor.changeRuleType(2, kRuleFileType);
  editor.ruleControllers()[2].fileTypeCriteria = "pdf";
  editor.setMatchKind(kMatchAllTag);
  std::string failure;
  // ok() names a new folder Untitled, gives it an id in the user smart-folder range, and registers
  // it so LookUpSmartFolder finds the same object.
  SmartFolderRef folder = editor.ok(failure);
  ASSERT_NE(folder, nullptr) << failure;
  EXPECT_EQ(folder->name(), "Untitled");
  EXPECT_TRUE(folder->uid() >= kFirstUserSmartFolderID && folder->uid() <= kLastUserSmartFolderID)
      << folder->uid();
  EXPECT_EQ(LookUpSmartFolder(folder->uid()), folder);

  // ((r1 and r2) and r3)
  const PredicateRef& top = folder->predicate();
  ASSERT_EQ(top->type(), kOpAnd);
  EXPECT_EQ(top->rightPredicateValue()->criterion(), kTRPredicateClassFileType);
  const PredicateRef& left = top->predicateValue();
  ASSERT_EQ(left->type(), kOpAnd);
  EXPECT_EQ(left->predicateValue()->criterion(), kTRPredicateClassFileName);
  EXPECT_EQ(left->rightPredicateValue()->criterion(), kTRPredicateClassFileSize);

  // Opening the folder rebuilds one row per leaf in order, the match kind from the connector, and
  // a height of 25 points per row.
  SmartFolderRuleEditorController reopened(folder);
  ASSERT_EQ(reopened.numberOfRows(), 3u);
  EXPECT_EQ(reopened.ruleControllers()[0].type, kRuleFileName);
  EXPECT_EQ(reopened.ruleControllers()[0].fileNameCriteria, "report");
  EXPECT_EQ(reopened.ruleControllers()[1].type, kRuleFileSize);
  EXPECT_EQ(reopened.ruleControllers()[2].type, kRuleFileType);
  EXPECT_EQ(reopened.matchKind(), kMatchAllTag);
  EXPECT_EQ(reopened.heightDelta(), 75);
  EXPECT_EQ(reopened.title(), "Editing smart folder \"Untitled\"");

  // Any: or, and the folder takes the new rule in place.
  reopened.setMatchKind(kMatchAnyTag);
  // Saving an editor opened on an existing folder returns that same folder with its predicate
  // replaced, so both connectors are now or.
  ASSERT_EQ(reopened.ok(failure), folder);
  EXPECT_EQ(folder->predicate()->type(), kOpOr);
  EXPECT_EQ(folder->predicate()->predicateValue()->type(), kOpOr);
  EXPECT_EQ(SmartFolderRuleEditorController(folder).matchKind(), kMatchAnyTag);
}

TEST_F(RuleEditorModelTest, OneRowGivesItsCriterionAloneAndEditingChangesTheFolder) {
  auto folder =
      TRSmartFolder::addSmartFolderToListWithName("Big", NewSmartFolderUID(), P::LargeFilesPredicate());
  // LargeFilesPredicate reopens as a single size row of 100 in unit 2, that is 100 × 1048576
  // bytes.
  SmartFolderRuleEditorController editor(folder);
  ASSERT_EQ(editor.numberOfRows(), 1u);
  RuleController& row = editor.ruleControllers()[0];
  EXPECT_EQ(row.type, kRuleFileSize);
  EXPECT_EQ(row.fileSizeCriteria, "100");
  EXPECT_EQ(row.fileSizeUnit, 2);
  row.fileSizeCriteria = "1";
  // The flag is cleared first, so finding it set afterwards can only come from ok(). Changing the
  // field to 1 saves 1 × 1048576 bytes.
  gQueueChanged = false;
  std::string failure;
  ASSERT_EQ(editor.ok(failure), folder);
  EXPECT_EQ(folder->predicate()->type(), Word(kTRPredicateClassFileSize, kOpAtLeast));
  EXPECT_EQ(folder->predicate()->sint64Value(), 1048576);
  EXPECT_TRUE(gQueueChanged) << "the changed rule is saved with the queue";
  // Editing replaces the rule in place, so the table still holds only the folder added at the
  // start.
  EXPECT_EQ(FolderCount(), 1u);
}

TEST_F(RuleEditorModelTest, RowsComeAfterTheSelectionAndRemovalKeepsOneRow) {
  SmartFolderRuleEditorController editor(nullptr);
  editor.ruleControllers()[0].fileNameCriteria = "first";
  // addRow with an empty selection appends at the end. With row 0 selected, it inserts the new
  // empty row just after row 0.
  editor.addRow({});
  editor.ruleControllers()[1].fileNameCriteria = "second";
  editor.addRow({0});  // between them
  ASSERT_EQ(editor.numberOfRows(), 3u);
  EXPECT_EQ(editor.ruleControllers()[1].fileNameCriteria, "");
  EXPECT_EQ(editor.ruleControllers()[2].fileNameCriteria, "second");
  EXPECT_EQ(editor.heightDelta(), 75);

  // removeRow takes several indices at once. Removing the last remaining row is ignored, leaving
  // one row.
  editor.removeRow({1, 2});
  ASSERT_EQ(editor.numberOfRows(), 1u);
  EXPECT_EQ(editor.heightDelta(), 25) << "two rows removed: 50 points less";
  EXPECT_EQ(editor.ruleControllers()[0].fileNameCriteria, "first");
  editor.removeRow({0});
  EXPECT_EQ(editor.numberOfRows(), 1u) << "the last row stays";
  EXPECT_EQ(editor.heightDelta(), 25);
}

// A row holds separate criteria per type, so switching type and back brings the earlier text back.
// An unknown type such as 99 leaves the type unchanged.
TEST_F(RuleEditorModelTest, ARowKeepsWhatWasTypedUnderAnotherKind) {
  RuleController row = RuleController::controller();
  row.fileNameCriteria = "kept";
  row.setSelectedRuleCriteriaType(kRuleFileURL);
  EXPECT_EQ(row.stringValue(), "");
  row.setSelectedRuleCriteriaType(kRuleFileName);
  EXPECT_EQ(row.stringValue(), "kept");
  row.setSelectedRuleCriteriaType(99);
  EXPECT_EQ(row.type, kRuleFileName);
}

// ControllerArrayWithPredicate turns the leaves of a tree into rows, left to right. A not over a
// contains becomes a does-not-contain row, and a not over a size comparison still gives one size
// row. No predicate gives no rows.
TEST_F(RuleEditorModelTest, RuleTreesBecomeRowsInOrder) {
  // The presets: an or of two dates, an and of status and date; a negation turned round.
  auto rows = ControllerArrayWithPredicate(P::LastNPredicate(7));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].type, kRuleEndDate);
  EXPECT_EQ(rows[0].endDateClass, 2);
  EXPECT_EQ(rows[1].type, kRuleStartDate);
  rows = ControllerArrayWithPredicate(P::RecentlyCompletedPredicate());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].type, kRuleDownloadStatus);
  EXPECT_EQ(rows[1].type, kRuleEndDate);
  rows = ControllerArrayWithPredicate(
      P::WithPredicates(P::WithString("tmp", kOpContains, kTRPredicateClassFileName), nullptr, kOpNot));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fileNameClass, 2) << "not contains shows as does not contain";
  EXPECT_EQ(rows[0].fileNameCriteria, "tmp");
  rows = ControllerArrayWithPredicate(P::WithPredicates(P::WithSize(5, kOpEqual), nullptr, kOpNot));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, kRuleFileSize);
  EXPECT_TRUE(ControllerArrayWithPredicate(nullptr).empty());
}

// FieldIntValue skips leading spaces, stops at the first non-digit, and gives 0 for text with no
// number. It clamps to the int32 range, so 99999999999 reads as 2147483647.
TEST_F(RuleEditorModelTest, IntegerFieldsReadLikeNumberFields) {
  for (auto [text, value] : {std::pair<const char*, std::int32_t>{"12", 12},
                             {"  7 days", 7},
                             {"-3", -3},
                             {"abc", 0},
                             {"", 0},
                             {"99999999999", 2147483647},
                             {"-99999999999", -2147483647 - 1}})
    EXPECT_EQ(FieldIntValue(text), value) << text;
}

}  // namespace
}  // namespace queue
