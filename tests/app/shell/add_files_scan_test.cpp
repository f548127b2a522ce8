// FTP scans started from the Add Files from URL window, the real window worked as a person
// would, with the application's handler of the scan's events queueing what they find:
// "Keep the folder structure" keeps an FTP folder's tree below the download folder, and a
// scan that finds more files than one scan adds stops at that bound and says so in the
// window and the transfer log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/engine/crawl/crawl_request.h"
#include "app/engine/log/transfer_log.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/storage/queue_file.h"
#include "app/shell/scripting/application_event_handler.h"
#include "app/shell/scripting/link_scan_events.h"
#include "app/ui/add_files/add_files_window.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/prefs/preference_store.h"
#include "platform/toolbox/controls/control.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_keychains.h"

namespace {

using namespace std::chrono_literals;

class AddFilesScanTest : public ui::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    util::SetSettingsPreferences(&store_);
    util::RegisterDefaultSettings();
    util::LoadPreferences();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    engine::CreateGlobalLogWindow();
    handler_ = shell::InstallApplicationEventHandler(*runtime::EventTarget::Application());
  }
  void TearDown() override {
    handler_->Remove();
    for (auto& w : toolbox::Window::AllWindows())
      if (w.get() != ui::GetMainWindow()) w->Release();
    presenter_.reset();
    engine::CloseGlobalLog();
    util::SetSettingsPreferences(nullptr);
    util::LoadPreferences();
    MainWindowFixture::TearDown();
  }
  static toolbox::Control* C(toolbox::Window* w, std::int32_t id) {
    return w->FindControl(toolbox::kApplicationSignature, id);
  }

  // Fills the window as a person would (the advanced options opened) and starts the scan;
  // the status log once it has ended (bounded).
  std::string Scan(const std::string& url, const std::string& user, const std::string& password, int levels,
                   bool keepFolders, const std::string& extensions = {}) {
    toolbox::Window* w = ui::OpenAddFilesFromURLWindow();
    EXPECT_NE(w, nullptr);
    if (!w) return {};
    auto controller = ui::AddFilesControllerOfWindow(*w);
    C(w, ui::kAddFilesDisclosure)->Click();
    Pump();
    C(w, ui::kAddFilesURLField)->SetText(url);
    C(w, ui::kAddFilesUserField)->SetText(user);
    C(w, ui::kAddFilesPasswordField)->SetText(password);
    if (C(w, ui::kAddFilesUseLevelsBox)->Value() == 0) C(w, ui::kAddFilesUseLevelsBox)->Click();
    C(w, ui::kAddFilesLevelsField)->SetText(std::to_string(levels));
    if ((C(w, ui::kAddFilesPreserveBox)->Value() != 0) != keepFolders)
      C(w, ui::kAddFilesPreserveBox)->Click();
    if ((C(w, ui::kAddFilesUseExtensionsBox)->Value() != 0) != !extensions.empty())
      C(w, ui::kAddFilesUseExtensionsBox)->Click();
    if (!extensions.empty()) C(w, ui::kAddFilesExtensionsField)->SetText(extensions);
    C(w, ui::kAddFilesStartButton)->Click();
    Pump();
    // On a loaded machine the scan may have ended during the pump: then its log says how.
    EXPECT_TRUE(controller->working() || !controller->statusLog().empty()) << "Start did not start a scan";
    for (const auto deadline = std::chrono::steady_clock::now() + 120s;
         controller->working() && std::chrono::steady_clock::now() < deadline;)
      runtime::RunLoop::Current()->RunFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(controller->working()) << "the scan did not end in time";
    Pump();
    return controller->statusLog();
  }

  // Each queued download's URL with the folder it goes to below the download folder.
  static std::map<std::string, std::string> Placed() {
    std::map<std::string, std::string> placed;
    for (const auto& [uid, w] : queue::gQueueItems)
      placed[w->url().value_or("")] = w->relativeLocation().value_or("");
    return placed;
  }

  prefs::PreferenceStore store_{testsupport::MakeTempDir("prefs")};
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
  runtime::HandlerRef handler_;
};

// Files of one name in different folders go to different folders below the download
// folder, as lftp's mirror keeps them, not side by side renamed apart.
TEST_F(AddFilesScanTest, KeepingTheFolderStructureKeepsAnFTPFoldersTree) {
  testservers::VsftpdServer server;
  ASSERT_TRUE(server.ok());
  server.MakeFolder("top");
  server.MakeFolder("top/a");
  server.MakeFolder("top/b");
  server.PutFile("top/same.bin", "top");
  server.PutFile("top/a/same.bin", "in a");
  server.PutFile("top/b/same.bin", "in b");
  const std::string host = "127.0.0.1";
  const std::string base = "ftp://" + host + ":" + std::to_string(server.Port()) + "/top/";

  const std::string status = Scan(base, server.User(), server.Password(), 2, true);
  EXPECT_NE(status.find("Scan complete."), std::string::npos) << status;
  EXPECT_EQ(Placed(), (std::map<std::string, std::string>{{base + "same.bin", host + "/top/"},
                                                          {base + "a/same.bin", host + "/top/a/"},
                                                          {base + "b/same.bin", host + "/top/b/"}}));
}

// A tree without end, 5000 files a folder: the scan queues as many files as one scan adds,
// and the window and the log say that it stopped there.
TEST_F(AddFilesScanTest, AScanStopsAtItsBoundOnFilesAndSaysSo) {
  testservers::ScriptedFtpServer server("list-tree");
  ASSERT_TRUE(server.ok());
  const std::string said =
      "The scan stopped after " + std::to_string(engine::kCrawlMaxFiles) + " files, the most one scan adds.";

  const std::string status = Scan(server.Url("/top/"), "", "", 5, false);
  EXPECT_NE(status.find(said), std::string::npos)
      << status.substr(status.size() > 2000 ? status.size() - 2000 : 0);
  EXPECT_EQ(queue::gQueueItems.size(), engine::kCrawlMaxFiles);
  ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
  EXPECT_NE(engine::CurrentGlobalLog()->Text().find(said), std::string::npos);
}

// A page of 30,000 links is read to its 10,000th: the window and the log say so, with
// the number and the page, and the scan is not called complete.
TEST_F(AddFilesScanTest, APageCutAtItsBoundOnLinksIsSaidAndTheScanIsNotComplete) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  std::string page = "<html><body>";
  for (int i = 0; i < 30000; ++i)
    page += "<a href=\"#" + std::to_string(i) + "\">" + std::to_string(i) + "</a>\n";
  testsupport::WriteFile(nginx.WwwDir() + "/many.html", page + "</body></html>");
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/many.html";
  const std::string said = "Only the first " + std::to_string(engine::kCrawlMaxLinksPerPage) + " links of " +
                           url + " were read, the most one page gives.";

  const std::string status = Scan(url, "", "", 1, false);
  EXPECT_NE(status.find(said), std::string::npos) << status;
  EXPECT_EQ(status.find("Scan complete."), std::string::npos) << status;
  EXPECT_NE(status.find("Scan ended with parts left out"), std::string::npos) << status;
  ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
  EXPECT_NE(engine::CurrentGlobalLog()->Text().find("Scan of " + url + ": " + said), std::string::npos);
}

// A folder listing past the entries one listing gives: said the same way. The start URL
// carries a password, which neither the window nor the log shows.
TEST_F(AddFilesScanTest, AListingCutAtItsBoundIsSaidWithoutThePasswordOfItsURL) {
  testservers::ScriptedFtpServer server("list-huge");
  ASSERT_TRUE(server.ok());
  const std::string where = "127.0.0.1:" + std::to_string(server.Port()) + "/top/";
  const std::string said = "Only the first " + std::to_string(engine::kCrawlMaxLinksPerPage) +
                           " entries of the listing of ftp://someone:<hidden>@" + where +
                           " were read, the most one listing gives.";

  // Only .zip files are wanted: the listing's .bin files are read, and none is queued.
  const std::string status = Scan("ftp://someone:secret@" + where, "", "", 1, false, "zip");
  EXPECT_NE(status.find(said), std::string::npos) << status;
  EXPECT_NE(status.find("URL: ftp://someone:<hidden>@" + where), std::string::npos) << status;
  EXPECT_EQ(status.find("secret"), std::string::npos) << status;
  EXPECT_EQ(status.find("Scan complete."), std::string::npos) << status;
  EXPECT_TRUE(queue::gQueueItems.empty());
  ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
  const std::string log = engine::CurrentGlobalLog()->Text();
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

// An FTP folder scan whose URL carries a password: the queue file, written with its
// credentials enciphered, holds that password nowhere; an FTP folder is no web page, so
// no download keeps it as a referer.
TEST_F(AddFilesScanTest, AFolderURLsPasswordIsNotWrittenToTheQueueFile) {
  testsupport::TestKeychains keychains;
  util::WriteSetting(util::kEncryptQueueKey, true);
  testservers::ScriptedFtpServer server("plain");
  ASSERT_TRUE(server.ok());
  const std::string where = "127.0.0.1:" + std::to_string(server.Port()) + "/top/";

  const std::string status = Scan("ftp://someone:secret@" + where, "", "", 1, false);
  EXPECT_NE(status.find("Scan complete."), std::string::npos) << status;
  ASSERT_EQ(queue::gQueueItems.size(), 3u);
  for (const auto& [uid, w] : queue::gQueueItems) {
    ASSERT_EQ(w->URLData().size(), 1u);
    EXPECT_EQ(w->URLData()[0].Find("referer"), nullptr);
  }
  // Nor does the list of recent URLs in the preferences.
  const std::optional<values::Array> recent = util::ReadStoredSetting(util::kLastURLsKey);
  ASSERT_TRUE(recent && !recent->empty());
  EXPECT_EQ(recent->front().StringOr(""), "ftp://" + where);
  ASSERT_TRUE(queue::SaveQueueFile().ok());
  const std::string saved = testsupport::ReadFile(queue::QueueFileRef()->Path());
  EXPECT_NE(saved.find("alpha.bin"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("secret"), std::string::npos) << saved;
  util::RemoveSetting(util::kEncryptQueueKey);
}

// Every way a scan ends is said in the window's alert and once in the transfer log, each
// time naming the start page and what happened; a complete scan says so in its status log
// and in the log. Servers that never answer, refuse or stall have their bounds shortened
// as the scan's own bounds allow.
TEST_F(AddFilesScanTest, EveryEndOfAScanNamesItsPageAndWhatHappened) {
  util::RegisterEnglishTexts();
  testservers::ScriptedHttpServer http;
  testservers::NginxServer nginx;
  testservers::ScriptedFtpServer silentFtp("silent");
  testservers::ScriptedFtpServer refusingLogin("login-530");
  testservers::ScriptedFtpServer busybox("list-busybox");
  testservers::RefusingPort refusing;
  ASSERT_TRUE(http.ok() && nginx.ok() && silentFtp.ok() && refusingLogin.ok() && busybox.ok());
  ASSERT_NE(refusing.port(), 0);
  std::filesystem::create_directories(nginx.WwwDir() + "/closed");
  testsupport::WriteFile(nginx.WwwDir() + "/empty.html", "<html><body>nothing here</body></html>");
  const std::string web = "http://127.0.0.1:" + std::to_string(nginx.HttpPort());
  const std::string closed = "127.0.0.1:" + std::to_string(refusing.port());

  // How the end is shown: its text alone in the alert, under the text of its number, or
  // as a complete scan (no alert, "Scan complete." in the status log).
  enum class Shown { kAlone, kUnderNumber, kComplete };
  struct Case {
    const char* what;
    std::string url;
    std::function<void(engine::CrawlBounds&)> bounds;
    Shown shown;
    std::string numberText;  // the alert's message for kUnderNumber
    std::string logged;      // the end's text: in the transfer log, and in the alert
  };
  const auto quick = [](engine::CrawlBounds& b) {
    b.pageIdleTimeout = std::chrono::seconds(1);
    b.pageRetries = 1;
  };
  const std::vector<Case> cases = {
      {"start page never answers", http.Url("/silent"), quick, Shown::kAlone, "",
       "The scan of " + http.Url("/silent") +
           " ended: the server took the connection but gave no answer in 2 attempts, each given up after 1 "
           "second of silence."},
      {"start folder never answers", silentFtp.Url("/top/"), quick, Shown::kAlone, "",
       "The scan of " + silentFtp.Url("/top/") +
           " ended: the server took the connection but gave no answer in 1 attempt, given up after 1 second "
           "of "
           "silence."},
      {"start page refused", "http://" + closed + "/index.html", quick, Shown::kAlone, "",
       "The scan of http://" + closed +
           "/index.html ended: the server refused the connection in 2 attempts; nothing listens at that "
           "address."},
      {"start folder refused", "ftp://" + closed + "/pub/", quick, Shown::kAlone, "",
       "The scan of ftp://" + closed +
           "/pub/ ended: the server refused the connection in 1 attempt; nothing listens at that address."},
      {"time bound", http.Url("/silent"),
       [](engine::CrawlBounds& b) { b.maxDuration = std::chrono::seconds(1); }, Shown::kAlone, "",
       "The scan of " + http.Url("/silent") + " stopped after 1 second, the longest one scan runs."},
      {"not found",
       web + "/missing.html",
       {},
       Shown::kUnderNumber,
       "An error of type 404 occurred: the file could not be found.",
       "The scan of " + web + "/missing.html ended: the server answered 404, there is no such page."},
      {"forbidden",
       web + "/closed/",
       {},
       Shown::kUnderNumber,
       "An error of type 403 occurred: access is forbidden.",
       "The scan of " + web + "/closed/ ended: the server answered 403, it forbids access."},
      {"login refused",
       refusingLogin.Url("/top/"),
       {},
       Shown::kUnderNumber,
       "An error of type 530 occurred: authentication failed.",
       "The scan of " + refusingLogin.Url("/top/") +
           " ended: the server answered 530, it did not accept the user name and password."},
      {"credentials wanted",
       http.Url("/basic"),
       {},
       Shown::kUnderNumber,
       "An error of type 401 occurred.",
       "The scan of " + http.Url("/basic") +
           " ended: the server answered 401, it asks for a user name and password."},
      {"nothing found",
       web + "/empty.html",
       {},
       Shown::kComplete,
       "",
       "The scan of " + web + "/empty.html is complete: it found no files."},
      {"complete",
       busybox.Url("/top/"),
       {},
       Shown::kComplete,
       "",
       "The scan of " + busybox.Url("/top/") + " is complete."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toolbox::Window* w = ui::OpenAddFilesFromURLWindow();
    ASSERT_NE(w, nullptr);
    auto controller = ui::AddFilesControllerOfWindow(*w);
    engine::CrawlRequestRef request = engine::CreateCrawlRequest();
    request->startURL = c.url;
    request->levels = 1;
    request->crawlID = std::string("end-") + c.what;
    if (c.bounds) c.bounds(request->bounds);
    const std::size_t alerts_before = presenter_->get().alerts.size();
    ASSERT_TRUE(controller->StartScan(request));
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         controller->working() && std::chrono::steady_clock::now() < deadline;)
      runtime::RunLoop::Current()->RunFor(std::chrono::milliseconds(50));
    ASSERT_FALSE(controller->working()) << "the scan did not end in time";
    Pump();
    if (c.shown == Shown::kComplete) {
      EXPECT_EQ(presenter_->get().alerts.size(), alerts_before);
      EXPECT_NE(controller->statusLog().find("Scan complete."), std::string::npos) << controller->statusLog();
    } else {
      ASSERT_EQ(presenter_->get().alerts.size(), alerts_before + 1);
      const toolbox::AlertRequest& shown = presenter_->get().alerts.back();
      if (c.shown == Shown::kAlone) {
        EXPECT_EQ(shown.message, c.logged);
        EXPECT_EQ(shown.informative, "");
      } else {
        EXPECT_EQ(shown.message, c.numberText);
        EXPECT_EQ(shown.informative, c.logged);
      }
    }
    ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
    const std::string log = engine::CurrentGlobalLog()->Text();
    std::size_t times = 0;
    for (std::size_t at = log.find(c.logged); at != std::string::npos; at = log.find(c.logged, at + 1))
      ++times;
    EXPECT_EQ(times, 1u) << log;
    w->Release();
  }
}

// Each bound in words, with its number; the pages a bound cut, one or many.
TEST(LinkScanCutMessageTest, EachBoundIsSaidWithItsNumber) {
  // "1 hour" is the table's singular entry, which the program registers at start.
  util::RegisterEnglishTexts();
  using K = engine::CrawlCutKind;
  struct Case {
    engine::CrawlCut cut;
    const char* said;
  } cases[] = {
      {{K::kFiles, 20000, 0, ""}, "The scan stopped after 20000 files, the most one scan adds."},
      {{K::kPages, 5000, 0, ""}, "The scan stopped after 5000 pages, the most one scan reads."},
      {{K::kFolders, 5000, 0, ""}, "The scan stopped after 5000 folders, the most one scan lists."},
      {{K::kDuration, 21600, 0, ""}, "The scan stopped after 6 hours, the longest one scan runs."},
      {{K::kDuration, 3600, 0, ""}, "The scan stopped after 1 hour, the longest one scan runs."},
      {{K::kDuration, 90, 0, ""}, "The scan stopped after 90 seconds, the longest one scan runs."},
      {{K::kPageLinks, 10000, 1, "http://h/p.html"},
       "Only the first 10000 links of http://h/p.html were read, the most one page gives."},
      {{K::kPageLinks, 10000, 3, "http://h/p.html"},
       "Only the first 10000 links of each of 3 pages were read, the most one page gives (the first: "
       "http://h/p.html)."},
      {{K::kListingEntries, 10000, 1, "ftp://u:pw@h/d/"},
       "Only the first 10000 entries of the listing of ftp://u:<hidden>@h/d/ were read, the most one listing "
       "gives."},
      {{K::kPageBytes, 8388608, 1, "http://h/big.html"},
       "Only the first 8388608 bytes of http://h/big.html were read, the most one page gives."},
      {{K::kListingBytes, 8388608, 2, "ftp://h/d/"},
       "Only the first 8388608 bytes of each of 2 listings were read, the most one listing gives (the first: "
       "ftp://h/d/)."},
      {{K::kPageAttempts, 4, 1, "http://h/gone.html"},
       "http://h/gone.html was left out: it gave no answer in 4 attempts."},
      {{K::kPageAttempts, 4, 7, "http://h/gone.html"},
       "7 pages were left out: none gave an answer in 4 attempts (the first: http://h/gone.html)."},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::LinkScanCutMessage(c.cut), c.said);
}

}  // namespace
