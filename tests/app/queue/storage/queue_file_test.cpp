/*
 * Tests for loading and saving the download queue file, run against the globals that `QueueTest`
 * resets for each test. Each test writes a file with `WriteQueueFile`, or fills `gQueueItems` by
 * hand, and then calls `LoadQueueFile`, `SaveQueueFile`, or `SaveQueueFileSoon` followed by
 * `FinishQueueFileSaves`. It then checks `gQueueItems`, `gQueueOrder`, `gFolders`,
 * `gQueueChanged`, the bytes on disk and the captured log. The cases cover repair of stored
 * records, salvage of damaged or unreadable files (which are kept aside under the `.unreadable`
 * suffix), and saves that fail and recover. They also cover values XML cannot carry and
 * credentials written with or without the cipher.
 */
#include "app/queue/storage/queue_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include <ostream>

#include <filesystem>

#include "app/queue/operations/folder_operations.h"
#include "app/queue/record/queue_element_record.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/folder_record.h"
#include "app/util/settings/keys/setting_keys.h"
#include "tests/app/queue/queue_test_support.h"
#include "tests/fakes/global_log_capture.h"
#include "tests/support/damaged_plist_text.h"
#include "tests/support/fifo_in_place.h"
#include "tests/support/test_keychains.h"

namespace queue {
namespace {

using testing_support::QueueTest;
using values::Number;
using values::Value;

// These copies are `std::int64_t` because `Pos` takes its status as `std::int64_t`; the
// parameterised cases pass them to `Pos` and `Record`.
constexpr std::int64_t kDownloading = kStatusDownloading;
constexpr std::int64_t kStarting = kStatusStarting;
constexpr std::int64_t kQueued = kStatusQueued;

// One expectation about a loaded download. Any integer field left at -1, or a null `filename`, is
// skipped by `LoadsAsExpected`, so a case states only what it tests.
struct Expect {
  Expect(DownloadUID u, DownloadStatus s, std::int32_t pos = -1, std::int32_t conn = -1,
         std::int32_t prio = -1, const char* name = nullptr)
      : uid(u), status(s), position(pos), connections(conn), priority(prio), filename(name) {}
  DownloadUID uid;
  DownloadStatus status;
  std::int32_t position;  // -1: not checked
  std::int32_t connections;
  std::int32_t priority;
  const char* filename;
};

// A named load case: the raw records to write, the expectations for each UID, and the expected
// `gQueueOrder`. An empty `order` is not checked.
struct LoadCase {
  LoadCase(const char* n, std::vector<Value> r, std::vector<Expect> e, std::vector<DownloadUID> o = {})
      : name(n), records(std::move(r)), expect(std::move(e)), order(std::move(o)) {}
  const char* name;
  std::vector<Value> records;
  std::vector<Expect> expect;
  std::vector<DownloadUID> order;
  // Prints only the name, so a failing parameter reads as its case name and not as a byte dump.
  friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

// Builds a record with an explicit queue position. The cases use it to give queued downloads
// positions with gaps or out of order.
Value Pos(std::int64_t uid, std::int64_t status, std::int32_t position) {
  return QueueTest::Record(uid, status, {{"queue position", Number::Int32(position)}});
}

class LoadFixupTest : public QueueTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFixupTest, LoadsAsExpected) {
  const LoadCase& c = GetParam();
  // The records become the file's element list before any load, so each case starts from exactly
  // the bytes it describes.
  WriteQueueFile(Root(values::Array(c.records.begin(), c.records.end())));
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_QUEUE_CONSISTENT();
  for (const Expect& x : c.expect) {
    SCOPED_TRACE(x.uid);
    WrapperRef w = LookUpDownloadWrapper(x.uid);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->status(), x.status);
    // The -1 sentinels mean a case such as `ConnectionsClamped` never asserts a position it did
    // not set.
    if (x.position >= 0) {
      EXPECT_EQ(w->element().queuePosition, x.position);
    }
    if (x.connections >= 0) {
      EXPECT_EQ(w->element().connections, x.connections);
    }
    if (x.priority >= 0) {
      EXPECT_EQ(w->element().priority, x.priority);
    }
    if (x.filename) {
      EXPECT_EQ(w->filename(), x.filename);
    }
  }
  // Only cases that give an order check it; the others leave the queue order unchecked.
  if (!c.order.empty()) {
    EXPECT_EQ(gQueueOrder, c.order);
  }
}

// The lambda turns each case's name into its test name, so each name must be a valid test
// identifier. In `RunningGoAheadOfQueued`, records 3 and 5 are running and have no position. They
// take positions 1 and 2 in file order, and the queued 1, 2 and 4 move down to 3, 4 and 5.
// `GapsInPositionsAreClosed` renumbers positions 4 and 9 to 1 and 2. `ConnectionsClamped` expects
// 0→1, 99→32 and missing→3. Priorities 5 and -1 become 0 while 2 stays. UID 0x100000005 keeps its
// low 32 bits and loads as 5.
INSTANTIATE_TEST_SUITE_P(
    Fixups, LoadFixupTest,
    testing::Values(
        LoadCase{
            "RunningBecomesQueuedFirst", {QueueTest::Record(7, kDownloading)}, {{7, kStatusQueued, 1}}, {7}},
        LoadCase{"RunningGoAheadOfQueued",
                 {Pos(1, kQueued, 1), Pos(2, kQueued, 2), QueueTest::Record(3, kDownloading),
                  Pos(4, kQueued, 3), QueueTest::Record(5, kStarting)},
                 {{3, kStatusQueued, 1},
                  {5, kStatusQueued, 2},
                  {1, kStatusQueued, 3},
                  {2, kStatusQueued, 4},
                  {4, kStatusQueued, 5}},
                 {3, 5, 1, 2, 4}},
        LoadCase{"GapsInPositionsAreClosed",
                 {Pos(1, kQueued, 9), Pos(2, kQueued, 4)},
                 {{2, kStatusQueued, 1}, {1, kStatusQueued, 2}},
                 {2, 1}},
        LoadCase{"ScheduledWithoutTimeIsOnHold",
                 {QueueTest::Record(1, kStatusScheduled, {{"scheduleTime", 0.0}})},
                 {{1, kStatusOnHold}}},
        LoadCase{"ScheduledWithPastTimeStaysScheduled",
                 {QueueTest::Record(1, kStatusScheduled, {{"scheduleTime", 5.0}})},
                 {{1, kStatusScheduled}}},
        LoadCase{"ConnectionsClamped",
                 {QueueTest::Record(1, kStatusStopped, {{"Connections", Number::Int32(0)}}),
                  QueueTest::Record(2, kStatusStopped, {{"Connections", Number::Int32(99)}}),
                  QueueTest::Record(3, kStatusStopped)},
                 {{1, kStatusStopped, -1, 1}, {2, kStatusStopped, -1, 32}, {3, kStatusStopped, -1, 3}}},
        LoadCase{
            "PriorityOutOfRangeIsZero",
            {QueueTest::Record(1, kStatusStopped, {{"priority", Number::Int32(5)}}),
             QueueTest::Record(2, kStatusStopped, {{"priority", Number::Int32(-1)}}),
             QueueTest::Record(3, kStatusStopped, {{"priority", Number::Int32(2)}})},
            {{1, kStatusStopped, -1, -1, 0}, {2, kStatusStopped, -1, -1, 0}, {3, kStatusStopped, -1, -1, 2}}},
        LoadCase{"MissingStatusIsOnHold",
                 {Value(values::Dictionary{{"UID", Number::Int64(4)}, {"Filename", "x"}})},
                 {{4, kStatusOnHold}}},
        LoadCase{"MissingFilenameIsTemp1",
                 {Value(values::Dictionary{{"UID", Number::Int64(4)}, {"status", Number::Int64(64)}})},
                 {{4, kStatusStopped, -1, -1, -1, "temp1"}}},
        // A stored name is checked as a name from a server is: never a path elsewhere.
        LoadCase{"FilenameThatLeavesTheFolderIsCleaned",
                 {QueueTest::Record(1, kStatusStopped, {{"Filename", "../../../../elsewhere/escaped"}})},
                 {{1, kStatusStopped, -1, -1, -1, "elsewhereescaped"}}},
        LoadCase{"FilenameDotDotIsTemp1",
                 {QueueTest::Record(1, kStatusStopped, {{"Filename", ".."}})},
                 {{1, kStatusStopped, -1, -1, -1, "temp1"}}},
        LoadCase{"FilenameWithAControlCharacterIsCleaned",
                 {QueueTest::Record(1, kStatusStopped, {{"Filename", "a\tb.zip"}})},
                 {{1, kStatusStopped, -1, -1, -1, "ab.zip"}}},
        LoadCase{"OrdinaryFilenamesStayAsTheyAre",
                 {QueueTest::Record(1, kStatusStopped, {{"Filename", "100%25 done \xC3\xA9t\xC3\xA9.zip"}}),
                  QueueTest::Record(2, kStatusStopped, {{"Filename", ".hidden by the user"}})},
                 {{1, kStatusStopped, -1, -1, -1, "100%25 done \xC3\xA9t\xC3\xA9.zip"},
                  {2, kStatusStopped, -1, -1, -1, ".hidden by the user"}}},
        // A value of another type than its key's counts as missing.
        LoadCase{
            "ValuesOfAnotherTypeTakeTheDefaults",
            {QueueTest::Record(1, kStatusStopped,
                               {{"Connections", "4"}, {"priority", "2"}, {"Filename", Number::Int32(3)}}),
             Value(values::Dictionary{{"UID", Number::Int64(2)}, {"status", "64"}})},
            {{1, kStatusStopped, -1, 3, 0, "temp1"}, {2, kStatusOnHold}}},
        LoadCase{"UIDAboveThirtyTwoBitsIsCut",
                 {QueueTest::Record(0x100000005LL, kStatusStopped)},
                 {{5, kStatusStopped}}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// Three records share UID 9. All three stay in `gQueueItems`, so the repeats must get new UIDs.
// The first keeps UID 9 and position 1. Only the two queued ones enter `gQueueOrder`, and the
// renumbering sets `gQueueChanged` so the next save writes the repaired UIDs.
TEST_F(QueueTest, RepeatedUIDsKeepTheFirstAndRenumberTheRest) {
  WriteQueueFile(Root({Pos(9, kQueued, 1), Pos(9, kQueued, 2), Record(9, kStatusStopped)}));
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_QUEUE_CONSISTENT();
  EXPECT_EQ(gQueueItems.size(), 3u);
  EXPECT_EQ(LookUpDownloadWrapper(9)->element().queuePosition, 1);
  EXPECT_EQ(gQueueOrder.size(), 2u);
  EXPECT_TRUE(gQueueChanged);
}

// A record with no UID is given a nonzero one, so zero is never used as a key in `gQueueItems`.
TEST_F(QueueTest, RecordWithoutUIDGetsOne) {
  WriteQueueFile(Root({Value(values::Dictionary{{"Filename", "x"}, {"status", Number::Int64(64)}})}));
  ASSERT_TRUE(LoadQueueFile().ok());
  ASSERT_EQ(gQueueItems.size(), 1u);
  EXPECT_NE(gQueueItems.begin()->first, 0u);
}

// With no queue file, the load still fills in the built-in folders. The IDs are gathered in
// `gFolders` iteration order and compared with the expected list. Nothing was repaired, so
// `gQueueChanged` stays false.
TEST_F(QueueTest, EmptyQueueHasTheBuiltInFolders) {
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_TRUE(gQueueItems.empty());
  std::vector<ViewID> ids;
  for (const auto& [id, folder] : gFolders) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<ViewID>{1, 2, 4, 7, 20, 21, 22, 23, 24, 25, 200, 201, 202, 203}));
  EXPECT_FALSE(gQueueChanged);
}

// The file is written under an older name in the preferences folder. The load finds it and sets
// `gQueueChanged`, so the next save writes the current file. The older file is removed afterwards
// so it does not leak into later tests.
TEST_F(QueueTest, OlderFileIsReadAndMarksTheQueueChanged) {
  const std::string older =
      files::StandardFolderRef(files::StandardFolder::kPreferences).Child("Truvane 3 Queue.plist").Path();
  WriteQueueFile(Root({Record(3, kStatusStopped)}), older);
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_TRUE(LookUpDownloadWrapper(3));
  EXPECT_TRUE(gQueueChanged);
  std::filesystem::remove(older);
}

// A file that does not parse still gives a successful, empty load, and its bytes are moved to the
// `.unreadable` name. The second read after `SaveQueueFile` shows that the save writes only the
// queue file and leaves the set-aside copy untouched.
TEST_F(QueueTest, UnreadableFileIsMovedAsideNotOverwritten) {
  testsupport::WriteFile(QueueFilePath(), "this is not a property list");
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_TRUE(gQueueItems.empty());
  EXPECT_EQ(testsupport::ReadFile(QueueFilePath() + ".unreadable"), "this is not a property list");
  ASSERT_TRUE(SaveQueueFile().ok());
  EXPECT_EQ(testsupport::ReadFile(QueueFilePath() + ".unreadable"), "this is not a property list");
  std::filesystem::remove(QueueFilePath() + ".unreadable");
}

// A FIFO at the queue file's path would block a plain open for reading until a writer appears.
// `ReturnsWithoutWaiting` checks that the load returns anyway. The load must log that the path is
// not a regular file, and move the FIFO itself to `.unreadable`. It must also leave saving
// unblocked, so the following save puts a regular file in its place.
TEST_F(QueueTest, AFifoInTheQueueFilesPlaceIsSetAsideNotWaitedOn) {
  ASSERT_TRUE(testsupport::MakeFifo(QueueFilePath()));
  GlobalLogCapture globalLog;
  EXPECT_TRUE(testsupport::ReturnsWithoutWaiting(QueueFilePath(), [] { EXPECT_TRUE(LoadQueueFile().ok()); }));
  EXPECT_TRUE(globalLog.Logged("The queue file \"" + QueueFilePath() + "\" is not a regular file."))
      << ::testing::PrintToString(globalLog.entries());
  EXPECT_TRUE(std::filesystem::is_fifo(QueueFilePath() + ".unreadable"));
  EXPECT_FALSE(QueueFileSaveBlocked());
  ASSERT_TRUE(SaveQueueFile().ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(QueueFilePath()));
  std::filesystem::remove(QueueFilePath() + ".unreadable");
}

TEST_F(QueueTest, SaveAndLoadRoundTripEveryStoredField) {
  // Every stored field gets a value that differs from its default, so a field dropped on save or
  // on load fails an equality check. The file size is 1 << 40 = 1099511627776, which needs more
  // than 32 bits.
  auto w = DownloadQueueWrapper::Create();
  DownloadQueueElement& e = w->element();
  e.uid = 0xDEADBEEF;
  e.filename = "a b.zip";
  e.urlData = {
      Value(values::Dictionary{{"url", "http://x.example/a%20b.zip"}, {"referer", "http://r.example/"}})};
  e.domains = {"x.example"};
  e.status = kStatusStopped;
  e.fileSize = 1LL << 40;
  e.progress = 12345;
  e.duration = 1.5;
  e.connections = 7;
  e.priority = 2;
  e.flags = 3;
  e.startDate = 1000.0;
  e.endDate = 2000.0;
  e.completion = "script.sh";
  e.completionType = 5;
  e.relativeLocation = "sub/dir";
  e.batchID = "BATCH";
  e.checksum = "md5;abc";
  e.verificationFailed = true;
  e.finished = true;
  e.useAuth = true;
  e.authUser = "user";
  e.authPassword = "secret";
  e.historyPosition = 4;
  e.downloadCount = 2;
  e.destination = values::Bytes{1, 2, 3};
  // The element is put in the queue, in the listable My Downloads folder and in a user folder with
  // ID 0x100001. The reload can then prove that folder membership, the folder's name and its item
  // count all survive.
  QueueItemsSet(e.uid, w);
  AddMissingBuiltInFolders();
  AddElementToListableFolder(kMyDownloadsViewID, w);
  AddFolder(0x100001, "Mine");
  AddElementToFolder(w, 0x100001);

  ASSERT_TRUE(SaveQueueFile().ok());
  // A successful save clears `gQueueChanged`.
  EXPECT_FALSE(gQueueChanged);
  // `e` is a reference into the wrapper, so the values are copied into `before` before the test
  // drops its reference and the load rebuilds the tables.
  const DownloadQueueElement before = e;
  w.reset();
  ASSERT_TRUE(LoadQueueFile().ok());
  WrapperRef back = LookUpDownloadWrapper(0xDEADBEEF);
  ASSERT_TRUE(back);
  const DownloadQueueElement& b = back->element();
  EXPECT_EQ(b.filename, before.filename);
  EXPECT_EQ(b.urlData, before.urlData);
  EXPECT_EQ(b.domains, before.domains);
  EXPECT_EQ(b.status, before.status);
  EXPECT_EQ(b.fileSize, before.fileSize);
  EXPECT_EQ(b.progress, before.progress);
  EXPECT_EQ(b.duration, before.duration);
  EXPECT_EQ(b.connections, before.connections);
  EXPECT_EQ(b.priority, before.priority);
  EXPECT_EQ(b.flags, before.flags);
  EXPECT_EQ(b.startDate, before.startDate);
  EXPECT_EQ(b.endDate, before.endDate);
  EXPECT_EQ(b.completion, before.completion);
  EXPECT_EQ(b.completionType, before.completionType);
  EXPECT_EQ(b.relativeLocation, before.relativeLocation);
  EXPECT_EQ(b.batchID, before.batchID);
  EXPECT_EQ(b.checksum, before.checksum);
  EXPECT_EQ(b.verificationFailed, before.verificationFailed);
  EXPECT_EQ(b.finished, before.finished);
  EXPECT_EQ(b.useAuth, before.useAuth);
  EXPECT_EQ(b.authUser, before.authUser);
  EXPECT_EQ(b.authPassword, before.authPassword);
  EXPECT_EQ(b.historyPosition, before.historyPosition);
  EXPECT_EQ(b.downloadCount, before.downloadCount);
  EXPECT_EQ(b.destination, before.destination);
  // The element must come back in both folders: the listable one, which this set expects to have
  // ID 1, and the user folder 0x100001.
  EXPECT_EQ(b.foldersContainedIn, (std::set<ViewID>{1, 0x100001}));
  EXPECT_EQ(LookUpFolder(0x100001)->name(), "Mine");
  EXPECT_EQ(GetFolderItemCount(0x100001), 1u);
}

// The queue's folder made read-only, even for root, through a read-only bind mount of
// itself, for as long as this lives: no new file can be made there. Mounting needs root
// or CAP_SYS_ADMIN; `why` says what refused it.
class ReadOnlyQueueFolder {
 public:
  // The folder is bind-mounted onto itself and then remounted read-only. `MS_BIND` on the remount
  // changes the flags of this bind alone, not of the file system underneath. If the first mount
  // fails, `mounted_` stays false and the destructor unmounts nothing. If only the remount fails,
  // `ok()` is false but the bind is still undone on destruction. `MNT_DETACH` unmounts lazily, so
  // an open handle does not make the unmount fail.
  ReadOnlyQueueFolder() : folder_(std::filesystem::path(QueueTest::QueueFilePath()).parent_path().string()) {
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      why_ = std::strerror(errno);
    }
  }
  ~ReadOnlyQueueFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ReadOnlyQueueFolder(const ReadOnlyQueueFolder&) = delete;
  ReadOnlyQueueFolder& operator=(const ReadOnlyQueueFolder&) = delete;
  // True only when both mounts worked; tests skip on false, since writes would then still succeed.
  bool ok() const { return mounted_ && why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  std::string folder_;
  std::string why_;
  bool mounted_ = false;
};

// The files of the queue's folder other than the queue file itself.
std::vector<std::string> OthersBesideTheQueueFile() {
  // Only names containing "Queue" are gathered, so unrelated files that share the folder do not
  // count. A leftover temporary file from a save, or an `.unreadable` copy, would show up here.
  std::vector<std::string> others;
  const std::filesystem::path queue(QueueTest::QueueFilePath());
  for (const auto& e : std::filesystem::directory_iterator(queue.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name != queue.filename().string() && name.find("Queue") != std::string::npos) others.push_back(name);
  }
  return others;
}

// Two saves in a row must each replace the file in place and leave no second file beside it.
TEST_F(QueueTest, SavesLeaveNoNewContentsFileBehind) {
  ASSERT_TRUE(LoadQueueFile().ok());
  ASSERT_TRUE(SaveQueueFile().ok());
  ASSERT_TRUE(SaveQueueFile().ok());
  EXPECT_TRUE(std::filesystem::exists(QueueFilePath()));
  EXPECT_EQ(OthersBesideTheQueueFile(), std::vector<std::string>{});
}

// Once the folder is read-only, the save cannot create its new file. It must fail, leave the old
// bytes unchanged and leave `gQueueChanged` set so a later save retries. It must also leave no
// partial file behind. `MarkQueueDirty` comes after the mount, so the save really has something to
// write.
TEST_F(QueueTest, FailedSaveKeepsTheOldFileAndTheFlags) {
  WriteQueueFile(Root({Record(3, kStatusStopped)}));
  ASSERT_TRUE(LoadQueueFile().ok());
  const std::string old = testsupport::ReadFile(QueueFilePath());
  const ReadOnlyQueueFolder readOnly;
  if (!readOnly.ok()) GTEST_SKIP() << "cannot make the folder read-only here: " << readOnly.why();
  MarkQueueDirty();
  EXPECT_FALSE(SaveQueueFile().ok());
  EXPECT_TRUE(gQueueChanged);
  EXPECT_EQ(testsupport::ReadFile(QueueFilePath()), old);
  EXPECT_EQ(OthersBesideTheQueueFile(), std::vector<std::string>{});
}

// The file is written a record at a time, yet it is exactly the property list the whole
// writer makes of the same queue; and it reads back piece by piece as it was.
TEST_F(QueueTest, SavedPieceByPieceAsTheWholeWriterWritesIt) {
  std::vector<Value> records;
  // Every third UID is queued and the rest are stopped. The names and completion texts hold `<`,
  // `>`, `&` and CR LF, so the writer must escape them and keep the line break.
  for (std::int64_t uid = 1; uid <= 300; ++uid) {
    records.push_back(Record(uid, uid % 3 ? kStatusStopped : kStatusQueued,
                             {{"queue position", Number::Int32(static_cast<std::int32_t>(uid))},
                              {"Filename", "file <" + std::to_string(uid) + ">&.bin"},
                              {"Completion", "line\r\nnext & <" + std::to_string(uid) + ">"}}));
  }
  WriteQueueFile(Root(values::Array(records.begin(), records.end())));
  ASSERT_TRUE(LoadQueueFile().ok());
  ASSERT_EQ(gQueueItems.size(), 300u);
  EXPECT_EQ(LookUpDownloadWrapper(299)->element().filename, "file <299>&.bin");
  EXPECT_EQ(LookUpDownloadWrapper(299)->element().completion, "line\r\nnext & <299>");
  EXPECT_QUEUE_CONSISTENT();
  // The load left nothing to repair, so the queue is marked dirty to make sure the save writes.
  MarkQueueDirty();
  ASSERT_TRUE(SaveQueueFile().ok());
  const std::string saved = testsupport::ReadFile(QueueFilePath());
  // The saved bytes are parsed and written back out as a whole by the library writer.
  // Byte-for-byte equality proves that the record-at-a-time writer makes the same XML.
  auto root =
      values::ReadPropertyList(std::span(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()));
  ASSERT_TRUE(root.ok()) << root.error();
  auto whole = values::WritePropertyList(*root, values::PlistFormat::kXml);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(std::string(whole->begin(), whole->end()), saved);
  const values::Array* elements = nullptr;
  ASSERT_EQ(root->GetArray("Elements", elements), values::Lookup::kOk);
  EXPECT_EQ(elements->size(), 300u);
}

// A file cut short or damaged anywhere keeps the records read before the damage, and a
// copy of it is kept aside; bytes after the end of its list cost nothing.
TEST_F(QueueTest, DamagedFileKeepsTheRecordsBeforeTheDamageAndIsKeptAside) {
  std::vector<Value> records;
  for (std::int64_t uid = 1; uid <= 50; ++uid) records.push_back(Record(uid, kStatusStopped));
  WriteQueueFile(Root(values::Array(records.begin(), records.end())));
  const std::string good = testsupport::ReadFile(QueueFilePath());
  const std::size_t last = good.rfind("<key>UID</key>");
  // The file holds 50 records. The first case cuts just before the first `<key>UID</key>` past the
  // middle byte, where the test expects 25 records kept. The second drops the last 20 bytes, which
  // the test expects to keep all 50 records while still counting the file as damaged. The third
  // inserts a UID with the integer `x` before record 50's own UID, since `last + 14` skips exactly
  // the 14-character key, costing that one record. In the fifth, the padding makes the file 2 MiB
  // plus 5 bytes, with the trailing `<plist/>` starting 3 bytes before the 2 MiB mark.
  const struct {
    std::string text;
    std::size_t kept;
    bool keptAside;
  } cases[] = {
      {good.substr(0, good.find("<key>UID</key>", good.size() / 2)), 25, true},
      {good.substr(0, good.size() - 20), 50, true},
      {good.substr(0, last) + "<key>UID</key><integer>x</integer>" + good.substr(last + 14), 49, true},
      {good + "<plist/>", 50, false},
      // The list ends in the first megabyte the reader takes, and the bytes after it are cut
      // by the end of the second.
      {good + std::string((std::size_t{2} << 20) - good.size() - 3, '\n') + "<plist/>", 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    testsupport::WriteFile(QueueFilePath(), c.text);
    ASSERT_TRUE(LoadQueueFile().ok());
    // The test expects every load here to set `gQueueChanged`.
    EXPECT_EQ(gQueueItems.size(), c.kept);
    EXPECT_QUEUE_CONSISTENT();
    // Until a save replaces it, the file stays where the next start salvages it again.
    EXPECT_EQ(testsupport::ReadFile(QueueFilePath()), c.text);
    EXPECT_EQ(std::filesystem::exists(QueueFilePath() + ".unreadable"), c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(testsupport::ReadFile(QueueFilePath() + ".unreadable"), c.text);
    }
    EXPECT_TRUE(gQueueChanged);
    // The aside copy is removed after each case, so the next case's existence check starts clean.
    std::filesystem::remove(QueueFilePath() + ".unreadable");
  }
}

// Damage of every kind costs the records it touched, told by the nesting of the list's
// elements, never by how the file is laid out: a file indented otherwise, or written on one
// line, keeps every record but the broken one; what was lost is counted in the log, and a
// copy of the file is kept aside.
TEST_F(QueueTest, DamageOfEveryKindCostsOnlyTheRecordsItTouched) {
  std::vector<Value> records;
  for (std::int64_t uid = 1; uid <= 9; ++uid) records.push_back(Record(uid, kStatusStopped));
  // A user folder follows the nine records, so the test can also see whether reading goes on past
  // damage inside the element list.
  WriteQueueFile(
      Root(values::Array(records.begin(), records.end()),
           values::Array{Value(values::Dictionary{{"UID", Number::Int64(0x100001)}, {"Name", "Mine"}})}));
  const std::string good = testsupport::ReadFile(QueueFilePath());
  // Each damage from the shared support list is applied to the element list of the same good file.
  // Each one states which records should survive, how many are lost, and whether the file counts
  // as damaged.
  for (const testsupport::PlistDamage& damage : testsupport::PlistDamages()) {
    SCOPED_TRACE(damage.name);
    const std::string text = damage.damage(good, "Elements");
    testsupport::WriteFile(QueueFilePath(), text);
    GlobalLogCapture log;
    ASSERT_TRUE(LoadQueueFile().ok());
    std::vector<DownloadUID> kept;
    for (const auto& [uid, w] : gQueueItems) kept.push_back(uid);
    std::vector<DownloadUID> expected;
    // `kAllButTheMiddle` loses only record 5 and `kBeforeTheMiddle` keeps 1 to 4. Any other value
    // keeps all nine, e.g. a file that is only reindented or written on one line.
    for (DownloadUID uid = 1; uid <= 9; ++uid) {
      using Kept = testsupport::PlistDamage::Kept;
      if (damage.kept == Kept::kAllButTheMiddle && uid == 5) continue;
      if (damage.kept == Kept::kBeforeTheMiddle && uid >= 5) continue;
      expected.push_back(uid);
    }
    EXPECT_EQ(kept, expected);
    EXPECT_QUEUE_CONSISTENT();
    EXPECT_EQ(std::filesystem::exists(QueueFilePath() + ".unreadable"), damage.damaged);
    if (damage.damaged) {
      // The log line counts the records read and then says what was lost. When reading stops at
      // the damage, it says what followed could not be read. Otherwise it gives the number lost,
      // or "none was lost" when the damage cost no record.
      const std::string said = std::to_string(expected.size()) + " downloads were read, " +
                               (damage.kept == testsupport::PlistDamage::Kept::kBeforeTheMiddle
                                    ? "what followed the damage could not be."
                                : damage.lost > 0 ? std::to_string(damage.lost) + " could not be."
                                                  : "none was lost.");
      EXPECT_TRUE(log.Logged(said)) << "the log does not say \"" << said << "\"";
    } else {
      // A file that parses but has bytes after its list is not set aside; it is only logged.
      EXPECT_TRUE(log.Logged("holds bytes after the end of its property list"));
    }
    // The folder after the records is read whenever the damage left it whole.
    if (damage.kept != testsupport::PlistDamage::Kept::kBeforeTheMiddle) {
      EXPECT_EQ(gFolders.count(0x100001), 1u);
    }
    std::filesystem::remove(QueueFilePath() + ".unreadable");
  }
}

// Saves asked for while downloads run go to a worker; those asked for while one is being
// written make one more, and the file ends with the latest state either way.
TEST_F(QueueTest, SavesOnTheWorkerEndWithTheLatestState) {
  ASSERT_TRUE(LoadQueueFile().ok());
  // Each of the 40 additions marks the queue dirty and asks for a save on the worker while earlier
  // saves may still be running. The final file must still hold all 40.
  for (DownloadUID uid = 1; uid <= 40; ++uid) {
    auto w = DownloadQueueWrapper::Create();
    w->element().uid = uid;
    w->element().filename = "f" + std::to_string(uid);
    w->element().status = kStatusStopped;
    QueueItemsSet(uid, w);
    MarkQueueDirty();
    SaveQueueFileSoon();
  }
  // This waits until every save asked for so far has finished. The flag and the folder are checked
  // only after that.
  FinishQueueFileSaves();
  EXPECT_FALSE(gQueueChanged);
  EXPECT_EQ(OthersBesideTheQueueFile(), std::vector<std::string>{});
  // The tables are cleared before reloading, so the count of 40 can only come from the file on
  // disk.
  ClearQueueTables();
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_EQ(gQueueItems.size(), 40u);

  // A save on the worker that fails leaves the queue changed, for the next save to retry.
  {
    const ReadOnlyQueueFolder readOnly;
    // Skipping here still keeps the checks above, which ran before the mount was tried.
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make the folder read-only here: " << readOnly.why();
    MarkQueueDirty();
    SaveQueueFileSoon();
    FinishQueueFileSaves();
    EXPECT_TRUE(gQueueChanged);
  }
  // With the mount gone, the save retried by the worker now works and clears the flag.
  SaveQueueFileSoon();
  FinishQueueFileSaves();
  EXPECT_FALSE(gQueueChanged);
}

// A save that cannot be written (a folder in the queue file's place, as a full disk would
// refuse it), here or on the worker, is told once where a person sees it however often it
// fails again; the downloads stay, the queue stays changed, and the first save that works
// writes them all. A failure after that is told again.
TEST_F(QueueTest, AFailedSaveIsToldOnceAndTheQueueIsSavedOnceItWorks) {
  ASSERT_TRUE(LoadQueueFile().ok());
  std::vector<std::string> told;
  QueueHooksSlot::Get().saveFailed = [&told](const std::string& text) { told.push_back(text); };
  // The destructor clears the hook even when an assertion returns early, so no later test calls
  // into this test's `told` vector.
  struct Restore {
    ~Restore() { QueueHooksSlot::Get().saveFailed = nullptr; }
  } restore;
  const auto add = [](DownloadUID uid) {
    auto w = DownloadQueueWrapper::Create();
    w->element().uid = uid;
    w->element().filename = "f" + std::to_string(uid);
    w->element().status = kStatusStopped;
    QueueItemsSet(uid, w);
    MarkQueueDirty();
  };
  std::filesystem::remove(QueueFilePath());
  // A non-empty folder now sits where the queue file goes, so writing the file fails both here and
  // on the worker.
  std::filesystem::create_directories(QueueFilePath() + "/inside");
  add(1);
  EXPECT_FALSE(SaveQueueFile().ok());
  add(2);
  SaveQueueFileSoon();
  FinishQueueFileSaves();
  EXPECT_TRUE(gQueueChanged);
  // Two failed saves, one direct and one on the worker, are reported only once. The text starts
  // with the path and an error and says the queue will be saved at the next autosave.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("Couldn't save the queue file: " + QueueFilePath() + ": ", 0), 0u) << told[0];
  EXPECT_NE(told[0].find("saved again at the next autosave"), std::string::npos) << told[0];

  // With the folder gone, the worker's save works, clears the flag and reports nothing new.
  std::filesystem::remove_all(QueueFilePath());
  SaveQueueFileSoon();
  FinishQueueFileSaves();
  EXPECT_FALSE(gQueueChanged);
  EXPECT_EQ(told.size(), 1u);

  std::filesystem::remove(QueueFilePath());
  std::filesystem::create_directories(QueueFilePath() + "/inside");
  add(3);
  EXPECT_FALSE(SaveQueueFile().ok());
  // A save that worked resets the once-only report, so this failure is told a second time.
  EXPECT_EQ(told.size(), 2u) << "a new failure after a save that worked is told again";
  std::filesystem::remove_all(QueueFilePath());
  ASSERT_TRUE(SaveQueueFile().ok());
  ClearQueueTables();
  ASSERT_TRUE(LoadQueueFile().ok());
  // The reload finds all three downloads, including those added while saves were failing.
  EXPECT_EQ(gQueueItems.size(), 3u);
}

// A value that reached a record with a character XML cannot carry costs that value, never
// the queue: the save writes every record, the next start reads them all.
TEST_F(QueueTest, AControlCharacterInARecordNeverLosesTheQueue) {
  struct Case {
    const char* name;
    std::string bad;
  } cases[] = {
      {"Nul", std::string("sess=ab\0cd", 10)},
      {"ControlA",
       "sess=ab\x01"
       "cd"},
      {"NotUtf8", "a%\xc2 b\xef.bin"},
      {"NonCharacter", "x\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts as a fresh run. The once-per-value log lines are expected again, and no
    // state from the previous case is carried over.
    Reset();
    ASSERT_TRUE(LoadQueueFile().ok());  // a new run: nothing reported yet
    GlobalLogCapture globalLog;
    for (DownloadUID uid = 1; uid <= 28; ++uid) {
      auto w = DownloadQueueWrapper::Create();
      w->element().uid = uid;
      w->element().filename = "f" + std::to_string(uid);
      w->element().status = kStatusStopped;
      w->element().urlData = {Value(values::Dictionary{{"url", "http://x.example/" + std::to_string(uid)}})};
      QueueItemsSet(uid, w);
    }
    // One record with the bad value in a cookie, one with it as its name.
    LookUpDownloadWrapper(7)->element().urlData[0].Put("cookie", Value(values::Dictionary{{"sess", c.bad}}));
    LookUpDownloadWrapper(9)->element().filename = c.bad;
    AddMissingBuiltInFolders();

    // There are two saves, yet each left-out value is expected to be logged only once across both.
    ASSERT_TRUE(SaveQueueFile().ok());
    ASSERT_TRUE(SaveQueueFile().ok());
    // Said once in the transfer log for each value left out, naming where it was.
    std::vector<std::string> said;
    for (const auto& [error, text] : globalLog.entries()) {
      if (text.find("without its value") != std::string::npos) said.push_back(text);
    }
    ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(globalLog.entries());
    // The log names the path to the value inside the record, here `url data/0/cookie/sess`, and
    // the `Filename` key for the name.
    EXPECT_NE(said[0].find("url data/0/cookie/sess"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("\"Filename\""), std::string::npos) << said[1];
    // Any XML reader takes the file, not only ours.
    const std::string written = testsupport::ReadFile(QueueFilePath());
    EXPECT_EQ(written.find('\0'), std::string::npos);
    EXPECT_EQ(written.find('\x01'), std::string::npos);

    ASSERT_TRUE(LoadQueueFile().ok());
    EXPECT_EQ(gQueueItems.size(), 28u);
    EXPECT_FALSE(std::filesystem::exists(QueueFilePath() + ".unreadable"));
    const values::Value& entry = LookUpDownloadWrapper(7)->element().urlData[0];
    // The bad cookie value is gone after the reload. The filename that was left out falls back to
    // `temp1`, as a missing filename does, while record 8 keeps its own name.
    EXPECT_FALSE(entry.Find("cookie") && entry.Find("cookie")->Find("sess"));
    EXPECT_EQ(LookUpDownloadWrapper(9)->element().filename, "temp1");
    EXPECT_EQ(LookUpDownloadWrapper(8)->element().filename, "f8");
  }
}

// `keys` must be present in the written dictionary and `absent` must not be. The plain keys are
// `authUser` and `authPassword`, and the `E`-prefixed keys are the enciphered ones.
struct CredentialCase {
  const char* name;
  bool encrypt;
  const char* user;
  const char* password;
  std::vector<const char*> keys;
  std::vector<const char*> absent;
  friend void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.name; }
};

class CredentialRecordTest : public QueueTest, public testing::WithParamInterface<CredentialCase> {};

TEST_P(CredentialRecordTest, WritesTheKeysAndReadsThemBack) {
  const CredentialCase& c = GetParam();
  // The setting chooses enciphered or plain keys. `TestKeychains` supplies the cipher key for the
  // length of the test.
  util::WriteSetting(util::kEncryptQueueKey, c.encrypt);
  testsupport::TestKeychains keychains;
  DownloadQueueElement e;
  e.uid = 1;
  e.useAuth = true;
  e.authUser = c.user;
  e.authPassword = c.password;
  const Value d = DownloadQueueElementCopyDictionary(e);
  for (const char* key : c.keys) EXPECT_NE(d.Find(key), nullptr) << key;
  for (const char* key : c.absent) EXPECT_EQ(d.Find(key), nullptr) << key;
  // The dictionary is read straight back without going through a file. `cipherFailed` must stay
  // false whether or not the credentials were enciphered.
  RecordLoadState state;
  WrapperRef back = DownloadQueueElementCreateFromDictionary(d, state);
  EXPECT_EQ(back->element().authUser, c.user);
  EXPECT_EQ(back->element().authPassword, c.password);
  EXPECT_FALSE(state.cipherFailed);
}

// `EmptyPasswordWritesNoKey` writes the enciphered user but no password key of either kind, yet
// still reads back an empty password.
INSTANTIATE_TEST_SUITE_P(
    Credentials, CredentialRecordTest,
    testing::Values(
        CredentialCase{"Plain", false, "u", "p", {"authUser", "authPassword"}, {"EauthUser"}},
        CredentialCase{"Enciphered", true, "u", "p", {"EauthUser", "EauthPassword"}, {"authUser"}},
        CredentialCase{
            "EmptyPasswordWritesNoKey", true, "u", "", {"EauthUser"}, {"EauthPassword", "authPassword"}}),
    [](const testing::TestParamInfo<CredentialCase>& info) { return info.param.name; });

// Enciphered credentials asked for, but the cipher has no key (its keychain locked):
// nothing is written, the records in memory keep the credentials, and the log says so once
// however many records hold some.
TEST_F(QueueTest, WithoutACipherKeyCredentialsStayInMemoryAndTheLogSaysSoOnce) {
  GlobalLogCapture log;
  util::WriteSetting(util::kEncryptQueueKey, true);
  testsupport::TestKeychains keychains;
  keychains.Lock();
  // The once-only log flag is cleared, so this test's first record can trigger the message
  // regardless of earlier tests.
  gCredentialsNotSavedLogged = false;
  for (std::uint32_t uid : {1u, 2u}) {
    DownloadQueueElement e;
    e.uid = uid;
    e.useAuth = true;
    e.authUser = "user";
    e.authPassword = "pass-" + std::to_string(uid);
    const Value d = DownloadQueueElementCopyDictionary(e);
    // With the keychain locked, no credential key of any kind is written for either record, while
    // the element keeps its password in memory.
    for (const char* key : {"authUser", "authPassword", "EauthUser", "EauthPassword"})
      EXPECT_EQ(d.Find(key), nullptr) << key;
    EXPECT_EQ(e.authPassword, "pass-" + std::to_string(uid));
  }
  // Two records lacked a key, but the message appears once.
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].second, kCredentialsNotSavedMessage);
}

TEST_F(QueueTest, CipherFailureStopsCredentialReadingAndIsToldOnce) {
  testsupport::TestKeychains keychains;
  // With the key lost, record 1's enciphered user cannot be read. It loads with an empty user and
  // `useAuth` off, and the shown message says it could not be decrypted. Exactly one message is
  // shown for the load.
  keychains.LoseKey();
  std::vector<std::string> shown;
  QueueHooksSlot::Get().showMessage = [&](const std::string& t) { shown.push_back(t); };
  values::Bytes secret{1, 2};
  WriteQueueFile(Root({Record(1, kStatusStopped, {{"EauthUser", values::Data{secret}}, {"useAuth", true}}),
                       Record(2, kStatusStopped, {{"authUser", "plain"}, {"useAuth", true}})}));
  ASSERT_TRUE(LoadQueueFile().ok());
  EXPECT_EQ(LookUpDownloadWrapper(1)->element().authUser, "");
  EXPECT_FALSE(LookUpDownloadWrapper(1)->element().useAuth);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("could not be decrypted"), std::string::npos);
}

}  // namespace
}  // namespace queue
