#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/log/transfer_log.h"
#include "app/engine/services/transfer_log_records.h"
#include "app/queue/events/completion.h"
#include "app/queue/events/download_events.h"
#include "app/queue/events/music_playlist.h"
#include "app/queue/history/download_filters.h"
#include "app/queue/history/history.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/element_metadata.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "app/util/text/english_texts.h"
#include "platform/desktop/unattended_questions.h"
#include "platform/files/attributes/xattr.h"
#include "platform/files/refs/alias.h"
#include "platform/net/streams/stream_error.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/app/queue/queue_save_watch.h"
#include "tests/fakes/fake_download_event_views.h"
#include "tests/fakes/fake_notifier.h"
#include "tests/fakes/fake_scripting_services.h"
#include "tests/fakes/fake_sound_player.h"
#include "tests/fakes/fake_system_actions.h"
#include "tests/fakes/fake_workspace.h"
#include "tests/support/test_keychains.h"

namespace queue {
namespace {

namespace p = download_params;
using testing_support::DownloadTest;

runtime::EventRef Make(std::uint32_t kind, std::optional<DownloadUID> uid) {
  auto event = runtime::Event::Create(kDownloadEventClass, kind);
  if (uid) event->SetUInt32(p::kUID, *uid);
  return event;
}

class DownloadEventsTest : public DownloadTest {
 public:
  void SetUp() override {
    DownloadTest::SetUp();
    auto v = std::make_unique<FakeDownloadEventViews>();
    views = v.get();
    queue::DownloadEventViewsSlot::Set(std::move(v));
    dir = testsupport::MakeTempDir();
    CancelWhenDoneCheck();
    CompletionHooksSlot::Get() = CompletionHooks{};
    SetFilters({});
    ClearHistoryTable();
    gQueueRunning = false;
    gUploadQueueRunning = false;
    for (const char* key :
         {"inactivity timer duration", "take action when done", "post download action", "remove when",
          "playsound1", "playsoundall", "download sound", "queue sound", "use filters"}) {
      util::SetPreferenceValue(key, values::Value());
    }
  }
  void TearDown() override {
    CancelWhenDoneCheck();
    SetFilters({});
    ClearHistoryTable();
    queue::DownloadEventViewsSlot::Set(nullptr);
    DownloadTest::TearDown();
  }

  WrapperRef AddTo(const std::string& url, const std::string& folder) {
    AddDownloadRequest r = Request({url});
    r.destination = MakeAliasBytes(files::FileRef(folder));
    return LookUpDownloadWrapper(AddDownload(r));
  }

  // Whether the changes made since `since` (a count of this) are kept: still marked for
  // the autosave, or taken by a whole save of the queue file (the resume facts are saved
  // at once, which clears the mark).
  struct WholeSaves {
    std::atomic<int> count = 0;
    testing_support::QueueSaveWatch watch{[this](testing_support::QueueSaveKind kind, const std::string&) {
      if (kind == testing_support::QueueSaveKind::kWholeFile) ++count;
    }};
    int Now() {
      FinishQueueFileSaves();
      return count.load();
    }
    bool Kept(int since) { return gQueueChanged || Now() > since; }
  };

  // A download started through the fake engine: Starting, in gActiveDownloads.
  WrapperRef Started(const std::string& url) {
    WrapperRef w = AddTo(url, dir);
    EXPECT_EQ(StartDownload(w), 0);
    return w;
  }

  static void Send(const runtime::EventRef& event) {
    EXPECT_EQ(HandleDownloadThreadEvent(*event), runtime::kNoErr);
  }

  void PlayEngine(std::size_t task, const std::string& bytes,
                  const std::optional<std::string>& verifyFailure = std::nullopt) {
    const std::size_t first = engine->events.size();
    engine->Complete(task, bytes, verifyFailure);
    for (std::size_t i = first; i < engine->events.size(); ++i) Send(engine->events[i]);
  }

  FakeDownloadEventViews* views = nullptr;
  std::string dir;
};

TEST_F(DownloadEventsTest, OtherClassesAndKindsAreNotHandled) {
  auto other = runtime::Event::Create(values::FourCC("TrUC"), 1);
  EXPECT_EQ(HandleDownloadThreadEvent(*other), runtime::kEventNotHandledErr);
  EXPECT_EQ(HandleDownloadThreadEvent(*Make(9, 1)), runtime::kEventNotHandledErr);
  // Unknown UIDs and missing UIDs are dropped quietly.
  for (std::uint32_t kind : {0u, 2u, 4u, 7u, 8u}) {
    EXPECT_EQ(HandleDownloadThreadEvent(*Make(kind, 12345)), runtime::kNoErr);
    EXPECT_EQ(HandleDownloadThreadEvent(*Make(kind, std::nullopt)), runtime::kNoErr);
  }
  EXPECT_TRUE(notices->rowUpdates.empty());
  EXPECT_TRUE(views->credentialRequests.empty());
}

TEST_F(DownloadEventsTest, KindsUpdateTheRecord) {
  WrapperRef w = Started("http://a.example/file.bin");
  const DownloadUID uid = w->uid();

  Send(Make(kDownloadEventStarted, uid));
  EXPECT_EQ(w->status(), kStatusDownloading);

  auto progress = Make(kDownloadEventProgress, uid);
  progress->SetFloat(p::kRate, 12.5f);
  progress->SetInt64(p::kTotal, 4096);
  progress->SetDouble(p::kTime, 2.5);
  progress->SetInt32(p::kPorts, 3);
  progress->SetValue(p::kRanges, values::Value(values::Array{values::Value("0,4096")}));
  Send(progress);
  EXPECT_FLOAT_EQ(w->element().rate, 12.5f);
  EXPECT_EQ(w->element().progress, 4096);
  EXPECT_DOUBLE_EQ(w->element().elapsed, 2.5);
  EXPECT_EQ(w->element().openConnections, 3);
  EXPECT_EQ(DownloadReceivedRanges().at(uid).size(), 1u);
  EXPECT_EQ(notices->rangeUpdates, std::vector<std::uint32_t>{uid});
  EXPECT_EQ(notices->rowUpdates.back(), uid);

  // A progress report without some fields leaves them.
  auto partial = Make(kDownloadEventProgress, uid);
  partial->SetInt64(p::kTotal, 8192);
  Send(partial);
  EXPECT_EQ(w->element().openConnections, 3);
  EXPECT_EQ(w->element().progress, 8192);

  auto info = Make(kDownloadEventFileInfo, uid);
  info->SetInt64(p::kSize, 100000);
  info->SetString(p::kName, "server name.bin");
  info->SetBool(p::kNameFromServer, true);
  info->SetData(p::kAlias, values::Bytes{1, 2, 3});
  WholeSaves saves;
  const int savesBefore = saves.Now();
  Send(info);
  EXPECT_EQ(w->fileSize(), 100000);
  EXPECT_EQ(w->filename(), "server name.bin");
  EXPECT_TRUE(w->element().flags & kFlagFilenameFixed);
  EXPECT_EQ(w->element().fileAlias, (values::Bytes{1, 2, 3}));
  EXPECT_TRUE(saves.Kept(savesBefore));

  // The engine names the data file by its path; the record keeps an alias of it.
  auto moved = Make(kDownloadEventFileInfo, uid);
  const std::string dataFile = dir + "/file.bin.partial/file.bin";
  moved->SetFileRef(p::kAlias, dataFile);
  Send(moved);
  ASSERT_TRUE(w->element().fileAlias);
  auto record = files::AliasFromBytes(*w->element().fileAlias);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record.value().path, dataFile);

  // A name that is not one safe path component is refused.
  for (const char* bad : {"../../.bashrc", "a/b", "..", ""}) {
    auto evil = Make(kDownloadEventFileInfo, uid);
    evil->SetString(p::kName, bad);
    Send(evil);
    EXPECT_EQ(w->filename(), "server name.bin") << bad;
  }

  Send(Make(kDownloadEventVerifying, uid));
  EXPECT_EQ(w->status(), kStatusVerifying);
}

// The version of the file a running task learned (its mirrors' dates and tags) is kept
// with the record and in the package at once, not only when the task ends: a crash in
// between still leaves the resume naming the version its bytes belong to.
TEST_F(DownloadEventsTest, TheFileVersionTheTaskLearnedIsKeptAtOnce) {
  WrapperRef w = Started("http://a.example/file.bin");
  Send(Make(kDownloadEventStarted, w->uid()));
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  auto info = Make(kDownloadEventFileInfo, w->uid());
  info->SetValue(
      p::kURLData,
      values::Value(values::Array{values::Value(values::Dictionary{
          {"url", values::Value("http://a.example/file.bin")}, {"dateString", values::Value(date)}})}));
  WholeSaves saves;
  const int savesBefore = saves.Now();
  Send(info);
  ASSERT_EQ(w->URLData().size(), 1u);
  ASSERT_TRUE(w->URLData()[0].Find("dateString"));
  EXPECT_EQ(*w->URLData()[0].Find("dateString"), values::Value(date));
  EXPECT_TRUE(saves.Kept(savesBefore));
  const auto data = ResolveAliasField(w->element().fileAlias);
  ASSERT_TRUE(data);
  std::ifstream in(data->Parent().Child(kPartialPropertiesFileName).Path());
  const std::string properties{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(properties.find(date), std::string::npos) << properties;
}

// What a resume after a crash checks the server's file against, its size and its version,
// is on the disk at once: kept when either is learned, not left to the next autosave, at
// the cost of the download's record (the queue journal), never of the whole queue file;
// a size told again keeps nothing more.
TEST_F(DownloadEventsTest, TheSizeAndVersionLearnedAreSavedAtOnce) {
  WrapperRef w = Started("ftp://a.example/file.bin");
  Send(Make(kDownloadEventStarted, w->uid()));
  std::atomic<int> journaled = 0;
  std::atomic<int> wholeSaves = 0;
  const testing_support::QueueSaveWatch watch([&](testing_support::QueueSaveKind kind, const std::string&) {
    ++(kind == testing_support::QueueSaveKind::kJournal ? journaled : wholeSaves);
  });
  auto saves = [&] {
    FinishQueueFileSaves();
    EXPECT_EQ(wholeSaves.load(), 0) << "the whole queue file was written";
    return journaled.load();
  };

  auto version = Make(kDownloadEventFileInfo, w->uid());
  version->SetValue(p::kURLData, values::Value(values::Array{values::Value(
                                     values::Dictionary{{"url", values::Value("ftp://a.example/file.bin")},
                                                        {"dateString", values::Value("20240131120000")}})}));
  Send(version);
  EXPECT_EQ(saves(), 1);

  auto size = Make(kDownloadEventFileInfo, w->uid());
  size->SetInt64(p::kSize, 4000000);
  Send(size);
  EXPECT_EQ(saves(), 2);
  Send(size);
  EXPECT_EQ(saves(), 2) << "a size already kept asked for another save";
}

TEST_F(DownloadEventsTest, CertificateAndCredentialQuestionsGoToTheWindows) {
  WrapperRef w = Started("https://a.example/dir/f.iso");
  const DownloadUID uid = w->uid();
  auto root = Make(kDownloadEventUnknownRoot, uid);
  root->SetString(p::kURL, "https://a.example/dir/f.iso");
  root->SetValue(p::kStreamError, EncodeStreamError({3, -9812}));
  Send(root);
  auto trust = Make(kDownloadEventCertificateQuestion, uid);
  trust->SetString(p::kURL, "https://a.example/dir/f.iso");
  Send(trust);
  // URL_ is required.
  Send(Make(kDownloadEventCertificateQuestion, uid));
  Send(Make(kDownloadEventAuthRequired, uid));
  ASSERT_EQ(views->certificateQuestions.size(), 2u);
  EXPECT_EQ(views->certificateQuestions[0].kind, 5);
  EXPECT_EQ(views->certificateQuestions[0].domain, 3);
  EXPECT_EQ(views->certificateQuestions[0].code, -9812);
  EXPECT_EQ(views->certificateQuestions[1].kind, 6);
  EXPECT_TRUE(views->credentialRequests.empty());

  auto auth = Make(kDownloadEventAuthRequired, uid);
  auth->SetString(p::kURL, "https://a.example/dir/f.iso");
  Send(auth);
  ASSERT_EQ(views->credentialRequests.size(), 1u);
  EXPECT_EQ(views->credentialRequests[0].host, "a.example");
  EXPECT_EQ(views->credentialRequests[0].displayName, "f.iso");
}

// Each certificate answer goes back to the task that asked: trust (for this session or
// always) or refuse; the headless views refuse at once, so a download without a window
// never waits on a question.
TEST_F(DownloadEventsTest, CertificateAnswersReachTheTask) {
  WrapperRef w = Started("https://a.example/f");
  auto controller = engine->tasks.at(0).controller;
  auto ask = [&](std::uint32_t kind) {
    auto e = Make(kind, w->uid());
    e->SetString(p::kURL, "https://a.example/f");
    e->SetValue(p::kTrust, values::Value(values::Array{values::Value(values::Data{{0x30, 0x00}})}));
    Send(e);
  };
  ask(kDownloadEventUnknownRoot);
  ask(kDownloadEventCertificateQuestion);
  ask(kDownloadEventUnknownRoot);
  ASSERT_EQ(views->certificateQuestions.size(), 3u);
  EXPECT_TRUE(views->certificateQuestions[0].hasTrust);
  views->AnswerCertificate(0, {true, false});
  views->AnswerCertificate(1, {true, true});
  views->AnswerCertificate(2, {});
  EXPECT_EQ(controller->certificateAnswers, (std::vector<std::string>{"trust", "always", "refuse"}));

  queue::DownloadEventViewsSlot::Set(nullptr);  // headless
  std::vector<std::string> logged;
  desktop::UnattendedHooksSlot::Get().log = [&logged](const std::string& line) { logged.push_back(line); };
  ask(kDownloadEventUnknownRoot);
  ask(kDownloadEventCertificateQuestion);
  desktop::UnattendedHooksSlot::Reset();
  EXPECT_EQ(controller->certificateAnswers,
            (std::vector<std::string>{"trust", "always", "refuse", "refuse", "refuse"}));
  // Answered for the person, and said so in the log as an alert nobody saw is.
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Verify Certificate (no display; answered \"Cancel\"): The root certificate for "
                        "a.example is unknown. Do you still want to connect?",
                        "Verify Certificate (no display; answered \"Cancel\"): kCertificateChanged"}));
}

TEST_F(DownloadEventsTest, CredentialsAnswerReachesOnlyARunningTask) {
  testsupport::TestKeychains keychains;
  util::ClearAuthItems();
  auto stored = [] {
    std::vector<std::string> hosts;
    for (const auto& item : util::CopyAuthItems()) hosts.push_back(item.domain + ":" + item.user);
    return hosts;
  };
  WrapperRef w = Started("http://a.example/f");
  Send(Make(kDownloadEventStarted, w->uid()));
  auto controller = engine->tasks.at(0).controller;
  for (int i = 0; i < 3; ++i) ShowAuthRequiredWindow(w->uid(), "http://a.example/f");

  views->AnswerCredentials(0, {true, "ann", "secret", true});
  ASSERT_EQ(controller->credentials.size(), 1u);
  EXPECT_EQ(controller->credentials[0].first, "ann");
  EXPECT_EQ(controller->credentials[0].second, "secret");
  EXPECT_TRUE(w->element().useAuth);
  EXPECT_EQ(w->element().authUser, "ann");
  EXPECT_EQ(stored(), std::vector<std::string>{"a.example:80:ann"});
  util::ClearAuthItems();

  // Cancel signals the stop source.
  auto stop = w->element().stopSource;
  ASSERT_TRUE(stop);
  auto previousRecords = engine::TransferLogRecordsSlot::Set(std::make_unique<QueueTransferLogRecords>());
  w->element().transferLog.log = std::string();  // as a running download's
  views->AnswerCredentials(1, {});
  engine::TransferLogRecordsSlot::Set(std::move(previousRecords));
  EXPECT_TRUE(stop->IsSignalled());
  // Said in the download's log, which is all a run without a display has of the question.
  EXPECT_NE(
      w->element().transferLog.log.value_or("").find("No user name and password were given for a.example"),
      std::string::npos)
      << w->element().transferLog.log.value_or("");

  // After the task reported its stop, OK posts nothing and changes nothing.
  auto finished = Make(kDownloadEventFinished, w->uid());
  finished->SetInt32(p::kReason, kFinishStopped);
  Send(finished);
  views->AnswerCredentials(2, {true, "bob", "pw", false});
  EXPECT_EQ(controller->credentials.size(), 1u);
  EXPECT_EQ(w->element().authUser, "ann");
}

// What the task said of a refusal reaches the window; Cancel after a refusal fails the
// download (the task says who refused), and a proxy's new credentials become the proxy's
// pair, the download's own left as they are.
TEST_F(DownloadEventsTest, RefusedCredentialsAreToldAndAProxysAnswerGoesToTheProxy) {
  WrapperRef w = Started("http://a.example/f");
  Send(Make(kDownloadEventStarted, w->uid()));
  auto controller = engine->tasks.at(0).controller;
  auto ask = [&](bool proxy, const std::string& server) {
    auto e = Make(kDownloadEventAuthRequired, w->uid());
    e->SetString(p::kURL, "http://a.example/f");
    e->SetBool(p::kCredentialsRefused, true);
    e->SetBool(p::kProxyAsked, proxy);
    e->SetString(p::kAskingServer, server);
    e->SetString(p::kRealm, "Reports");
    e->SetString(p::kUser, "ann");
    e->SetString(p::kReplyLine,
                 proxy ? "HTTP/1.1 407 Proxy Authentication Required" : "HTTP/1.1 401 Unauthorized");
    Send(e);
  };
  ask(false, "a.example:80");
  ASSERT_EQ(views->credentialRequests.size(), 1u);
  const queue::CredentialsRequest& asked = views->credentialRequests[0];
  EXPECT_TRUE(asked.refused);
  EXPECT_FALSE(asked.proxy);
  EXPECT_EQ(asked.server, "a.example:80");
  EXPECT_EQ(asked.realm, "Reports");
  EXPECT_EQ(asked.user, "ann");
  EXPECT_EQ(asked.reply, "HTTP/1.1 401 Unauthorized");
  views->AnswerCredentials(0, {});
  EXPECT_EQ(controller->declines, 1);
  EXPECT_FALSE(w->element().stopSource->IsSignalled()) << "a refusal cancelled reads as a stop";

  ask(true, "proxy.example:3128");
  ASSERT_EQ(views->credentialRequests.size(), 2u);
  EXPECT_TRUE(views->credentialRequests[1].proxy);
  views->AnswerCredentials(1, {true, "puser", "newpw", false});
  EXPECT_EQ(controller->proxyResumes, 1);
  EXPECT_TRUE(controller->credentials.empty()) << "the proxy's credentials became the download's";
  EXPECT_FALSE(w->element().useAuth);
  const engine::ProxyCredentials pair = engine::CopyHTTPProxyCredentials();
  EXPECT_EQ(pair.user, std::optional<std::string>("puser"));
  EXPECT_EQ(pair.password, std::optional<std::string>("newpw"));
  engine::SetHTTPProxyCredentials(std::nullopt, std::nullopt);
}

TEST_F(DownloadEventsTest, StopWithRequeueComesBackAtTheHeadOfTheQueue) {
  WrapperRef a = AddTo("http://a.example/1", dir);
  WrapperRef b = AddTo("http://a.example/2", dir);
  WrapperRef running = Started("http://a.example/3");
  running->element().requeueOnStop = true;
  auto finished = Make(kDownloadEventFinished, running->uid());
  finished->SetInt32(p::kReason, kFinishStopped);
  finished->SetDouble(p::kTime, 3.0);
  Send(finished);
  EXPECT_EQ(running->status(), kStatusQueued);
  EXPECT_EQ(running->element().queuePosition, 1);
  EXPECT_EQ(a->element().queuePosition, 2);
  EXPECT_EQ(b->element().queuePosition, 3);
  EXPECT_FALSE(running->element().requeueOnStop);
  EXPECT_DOUBLE_EQ(running->element().duration, 3.0);
  EXPECT_FALSE(running->element().controller);
  EXPECT_TRUE(gActiveDownloads.empty());
  EXPECT_EQ(notices->columnUpdates.size(), 2u);
  EXPECT_QUEUE_CONSISTENT();
  // A stop with no when-done check pending arms none.
  EXPECT_FALSE(PendingWhenDoneTimer());

  WrapperRef plain = Started("http://a.example/4");
  auto stopped = Make(kDownloadEventFinished, plain->uid());
  stopped->SetInt32(p::kReason, kFinishStopped);
  Send(stopped);
  EXPECT_EQ(plain->status(), kStatusStopped);
}

// A server that named no size before the end of its data (an FTP server without SIZE, a
// body without a length) told it only then: the finished download shows that size, however
// it ended.
TEST_F(DownloadEventsTest, TheSizeTheFinishedEventNamesBecomesTheRecords) {
  const std::int32_t reasons[] = {kFinishDone, kFinishStopped, kFinishFailed};
  for (const std::int32_t reason : reasons) {
    SCOPED_TRACE(reason);
    WrapperRef w = Started("http://a.example/sized-" + std::to_string(reason));
    Send(Make(kDownloadEventStarted, w->uid()));
    ASSERT_EQ(w->fileSize(), 0);
    const engine::DownloadThreadState& state = *engine->tasks.back().state;
    std::ofstream(state.dataFile, std::ios::binary) << std::string(20000, 'x');
    auto finished = Make(kDownloadEventFinished, w->uid());
    finished->SetInt32(p::kReason, reason);
    finished->SetInt64(p::kTotal, 20000);
    finished->SetInt64(p::kSize, 20000);
    finished->SetFileRef(p::kFile, state.dataFile);
    Send(finished);
    EXPECT_EQ(w->fileSize(), 20000);
  }
}

TEST_F(DownloadEventsTest, FinishedForAGoneDownloadStillLeavesTheActiveList) {
  WrapperRef w = Started("http://a.example/f");
  const DownloadUID uid = w->uid();
  QueueItemsRemove(uid);
  gQueueChanged = false;
  auto finished = Make(kDownloadEventFinished, uid);
  finished->SetInt32(p::kReason, kFinishDone);
  Send(finished);
  EXPECT_TRUE(gActiveDownloads.empty());
  EXPECT_TRUE(gQueueChanged);
  EXPECT_EQ(notices->dockTileMarks, 1);
  EXPECT_TRUE(PendingWhenDoneTimer());
}

TEST_F(DownloadEventsTest, FailureShowsTheMessageUnlessTheErrorLogIsChosenAndAlwaysNotifies) {
  fakes::ScopedFakeNotifier notifier;
  for (bool errorLog : {false, true}) {
    util::ChangeSettings([errorLog](util::Settings& s) { s.useErrorLog = errorLog; });
    messages.clear();
    WrapperRef w = Started("http://a.example/missing" + std::to_string(errorLog));
    w->element().batchID = "B1";
    auto failed = Make(kDownloadEventFinished, w->uid());
    failed->SetInt32(p::kReason, kFinishFailed);
    failed->SetValue(p::kErrorCode, EncodeStreamError({kHTTPErrorDomain, 404}));
    Send(failed);
    EXPECT_EQ(w->status(), kStatusFailed);
    EXPECT_EQ(messages.size(), errorLog ? 0u : 1u);
    ASSERT_FALSE(notifier->posted.empty());
    const desktop::Notice& n = notifier->posted.back();
    EXPECT_EQ(n.name, "Download failed");
    // The reason as the log gives it, not another system's number.
    EXPECT_EQ(n.description,
              "http://a.example/missing" + std::to_string(errorLog) + ": The server answered 404 Not Found");
    EXPECT_EQ(n.identifier, std::optional<std::string>("B1"));
    EXPECT_FALSE(n.clickContext);
  }
}

// A download that fails before its first byte leaves no empty "<name>.partial" folder in
// the download folder; one that had received bytes keeps them for a later resume.
TEST_F(DownloadEventsTest, AFailureBeforeTheFirstByteLeavesNoEmptyPackage) {
  struct Case {
    const char* name;
    std::string received;
    bool kept;
  } cases[] = {{"refused.zip", "", false}, {"cut.zip", "partial bytes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WrapperRef w = Started(std::string("http://127.0.0.1:9/") + c.name);
    const std::optional<files::FileRef> package = CopyPartialPackageURL(w->element());
    ASSERT_TRUE(package.has_value());
    ASSERT_TRUE(std::filesystem::is_directory(package->Path()));
    if (!c.received.empty()) {
      const std::optional<files::FileRef> data = ResolveAliasField(w->element().fileAlias);
      ASSERT_TRUE(data.has_value());
      testsupport::WriteFile(data->Path(), c.received);
      w->element().progress = static_cast<std::int64_t>(c.received.size());
    }
    auto failed = Make(kDownloadEventFinished, w->uid());
    failed->SetInt32(p::kReason, kFinishFailed);
    failed->SetValue(p::kErrorCode, EncodeStreamError({1, 61}));
    Send(failed);
    EXPECT_EQ(w->status(), kStatusFailed);
    EXPECT_EQ(std::filesystem::exists(package->Path()), c.kept);
    EXPECT_EQ(w->element().failureReason, "Connection refused");
    // The download can be started again: a new package is made for it.
    if (!c.kept) {
      EXPECT_EQ(StartDownload(w), 0);
      EXPECT_TRUE(CopyPartialPackageURL(w->element()).has_value());
    }
  }
}

TEST(DownloadFailureMessageTest, TextByDomainAndCode) {
  // The English texts the program registers at start (the keys themselves are the other
  // system's texts); taken away again so the other tests read the keys.
  util::RegisterEnglishTexts();
  struct Unregister {
    ~Unregister() { values::ClearLocalizedStrings(); }
  } unregister;
  struct Case {
    StreamErrorParam error;
    std::optional<std::string> serverMessage;
    std::string expected;
  };
  const std::string u = "http://h/f";
  const std::vector<Case> cases = {
      {{kHTTPErrorDomain, 404},
       {},
       "The download of \rhttp://h/f\rfailed because an error of type 404 occurred: the file could not be "
       "found."},
      {{kHTTPErrorDomain, 403},
       {},
       "The download of \rhttp://h/f\rfailed because an error of type 403 occurred: access forbidden."},
      {{kHTTPErrorDomain, 407},
       {},
       "The download of \rhttp://h/f\rfailed because an error of type 401 occurred: a password is need to "
       "access "
       "this URL."},
      {{kHTTPErrorDomain, 503},
       {},
       "The download of \rhttp://h/f\rfailed because an error of type 503 occurred: service unavailable."},
      {{kFTPErrorDomain, 530},
       {},
       "The download of \rhttp://h/f\rfailed because an error of type 530 occurred: authentication failed"},
      {{kFTPErrorDomain, 553},
       {},
       "The download of \rhttp://h/f\rfailed because an error of type 553 occurred: permission denied."},
      {{kOwnErrorDomain, 1},
       {},
       "You appear to be over your RapidShare download limit for http://h/f. Try again later."},
      {{kNetDBErrorDomain, 8},
       {},
       "The download of \rhttp://h/f\rfailed because the server could not be found."},
      // Any other failure names its addresses and its last reason in words, never a bare
      // number, nor that "no urls were valid".
      {{kFTPErrorDomain, 500},
       {},
       "The download of \rhttp://h/f\rfailed: The FTP server did not "
       "accept a command (500)."},
      {{1, 61}, {}, "The download of \rhttp://h/f\rfailed: Connection refused."},
      {{1, 60}, {}, "The download of \rhttp://h/f\rfailed: Connection timed out."},
      {{kHTTPErrorDomain, 500},
       {},
       "The download of \rhttp://h/f\rfailed: The server answered "
       "500 "
       "Internal Server Error."},
      {{3, -9814},
       {},
       "The download of \rhttp://h/f\rfailed: The server's "
       "certificate has expired."},
      {{kOwnErrorDomain, 2},
       std::string("gone"),
       "The download of \rhttp://h/f\rfailed: Error 2\nThe last "
       "message "
       "from the server was: gone."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadFailureMessage(u, c.error, c.serverMessage), c.expected)
        << c.error.domain << "/" << c.error.code;
  }
}

TEST(AverageSpeedTest, FromSizeOrProgressOverTheMeasuredTime) {
  EXPECT_DOUBLE_EQ(AverageSpeedKBps(10240, 5, 2.0).value_or(-1), 5.0);
  EXPECT_DOUBLE_EQ(AverageSpeedKBps(0, 2048, 1.0).value_or(-1), 2.0);          // size unknown
  EXPECT_DOUBLE_EQ(AverageSpeedKBps(-1, 2048, 1.0).value_or(-1), 2.0);         // all ones
  EXPECT_DOUBLE_EQ(AverageSpeedKBps(4 << 20, 0, 0.25).value_or(-1), 16384.0);  // under a second
  EXPECT_EQ(AverageSpeedKBps(4096, 4096, 0.0), std::nullopt);                  // nothing measured
}

TEST_F(DownloadEventsTest, WhenDoneDelayIsTheSettingButAtLeastFourSeconds) {
  struct Case {
    std::optional<int> setting;
    std::int64_t expected;
  };
  for (const Case& c : std::vector<Case>{{{}, 4}, {0, 4}, {-5, 4}, {3, 4}, {4, 4}, {30, 30}}) {
    util::SetPreferenceValue("inactivity timer duration",
                             c.setting ? values::Value(*c.setting) : values::Value());
    EXPECT_EQ(WhenDoneDelaySeconds(), c.expected) << (c.setting ? *c.setting : 999);
  }
}

TEST_F(DownloadEventsTest, ASecondFinishMovesThePendingCheckInsteadOfAddingOne) {
  ArmWhenDoneCheck(false);
  auto timer = PendingWhenDoneTimer();
  ASSERT_TRUE(timer);
  const auto first = timer->NextFireDate();
  util::SetPreferenceValue("inactivity timer duration", values::Value(60));
  ArmWhenDoneCheck(true);  // a stop also moves a pending check
  EXPECT_EQ(PendingWhenDoneTimer(), timer);
  EXPECT_GT(timer->NextFireDate(), first + std::chrono::seconds(50));
}

TEST_F(DownloadEventsTest, WhenDoneCheckRunsTheActionOnlyWhenNothingIsLeft) {
  fakes::ScopedFakeSystemActions system;
  util::SetPreferenceValue("take action when done", values::Value(true));
  util::SetPreferenceValue("post download action", values::Value(3));
  auto uploads = std::make_unique<FakeUploadHandoff>();
  FakeUploadHandoff* fakeUploads = uploads.get();
  upload::UploadHandoffServiceSlot::Set(std::move(uploads));
  fakeUploads->activeUploads = 1;

  ArmWhenDoneCheck(false);
  CheckPostDownloadAction();
  EXPECT_TRUE(system->performed.empty());
  EXPECT_FALSE(PendingWhenDoneTimer()) << "a check that finds work left is not re-armed";

  fakeUploads->activeUploads = 0;
  auto peers = std::make_unique<FakePeerHosts>();
  peers->runningUploadServers = 1;
  FakePeerHosts* fakePeers = peers.get();
  sharing::PeerHostsServiceSlot::Set(std::move(peers));
  CheckPostDownloadAction();
  EXPECT_TRUE(system->performed.empty()) << "a file still coming from a peer";
  fakePeers->runningUploadServers = 0;

  gQueueRunning = true;
  AddTo("http://a.example/waiting", dir);  // one still queued
  CheckPostDownloadAction();
  EXPECT_TRUE(system->performed.empty());

  gQueueRunning = false;
  CheckPostDownloadAction();
  EXPECT_EQ(system->performed, std::vector<desktop::SystemAction>{desktop::SystemAction::kShutDown});

  for (int action : {-1, 0, 6}) {
    util::SetPreferenceValue("post download action", values::Value(action));
    CheckPostDownloadAction();
  }
  util::SetPreferenceValue("post download action", values::Value(4));
  util::SetPreferenceValue("take action when done", values::Value(false));
  CheckPostDownloadAction();
  EXPECT_EQ(system->performed.size(), 1u);
  upload::UploadHandoffServiceSlot::Set(nullptr);
  sharing::PeerHostsServiceSlot::Set(nullptr);
}

// ---- Completion ----

class CompletionTest : public DownloadEventsTest {
 public:
  void SetUp() override {
    DownloadEventsTest::SetUp();
    engine::CreateGlobalLogWindow();
  }
  void TearDown() override {
    engine::CloseGlobalLog();
    DownloadEventsTest::TearDown();
  }
  static bool AttributesSupported(const std::string& path) {
    auto probe = files::SetStringAttribute(files::FileRef(path), "user.truvane.probe", "x");
    return probe.ok();
  }
  fakes::ScopedFakeNotifier notifier;
  fakes::ScopedFakeSoundPlayer sounds;
  fakes::ScopedFakeWorkspace workspace;
};

TEST_F(CompletionTest, TheEngineRoadEndsWithTheFileFiledLoggedCountedAndStamped) {
  const auto before = util::CurrentSettings();
  WrapperRef w = Started("http://user:pw@a.example/dir/report.pdf");
  w->element().batchID = "BATCH";
  PlayEngine(0, std::string(2048, 'x'));

  EXPECT_EQ(w->status(), kStatusCompleted);
  const std::string filed = dir + "/report.pdf";
  ASSERT_TRUE(std::filesystem::is_regular_file(filed));
  EXPECT_FALSE(std::filesystem::exists(dir + "/report.pdf.partial")) << "the emptied package is deleted";
  EXPECT_TRUE(w->element().finished);
  EXPECT_EQ(w->element().downloadCount, 1);
  EXPECT_FALSE(w->element().fileAlias);
  ASSERT_TRUE(w->element().completeURL);
  EXPECT_GT(w->endDate(), 0);

  ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
  EXPECT_NE(engine::CurrentGlobalLog()->Text().find(
                "Download of http://user:<hidden>@a.example/dir/report.pdf complete"),
            std::string::npos)
      << engine::CurrentGlobalLog()->Text();

  EXPECT_EQ(util::CurrentSettings()->filesTransferred, before->filesTransferred + 1);
  EXPECT_EQ(util::CurrentSettings()->bytesTransferred, before->bytesTransferred + 2048);
  EXPECT_EQ(util::SettingsPreferences().GetInteger("Files transfered"), before->filesTransferred + 1);

  // The start was announced; the download's own notice comes next, and "all finished"
  // after it.
  ASSERT_EQ(notifier->posted.size(), 3u);
  EXPECT_EQ(notifier->posted[0].name, "Download is starting");
  EXPECT_EQ(notifier->posted[2].name, "All Downloads Finished");
  const desktop::Notice& done = notifier->posted[1];
  EXPECT_EQ(done.name, "Download is complete");
  EXPECT_EQ(done.clickContext, std::optional<std::string>(filed));
  EXPECT_EQ(done.identifier, std::optional<std::string>("BATCH"));
  EXPECT_EQ(done.description, "report.pdf, average speed 4.0k/s");
  EXPECT_TRUE(PendingWhenDoneTimer());

  if (!AttributesSupported(filed)) GTEST_SKIP() << "no user extended attributes here";
  EXPECT_EQ(files::GetStringAttribute(files::FileRef(filed), files::kCommentAttribute).value(),
            "http://a.example/dir/report.pdf");
  EXPECT_EQ(files::GetStringAttribute(files::FileRef(filed), files::kOriginURLAttribute).value(),
            "http://a.example/dir/report.pdf");
}

// Every byte arrived, but they are not the file the checksum names: nothing of completion
// runs (the file is not filed, opened, expanded, counted or put in the history) and the log
// and the notice say why, with both digests; the bytes stay in the partial package.
TEST_F(CompletionTest, AFileThatFailsItsChecksumIsNeverCalledFinished) {
  const auto before = util::CurrentSettings();
  int opened = 0;
  CompletionHooksSlot::Get().openMetalinkFile = [&](const files::FileRef&) { ++opened; };
  WrapperRef w = Started("http://a.example/dir/set.metalink");
  const std::string why = "expected SHA-1 00ff, computed 1234abcd";
  PlayEngine(0, "<metalink/>", why);

  EXPECT_EQ(w->status(), kStatusCompleted);
  EXPECT_TRUE(w->element().verificationFailed);
  EXPECT_EQ(w->element().failureReason, why);
  EXPECT_FALSE(w->element().finished);
  EXPECT_EQ(w->element().downloadCount, 0);
  EXPECT_FALSE(w->element().completeURL);
  EXPECT_EQ(opened, 0) << "a metalink that failed its checksum was read";
  EXPECT_EQ(w->element().historyPosition, -1) << "put in the history";
  EXPECT_TRUE(GetHistoryDays().empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/set.metalink"));
  EXPECT_EQ(testsupport::ReadFile(dir + "/set.metalink.partial/set.metalink"), "<metalink/>")
      << "the bytes are kept";
  EXPECT_EQ(util::CurrentSettings()->filesTransferred, before->filesTransferred);

  ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
  const std::string log = engine::CurrentGlobalLog()->Text();
  EXPECT_NE(log.find("Verification failed: " + why), std::string::npos) << log;
  EXPECT_EQ(log.find("complete"), std::string::npos) << log;

  ASSERT_FALSE(notifier->posted.empty());
  for (const auto& notice : notifier->posted) {
    EXPECT_NE(notice.name, "Download is complete");
    EXPECT_NE(notice.name, "All Downloads Finished");
  }
  EXPECT_EQ(notifier->posted.back().title, "Verification failed");
  EXPECT_EQ(notifier->posted.back().description, "set.metalink: " + why);
}

// A failed download's log line names its URL, a space, and the failure in this system's
// words, as the engine sends them: never another system's error number.
TEST_F(CompletionTest, AFailureIsLoggedInThisSystemsWordsAfterItsURL) {
  WrapperRef w = Started("http://127.0.0.1:9/refused.bin");
  auto failed = Make(kDownloadEventFinished, w->uid());
  failed->SetInt32(p::kReason, kFinishFailed);
  const net::StreamError refused = net::PosixError(ECONNREFUSED);
  failed->SetValue(p::kErrorCode,
                   EncodeStreamError({static_cast<std::int32_t>(refused.domain), refused.code}));
  failed->SetString(p::kFailureText, net::DescribeError(refused));
  Send(failed);
  ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
  const std::string log = engine::CurrentGlobalLog()->Text();
  EXPECT_NE(log.find("http://127.0.0.1:9/refused.bin: Connection refused"), std::string::npos) << log;
  EXPECT_EQ(log.find("POSIX"), std::string::npos) << log;
  EXPECT_EQ(w->element().failureReason, "Connection refused");
}

// A download bound for the default folder goes into the folder of the filter that takes its
// name, and every finished one enters today's history and carries its search metadata:
// completion reaches the filters, the history and the metadata itself, with nothing
// installed at start-up.
TEST_F(CompletionTest, TheFilterFilesItTheHistoryListsItAndItsFileCarriesItsMetadata) {
  files::FileRef downloads;
  ASSERT_TRUE(util::GetDefaultDownloadFolder(downloads));
  util::WriteSetting(util::kUseFiltersKey, true);
  SetFilters({DownloadFilter{.name = "Papers", .extensions = {".pdf"}}});
  const struct {
    const char* name;
    std::string folder;  // where it is bound
    std::string filed;
  } cases[] = {
      {"paper.pdf", downloads.Path(), downloads.Path() + "/Papers/paper.pdf"},
      {"tune.ogg", downloads.Path(), downloads.Path() + "/tune.ogg"},
      {"own.pdf", dir, dir + "/own.pdf"},  // its own folder wins over the filter
  };
  std::size_t task = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(c.filed);  // the default folder outlives a test
    WrapperRef w = AddTo(std::string("http://a.example/") + c.name, c.folder);
    ASSERT_EQ(StartDownload(w), 0);
    PlayEngine(task++, "bytes");
    ASSERT_EQ(w->status(), kStatusCompleted);
    EXPECT_TRUE(std::filesystem::is_regular_file(c.filed));
    EXPECT_EQ(w->element().historyPosition, 1);
    const HistoryDay* today = FindHistoryDay(GetDayStart(values::Now()));
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->uids.back(), w->uid());
    if (!AttributesSupported(c.filed)) continue;
    EXPECT_EQ(ReadMetadataXattr("com_orbenix_truvane_name", files::FileRef(c.filed)), values::Value(c.name));
  }
}

// A download done within a second is announced with its real average, taken from the time
// its finished report measured (the last progress report comes behind it, or not at all);
// without a measured time the notice leaves the speed out.
TEST_F(CompletionTest, TheNoticeGivesTheAverageOverTheMeasuredTimeOrNone) {
  const struct {
    const char* name;
    double time;
    const char* description;
  } cases[] = {
      {"quick.bin", 0.25, "quick.bin, average speed 1024.0k/s"},
      {"instant.bin", 0.0, "instant.bin"},
  };
  std::size_t task = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WrapperRef w = Started(std::string("http://a.example/") + c.name);
    const std::size_t first = engine->events.size();
    engine->Complete(task++, std::string(256 * 1024, 'q'));
    for (std::size_t i = first; i < engine->events.size(); ++i) {
      const runtime::EventRef& e = engine->events[i];
      if (e->kind() == kDownloadEventProgress) continue;  // posted behind the finished report
      if (e->kind() == kDownloadEventFinished) {
        e->SetDouble(p::kTime, c.time);
        e->SetInt64(p::kTotal, 256 * 1024);
      }
      Send(e);
    }
    ASSERT_EQ(w->status(), kStatusCompleted);
    // The download's own notice; "all finished" may follow it.
    const auto done = std::find_if(notifier->posted.rbegin(), notifier->posted.rend(),
                                   [](const desktop::Notice& n) { return n.name == "Download is complete"; });
    ASSERT_NE(done, notifier->posted.rend());
    EXPECT_EQ(done->description, c.description);
  }
}

// A run cut by a quit never reports its end: its time counts in the download's time as it
// runs, is kept with the record, and the average told once a run after the restart finishes
// the download is over the time of both runs.
TEST_F(CompletionTest, TheAverageCountsTheTimeOfARunCutByAQuit) {
  WrapperRef w = Started("http://a.example/cut.bin");
  auto progress = Make(kDownloadEventProgress, w->uid());
  progress->SetInt64(p::kTotal, 96 * 1024);
  progress->SetDouble(p::kTime, 3.0);
  Send(progress);
  EXPECT_DOUBLE_EQ(w->element().duration, 3.0) << "the time run so far is not with the record";

  // The program ends under the run and starts again: the download, stopped, runs anew with
  // a clock of its own, which finishes it in one second.
  gActiveDownloads.clear();
  w->element().stopSource.reset();
  w->setStatus(kStatusStopped);
  ASSERT_EQ(StartDownload(w), 0);
  const std::size_t first = engine->events.size();
  engine->Complete(1, std::string(256 * 1024, 'c'));
  for (std::size_t i = first; i < engine->events.size(); ++i) {
    const runtime::EventRef& e = engine->events[i];
    if (e->kind() == kDownloadEventProgress) continue;
    if (e->kind() == kDownloadEventFinished) {
      e->SetDouble(p::kTime, 1.0);
      e->SetInt64(p::kTotal, 256 * 1024);
    }
    Send(e);
  }
  ASSERT_EQ(w->status(), kStatusCompleted);
  const auto done = std::find_if(notifier->posted.rbegin(), notifier->posted.rend(),
                                 [](const desktop::Notice& n) { return n.name == "Download is complete"; });
  ASSERT_NE(done, notifier->posted.rend());
  EXPECT_EQ(done->description, "cut.bin, average speed 64.0k/s");
}

TEST_F(CompletionTest, ATakenNameGetsTheNextNumber) {
  testsupport::WriteFile(dir + "/a.tar.gz", "old");
  testsupport::WriteFile(dir + "/a.tar.1.gz", "old");
  WrapperRef w = Started("http://a.example/a.tar.gz");
  PlayEngine(0, "new");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/a.tar.2.gz"));
  EXPECT_EQ(w->element().completeURL->Path(), dir + "/a.tar.2.gz");
}

TEST_F(CompletionTest, RelativeLocationMakesMissingLevelsAndNeverClimbsOut) {
  WrapperRef w = Started("http://a.example/x.bin");
  w->setRelativeLocation("one/two");
  PlayEngine(0, "x");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/one/two/x.bin"));

  WrapperRef evil = Started("http://a.example/y.bin");
  evil->setRelativeLocation("../../escape/./z");
  PlayEngine(1, "y");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/escape/z/y.bin"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir).parent_path() / "escape"));
}

TEST_F(CompletionTest, TheLaterServerDateBecomesTheFileDate) {
  WrapperRef w = Started("http://a.example/d.txt");
  values::Array entries = w->URLData();
  entries[0].Put("dateString", "Sun, 06 Nov 1994 08:49:37 GMT");
  entries.push_back(values::Value(values::Dictionary{{"url", "http://b.example/d.txt"},
                                                     {"dateString", "Tue, 15 Nov 1994 08:12:31 GMT"}}));
  w->setURLData(entries);
  PlayEngine(0, "d");
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/d.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 784887151);
}

TEST_F(CompletionTest, RemoveWhenTwoLeavesTheLibraryButNotTheQueue) {
  util::SetPreferenceValue("remove when", values::Value(2));
  // Completion puts the download into today's history first (position 1), so leaving My
  // Downloads does not take it out of the queue.
  WrapperRef w = Started("http://a.example/r.bin");
  ASSERT_TRUE(w->foldersContainedIn().contains(kMyDownloadsViewID));
  PlayEngine(0, "r");
  EXPECT_TRUE(LookUpDownloadWrapper(w->uid()));
  EXPECT_FALSE(w->foldersContainedIn().contains(kMyDownloadsViewID));
}

TEST_F(CompletionTest, SoundsByWhatIsLeft) {
  util::SetPreferenceValue("playsound1", values::Value(true));
  util::SetPreferenceValue("playsoundall", values::Value(true));
  util::SetPreferenceValue("download sound", values::Value("/s/download.oga"));
  util::SetPreferenceValue("queue sound", values::Value("/s/queue.oga"));
  struct Case {
    const char* name;
    bool otherActive;
    bool queueRunning;
    bool oneQueued;
    bool queueSoundStarts;
    std::vector<std::string> expected;
    bool allCompleteNotice;
  };
  const std::vector<Case> cases = {
      {"another download runs", true, true, false, true, {"/s/download.oga"}, false},
      {"queue running, one still queued", false, true, true, true, {"/s/download.oga"}, false},
      {"queue stopped", false, false, true, true, {"/s/queue.oga"}, true},
      {"queue ran empty", false, true, false, true, {"/s/queue.oga"}, true},
      {"queue sound fails", false, false, false, false, {"/s/queue.oga", "/s/download.oga"}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    ClearQueueTables();
    gActiveDownloads.clear();
    sounds->played.clear();
    sounds->start = c.queueSoundStarts;
    notifier->posted.clear();
    WrapperRef w = AddTo("http://a.example/s" + std::to_string(n++), dir);
    RemoveFromQueueOrder(w->uid());
    w->setStatus(kStatusCompleted);
    if (c.oneQueued) AddTo("http://a.example/q" + std::to_string(n++), dir);
    if (c.otherActive) gActiveDownloads.push_back(777);
    gQueueRunning = c.queueRunning;
    const std::string data = testsupport::MakeTempDir() + "/s.partial";
    std::filesystem::create_directory(data);
    testsupport::WriteFile(data + "/s", "s");
    files::FileRef file(data + "/s");
    CompleteDownload(w, file);
    EXPECT_EQ(sounds->played, c.expected) << c.name;
    bool all = false;
    for (const auto& notice : notifier->posted) all |= notice.name == "All Downloads Finished";
    EXPECT_EQ(all, c.allCompleteNotice) << c.name;
  }
}

// A finished song goes to the playlist the settings name, in the music folder, by the path
// it was filed at, once however often it finishes; other files, and songs while the setting
// is off, leave the playlist alone.
TEST_F(CompletionTest, AFinishedSongIsListedOnceInThePlaylistOfTheMusicFolder) {
  const std::string music = testsupport::MakeTempDir("music") + "/Music";
  setenv("XDG_MUSIC_DIR", music.c_str(), 1);
  util::WriteSetting(util::kMusicPlaylistNameKey, std::string("From the web"));
  const std::string playlist = music + "/From the web.m3u";
  struct Case {
    const char* name;
    bool on;
    std::vector<std::string> listed;  // file names, in the playlist's order
  };
  const Case cases[] = {{"Song.MP3", false, {}},
                        {"song.mp3", true, {"song.mp3"}},
                        {"notes.txt", true, {"song.mp3"}},
                        {"book.m4b", true, {"song.mp3", "book.m4b"}}};
  int n = 0;
  std::map<std::string, std::string> filedAt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    util::WriteSetting(util::kAddSongsToMusicLibraryKey, c.on);
    WrapperRef w = AddTo("http://a.example/m" + std::to_string(n++) + "/" + c.name, dir);
    RemoveFromQueueOrder(w->uid());
    w->setStatus(kStatusCompleted);
    const std::string data = testsupport::MakeTempDir() + "/" + c.name + ".partial";
    std::filesystem::create_directory(data);
    testsupport::WriteFile(data + "/" + c.name, "la");
    files::FileRef file(data + "/" + c.name);
    CompleteDownload(w, file);
    ASSERT_TRUE(w->element().completeURL);
    auto path = values::PathFromFileUrl(*w->element().completeURL);
    ASSERT_TRUE(path);
    if (!filedAt.count(c.name)) filedAt[c.name] = *path;
    std::string expected = c.listed.empty() ? "" : "#EXTM3U\n";
    for (const std::string& name : c.listed) expected += filedAt.at(name) + "\n";
    EXPECT_EQ(std::filesystem::exists(playlist) ? testsupport::ReadFile(playlist) : "", expected);
    EXPECT_TRUE(std::filesystem::exists(*path)) << "the song stays where it was filed";
  }
  const std::string before = testsupport::ReadFile(playlist);
  EXPECT_TRUE(AddSongToMusicPlaylist(files::FileRef(filedAt.at("song.mp3")), "From the web"));
  EXPECT_EQ(testsupport::ReadFile(playlist), before) << "a song is listed once";
  for (const char* name : {"", ".", "..", "a/b"})
    EXPECT_EQ(MusicPlaylistFile(name).Path(), music + "/Truvane.m3u") << name;
  unsetenv("XDG_MUSIC_DIR");
}

TEST_F(CompletionTest, AnUnreadableFileStopsCompletionAtOnce) {
  WrapperRef w = AddTo("http://a.example/gone", dir);
  files::FileRef missing(dir + "/no/such/file");
  CompleteDownload(w, missing);
  EXPECT_FALSE(w->element().finished);
  EXPECT_EQ(w->element().downloadCount, 0);
}

TEST_F(CompletionTest, AnFTPFolderListingIsMarkedCompletedButNotFiled) {
  WrapperRef w = Started("ftp://a.example/pub/");
  const std::string bytes = "listing";
  PlayEngine(0, bytes);
  EXPECT_EQ(w->status(), kStatusCompleted);
  EXPECT_EQ(w->element().downloadCount, 0);
  ASSERT_FALSE(notifier->posted.empty());
  EXPECT_EQ(notifier->posted.back().name, "Download is complete");
  EXPECT_EQ(notifier->posted.back().clickContext, std::optional<std::string>("/"));
}

}  // namespace
}  // namespace queue
