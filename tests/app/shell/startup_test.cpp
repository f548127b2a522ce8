// Start-up and quit: the limits, the first view, the order of the steps against the order
// of their effects, and the real program started headless and told to quit.
#include <gtest/gtest.h>

#include "app/browser/remote_browser.h"
#include "app/browser/services/ftp_upload_hooks.h"
#include "app/queue/adding/remote_files.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/browser/services/remote_list_notices.h"
#include "app/engine/log/transfer_log.h"
#include "app/engine/services/download_engine_services.h"
#include "app/engine/services/transfer_log_records.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/sharing/services/host_key_question_service.h"
#include "app/sharing/services/received_file_list_notices.h"
#include "app/shell/startup/startup.h"
#include "app/ui/main_list/main_list.h"
#include "app/upload/services/upload_list_notices.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/credentials/keychain_worker.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/appleevents/event_folder.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/values/plist/plist.h"
#include "platform/values/text/localize.h"
#include "tests/app/shell/program_paths.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_keychains.h"

namespace {

namespace fs = std::filesystem;

std::string LogFilePath() {
  return files::StandardFolderRef(files::StandardFolder::kLogs).Path() + "/" + engine::kGlobalLogFileName;
}
std::string QueueFilePath() {
  return queue::QueueFileRef()->Path();
}
std::string ReadIfExists(const std::string& path) {
  return fs::exists(path) ? testsupport::ReadFile(path) : std::string();
}

TEST(ProcessLimits, SoftLimitIsRaisedNeverLowered) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // Asking for less than in force changes nothing.
  EXPECT_EQ(shell::RaiseSoftLimit(RLIMIT_NOFILE, 1), before.rlim_cur);
  rlimit after{};
  ::getrlimit(RLIMIT_NOFILE, &after);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);

  // Lower the soft limit (not the hard one) and ask for more: raised to the asked value,
  // the hard limit untouched.
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 64) GTEST_SKIP() << "hard limit too low";
  rlimit low{32, before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_EQ(shell::RaiseSoftLimit(RLIMIT_NOFILE, 48), 48u);
  ::getrlimit(RLIMIT_NOFILE, &after);
  EXPECT_EQ(after.rlim_cur, 48u);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
  // Never beyond the hard limit.
  if (before.rlim_max != RLIM_INFINITY) {
    EXPECT_EQ(shell::RaiseSoftLimit(RLIMIT_NOFILE, before.rlim_max + 1000), before.rlim_max);
  }
  ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST(ProcessLimits, ProcessLimitIsNeverLowered) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &before), 0);
  shell::RaiseProcessLimits();
  rlimit after{};
  ::getrlimit(RLIMIT_NPROC, &after);
  EXPECT_GE(after.rlim_cur, std::min<rlim_t>(before.rlim_cur, after.rlim_max));
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}

TEST(CurrentView, LastFolderMustNameAFolder) {
  queue::ClearFolderTable();
  queue::AddMissingBuiltInFolders();
  queue::AddFolder(0x100001, "Mine");
  EXPECT_EQ(shell::ChooseCurrentView(std::nullopt), 1u);
  EXPECT_EQ(shell::ChooseCurrentView(0), 1u);
  EXPECT_EQ(shell::ChooseCurrentView(0x100001), 0x100001u);
  EXPECT_EQ(shell::ChooseCurrentView(0x100002), 1u);  // deleted folder
  EXPECT_EQ(shell::ChooseCurrentView(-5), 1u);
  queue::ClearFolderTable();
}

// Start-up and quit in this process, stepping through their lists of steps as they do;
// each step is traced as it begins, with whether undo registration is on at that point.
class StartupOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue::gQueueReady = false;
    queue::gQueueRunning = false;
    queue::gQueueStartPending = false;
    // "Start On Launch" off: only a start asked for at launch runs the queue.
    util::SettingsPreferences().Set("Start On Launch", values::Value(false));
    util::SettingsPreferences().Synchronize();
  }
  void TearDown() override {
    queue::FinishQueueFileSaves();
    queue::ClearQueueTables();
  }

  void BeginStep(std::string_view step) {
    trace.emplace_back(step);
    undoOnAt[std::string(step)] = queue::TruvaneUndo::Shared().IsRegistrationEnabled();
    // The settings are read before the queue file, which holds what they decide.
    if (step == "LoadQueueFile") settingsLoadedBeforeQueue = !util::CurrentSettings()->startOnLaunch;
    // A start asked for before the queue is ready, as a launch event may ask.
    if (step == "TakeLaunchEvents" && startQueueWhileLaunching) queue::StartQueue();
    // One download started while launching, as a script may start it.
    if (step == "TakeLaunchEvents" && !downloadWhileLaunching.empty()) {
      startedWhileLaunching =
          queue::LookUpDownloadWrapper(queue::AddDownloadFromURLString(downloadWhileLaunching));
      if (startedWhileLaunching) queue::StartDownload(startedWhileLaunching);
    }
  }
  // What Shell::StartUp and Shell::Quit do, one traced step at a time.
  shell::StartupOutcome StartUpTraced(shell::Shell& app) {
    BeginStep("ClaimEventSocket");
    const shell::StartupOutcome claimed = app.ClaimEventSocket();
    if (claimed != shell::StartupOutcome::kStarted) return claimed;
    for (const shell::ShellStep& step : shell::StartupSteps()) {
      BeginStep(step.name);
      app.RunStep(step);
    }
    app.MarkStarted();
    return claimed;
  }
  void QuitTraced(shell::Shell& app) {
    for (const shell::ShellStep& step : shell::QuitSteps()) {
      BeginStep(step.name);
      app.RunStep(step);
    }
  }

  std::size_t Position(const std::string& name) const {
    auto it = std::find(trace.begin(), trace.end(), name);
    EXPECT_NE(it, trace.end()) << name << " missing";
    return static_cast<std::size_t>(it - trace.begin());
  }
  void ExpectOrder(const std::vector<std::string>& names) const {
    for (std::size_t i = 1; i < names.size(); ++i) {
      EXPECT_LT(Position(names[i - 1]), Position(names[i])) << names[i - 1] << " before " << names[i] << "\n"
                                                            << ::testing::PrintToString(trace);
    }
  }

  std::vector<std::string> trace;
  std::map<std::string, bool> undoOnAt;
  bool settingsLoadedBeforeQueue = false;
  bool startQueueWhileLaunching = false;
  std::string downloadWhileLaunching;
  queue::WrapperRef startedWhileLaunching;
};

TEST_F(StartupOrderTest, StepsRunInOrderAndAStartAskedAtLaunchIsHonoured) {
  startQueueWhileLaunching = true;
  shell::Shell app;
  ASSERT_EQ(StartUpTraced(app), shell::StartupOutcome::kStarted);
  EXPECT_TRUE(settingsLoadedBeforeQueue);
  EXPECT_TRUE(queue::gQueueReady);
  EXPECT_TRUE(queue::gQueueRunning) << "the start asked for while launching was lost";
  EXPECT_FALSE(queue::gQueueStartPending);
  // Off-screen the list that shows nothing stays.
  EXPECT_EQ(ui::GetMainList(), nullptr);
  EXPECT_TRUE(browser::RemoteListNoticesSlot::IsDefault());
  EXPECT_TRUE(upload::UploadListNoticesSlot::IsDefault());
  EXPECT_TRUE(sharing::ReceivedFileListNoticesSlot::IsDefault());
  // The queue stores credentials in the credentials store, and the cipher's log is
  // installed; start-up made no key (it
  // never waits on the keychain): the first password enciphered makes it in the keychain
  // (here the file store: the test has no session bus).
  EXPECT_TRUE(util::StoredPasswordHooksSlot::Get().logError);
  EXPECT_FALSE(sharing::HostKeyQuestionServiceSlot::IsDefault());
  ASSERT_TRUE(util::GetCredentialsKeychain());
  EXPECT_EQ(util::GetCredentialsKeychain()->Name(), "file");
  values::Bytes key;
  EXPECT_EQ(
      util::GetCredentialsKeychain()->FindGenericPassword("Truvane Preferences Encryption Key", "", key),
      keychain::kItemNotFound);
  const values::Bytes secret = {'s', 'e', 'c', 'r', 'e', 't', '-', '1'};
  const auto enciphered = util::EncryptStoredPassword(secret);
  ASSERT_TRUE(enciphered);
  EXPECT_EQ(
      util::GetCredentialsKeychain()->FindGenericPassword("Truvane Preferences Encryption Key", "", key),
      keychain::kNoErr);
  EXPECT_EQ(util::DecryptStoredPassword(*enciphered), secret);
  // The remote browser's services, before the settings hand it the stored favourites.
  EXPECT_TRUE(dynamic_cast<browser::BrowserRemoteRows*>(&browser::RemoteRowsServiceSlot::Get()));
  EXPECT_TRUE(dynamic_cast<browser::BrowserFavourites*>(&browser::FavouritesServiceSlot::Get()));
  EXPECT_TRUE(dynamic_cast<queue::QueueRemoteFiles*>(&queue::RemoteFilesServiceSlot::Get()));
  EXPECT_TRUE(browser::FTPUploadHooksSlot::Get().uploadAliasToFTPNode);
  ExpectOrder({"ClaimEventSocket", "StartBandwidthLimiters", "SetUpApplication", "InstallCredentialServices",
               "InstallRemoteBrowser", "LoadPreferences", "LoadQueueFile", "InstallAppleEventHandlers",
               "CreateWindows", "TakeLaunchEvents", "MarkQueuesReady", "StartQueues", "ArmTimers",
               "LogStartup", "LaterSteps", "ObservePasses"});
  // Loading the data and the launch events register no undo step; the user's first action does.
  for (const char* step : {"StoreLastLocation", "LoadQueueFile", "TakeLaunchEvents", "LaterSteps"})
    EXPECT_FALSE(undoOnAt[step]) << step;
  EXPECT_TRUE(undoOnAt["ObservePasses"]);

  // Symbolic message keys show their English text, not the key.
  ExpectOrder({"RegisterEnglishTexts", "LoadQueueFile"});
  EXPECT_NE(values::Localized("kDownloadStartPerms"), "kDownloadStartPerms");

  queue::MarkQueueDirty();
  QuitTraced(app);
  ExpectOrder({"SaveWindowState", "Shutdown", "SaveSettings", "SaveQueueFile", "LogQuitting", "Synchronize"});
  EXPECT_TRUE(fs::exists(QueueFilePath()));
  const std::string log = ReadIfExists(LogFilePath());
  const auto started = log.rfind("Application startup successful\n");
  const auto quitting = log.rfind("Application Quitting\n");
  ASSERT_NE(started, std::string::npos);
  ASSERT_NE(quitting, std::string::npos);
  EXPECT_LT(started, quitting);
}

TEST_F(StartupOrderTest, WithoutALaunchStartTheQueueStaysStoppedAndFirstLaunchStepsRunOnce) {
  util::SettingsPreferences().Set("DemoSmartFoldersAddedv5", values::Value(false));
  util::SettingsPreferences().Synchronize();
  for (int launch = 0; launch < 2; ++launch) {
    shell::Shell app;
    ASSERT_EQ(app.StartUp(), shell::StartupOutcome::kStarted);
    EXPECT_FALSE(queue::gQueueRunning);
    if (launch == 0) {
      // The first launch adds the type folders; the user then removes one of them.
      ASSERT_TRUE(queue::LookUpSmartFolder(0x400001));
      EXPECT_TRUE(queue::LookUpSmartFolder(0x400006));
      queue::RemoveFolder(0x400001, false);
      queue::MarkQueueDirty();
    } else {
      // The step does not run again: the removed folder stays removed.
      EXPECT_FALSE(queue::LookUpFolder(0x400001));
      EXPECT_TRUE(queue::LookUpSmartFolder(0x400002));
    }
    app.Quit();
  }
  EXPECT_TRUE(util::PrefBoolForKey("DemoSmartFoldersAddedv5"));
}

// Scripts are answered while the program starts. A download one started then goes on when
// "Start On Launch" leaves the queue stopped, though "Downloads stop with queue" is on.
TEST_F(StartupOrderTest, ADownloadStartedWhileLaunchingGoesOnWhenTheQueueStaysStopped) {
  // A server that takes the connection and never answers: the download stays running.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_TRUE(util::CurrentSettings()->downloadsStopWithQueue);
  downloadWhileLaunching = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/silent.bin";

  shell::Shell app;
  ASSERT_EQ(StartUpTraced(app), shell::StartupOutcome::kStarted);
  ASSERT_TRUE(startedWhileLaunching);
  const queue::DownloadQueueElement& e = startedWhileLaunching->element();
  EXPECT_FALSE(queue::gQueueRunning);
  EXPECT_NE(e.status & queue::kRunningMask, 0) << "status " << e.status;
  ASSERT_TRUE(e.stopSource);
  EXPECT_FALSE(e.stopSource->IsSignalled()) << "start-up stopped the download a script started";
  QuitTraced(app);
  EXPECT_NE(ReadIfExists(LogFilePath()).find("Queue stopped"), std::string::npos);
  startedWhileLaunching = nullptr;
  ::close(listener);
}

// A password changed just before a quit, on a keyring slow to answer, is in the keyring
// once the quit's steps are done: the process may end right after them, by returning or by
// its early end while a transfer would not stop.
TEST_F(StartupOrderTest, APasswordChangedJustBeforeAQuitIsKeptOnASlowKeyring) {
  shell::Shell app;
  ASSERT_EQ(StartUpTraced(app), shell::StartupOutcome::kStarted);
  testsupport::TestKeychains keychains;
  // Every call answered after a second, as a keyring busy with its own prompt answers.
  keychains.Use({std::make_shared<testsupport::HeldKeychain>(keychains.home(), std::chrono::seconds(1))});
  util::KeepKeychainOffMainThread(true);
  util::StoreCredentials("slow.example:80", "bob", "changed before the quit", 0, "/");
  QuitTraced(app);
  util::KeepKeychainOffMainThread(false);
  ExpectOrder({"CloseWindows", "AwaitKeychainJobs", "Synchronize"});

  // What the store behind the slow keyring held when the quit was done.
  values::Bytes stored;
  ASSERT_EQ(keychains.home()->FindGenericPassword(util::kAuthItemsService, "", stored), keychain::kNoErr)
      << "the quit ended before the keychain's job";
  keychains.Use({keychains.home()});
  util::LoadAuthItemsFromData(stored);
  const auto found = util::FindAuthItem("slow.example:80", "/", 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->user, "bob");
  EXPECT_EQ(found->password, "changed before the quit");
  util::ClearAuthItems();
}

// The real program, headless, told to quit by the sender.
// Start-up installs the queue's answer to the transfer log's lookup: a download's lines
// land in its own record, and its start empties the log of the run before.
TEST_F(StartupOrderTest, EachDownloadKeepsItsOwnTransferLog) {
  shell::Shell app;
  ASSERT_EQ(app.StartUp(), shell::StartupOutcome::kStarted);
  auto wrapper = queue::DownloadQueueWrapper::Create();
  wrapper->element().uid = 41;
  queue::QueueItemsSet(41, wrapper);
  EXPECT_EQ(engine::TransferLogRecordsSlot::Get().Find(41), &wrapper->element().transferLog);
  EXPECT_EQ(engine::TransferLogRecordsSlot::Get().Find(42), nullptr);

  engine::RefreshTransferLogView(41, nullptr);
  engine::AppendTransferLog("GET /f.bin HTTP/1.1\r\n", 41, nullptr);
  engine::AppendTransferLog("Authorization: Basic c2VjcmV0\r\n", 41, nullptr);
  ASSERT_TRUE(wrapper->element().transferLog.log);
  EXPECT_EQ(*wrapper->element().transferLog.log, "GET /f.bin HTTP/1.1\rAuthorization: <hidden>\r");
  engine::RefreshTransferLogView(41, nullptr);
  EXPECT_EQ(*wrapper->element().transferLog.log, "");
  queue::QueueItemsRemove(41);
  app.Quit();
}

TEST(ProgramProcess, StartsHeadlessAndQuitsOnTheQuitEvent) {
  // An older queue file makes the queue changed at load, so the quit must write the
  // current one.
  const std::string olderQueue =
      files::StandardFolderRef(files::StandardFolder::kPreferences).Path() + "/Truvane 3 Queue.plist";
  fs::remove(QueueFilePath());
  auto bytes = values::WritePropertyList(
      values::Value(values::Dictionary{{"Elements", values::Array{}}, {"Folders", values::Array{}}}),
      values::PlistFormat::kXml);
  ASSERT_TRUE(bytes.ok());
  testsupport::WriteFile(olderQueue, std::string(bytes->begin(), bytes->end()));
  const std::string logBefore = ReadIfExists(LogFilePath());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::execl(programtest::TruvanePath(), programtest::TruvanePath(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto waitForExit = [&](int& status) {
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(child, &status, WNOHANG) == child) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
  };

  // The program is up once its socket answers: the sender then delivers the quit.
  int sent = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string command =
        std::string("timeout 10 '") + programtest::TruvaneSendPath() + "' --timeout 5 aevt quit 2>&1";
    sent = ::system(command.c_str());
    if (WIFEXITED(sent) && WEXITSTATUS(sent) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int status = 0;
  ASSERT_TRUE(waitForExit(status)) << "the program did not end after quit";
  EXPECT_TRUE(WIFEXITED(sent) && WEXITSTATUS(sent) == 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string log = ReadIfExists(LogFilePath()).substr(logBefore.size());
  EXPECT_NE(log.find("Application startup successful\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Application Quitting\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(QueueFilePath()));
  fs::remove(olderQueue);
}

}  // namespace
