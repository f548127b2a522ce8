// A setting that both a pane of the preferences window and a menu command change reaches
// its owner one way, whichever changed it: the change goes out once in the notice of
// changed settings, and the owner that start-up makes follow it applies it (the limiters
// take the new rate, the remote files are listed again, the source list drops a row).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/limits/limit_settings.h"
#include "app/prefs/window/panes/dock_pane.h"
#include "app/prefs/window/panes/interface_pane.h"
#include "app/prefs/window/preferences_window.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/shell/scripting/application_event_handler.h"
#include "app/shell/startup/settings_hooks.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/source_list/custom_list.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/english_texts.h"
#include "platform/prefs/preference_store.h"
#include "platform/runtime/tasks/message_queue.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/fake_queue_listener.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_seams.h"

namespace {

using namespace prefs_window;
using engine::TransferDirection;

// Fixture that keeps settings in a preference store in a fresh temporary folder and builds the
// main window with its folder list. It installs a counting queue listener and an event target with
// the application handler, and points both limiters at the fixture's own message queues. Every
// changed-settings notice lands in notices_ until TearDown stops listening.
class SettingsFromPanesAndMenusTest : public ::testing::Test {
 protected:
  // The store is attached before defaults are registered and preferences loaded, so the load reads
  // this test's empty store. FollowSettingsChanges hooks the owners only after that load.
  void SetUp() override {
    util::RegisterEnglishTexts();
    util::SetSettingsPreferences(&store_);
    util::RegisterDefaultSettings();
    util::LoadPreferences();
    // The owners follow as start-up makes them.
    shell::FollowSettingsChanges();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    testsupport::InstallWindowServices();
    testsupport::InstallMainList();
    ui::CreateMainWindow({});
    ASSERT_NE(ui::GetMainFolderList(), nullptr);
    // What the queue tells whoever shows its views, counted.
    auto listener = std::make_unique<FakeQueueListener>();
    // Only a raw pointer is kept: ownership moves into the slot on the next line, so listener_ is
    // valid for as long as the slot holds it.
    listener_ = listener.get();
    queue::QueueChangeNoticesSlot::Set(std::move(listener));
    target_ = runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject);
    handler_ = shell::InstallApplicationEventHandler(*target_);
    // The limiters send their rates to downloads_ and uploads_, which RatesTold drains without
    // waiting.
    engine::SetLimiterQueue(TransferDirection::kDownload, downloads_.id());
    engine::SetLimiterQueue(TransferDirection::kUpload, uploads_.id());
    // heard_ is the handle that TearDown passes back to stop listening.
    heard_ = util::ListenToSettingsChanges(
        [this](const util::ChangedSettingKeys& keys) { notices_.push_back(keys); });
  }
  // The listener is stopped first, so nothing said during teardown reaches notices_. The limiters
  // are pointed at queue 0 before the fixture's queues go away. A preferences window left open,
  // for example after a refused OK, is released. The store is detached and preferences reloaded
  // without it.
  void TearDown() override {
    util::StopListeningToSettingsChanges(heard_);
    engine::SetLimiterQueue(TransferDirection::kDownload, 0);
    engine::SetLimiterQueue(TransferDirection::kUpload, 0);
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    handler_.reset();
    ui::DisposeMainWindow();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    testsupport::RemoveWindowServices();
    queue::ClearFolderTable();
    presenter_.reset();
    util::SetSettingsPreferences(nullptr);
    util::LoadPreferences();
  }

  // Runs the events queued by a click or a command, so that their effects can be checked right
  // after.
  static void Pump() { toolbox::Application::Shared().ProcessPendingEvents(); }
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  // code must hold at least four characters; "TSin" becomes the code made of the bytes 'T', 'S',
  // 'i', 'n'. The command event goes to the same target as the application handler, as a menu
  // command would.
  void Command(const char* code) {
    const values::FourCharCode command =
        values::FourCCFromBytes(static_cast<unsigned char>(code[0]), static_cast<unsigned char>(code[1]),
                                static_cast<unsigned char>(code[2]), static_cast<unsigned char>(code[3]));
    auto event = toolbox::MakeCommandEvent(toolbox::kEventCommandProcess, {command});
    runtime::SendEventToEventTarget(*event, *target_);
    Pump();
  }
  // The notices since the last call that carried `key`.
  int NoticesOf(std::string_view key) {
    int count = 0;
    for (const util::ChangedSettingKeys& keys : notices_) count += keys.contains(key) ? 1 : 0;
    notices_.clear();
    return count;
  }
  // The rates told to a limiter since the last call.
  static std::vector<std::int64_t> RatesTold(runtime::MessageQueue& limiter) {
    std::vector<std::int64_t> rates;
    runtime::Message m;
    // The zero timeout makes Wait return at once, and the loop ends at the first status other than
    // kNoErr, which happens once the queue is empty. Each rate is read from the message's p1.
    while (limiter.Wait(m, runtime::Nanoseconds(0)) == runtime::kNoErr)
      rates.push_back(static_cast<std::int64_t>(m.p1));
    return rates;
  }
  static bool HasRow(std::uint32_t id) { return ui::GetMainFolderList()->GetRowByIdentifier(id) != nullptr; }

  prefs::PreferenceStore store_{testsupport::MakeTempDir("prefs")};
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
  FakeQueueListener* listener_ = nullptr;
  std::shared_ptr<runtime::EventTarget> target_;
  runtime::HandlerRef handler_;
  runtime::MessageQueue downloads_, uploads_;
  int heard_ = 0;
  std::vector<util::ChangedSettingKeys> notices_;
};

// A live limit dictionary as {limit, on}; {-1, false} when there is none.
std::pair<std::int64_t, bool> LiveLimit(const std::optional<values::Value>& stored) {
  if (!stored) return {-1, false};
  const values::Value* limit = stored->Find("limit");
  const values::Value* status = stored->Find("status");
  return {limit ? limit->Int64Or(-1) : -1, status && status->BoolOr(false)};
}

// Each case runs twice, first through the pane and then through the menu. Its arrange step
// restores the starting value before each way, so both ways make the same change.
TEST_F(SettingsFromPanesAndMenusTest, ThePaneAndTheMenuReachTheOwnerTheSameWay) {
  struct Case {
    const char* name;
    std::string_view key;
    std::function<void()> arrange;  // before each way, through the owner's own way
    int pane;
    std::function<void()> edit;    // in the open pane, before OK
    const char* command;           // the menu's way
    std::function<void()> expect;  // the owner applied it
  };
  // Captured by reference: the hidden-files case records the listener's refill count in arrange,
  // so its check can ask for exactly one more refill.
  int refills = 0;
  // Both limits are set to 65536 and off, and the change is announced; the limiters are then
  // drained so the check sees only the rates sent by the way under test.
  const auto arrangeLimits = [this] {
    util::ChangeSettingsAndAnnounce([] {
      util::ChangeSettings([](util::Settings& s) {
        s.downloadBandwidth = {65536, false};
        s.uploadBandwidth = {65536, false};
      });
    });
    RatesTold(downloads_);
    RatesTold(uploads_);
  };
  // 30 KB/s and the limit on, typed in the direction's pane or chosen as the preset.
  const auto limitCase = [&](const char* name, TransferDirection direction) {
    const bool download = direction == TransferDirection::kDownload;
    runtime::MessageQueue* limiter = download ? &downloads_ : &uploads_;
    runtime::MessageQueue* other = download ? &uploads_ : &downloads_;
    const int on = download ? kDownloadLimitOnID : kUploadLimitOnID;
    const int field = download ? kDownloadLimitID : kUploadLimitID;
    const util::BandwidthKeyPair* keys =
        download ? &util::kDownloadBandwidthKeys : &util::kUploadBandwidthKeys;
    return Case{name,
                keys->store.key,
                arrangeLimits,
                download ? kConnectionPane : kSharingPane,
                [on, field] {
                  C(on)->SetValue(1);
                  C(field)->SetText("30");
                },
                download ? "ZZZ3" : "GZZ3",
                [this, limiter, other, keys] {
                  EXPECT_EQ(RatesTold(*limiter), std::vector<std::int64_t>{30720});
                  EXPECT_TRUE(RatesTold(*other).empty());
                  EXPECT_EQ(LiveLimit(store_.CopyValue(keys->liveKey)),
                            std::make_pair(std::int64_t{30720}, true));
                }};
  };
  const Case cases[] = {
      {"hidden files of servers shown: the remote files are listed again", util::kHideHiddenFilesSetting.key,
       [&] {
         util::ChangeSettingsAndAnnounce(
             [] { util::ChangeSettings([](util::Settings& s) { s.hideHiddenFiles = true; }); });
         refills = listener_->refills;
       },
       kGeneralPane, [] { C(kHideHiddenFilesID)->SetValue(0); }, "TSin",
       [&] {
         EXPECT_FALSE(util::CurrentSettings()->hideHiddenFiles);
         EXPECT_EQ(listener_->refills, refills + 1);
       }},
      limitCase("download limit of 30 KB/s on: the download limiter takes it", TransferDirection::kDownload),
      limitCase("upload limit of 30 KB/s on: the upload limiter takes it", TransferDirection::kUpload),
      {"History hidden: its row leaves the source list", util::kShowHistoryKey.name,
       [] {
         // Both the settings value and the stored key are set to shown, so the History row is
         // present before either way hides it.
         util::ChangeSettingsAndAnnounce([] {
           util::ChangeSettings([](util::Settings& s) { s.showHistory = true; });
           util::WriteSetting(util::kShowHistoryKey, true);
         });
         ASSERT_TRUE(HasRow(queue::kHistoryViewID));
       },
       kInterfacePane, [] { C(kShowHistoryID)->SetValue(0); }, "HiHI",
       [] { EXPECT_FALSE(HasRow(queue::kHistoryViewID)); }},
      {"the tray shows the speeds", util::kShowSpeedsKey.name,
       [] { util::ChangeSettingsAndAnnounce([] { util::WriteSetting(util::kShowSpeedsKey, false); }); },
       kDockPane, [] { C(kDockSpeedsID)->SetValue(1); }, "DM$p",
       [] { EXPECT_TRUE(util::ReadSetting(util::kShowSpeedsKey)); }},
      {"the tray shows the speed graph", util::kDisplayGraphInDockKey.name,
       [] {
         util::ChangeSettingsAndAnnounce(
             [] { util::ChangeSettings([](util::Settings& s) { s.displayGraphInDock = false; }); });
       },
       kDockPane, [] { C(kDockGraphID)->SetValue(1); }, "DMB@",
       [] { EXPECT_TRUE(util::CurrentSettings()->displayGraphInDock); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool fromPane : {true, false}) {
      SCOPED_TRACE(fromPane ? "from the pane" : "from the menu");
      c.arrange();
      // Discards the notices caused by arrange.
      NoticesOf(c.key);
      if (fromPane) {
        ASSERT_NE(ShowPreferencesWindow(c.pane), nullptr);
        c.edit();
        // The click is pumped before the window is checked. An accepted OK closes the window; a
        // refused one leaves it open and stops the test here.
        C(kOKButtonID)->Click();
        Pump();
        ASSERT_EQ(GetPreferencesWindow(), nullptr) << "OK was refused";
      } else {
        Command(c.command);
      }
      // Exactly one notice may carry the key, whichever way the change came. Two would mean the
      // owners were told twice, and zero would mean they were not told at all.
      EXPECT_EQ(NoticesOf(c.key), 1) << "the change was not told once to the owners";
      c.expect();
    }
  }
}

}  // namespace
