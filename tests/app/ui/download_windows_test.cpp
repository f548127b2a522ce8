// The add-download and edit-download windows worked by their controls over the main
// window's queue: what they show when they open, OK adding or writing, a refused form
// keeping the window with its alert, the folder dialog and a dropped file.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/queue/record/queue_tables.h"
#include "app/ui/download_windows/add_download_window.h"
#include "app/ui/download_windows/download_form_controls.h"
#include "app/ui/download_windows/download_form_rules.h"
#include "app/ui/download_windows/edit_download_window.h"
#include "app/ui/forms/window_controls.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/views/view.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

class DownloadWindowsTest : public MainWindowFixture {
 protected:
  // The base fixture's SetUp runs first; the scripted presenter is installed before Create(), so
  // it is in place before the test opens any window that could raise an alert or ask for a file.
  void SetUp() override {
    MainWindowFixture::SetUp();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    Create();
  }
  // Releases every window except the main one, so an add or edit window left open by a failed
  // expectation does not carry into the next test. The presenter is dropped before the base
  // TearDown runs.
  void TearDown() override {
    for (auto& w : toolbox::Window::AllWindows())
      if (w.get() != GetMainWindow()) w->Release();
    presenter_.reset();
    MainWindowFixture::TearDown();
  }
  // Finds a control by its application id. Tests compare the result with nullptr when the window
  // does not build that control, as the several-download edit window does with its URL field.
  static toolbox::Control* C(toolbox::Window* w, std::int32_t id) { return FindAppControl(*w, id); }
  // Collects the titles of the static texts, check boxes and push buttons, in the order Controls()
  // returns them.
  static std::vector<std::string> Labels(toolbox::Window* w) {
    std::vector<std::string> texts;
    for (toolbox::Control* c : w->Controls())
      if (c->kind() == toolbox::ControlKind::kStaticText || c->kind() == toolbox::ControlKind::kCheckBox ||
          c->kind() == toolbox::ControlKind::kPushButton)
        texts.push_back(c->Text());
    return texts;
  }
  // Every label and button is wide enough for its words.
  static void ExpectTextsFit(toolbox::Window* w) {
    // Only the three kinds that carry words are measured. Empty or hidden controls are skipped,
    // because their best size says nothing about the layout.
    for (toolbox::Control* c : w->Controls()) {
      const auto kind = c->kind();
      if (kind != toolbox::ControlKind::kStaticText && kind != toolbox::ControlKind::kCheckBox &&
          kind != toolbox::ControlKind::kPushButton)
        continue;
      if (c->Text().empty() || !c->IsVisible()) continue;
      const toolbox::Rect best = c->BestRect();
      // The one-point allowance absorbs rounding between the measured best rect and the laid-out
      // bounds: a best width of 81 passes in bounds 80 wide, but 82 fails.
      EXPECT_LE(best.width, c->Bounds().width + 1) << c->Text();
      EXPECT_LE(best.height, c->Bounds().height + 1) << c->Text();
    }
  }
  fakes::ScriptedPresenter& presenter() { return presenter_->get(); }
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
};

// A completed item is already in the queue, so the position default is checked against a queue
// that is not empty.
TEST_F(DownloadWindowsTest, AddWindowOpensReadyAndAddsTwoDownloads) {
  Add("existing.bin", queue::kStatusCompleted);
  toolbox::Window* w = ShowAddDownloadWindow();
  ASSERT_NE(w, nullptr);
  // Pumped before the checks, so the focus and the enabled states are in place when they are read.
  Pump();
  EXPECT_EQ(w->Title(), "Add Download");
  EXPECT_TRUE(C(w, kDownloadURLField)->HasFocus());
  EXPECT_FALSE(C(w, kDownloadOKButton)->IsEnabled()) << "OK with no URL";
  EXPECT_EQ(C(w, kDownloadSeparateBox)->Value(), 1);
  // The default position is one past the current queued count.
  EXPECT_EQ(C(w, kAddPositionField)->Text(), std::to_string(queue::gQueuedCount + 1));
  EXPECT_EQ(C(w, kDownloadConnectionsField)->Text(), "3");
  EXPECT_EQ(C(w, kDownloadWhenDonePopUp)->Value(), 1);
  EXPECT_FALSE(C(w, kDownloadUserField)->IsEnabled());
  EXPECT_FALSE(C(w, kDownloadScheduleDate)->IsEnabled());
  EXPECT_EQ(WindowFolder(*w), DefaultDownloadFolderPath());
  ExpectTextsFit(w);

  // Two URLs on separate lines. With the separate box ticked by default, each line is expected to
  // become its own download.
  C(w, kDownloadURLField)->SetText("http://127.0.0.1:9/one.zip\nhttp://127.0.0.1:9/two.zip");
  Pump();
  EXPECT_TRUE(C(w, kDownloadOKButton)->IsEnabled());
  C(w, kDownloadUseAuthBox)->Click();
  Pump();
  EXPECT_TRUE(C(w, kDownloadUserField)->IsEnabled());
  Keep(w->Grab(), "add_download_window");

  // A weak pointer lets the check after OK run whether the window was destroyed outright or only
  // released.
  std::weak_ptr<toolbox::Window> weak = w->weak_from_this();
  C(w, kDownloadOKButton)->Click();
  Pump();
  EXPECT_TRUE(weak.expired() || weak.lock()->IsReleased()) << "the window stays after a good OK";
  std::set<std::string> names = ShownNames();
  EXPECT_TRUE(names.count("one.zip") && names.count("two.zip")) << names.size();
}

// Any text in the URL field enables OK, so the refusal comes only on the click: one alert, the
// window kept, and nothing queued.
TEST_F(DownloadWindowsTest, AddWindowRefusesAFormAndStaysOpen) {
  toolbox::Window* w = ShowAddDownloadWindow(std::string("nothing here"));
  Pump();
  EXPECT_TRUE(C(w, kDownloadOKButton)->IsEnabled());
  C(w, kDownloadOKButton)->Click();
  Pump();
  ASSERT_EQ(presenter().alerts.size(), 1u);
  EXPECT_EQ(presenter().alerts[0].message, kInvalidURLAlert);
  EXPECT_FALSE(w->IsReleased());
  EXPECT_TRUE(queue::gQueueItems.empty());
}

TEST_F(DownloadWindowsTest, FolderDialogAndDropChooseTheFolder) {
  toolbox::Window* w = ShowAddDownloadWindow(std::string("http://127.0.0.1:9/data.bin"));
  const std::string home = testsupport::TempHome();
  const std::string folder = home + "/picked";
  std::filesystem::create_directories(folder);
  // The answer is queued before ChooseDownloadFolder, because the presenter replies from its
  // queued answers.
  presenter().put_file_answers.push_back(folder + "/renamed.bin");
  // The answer's directory becomes the folder and its last component the file name, while the
  // pop-up shows only the folder's last component, "picked".
  ChooseDownloadFolder(*w);
  ASSERT_EQ(presenter().put_file_requests.size(), 1u);
  EXPECT_EQ(presenter().put_file_requests[0].file_name, "data.bin");
  EXPECT_EQ(WindowFolder(*w), folder);
  EXPECT_EQ(WindowFileName(*w), "renamed.bin");
  EXPECT_EQ(C(w, kDownloadFolderPopUp)->Text(), "picked");

  // A dropped file chooses the folder that holds it.
  const std::string other = home + "/other";
  std::filesystem::create_directories(other);
  testsupport::WriteFile(other + "/file.txt", "x");
  toolbox::View* area = nullptr;
  // The drop target is the view of whichever control has one; if several do, the last one found
  // wins.
  for (toolbox::Control* c : w->Controls())
    if (c->GetView()) area = c->GetView();
  ASSERT_NE(area, nullptr) << "the window takes no drops";
  toolbox::Drag drag;
  // One drag item carrying a single file-URL flavour, the form a file dragged from the desktop
  // takes here.
  drag.items.push_back({{{toolbox::kFlavorFileURL, "file://" + other + "/file.txt"}}, {}});
  // The view must accept on enter before the drop is delivered.
  EXPECT_NE(area->HandleDragEnter(drag), toolbox::kDragActionNone);
  EXPECT_TRUE(area->HandleDrop(drag));
  EXPECT_EQ(WindowFolder(*w), other);
  EXPECT_EQ(C(w, kDownloadPathText)->Text(), other);
}

TEST_F(DownloadWindowsTest, EditWindowShowsOneDownloadAndWritesANewURL) {
  auto d = Add("old.bin", queue::kStatusStopped);
  d->element().connections = 4;
  // A stored completion type of 7 is expected at item 6 of the when-done pop-up.
  d->element().completionType = 7;  // log out
  toolbox::Window* w = ShowEditDownloadWindow({d});
  ASSERT_NE(w, nullptr);
  Pump();
  EXPECT_EQ(w->Title(), "Edit Download: old.bin");
  EXPECT_EQ(C(w, kDownloadURLField)->Text(), "http://example.org/old.bin");
  EXPECT_EQ(C(w, kDownloadConnectionsField)->Text(), "4");
  EXPECT_EQ(C(w, kDownloadWhenDonePopUp)->Value(), 6);
  ExpectTextsFit(w);
  Keep(w->Grab(), "edit_download_window");

  C(w, kDownloadURLField)->SetText("http://127.0.0.1:9/mirror/new.bin");
  C(w, kDownloadConnectionsField)->SetText("40");
  // 40 connections are stored as 32, and the file name follows the new URL's last component.
  C(w, kDownloadOKButton)->Click();
  Pump();
  EXPECT_TRUE(w->IsReleased());
  EXPECT_EQ(d->url(), std::optional<std::string>("http://127.0.0.1:9/mirror/new.bin"));
  EXPECT_EQ(d->filename(), "new.bin");
  EXPECT_EQ(std::as_const(*d).element().connections, 32);
}

TEST_F(DownloadWindowsTest, EditWindowForSeveralLeavesTheirURLs) {
  auto a = Add("a.bin", queue::kStatusStopped);
  auto b = Add("b.bin", queue::kStatusQueued);
  auto remote = Add("remote.bin", queue::kStatusStopped);
  remote->element().hostID = 5;
  // An item with a non-zero hostID alone opens no window. Mixed with local items it does open one,
  // and the test expects it to be left alone on OK.
  EXPECT_EQ(ShowEditDownloadWindow({remote}), nullptr) << "another copy's item is not edited here";
  toolbox::Window* w = ShowEditDownloadWindow({a, b, remote});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Title(), "Edit Downloads");
  EXPECT_EQ(C(w, kDownloadURLField), nullptr);
  Keep(w->Grab(), "edit_downloads_window");
  // "0" connections is stored as 1 for every edited item, while the URLs are left as they were.
  C(w, kDownloadConnectionsField)->SetText("0");
  C(w, kDownloadOKButton)->Click();
  Pump();
  EXPECT_EQ(std::as_const(*a).element().connections, 1);
  EXPECT_EQ(std::as_const(*b).element().connections, 1);
  EXPECT_EQ(a->url(), std::optional<std::string>("http://example.org/a.bin"));
}

}  // namespace
}  // namespace ui
