/*
 * Tests StartDownload, which for a new download makes a "<name>.partial" package in the download
 * folder holding the data file, a downloadInfo ranges file and properties.plist, saves the record
 * naming that package, and only then hands the fake engine a task whose DownloadThreadState
 * carries the record's settings. The other cases cover numbered and shortened package names, names
 * that are paths, restarts of completed downloads, resumes into an existing package, start
 * failures that must leave the queue consistent, per-host limits decided by
 * CanStartUnderHostLimits, and peer items turned into local copies. Each StartTest works in a
 * fresh temporary folder made in SetUp.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <filesystem>

#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/services/folder_dialog_service.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/prefs/preference_store.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/app/queue/queue_save_watch.h"
#include "tests/fakes/folder_dialog_service_fake.h"
#include "tests/fakes/global_log_capture.h"

namespace queue {
namespace {

using testing_support::DownloadTest;
using testing_support::QueueSaveKind;
using testing_support::QueueSaveWatch;

class StartTest : public DownloadTest {
 public:
  void SetUp() override {
    DownloadTest::SetUp();
    dir = testsupport::MakeTempDir();
  }

  // Adds one download whose destination is `folder`, stored as alias bytes, and returns the
  // wrapper found by the UID that AddDownload gives back.
  WrapperRef AddTo(const std::string& url, const std::string& folder) {
    AddDownloadRequest r = Request({url});
    r.destination = MakeAliasBytes(files::FileRef(folder));
    return LookUpDownloadWrapper(AddDownload(r));
  }

  // Made anew by each SetUp, so package names never collide across tests.
  std::string dir;
};

TEST_F(StartTest, FreshStartMakesThePackageAndHandsTheTaskItsContext) {
  GlobalLogCapture globalLog;
  WrapperRef first = AddTo("http://a.example/f.bin", dir);
  WrapperRef w = AddTo("http://a.example/g.bin", dir);
  // Each of these fields is given a value the defaults would not have, so the checks below show
  // that it reached the task state.
  w->element().checksum = "md5;00";
  w->element().flags = kFlagTaskOption;
  w->element().useAuth = true;
  w->element().authUser = "u";
  w->element().authPassword = "p";
  // StartDownload returns 0 on success; the failure cases further down expect kStart* codes
  // instead.
  ASSERT_EQ(StartDownload(w), 0);
  EXPECT_QUEUE_CONSISTENT();
  // Starting `w` leaves the other queued download at position 1.
  EXPECT_EQ(first->element().queuePosition, 1);

  // The package is named after the file name with ".partial" added, directly inside the
  // destination folder.
  const std::string package = dir + "/g.bin.partial";
  EXPECT_TRUE(std::filesystem::is_regular_file(package + "/g.bin"));
  EXPECT_TRUE(std::filesystem::is_regular_file(package + "/downloadInfo"));
  auto props = values::ReadPropertyListFile(package + "/properties.plist");
  ASSERT_TRUE(props.ok());
  EXPECT_EQ(props->Find("uid")->Int64Or(0), static_cast<std::int64_t>(w->uid()));
  EXPECT_EQ(props->Find("dataFileName")->StringOr(""), "g.bin");
  // AppendDownloadFileURLs lists the package as the only file on disk that belongs to the queue.
  std::vector<std::string> files;
  AppendDownloadFileURLs(files);
  EXPECT_EQ(files, std::vector<std::string>{package});

  // A started download is Starting, marked to return to the queue, and is the only entry in
  // gActiveDownloads.
  EXPECT_EQ(w->status(), kStatusStarting);
  EXPECT_TRUE(w->element().returnToQueue);
  EXPECT_EQ(gActiveDownloads, std::vector<DownloadUID>{w->uid()});
  ASSERT_EQ(engine->tasks.size(), 1u);
  const engine::DownloadThreadState& s = *engine->tasks[0].state;
  EXPECT_EQ(s.uid, w->uid());
  EXPECT_EQ(s.dataFile, package + "/g.bin");
  EXPECT_EQ(s.rangesFile, package + "/downloadInfo");
  EXPECT_EQ(s.checksum, "md5;00");
  EXPECT_TRUE(s.taskOption);
  EXPECT_EQ(s.user, "u");
  EXPECT_EQ(s.password, "p");
  EXPECT_EQ(s.wantedConnections, 3);
  // The task's host map counts this start once, and the global host counts agree with it.
  EXPECT_EQ(s.hostCounts, (std::map<std::string, std::int32_t>{{"a.example", 1}}));
  EXPECT_EQ(engine::GetHostCounts().Count("a.example"), 1);
  // The log line ends with a carriage return, so the match has to include it.
  EXPECT_TRUE(globalLog.Logged("Download of http://a.example/g.bin starting\r"));

  // The stop source reaches the task.
  ASSERT_TRUE(w->element().stopSource);
  // Signalling the record's stop source must show on the task's stop source, which proves the two
  // are linked.
  w->element().stopSource->Signal();
  EXPECT_TRUE(s.stopSource->IsSignalled());
  // Starting a running download does nothing.
  EXPECT_EQ(StartDownload(w), 0);
  // No second task is made for a download that is already running.
  EXPECT_EQ(engine->tasks.size(), 1u);
}

// With f.bin.partial and f.bin.1.partial taken, the next free name is f.bin.2.partial.
TEST_F(StartTest, TakenPackageNamesAreNumbered) {
  std::filesystem::create_directory(dir + "/f.bin.partial");
  std::filesystem::create_directory(dir + "/f.bin.1.partial");
  WrapperRef w = AddTo("http://a.example/f.bin", dir);
  ASSERT_EQ(StartDownload(w), 0);
  EXPECT_EQ(engine->tasks[0].state->dataFile, dir + "/f.bin.2.partial/f.bin");
}

TEST_F(StartTest, LongNamesFitTheFileSystem) {
  const std::string name(250, 'x');
  // The URL name is 250 'x's followed by a percent-encoded two-byte character; the file name set
  // next replaces it.
  WrapperRef w = AddTo("http://a.example/" + name + "%C3%A9", dir);
  ASSERT_TRUE(w);
  w->setFilename(std::string(252, 'y') + "\xC3\xA9");  // 254 bytes, a two-byte character at the end
  ASSERT_EQ(StartDownload(w), 0);
  const std::string package =
      std::filesystem::path(engine->tasks[0].state->dataFile).parent_path().filename();
  EXPECT_LE(package.size(), 255u);
  // 247 + 8 bytes of ".partial" = 255 bytes; the cut drops the two-byte character whole, together
  // with five 'y's, rather than leaving half a character behind.
  EXPECT_EQ(package, std::string(247, 'y') + ".partial");
}

// However a name reached the record, the package and its file are made inside the
// download folder.
TEST_F(StartTest, ANameThatIsAPathStaysInsideTheDownloadFolder) {
  // Slashes are dropped, leading dots are dropped, and a name left empty becomes temp1; inner
  // dots, as in "sub....up", stay.
  const struct {
    const char* name;
    const char* package;
  } cases[] = {
      {"../../../../elsewhere/escaped", "elsewhereescaped.partial"},
      {"..", "temp1.partial"},
      {"/", "temp1.partial"},
      {"sub/../../up", "sub....up.partial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own parent holding only "downloads", so the listing below can show that
    // nothing was made beside it.
    const std::string folder = testsupport::MakeTempDir() + "/downloads";
    std::filesystem::create_directory(folder);
    WrapperRef w = AddTo("http://a.example/f.bin", folder);
    ASSERT_TRUE(w);
    w->element().filename = c.name;
    const std::size_t before = engine->tasks.size();
    ASSERT_EQ(StartDownload(w), 0);
    ASSERT_EQ(engine->tasks.size(), before + 1);
    const std::filesystem::path data = engine->tasks.back().state->dataFile;
    // The data file sits in a package that is a direct child of the download folder.
    EXPECT_EQ(data.parent_path().parent_path(), std::filesystem::path(folder));
    EXPECT_EQ(data.parent_path().filename(), c.package);
    std::vector<std::string> inFolder;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder).parent_path()))
      inFolder.push_back(entry.path().filename());
    EXPECT_EQ(inFolder, std::vector<std::string>{"downloads"});
  }
}

// MakePartialPackage itself refuses, with bdNamErr, an empty name, "." and "..", and any name
// containing a separator.
TEST(PartialPackage, ANameThatIsNotOneComponentIsRefused) {
  const files::FileRef folder(testsupport::MakeTempDir());
  for (const char* name : {"", ".", "..", "../x", "a/b"}) {
    EXPECT_EQ(MakePartialPackage(folder, name).code(), files::bdNamErr) << name;
  }
  EXPECT_TRUE(MakePartialPackage(folder, "ok.bin").ok());
}

// A completed download is out of the queue order; starting it again must clear what completion
// left on it.
TEST_F(StartTest, RestartingACompletedDownloadStartsAfresh) {
  WrapperRef w = AddTo("http://a.example/f.bin", dir);
  RemoveFromQueueOrder(w->uid());
  w->setStatus(kStatusCompleted);
  DownloadQueueElement& e = w->element();
  e.finished = true;
  e.duration = 12;
  e.progress = 100;
  e.fileSize = 100;
  e.completeURL = values::FileUrlFromPath(dir + "/f.bin", false);
  // These per-URL flags must not be carried into the task's URL entries.
  e.urlData[0].Put("fatalError", true);
  e.urlData[0].Put("norestarts", true);
  ASSERT_EQ(StartDownload(w), 0);
  EXPECT_FALSE(e.completeURL);
  EXPECT_EQ(e.duration, 0);
  EXPECT_EQ(e.progress, 0);
  EXPECT_FALSE(e.finished);
  const engine::DownloadThreadState& s = *engine->tasks[0].state;
  // The task starts with the size unknown rather than with the 100 from the finished record.
  EXPECT_EQ(s.totalSize, 0);
  EXPECT_FALSE(s.sizeKnown);
  EXPECT_EQ(s.urlEntries[0].Find("fatalError"), nullptr);
  EXPECT_EQ(s.urlEntries[0].Find("norestarts"), nullptr);
  EXPECT_QUEUE_CONSISTENT();
}

// The record's fileAlias already points into old.partial, so that package is reused, its
// downloadInfo is made again, and no f.bin.partial appears.
TEST_F(StartTest, ResumeReusesThePackageAndRestoresItsRangesFile) {
  WrapperRef w = AddTo("http://a.example/f.bin", dir);
  testsupport::WriteFile(dir + "/old.partial/f.bin", "abc");
  w->element().fileAlias = MakeAliasBytes(files::FileRef(dir + "/old.partial/f.bin"));
  ASSERT_EQ(StartDownload(w), 0);
  EXPECT_EQ(engine->tasks[0].state->dataFile, dir + "/old.partial/f.bin");
  EXPECT_TRUE(std::filesystem::exists(dir + "/old.partial/downloadInfo"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/f.bin.partial"));
}

// The record names its new package on the disk before the task asks anything of a
// server; a resume, whose record already names its package, costs no save.
TEST_F(StartTest, ANewPackageIsSavedInTheRecordBeforeTheTaskStarts) {
  // One snapshot per queue save: whether the record already named the new package, and how many
  // tasks existed at that moment.
  struct Saved {
    bool namesPackage = false;
    std::size_t tasks = 0;
  };
  std::vector<Saved> saves;
  WrapperRef w = AddTo("http://a.example/f.bin", dir);
  // The watch runs on every queue save, so `saves` records their order relative to the task
  // starting.
  const QueueSaveWatch watch([&](QueueSaveKind, const std::string&) {
    const std::optional<files::FileRef> named = AliasRecordedPath(std::as_const(*w).element().fileAlias);
    saves.push_back({named && named->Path() == dir + "/f.bin.partial/f.bin", engine->tasks.size()});
  });
  ASSERT_EQ(StartDownload(w), 0);
  // The record just added is on the disk before its package can appear; then the record
  // naming the package, before the task.
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_FALSE(saves[0].namesPackage);
  EXPECT_TRUE(saves[1].namesPackage);
  // The second save is the one naming the package, and no task existed yet when it happened.
  EXPECT_EQ(saves[1].tasks, 0u) << "the task started before the record was saved";

  WrapperRef resumed = AddTo("http://a.example/g.bin", dir);
  testsupport::WriteFile(dir + "/old.partial/g.bin", "abc");
  resumed->element().fileAlias = MakeAliasBytes(files::FileRef(dir + "/old.partial/g.bin"));
  ASSERT_EQ(StartDownload(resumed), 0);
  // A resume adds no save, since its record already names its package.
  EXPECT_EQ(saves.size(), 2u);
}

// `name` selects the setup below, `result` is the return value StartDownload should give, and
// `message` is text the log must contain.
struct FailureCase {
  const char* name;
  std::int32_t result;
  const char* message;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class StartFailureTest : public StartTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailureTest, FailedStartLeavesTheQueueOrder) {
  const FailureCase& c = GetParam();
  GlobalLogCapture globalLog;
  WrapperRef w;
  std::string saved;
  // The environment variable is saved so that it can be restored after the start.
  if (const char* old = std::getenv("XDG_DOWNLOAD_DIR")) saved = old;
  if (std::string(c.name) == "NoDownloadFolder") {
    // Something that is not a folder stands where the downloads go.
    testsupport::WriteFile(dir + "/plain-file", "x");
    // Add is given no destination, so the download folder comes from XDG_DOWNLOAD_DIR, which here
    // names a plain file.
    setenv("XDG_DOWNLOAD_DIR", (dir + "/plain-file").c_str(), 1);
    w = LookUpDownloadWrapper(Add("http://a.example/f.bin"));
  } else if (std::string(c.name) == "PackageCannotBeMade") {
    testsupport::WriteFile(dir + "/plain-file", "x");
    // The destination is a plain file, so no package can be made inside it.
    w = AddTo("http://a.example/f.bin", dir + "/plain-file");
  } else {
    // The fake engine refuses the task, so the package step succeeds and the start still fails.
    engine->refuse = true;
    w = AddTo("http://a.example/f.bin", dir);
  }
  // A second download is queued so the test can show that only the failed one leaves the queue
  // order.
  Add("http://a.example/next");
  EXPECT_EQ(StartDownload(w), c.result);
  // The environment is restored before the checks, so a failing expectation cannot leave it
  // changed for later tests.
  if (saved.empty()) {
    unsetenv("XDG_DOWNLOAD_DIR");
  } else {
    setenv("XDG_DOWNLOAD_DIR", saved.c_str(), 1);
  }
  EXPECT_EQ(w->status(), kStatusFailed);
  EXPECT_QUEUE_CONSISTENT();
  EXPECT_EQ(gQueueOrder.size(), 1u);
  EXPECT_TRUE(gActiveDownloads.empty());
  // The host count taken for the start is given back on failure.
  EXPECT_EQ(engine::GetHostCounts().Count("a.example"), 0);
  EXPECT_TRUE(globalLog.Logged(c.message));
  // Exactly one message is shown to the user for the failure.
  ASSERT_EQ(messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Failures, StartFailureTest,
                         testing::Values(FailureCase{"NoDownloadFolder", kStartNoDownloadFolder,
                                                     "could not find its download folder"},
                                         FailureCase{"PackageCannotBeMade", kStartCancelled,
                                                     "Couldn't create destination file. Error"},
                                         FailureCase{"EngineRefuses", kStartNoTask,
                                                     "Couldn't start the download"}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(StartTest, FakeTaskWritesTheFileAndReportsTheDownloadEvents) {
  WrapperRef w = AddTo("http://a.example/f.bin", dir);
  ASSERT_EQ(StartDownload(w), 0);
  // Completing task 0 with "hello" writes 5 bytes, so the ranges file records the range 0,5.
  engine->Complete(0, "hello");
  EXPECT_EQ(testsupport::ReadFile(dir + "/f.bin.partial/f.bin"), "hello");
  EXPECT_EQ(testsupport::ReadFile(dir + "/f.bin.partial/downloadInfo"), "0,5\n");
  std::vector<std::uint32_t> kinds;
  for (const auto& event : engine->events) kinds.push_back(event->kind());
  // The event kinds are checked in the order the fake reported them.
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{2, 4, 0, 1}));
}

struct LimitCase {
  const char* name;
  std::map<std::string, std::int32_t> table;
  bool limitOn;
  std::int32_t maxDomain;
  // `table` holds per-domain limits, where a key starting with "." covers subdomains; `maxDomain`
  // is the default used when the limit setting is on.
  std::int32_t running;  // downloads already running on the host
  bool canStart;
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class HostLimitTest : public DownloadTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(HostLimitTest, Decides) {
  const LimitCase& c = GetParam();
  util::ChangeSettings([&](util::Settings& s) {
    s.domainLimits = util::DomainLimits(c.table.begin(), c.table.end());
    s.limitSimultaneousDownloads = c.limitOn;
    s.maxDomainDownloads = c.maxDomain;
  });
  const auto url = values::Url::Create("http://a.b.c/f");
  // Each increment counts one running download on host a.b.c.
  for (int i = 0; i < c.running; ++i) engine::GetHostCounts().IncrementForURL(*url, nullptr);
  DownloadQueueElement e;
  e.domains = {"a.b.c"};
  EXPECT_EQ(CanStartUnderHostLimits(e), c.canStart);
}

// ".b.c" applies to a.b.c, so 2 running blocks and 1 does not. An exact host entry of 3 outranks
// ".b.c"'s 1. With no matching entry and the limit off, even 50 running still starts. With the
// limit on and no matching entry, the default 2 blocks at 2 running, and a default of 0 acts as 1.
INSTANTIATE_TEST_SUITE_P(
    Limits, HostLimitTest,
    testing::Values(LimitCase{"ParentDomainLimitReached", {{".b.c", 2}}, false, 1, 2, false},
                    LimitCase{"ParentDomainLimitNotReached", {{".b.c", 2}}, false, 1, 1, true},
                    LimitCase{"TopDomainLimit", {{".c", 1}}, false, 1, 1, false},
                    LimitCase{"ExactHostWins", {{"a.b.c", 3}, {".b.c", 1}}, false, 1, 2, true},
                    LimitCase{"NoEntryAndLimitOffAlwaysStarts", {}, false, 1, 50, true},
                    LimitCase{"NoEntryUsesTheDefault", {{".other", 5}}, true, 2, 2, false},
                    LimitCase{"DefaultZeroCountsAsOne", {}, true, 0, 1, false},
                    LimitCase{"NothingRunning", {}, true, 1, 0, true}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// A nonzero hostID makes this a peer's item; starting it makes a local download with hostUID 0,
// copies its size, and starts that copy.
TEST_F(StartTest, PeerItemStartsAsALocalCopy) {
  auto peer = DownloadQueueWrapper::Create();
  peer->element().uid = 5;
  peer->element().hostID = 77;
  peer->element().status = kStatusStopped;
  peer->element().fileSize = 1234;
  peer->element().urlData = {Entry("http://peer.example:8080/1?dig")};
  // "Ask where to save": one folder question for the pass, its answer the local copy's folder.
  prefs::PreferenceStore store(testsupport::MakeTempDir("prefs"));
  util::SetSettingsPreferences(&store);
  util::SetPreferenceValue("downloadMode", 2);
  auto dialog = std::make_unique<ui::FakeFolderDialogService>();
  ui::FakeFolderDialogService& asked = *dialog;
  util::FolderDialogServiceSlot::Set(std::move(dialog));
  // The first folder question is answered with `dir`, the second is cancelled.
  asked.answers = {{util::ChooseFolderAnswer::Kind::kChosen, dir},
                   {util::ChooseFolderAnswer::Kind::kCancelled, ""}};
  util::ResetSessionState();
  ASSERT_EQ(StartDownload(peer), 0);
  ASSERT_EQ(engine->tasks.size(), 1u);
  WrapperRef local = LookUpDownloadWrapper(engine->tasks[0].state->uid);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->hostUID(), 0u);
  EXPECT_EQ(local->fileSize(), 1234);
  EXPECT_EQ(local->status(), kStatusStarting);
  EXPECT_EQ(ResolveAliasField(local->element().destination).value_or(files::FileRef()).Path(), dir);
  // Resetting the session makes the next start ask again; the cancelled answer gives
  // kStartCancelled, and the dialog has then opened twice.
  util::ResetSessionState();
  EXPECT_EQ(StartDownload(peer), kStartCancelled);
  EXPECT_EQ(asked.openedAt.size(), 2u);
  EXPECT_QUEUE_CONSISTENT();
  // The fake dialog and the preference store are detached so that later tests do not use them.
  util::FolderDialogServiceSlot::Set(nullptr);
  util::SetSettingsPreferences(nullptr);
  util::ResetSessionState();
}

}  // namespace
}  // namespace queue
