// The windows following the interface settings: the source list's optional rows go and
// come back in their place, the main window's opacity (never below what can still be
// seen) and the lists' text size.
#include "app/ui/main_window/interface_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/queue/folders/view_ids.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/source_list/custom_list.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/windows/window.h"
#include "tests/app/ui/main_window_fixture.h"

namespace ui {
namespace {

class InterfaceSettingsTest : public MainWindowFixture {
 protected:
  void TearDown() override {
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
    ApplyInterfaceSettings();
    MainWindowFixture::TearDown();
  }
  static std::vector<std::uint32_t> LibraryRows() {
    std::vector<std::uint32_t> ids;
    const RowRef library = GetMainFolderList()->GetRowByIdentifier(queue::kLibrarySectionID);
    if (library && library->children()) {
      for (const RowRef& row : *library->children()) ids.push_back(row->identifier);
    }
    return ids;
  }
};

TEST_F(InterfaceSettingsTest, OptionalRowsGoAndComeBackInTheirPlace) {
  Create();
  using namespace queue;
  const std::vector<std::uint32_t> all{kMyDownloadsViewID, kMyUploadsViewID, kReceivedFilesViewID,
                                       kMyServersViewID, kHistoryViewID};
  ASSERT_EQ(LibraryRows(), all);
  struct Step {
    bool uploads, received, servers, history;
    std::vector<std::uint32_t> rows;
  };
  const Step steps[] = {
      {true,
       true,
       true,
       false,
       {kMyDownloadsViewID, kMyUploadsViewID, kReceivedFilesViewID, kMyServersViewID}},
      {false, true, false, false, {kMyDownloadsViewID, kReceivedFilesViewID}},
      {false, false, false, true, {kMyDownloadsViewID, kHistoryViewID}},
      {true, false, true, true, {kMyDownloadsViewID, kMyUploadsViewID, kMyServersViewID, kHistoryViewID}},
      {true, true, true, true, all},
  };
  for (const Step& step : steps) {
    util::ChangeSettings([&](util::Settings& s) {
      s.showUploads = step.uploads;
      s.showReceivedFiles = step.received;
      s.showServers = step.servers;
      s.showHistory = step.history;
    });
    ApplyInterfaceSettings();
    EXPECT_EQ(LibraryRows(), step.rows) << step.uploads << step.received << step.servers << step.history;
  }
}

TEST_F(InterfaceSettingsTest, TheSimpleInterfaceGetsOnlyHistoryBack) {
  MainWindowStartState start;
  start.simpleMode = true;
  start.showHistory = false;
  Create(start);
  ASSERT_EQ(LibraryRows(), std::vector<std::uint32_t>{queue::kMyDownloadsViewID});
  util::ChangeSettings([](util::Settings& s) { s.showHistory = true; });
  ApplyInterfaceSettings();
  EXPECT_EQ(LibraryRows(), (std::vector<std::uint32_t>{queue::kMyDownloadsViewID, queue::kHistoryViewID}));
}

// A change told by the notice of changed settings reaches the windows whoever made it (a
// menu command, a script, the preferences window): the simple interface chosen by setting
// "advanced_mode", and the lists' text redrawn in the size set, the first change of the
// program's run included.
TEST_F(InterfaceSettingsTest, AChangeToldByTheNoticeReachesTheWindowsWhoeverMadeIt) {
  FollowInterfaceSettings();
  Create();
  ASSERT_FALSE(IsSimpleMode());
  util::ChangeSettingsAndAnnounce([] {
    util::ChangeSettings([](util::Settings& s) { s.advancedMode = false; });
    util::WriteSetting(util::kAdvancedModeKey, false);
  });
  EXPECT_TRUE(IsSimpleMode());
  EXPECT_EQ(LibraryRows(), (std::vector<std::uint32_t>{queue::kMyDownloadsViewID, queue::kHistoryViewID}));
  util::ChangeSettingsAndAnnounce([] {
    util::ChangeSettings([](util::Settings& s) { s.advancedMode = true; });
    util::WriteSetting(util::kAdvancedModeKey, true);
  });
  EXPECT_FALSE(IsSimpleMode());
  EXPECT_EQ(LibraryRows().size(), 5u);
  util::RemoveSetting(util::kAdvancedModeKey);
}

TEST_F(InterfaceSettingsTest, OpacityAndTextSizeFollow) {
  Create();
  struct Case {
    float alpha;
    double shown;
    int fontSize;
  };
  // A window made fully transparent could not be found to set it back.
  const Case cases[] = {{0.5f, 0.5, 1}, {1.0f, 1.0, 2}, {0.0f, 0.1, 1}};
  for (const Case& c : cases) {
    util::ChangeSettings([&](util::Settings& s) {
      s.mainWindow.windowAlpha = c.alpha;
      s.fontSize = c.fontSize;
    });
    ApplyInterfaceSettings();
    EXPECT_NEAR(GetMainWindow()->Opacity(), c.shown, 0.01) << c.alpha;
    EXPECT_EQ(toolbox::FontSizePreference(), c.fontSize);
  }
}

}  // namespace
}  // namespace ui
