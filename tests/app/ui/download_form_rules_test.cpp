/*
 * Checks the form rules that turn what a person types into downloads or edits, and then carries
 * the resulting plans out on the queue. PlanAddDownloads reads an AddDownloadForm together with an
 * AddFormContext and returns either a FormAlert or an AddDownloadPlan, and a table of cases drives
 * its checks. PlanDownloadEdits compares an EditDownloadForm with the values the downloads held
 * before the edit and returns an EditDownloadPlan of only what changed. The when-done menu mapping
 * and ReadNumberField are tested on their own. FormExecutionTest builds a plan first and then
 * hands it to AddPlannedDownloads or ApplyPlannedEdits, so its results depend on both steps.
 */
#include "app/ui/download_windows/download_form_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "app/engine/urls/url_list.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "tests/app/queue/download_test_support.h"

namespace ui {
namespace {

// A fixed clock passed as the context's time. Schedules are typed as offsets from it, so the line
// between refused (10 and 15 s ahead) and taken (20 s ahead) never moves with the real clock.
constexpr double kNow = 800000000;

// Reduces each entry to its "url" string. A missing or non-string url becomes "(none)", so a
// comparison shows it as a mismatch rather than failing on a null.
std::vector<std::string> URLsOf(const values::Array& entries) {
  std::vector<std::string> out;
  for (const values::Value& e : entries) {
    const values::Value* url = e.Find("url");
    out.push_back(url && url->IsString() ? *url->AsString() : "(none)");
  }
  return out;
}

// Tells apart an entry with no referer (nullopt) from one given an empty referer (""). The
// short-referer edit check relies on that difference.
std::optional<std::string> RefererOf(const values::Value& entry) {
  const values::Value* r = entry.Find("referer");
  if (!r || !r->IsString()) return std::nullopt;
  return *r->AsString();
}

// With three queued, a place of "4" or "99" lies past the end and expects 0, while "2" is kept.
// Connections of 0 or 40 fall back to the default of 5. When-done items 8 and 9 name these two
// scripts in order, and every request must carry this batch ID.
AddFormContext Context() {
  AddFormContext c;
  c.now = kNow;
  c.defaultConnections = 5;
  c.queuedCount = 3;
  c.scripts = {"Mount Share", "Tell Me"};
  c.batchID = "BATCH-1";
  return c;
}

// One row of the add table. The fields after `downloads` have defaults, so a row lists values only
// up to the last one that differs, in declaration order. PrintTo prints the name, so a failure
// shows the case instead of raw bytes.
struct AddCase {
  const char* name;
  std::function<void(AddDownloadForm&)> fill;
  // Per download: its URLs. Empty when an alert is expected.
  std::vector<std::vector<std::string>> downloads{};
  // When this is non-empty, the plan must be exactly this alert and no other field is checked.
  std::string alert{};
  std::int32_t connections = 5;
  // The place the first download gets; 0 means appended at the end.
  std::int32_t position = 0;
  // Quiet means the downloads skip their one-by-one list updates; the list is rebuilt once and
  // renumbered from `position`.
  bool quiet = false;
  std::optional<std::string> referer{};
  std::optional<double> scheduleAt{};
  friend void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }
};

class AddFormRulesTest : public testing::TestWithParam<AddCase> {};

// Shared body for every add case: fill the form, plan it, then compare each planned request with
// the row.
TEST_P(AddFormRulesTest, FormGivesTheseDownloads) {
  const AddCase& c = GetParam();
  AddDownloadForm form;
  // Defaults set before `fill`, so a case changes only what it names. Place 4 with three queued is
  // past the end, so rows that leave it alone expect 0.
  form.connections = "5";
  form.queuePosition = "4";
  c.fill(form);
  auto result = PlanAddDownloads(form, Context());
  // A refused form ends the check here; a plan must not be produced as well.
  if (!c.alert.empty()) {
    ASSERT_TRUE(std::holds_alternative<FormAlert>(result));
    EXPECT_EQ(std::get<FormAlert>(result).text, c.alert);
    return;
  }
  // When the form was refused, the message shows the alert's text.
  ASSERT_TRUE(std::holds_alternative<AddDownloadPlan>(result)) << std::get<FormAlert>(result).text;
  const AddDownloadPlan& plan = std::get<AddDownloadPlan>(result);
  ASSERT_EQ(plan.downloads.size(), c.downloads.size());
  for (std::size_t i = 0; i < c.downloads.size(); ++i) {
    const queue::AddDownloadRequest& r = plan.downloads[i].request;
    EXPECT_EQ(URLsOf(r.urlEntries), c.downloads[i]) << "download " << i;
    EXPECT_EQ(r.connections, c.connections);
    // Downloads added at a place follow one another there in the order typed.
    EXPECT_EQ(r.queuePosition, c.position > 0 ? c.position + static_cast<std::int32_t>(i) : 0);
    // The five-URL case updates the list per download; the six-URL case does not.
    EXPECT_EQ(r.updateList, !c.quiet);
    EXPECT_EQ(r.batchID, std::optional<std::string>("BATCH-1"));
    // Every mirror of a download carries the same referer, or none.
    for (const values::Value& e : r.urlEntries) EXPECT_EQ(RefererOf(e), c.referer);
  }
  EXPECT_EQ(plan.rebuildList, c.quiet);
  EXPECT_EQ(plan.renumberFrom, c.quiet ? c.position : 0);
  EXPECT_EQ(plan.scheduleAt, c.scheduleAt);
}

// The last argument names each generated test after its case, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Forms, AddFormRulesTest,
    testing::Values(
        AddCase{"PatternLineWithSeparateDownloadsGivesOneDownloadEach",
                [](AddDownloadForm& f) { f.urls = "http://h.example/{one,two}.zip"; },
                {{"http://h.example/one.zip"}, {"http://h.example/two.zip"}}},
        AddCase{"TwoLinesWithoutSeparateDownloadsAreMirrorsOfOne",
                [](AddDownloadForm& f) {
                  // Without separate downloads, two plain lines become mirrors of one download.
                  f.urls = "http://a.example/f.zip\nhttp://b.example/f.zip";
                  f.separateDownloads = false;
                },
                {{"http://a.example/f.zip", "http://b.example/f.zip"}}},
        AddCase{"TwoLinesWithSeparateDownloadsAreTwo",
                [](AddDownloadForm& f) { f.urls = "http://a.example/f.zip\r\nhttp://b.example/g.zip"; },
                {{"http://a.example/f.zip"}, {"http://b.example/g.zip"}}},
        AddCase{"OnePatternLineIsExpandedEvenWithoutSeparateDownloads",
                [](AddDownloadForm& f) {
                  // A pattern line still expands into one download per file, whatever the
                  // separate-downloads box says.
                  f.urls = "http://h.example/f[1-2].zip";
                  f.separateDownloads = false;
                },
                {{"http://h.example/f1.zip"}, {"http://h.example/f2.zip"}}},
        AddCase{"ALineOfSevenCharactersIsDropped",
                [](AddDownloadForm& f) { f.urls = "ftp://a\nhttp://h.example/x"; },
                {{"http://h.example/x"}}},
        AddCase{"OnlyASevenCharacterLineIsInvalid",
                [](AddDownloadForm& f) { f.urls = "ftp://a"; },
                {},
                kInvalidURLAlert},
        AddCase{"EmbeddedBlanksAreDeleted",
                [](AddDownloadForm& f) { f.urls = "  http://h.exam ple/my\tfile.zip \u2028"; },
                {{"http://h.example/myfile.zip"}}},
        AddCase{"ParagraphSeparatorEndsALine",
                [](AddDownloadForm& f) { f.urls = "http://a.example/1\u2029http://b.example/2"; },
                {{"http://a.example/1"}, {"http://b.example/2"}}},
        AddCase{"NonASCIIIsEscapedInUTF8",
                [](AddDownloadForm& f) { f.urls = "http://h.example/caf\u00e9.txt"; },
                {{"http://h.example/caf%C3%A9.txt"}}},
        AddCase{"ALineWithoutAHostIsInvalid",
                [](AddDownloadForm& f) { f.urls = "file:///tmp/x.zip"; },
                {},
                kInvalidURLAlert},
        AddCase{"EmptyTextIsInvalid", [](AddDownloadForm& f) { f.urls = "\n\n"; }, {}, kInvalidURLAlert},
        AddCase{"ZeroConnectionsGiveTheDefault",
                [](AddDownloadForm& f) {
                  // A count of 0 is out of range and gives the context's default of 5, not a
                  // clamped value.
                  f.urls = "http://h.example/x";
                  f.connections = "0";
                },
                {{"http://h.example/x"}},
                "",
                5},
        AddCase{"FortyConnectionsGiveTheDefault",
                [](AddDownloadForm& f) {
                  // 40 also falls back to 5, while the edit form clamps the same 40 to 32.
                  f.urls = "http://h.example/x";
                  f.connections = "40";
                },
                {{"http://h.example/x"}},
                "",
                5},
        AddCase{"ThirtyTwoConnectionsAreKept",
                [](AddDownloadForm& f) {
                  // 32 is the highest count kept as typed.
                  f.urls = "http://h.example/x";
                  f.connections = "32";
                },
                {{"http://h.example/x"}},
                "",
                32},
        AddCase{"APlaceInsideTheQueueIsKept",
                [](AddDownloadForm& f) {
                  // 2 lies inside the three queued, so it is kept.
                  f.urls = "http://h.example/x";
                  f.queuePosition = "2";
                },
                {{"http://h.example/x"}},
                "",
                5,
                2},
        AddCase{"APlacePastTheEndAppends",
                [](AddDownloadForm& f) {
                  // 99 is past the three queued, so the downloads are appended (0).
                  f.urls = "http://h.example/x";
                  f.queuePosition = "99";
                },
                {{"http://h.example/x"}},
                "",
                5,
                0},
        AddCase{"ARefererWithADotIsUsed",
                [](AddDownloadForm& f) {
                  // The space in the path is escaped as %20 in the referer that is used.
                  f.urls = "http://h.example/x";
                  f.referer = "http://ref.example/page one";
                },
                {{"http://h.example/x"}},
                "",
                5,
                0,
                false,
                "http://ref.example/page%20one"},
        AddCase{"ASevenCharacterRefererIsNotUsed",
                [](AddDownloadForm& f) {
                  // Dots alone are not enough: this seven-character text gives no referer, just as
                  // a seven-character URL line is dropped.
                  f.urls = "http://h.example/x";
                  f.referer = "a.b.c.d";
                },
                {{"http://h.example/x"}}},
        // Typed so that a browser or a server reads an account into them: none is kept.
        AddCase{"ARefererWithBackslashesIsNotUsed",
                [](AddDownloadForm& f) {
                  // Backslashes in place of slashes give no referer at all; there is no partial
                  // use with the account stripped.
                  f.urls = "http://h.example/x";
                  f.referer = "http:\\\\u:pw@ref.example\\p";
                },
                {{"http://h.example/x"}}},
        AddCase{"ARefererWithOneSlashIsNotUsed",
                [](AddDownloadForm& f) {
                  // A single slash after the scheme is refused the same way.
                  f.urls = "http://h.example/x";
                  f.referer = "http:/u:pw@ref.example/p";
                },
                {{"http://h.example/x"}}},
        AddCase{"ARefererWithASlashInItsPasswordIsNotUsed",
                [](AddDownloadForm& f) {
                  // A slash inside the account part makes the whole referer unusable.
                  f.urls = "http://h.example/x";
                  f.referer = "http://u:a/pw@ref.example/p";
                },
                {{"http://h.example/x"}}},
        // What is not an absolute web page once trimmed is no referer: none of these
        // keeps its account, and the first is kept trimmed.
        AddCase{"ARefererWithSpacesAroundItIsUsedTrimmed",
                [](AddDownloadForm& f) {
                  // Blanks and the line break around the text are trimmed, and the "bob:pw@"
                  // account is left out of the kept referer.
                  f.urls = "http://h.example/x";
                  f.referer = "  http://bob:pw@ref.example/p \n";
                },
                {{"http://h.example/x"}},
                "",
                5,
                0,
                false,
                "http://ref.example/p"},
        AddCase{"ARefererIsUsedWithoutItsFragment",
                [](AddDownloadForm& f) {
                  // Everything from '#' is dropped, the account is removed, and the space in the
                  // path becomes %20.
                  f.urls = "http://h.example/x";
                  f.referer = "http://bob:pw@ref.example/p one#part two";
                },
                {{"http://h.example/x"}},
                "",
                5,
                0,
                false,
                "http://ref.example/p%20one"},
        AddCase{"ARefererWithAnEscapedColonIsNotUsed",
                [](AddDownloadForm& f) {
                  // An escaped colon does not end a scheme, so this is no absolute page.
                  f.urls = "http://h.example/x";
                  f.referer = "http%3A//bob:pw@ref.example/p";
                },
                {{"http://h.example/x"}}},
        AddCase{"ARefererWithASpaceInItsSchemeIsNotUsed",
                [](AddDownloadForm& f) {
                  // Blanks inside the scheme are not trimmed the way the blanks around the text
                  // are; the referer is refused.
                  f.urls = "http://h.example/x";
                  f.referer = "ht tp://bob:pw@ref.example/p";
                },
                {{"http://h.example/x"}}},
        AddCase{"ARefererWithALineBreakInItsSchemeIsNotUsed",
                [](AddDownloadForm& f) {
                  // A line break inside the scheme is refused as well.
                  f.urls = "http://h.example/x";
                  f.referer = "ht\ntp://bob:pw@ref.example/p";
                },
                {{"http://h.example/x"}}},
        AddCase{"AnFtpRefererIsNotUsed",
                [](AddDownloadForm& f) {
                  // Only web pages count; an ftp address gives no referer.
                  f.urls = "http://h.example/x";
                  f.referer = "ftp://bob:pw@ref.example/p";
                },
                {{"http://h.example/x"}}},
        AddCase{"ARefererWithoutADotIsNotUsed",
                [](AddDownloadForm& f) {
                  // A host without a dot gives no referer.
                  f.urls = "http://h.example/x";
                  f.referer = "http://localhost/page";
                },
                {{"http://h.example/x"}}},
        AddCase{"AScheduleTenSecondsAheadIsRefused",
                [](AddDownloadForm& f) {
                  // Ten seconds ahead is still treated as the past.
                  f.urls = "http://h.example/x";
                  f.schedule = true;
                  f.scheduleTime = kNow + 10;
                },
                {},
                kScheduledTimeInPastAlert},
        AddCase{"AScheduleFifteenSecondsAheadIsRefused",
                [](AddDownloadForm& f) {
                  // Fifteen seconds ahead is refused too, so the cut lies above 15 s.
                  f.urls = "http://h.example/x";
                  f.schedule = true;
                  f.scheduleTime = kNow + 15;
                },
                {},
                kScheduledTimeInPastAlert},
        AddCase{"AScheduleTwentySecondsAheadIsTaken",
                [](AddDownloadForm& f) {
                  // Twenty seconds ahead is taken, and the plan carries that exact time.
                  f.urls = "http://h.example/x";
                  f.schedule = true;
                  f.scheduleTime = kNow + 20;
                },
                {{"http://h.example/x"}},
                "",
                5,
                0,
                false,
                std::nullopt,
                kNow + 20},
        AddCase{"ATimeInThePastIsIgnoredWithoutTheSchedule",
                [](AddDownloadForm& f) {
                  // With the schedule box off, the past time brings no alert and no scheduleAt.
                  f.urls = "http://h.example/x";
                  f.scheduleTime = kNow - 100;
                },
                {{"http://h.example/x"}}},
        AddCase{"SixURLsAreAddedQuietly",
                [](AddDownloadForm& f) {
                  // Six downloads at place 2 are added quietly: places 2 to 7, with renumbering
                  // from 2.
                  f.urls = "http://h.example/f[1-6]";
                  f.queuePosition = "2";
                },
                {{"http://h.example/f1"},
                 {"http://h.example/f2"},
                 {"http://h.example/f3"},
                 {"http://h.example/f4"},
                 {"http://h.example/f5"},
                 {"http://h.example/f6"}},
                "",
                5,
                2,
                true},
        AddCase{"FiveURLsAreAddedOneByOne",
                [](AddDownloadForm& f) { f.urls = "http://h.example/f[1-5]"; },
                {{"http://h.example/f1"},
                 {"http://h.example/f2"},
                 {"http://h.example/f3"},
                 {"http://h.example/f4"},
                 {"http://h.example/f5"}}}),
    [](const testing::TestParamInfo<AddCase>& info) { return info.param.name; });

// An expansion this large gets its own message, which is neither empty nor the invalid-URL alert.
TEST(AddFormRulesTest, ARunawayPatternSaysWhy) {
  AddDownloadForm form;
  form.urls = "http://h.example/f[1-99999999]";
  auto result = PlanAddDownloads(form, Context());
  ASSERT_TRUE(std::holds_alternative<FormAlert>(result));
  EXPECT_FALSE(std::get<FormAlert>(result).text.empty());
  EXPECT_NE(std::get<FormAlert>(result).text, kInvalidURLAlert);
}

// Each download gets the rest of the form. Item 9 picks the second context script, "Tell Me".
TEST(AddFormRulesTest, TheRestOfTheFormGoesToEveryDownload) {
  AddDownloadForm form;
  form.urls = "http://h.example/a\nhttp://h.example/b";
  form.whenDoneItem = 9;
  form.useAuth = true;
  form.saveCredentials = true;
  form.user = "ann";
  form.password = "secret";
  // The destination bytes must reach each request unchanged.
  form.destination = values::Bytes{1, 2, 3};
  form.chosenName = "chosen.bin";
  auto plan = std::get<AddDownloadPlan>(PlanAddDownloads(form, Context()));
  ASSERT_EQ(plan.downloads.size(), 2u);
  for (const PlannedDownload& d : plan.downloads) {
    EXPECT_EQ(d.request.completionType, queue::kCompletionRunScript);
    EXPECT_EQ(d.request.completionAction, std::optional<std::string>("Tell Me"));
    EXPECT_TRUE(d.request.useAuth);
    EXPECT_TRUE(d.request.saveCredentials);
    EXPECT_EQ(d.request.user, std::optional<std::string>("ann"));
    EXPECT_EQ(d.request.password, std::optional<std::string>("secret"));
    EXPECT_EQ(d.request.destination, form.destination);
    EXPECT_TRUE(d.request.select);
    // A chosen name names one file; given to two it would make two files of one name.
    EXPECT_FALSE(d.fixedName.has_value());
  }
  // The undo name counts the downloads; a single one reads "Add Download".
  EXPECT_EQ(plan.undoName, "Add 2 downloads");

  // The same form with one URL: now the chosen name is kept as the fixed name.
  form.urls = "http://h.example/a";
  plan = std::get<AddDownloadPlan>(PlanAddDownloads(form, Context()));
  ASSERT_EQ(plan.downloads.size(), 1u);
  EXPECT_EQ(plan.downloads[0].fixedName, std::optional<std::string>("chosen.bin"));
  EXPECT_EQ(plan.undoName, "Add Download");
}

// A when-done menu item, the completion type it stands for, and the script name when the type runs
// a script.
struct WhenDoneCase {
  int item;
  std::int32_t type;
  std::optional<std::string> argument;
};

// Items 1 to 7 stand for types without an argument. Items 8 and up name the scripts in list order,
// so 8 + index is the item. Each pair is checked in both directions.
TEST(WhenDoneItemsTest, ItemsMapToCompletionTypesBothWays) {
  const std::vector<std::string> scripts = {"Mount Share", "Tell Me"};
  const WhenDoneCase cases[] = {
      {1, queue::kCompletionNone, std::nullopt},      {2, queue::kCompletionStartQueue, std::nullopt},
      {3, queue::kCompletionStopQueue, std::nullopt}, {4, queue::kCompletionShutDown, std::nullopt},
      {5, queue::kCompletionSleep, std::nullopt},     {6, queue::kCompletionLogOut, std::nullopt},
      {7, queue::kCompletionQuit, std::nullopt},      {8, queue::kCompletionRunScript, "Mount Share"},
      {9, queue::kCompletionRunScript, "Tell Me"},
  };
  for (const WhenDoneCase& c : cases) {
    const WhenDoneChoice choice = CompletionForWhenDoneItem(c.item, scripts);
    EXPECT_EQ(choice.completionType, c.type) << c.item;
    EXPECT_EQ(choice.argument, c.argument) << c.item;
    EXPECT_EQ(WhenDoneItemForCompletion(c.type, c.argument, scripts), c.item) << c.item;
  }
  // A script that is no longer in the folder shows the first item.
  EXPECT_EQ(WhenDoneItemForCompletion(queue::kCompletionRunScript, "Gone", scripts), 1);
  // A run-script completion without a name also falls back to the first item.
  EXPECT_EQ(WhenDoneItemForCompletion(queue::kCompletionRunScript, std::nullopt, scripts), 1);
  // An item past the menu's end picks nothing.
  EXPECT_EQ(CompletionForWhenDoneItem(10, scripts).completionType, queue::kCompletionNone);
}

// ReadNumberField reads the integer that starts a field, limited to its first N characters. Blanks
// before the digits are skipped, a minus sign is read, text with no leading digits gives 0, and a
// value too big saturates at INT32_MAX.
TEST(NumberFieldTest, ReadsTheLeadingNumber) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"12", 12}, {" 7", 7}, {"", 0}, {"abc", 0}, {"3x", 3}, {"-4", -4}, {"99999999999", INT32_MAX},
  };
  // For example, "3x" stops at the letter and gives 3, and "99999999999" gives INT32_MAX.
  for (auto [text, value] : cases) EXPECT_EQ(ReadNumberField(text, 31), value) << text;
  // Only the field's first characters count.
  EXPECT_EQ(ReadNumberField("1234", 2), 12);
}

// Builds what a download held before an edit, which is what the plan compares the form against.
// Each URL gets an entry with no referer. Url::Create is dereferenced, so every URL given must
// parse.
EditedDownloadValues Edited(std::vector<std::string> urls, std::string name, std::int16_t flags = 0,
                            std::int32_t position = 0) {
  EditedDownloadValues v;
  for (const std::string& u : urls)
    v.urlData.push_back(engine::MakeURLEntry(*values::Url::Create(u), std::nullopt));
  v.filename = std::move(name);
  v.flags = flags;
  v.queuePosition = position;
  return v;
}

// The edit form clamps instead of falling back: 0 and empty give 1, 40 gives 32, and 8 is kept.
TEST(EditFormRulesTest, ConnectionsAreKeptWithinOneToThirtyTwo) {
  const std::pair<const char*, std::int32_t> cases[] = {{"0", 1}, {"40", 32}, {"", 1}, {"8", 8}, {"32", 32}};
  for (auto [text, connections] : cases) {
    EditDownloadForm form;
    form.urls = "http://h.example/x.zip";
    form.connections = text;
    // Here the context gives only the time; its second member is left empty.
    auto plan = PlanDownloadEdits(form, {kNow, {}}, {Edited({"http://h.example/x.zip"}, "x.zip")});
    ASSERT_TRUE(std::holds_alternative<EditDownloadPlan>(plan)) << text;
    EXPECT_EQ(std::get<EditDownloadPlan>(plan).connections, connections) << text;
  }
}

// A referer too short to use still counts as typed: each download's URL data is rewritten with an
// empty referer.
TEST(EditFormRulesTest, AShortRefererIsWrittenEmptyOnEveryDownload) {
  EditDownloadForm form;
  form.referer = "a.b";
  auto result = PlanDownloadEdits(form, {kNow, {}},
                                  {Edited({"http://a.example/1"}, "1"), Edited({"http://b.example/2"}, "2")});
  auto plan = std::get<EditDownloadPlan>(result);
  ASSERT_EQ(plan.items.size(), 2u);
  for (const DownloadEdit& edit : plan.items) {
    // Only the first mirror is checked; both downloads had a single URL.
    ASSERT_TRUE(edit.urlData.has_value());
    EXPECT_EQ(RefererOf(edit.urlData->front()), std::optional<std::string>(""));
  }
  // Without a referer field the mirrors are left as they are.
  form.referer.reset();
  plan = std::get<EditDownloadPlan>(PlanDownloadEdits(
      form, {kNow, {}}, {Edited({"http://a.example/1"}, "1"), Edited({"http://b.example/2"}, "2")}));
  EXPECT_FALSE(plan.items[0].urlData.has_value());
}

struct EditAlertCase {
  const char* name;
  std::string urls;
  // Zero also turns the schedule box off.
  double scheduleIn;  // seconds from now; 0: no schedule
  // Compared whole. The third row gives only a text, so its second member is the default.
  FormAlert alert;
  friend void PrintTo(const EditAlertCase& c, std::ostream* os) { *os << c.name; }
};

class EditAlertTest : public testing::TestWithParam<EditAlertCase> {};

// The schedule box is on only when an offset is given.
TEST_P(EditAlertTest, NothingIsPlanned) {
  const EditAlertCase& c = GetParam();
  EditDownloadForm form;
  form.urls = c.urls;
  form.schedule = c.scheduleIn != 0;
  form.scheduleTime = kNow + c.scheduleIn;
  auto result = PlanDownloadEdits(form, {kNow, {}}, {Edited({"http://h.example/x"}, "x")});
  ASSERT_TRUE(std::holds_alternative<FormAlert>(result));
  EXPECT_EQ(std::get<FormAlert>(result), c.alert);
}

// Refused edits: text that holds no URL, a scheme that is not supported, and a schedule ten
// seconds ahead as for adding.
INSTANTIATE_TEST_SUITE_P(
    Forms, EditAlertTest,
    testing::Values(
        EditAlertCase{"NoURL", "nothing", 0, {kInvalidURLAlert, false}},
        EditAlertCase{
            "UnsupportedScheme", "gopher://h.example/x", 0, {queue::kUnsupportedSchemeMessage, true}},
        EditAlertCase{"ScheduleTenSecondsAhead", "http://h.example/x", 10, {kScheduledTimeInPastAlert}}),
    [](const testing::TestParamInfo<EditAlertCase>& info) { return info.param.name; });

// A new URL replaces the URL data and recomputes the domains from its host. The file name is taken
// from the URL's last path part in place of the fixed "mine.bin", and the fixed flag is cleared.
// Places "0" and 0 agree, so the download does not move.
TEST(EditFormRulesTest, ANewURLRenamesAndFreesTheName) {
  EditDownloadForm form;
  form.urls = "http://second.example/files/data.bin";
  form.connections = "4";
  form.queuePosition = "0";
  auto plan = std::get<EditDownloadPlan>(PlanDownloadEdits(
      form, {kNow, {}},
      {Edited({"http://first.example/old/data.bin"}, "mine.bin", queue::kFlagFilenameFixed)}));
  const DownloadEdit& edit = plan.items.front();
  ASSERT_TRUE(edit.urlData.has_value());
  EXPECT_EQ(URLsOf(*edit.urlData), std::vector<std::string>{"http://second.example/files/data.bin"});
  EXPECT_EQ(edit.domains, std::optional<std::vector<std::string>>({"second.example"}));
  EXPECT_EQ(edit.filename, std::optional<std::string>("data.bin"));
  EXPECT_EQ(edit.nameFixed, std::optional<bool>(false));
  EXPECT_EQ(edit.moveToPosition, 0);
}

// Same URLs and the same place give an edit that touches nothing: no URL data, no name and no move
// (moveToPosition 0).
TEST(EditFormRulesTest, AFixedNameStaysWhenTheURLsStay) {
  EditDownloadForm form;
  form.urls = "http://h.example/x.zip";
  // The window shows the list without referers; typed back, it parses equal only with them.
  form.referer = "http://ref.example/";
  auto old = Edited({"http://h.example/x.zip"}, "kept.zip", queue::kFlagFilenameFixed, 3);
  // Without this the typed referer would differ from the stored mirrors and count as a URL change.
  old.urlData[0].Put("referer", "http://ref.example/");
  form.queuePosition = "3";
  auto plan = std::get<EditDownloadPlan>(PlanDownloadEdits(form, {kNow, {}}, {old}));
  const DownloadEdit& edit = plan.items.front();
  EXPECT_FALSE(edit.urlData.has_value());
  EXPECT_FALSE(edit.filename.has_value());
  EXPECT_FALSE(edit.nameFixed.has_value());
  EXPECT_EQ(edit.moveToPosition, 0);

  // An empty referer field over mirrors that have none is no change of the mirrors.
  form.referer = "";
  // The same download as `old`, but its mirrors carry no referer.
  auto plain = Edited({"http://h.example/x.zip"}, "kept.zip", queue::kFlagFilenameFixed, 3);
  plan = std::get<EditDownloadPlan>(PlanDownloadEdits(form, {kNow, {}}, {plain}));
  EXPECT_FALSE(plan.items.front().urlData.has_value());
  EXPECT_FALSE(plan.items.front().filename.has_value()) << "the server's name was replaced";
  // Restored, so the next step compares against `old` with a matching referer again.
  form.referer = "http://ref.example/";

  // A new place and a chosen name: the name becomes fixed, the relative location is cleared, and
  // the download moves to 1.
  form.queuePosition = "1";
  form.chosenName = "other.zip";
  plan = std::get<EditDownloadPlan>(PlanDownloadEdits(form, {kNow, {}}, {old}));
  EXPECT_EQ(plan.items.front().filename, std::optional<std::string>("other.zip"));
  EXPECT_EQ(plan.items.front().nameFixed, std::optional<bool>(true));
  EXPECT_TRUE(plan.items.front().clearRelativeLocation);
  EXPECT_EQ(plan.items.front().moveToPosition, 1);
}

// The plans carried out on the queue.
class FormExecutionTest : public queue::testing_support::DownloadTest {};

// Three old downloads, then six at place 2. Place 2 is the second spot in the queue, so the new
// ones fill order indices 1 through 6.
TEST_F(FormExecutionTest, SixDownloadsAtAPlaceAreAddedQuietlyAndNumberedOnce) {
  for (int i = 0; i < 3; ++i) Add("http://old.example/" + std::to_string(i));
  AddDownloadForm form;
  form.urls = "http://h.example/f[1-6]";
  form.connections = "2";
  form.queuePosition = "2";
  AddFormContext context = Context();
  // Taken from the real queue, so place 2 falls inside it.
  context.queuedCount = queue::gQueuedCount;
  auto plan = std::get<AddDownloadPlan>(PlanAddDownloads(form, context));
  // Cleared so the check sees only this adding; quiet adds send no per-download notice.
  notices->added.clear();
  const auto added = AddPlannedDownloads(plan);
  ASSERT_EQ(added.size(), 6u);
  EXPECT_QUEUE_CONSISTENT();
  EXPECT_TRUE(notices->added.empty());
  // In the queue's order the six follow the first old download, in their own order.
  ASSERT_EQ(queue::gQueueOrder.size(), 9u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(queue::LookUpDownloadWrapper(queue::gQueueOrder[1 + i])->filename(),
              "f" + std::to_string(i + 1));
  }
  EXPECT_TRUE(queue::gQueueChanged);
  // One undo step covers all six downloads.
  EXPECT_EQ(queue::TruvaneUndo::Shared().UndoMenuItemTitle(), "Undo Add 6 downloads");
}

// The plan is built by hand. The mailto entry is refused, and adding stops there, so the valid
// third URL is never added.
TEST_F(FormExecutionTest, TheFirstRefusedDownloadEndsTheAdding) {
  AddDownloadPlan plan;
  for (const char* url : {"http://a.example/1", "mailto:x@y.example", "http://c.example/3"}) {
    PlannedDownload d;
    d.request.urlEntries = {values::Value(values::Dictionary{{"url", url}})};
    plan.downloads.push_back(d);
  }
  const auto added = AddPlannedDownloads(plan);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(queue::gQueueItems.size(), 1u);
  EXPECT_EQ(queue::LookUpDownloadWrapper(added[0])->filename(), "1");
}

// A scheduled download gets the Scheduled status, the time and the chosen name with its fixed
// flag, and stays out of the queue order.
TEST_F(FormExecutionTest, AScheduledDownloadWaitsWithItsChosenName) {
  AddDownloadForm form;
  form.urls = "http://h.example/data.bin";
  form.schedule = true;
  form.scheduleTime = kNow + 60;
  form.chosenName = "named.bin";
  auto plan = std::get<AddDownloadPlan>(PlanAddDownloads(form, Context()));
  const auto added = AddPlannedDownloads(plan);
  ASSERT_EQ(added.size(), 1u);
  auto w = queue::LookUpDownloadWrapper(added[0]);
  EXPECT_EQ(w->status(), queue::kStatusScheduled);
  EXPECT_EQ(w->element().scheduleTime, kNow + 60);
  EXPECT_EQ(w->filename(), "named.bin");
  EXPECT_TRUE(w->element().flags & queue::kFlagFilenameFixed);
  EXPECT_TRUE(queue::gQueueOrder.empty());
  EXPECT_QUEUE_CONSISTENT();
}

// The download is put on hold and scheduled 100 s ahead. The edit then rewrites its URL, name,
// connections (40 clamped to 32) and when-done item 6 (log out), and drops the schedule.
TEST_F(FormExecutionTest, EditingWritesTheDownloadAndUnschedulesIt) {
  const auto uid = Add("http://first.example/data.bin");
  auto w = queue::LookUpDownloadWrapper(uid);
  queue::PutElementOnHold(w);
  queue::ScheduleDownload(w, kNow + 100);
  EditDownloadForm form;
  form.urls = "http://second.example/data2.bin";
  form.connections = "40";
  form.whenDoneItem = 6;
  form.useAuth = true;
  form.user = "u";
  form.password = "p";
  auto plan =
      std::get<EditDownloadPlan>(PlanDownloadEdits(form, {kNow, {}}, {ValuesOfDownload(w->element())}));
  // My Downloads on screen, with the download's row.
  SetProgramMainList(std::make_unique<MainList>());
  ui::DisplayViews({queue::kMyDownloadsViewID});
  // The row must exist and no change may be pending, so the count checked after the edit comes
  // from this edit alone.
  ASSERT_NE(GetMainList()->DownloadRow(uid), 0u);
  ASSERT_EQ(GetMainList()->PendingChangedRows(), 0u);
  ApplyPlannedEdits(plan, {w});
  EXPECT_EQ(w->status(), queue::kStatusOnHold);
  EXPECT_EQ(URLsOf(w->URLData()), std::vector<std::string>{"http://second.example/data2.bin"});
  EXPECT_EQ(w->element().domains, std::vector<std::string>{"second.example"});
  EXPECT_EQ(w->filename(), "data2.bin");
  EXPECT_EQ(w->element().connections, 32);
  EXPECT_EQ(w->element().completionType, queue::kCompletionLogOut);
  EXPECT_TRUE(w->element().useAuth);
  EXPECT_EQ(w->element().authUser, "u");
  // Even long after the old time nothing is due, so the schedule is gone while the hold remains.
  EXPECT_EQ(queue::PopDueScheduledItem(kNow + 1000), nullptr);
  EXPECT_EQ(GetMainList()->PendingChangedRows(), 1u) << "the row is not read again";
  // Taken down again so later tests start with no displayed views and no main list.
  ui::ClearDisplayedViews();
  SetProgramMainList(nullptr);
  EXPECT_QUEUE_CONSISTENT();
}

}  // namespace
}  // namespace ui
