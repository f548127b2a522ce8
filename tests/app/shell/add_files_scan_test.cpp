// FTP scans started from the Add Files from URL window, the real window worked as a person
// would, with the application's handler of the scan's events queueing what they find:
// "Keep the folder structure" keeps an FTP folder's tree below the download folder, and a
// scan that finds more files than one scan adds stops at that bound and says so in the
// window and the transfer log.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "app/engine/crawl/crawl_request.h"
#include "app/engine/log/transfer_log.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/shell/scripting/application_event_handler.h"
#include "app/ui/add_files/add_files_window.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/prefs/preference_store.h"
#include "platform/toolbox/controls/control.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono_literals;

class AddFilesScanTest : public ui::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    util::SetSettingsPreferences(&store_);
    util::RegisterDefaultSettings();
    util::LoadPreferences(false);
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
    util::LoadPreferences(false);
    MainWindowFixture::TearDown();
  }
  static toolbox::Control* C(toolbox::Window* w, std::int32_t id) {
    return w->FindControl(toolbox::kApplicationSignature, id);
  }

  // Fills the window as a person would (the advanced options opened) and starts the scan;
  // the status log once it has ended (bounded).
  std::string Scan(const std::string& url, const std::string& user, const std::string& password, int levels,
                   bool keepFolders) {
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
    C(w, ui::kAddFilesStartButton)->Click();
    Pump();
    EXPECT_TRUE(controller->working());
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

}  // namespace
