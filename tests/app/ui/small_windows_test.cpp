// The small windows: the add-URL window's choice of downloads and what Add does with each
// choice, the server activity window's saved place and single instance, and pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/ui/small_windows/add_url_window.h"
#include "app/ui/small_windows/ok_dialog_handler.h"
#include "app/ui/small_windows/server_activity_window.h"
#include "app/ui/small_windows/text_context_menu.h"
#include "app/util/settings/live/window_bounds_prefs.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/prefs/preference_store.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/services/desktop_services.h"
#include "tests/fakes/scripted_presenter.h"
#include "tests/support/run_until.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;

// Tests the add-URL window, the server activity window, the text field context menu and the OK
// dialog handler by driving them directly and reading back their controls. Add-URL tests seed the
// shared download map `gQueueItems`, always under `gQueueItemsLock`, with wrappers from `Put`,
// then open the window with an address array from `Entries`. Server activity tests point the
// settings at a preference store in a temporary directory, save bounds with `SaveWindowRectPref`
// and then call `ShowServerActivityWindow`. Menu tests use a scripted presenter that records each
// menu shown and returns queued answers. Any test saves a screenshot when `TRUVANE_SCREENSHOT_DIR`
// is set.
queue::WrapperRef Put(queue::DownloadUID uid, queue::DownloadStatus status, const std::string& name) {
  auto w = queue::DownloadQueueWrapper::Create();
  w->element().uid = uid;
  w->element().status = status;
  w->element().filename = name;
  w->element().urlData = {values::Value(values::Dictionary{{"url", "http://first.example/" + name}})};
  std::lock_guard lock(queue::gQueueItemsLock);
  queue::gQueueItems[uid] = w;
  return w;
}

// Builds a one-entry array in the same shape `Put` gives a download's `urlData`: a single
// dictionary holding the address under "url".
values::Array Entries(const std::string& url) {
  return {values::Value(values::Dictionary{{"url", url}})};
}

class AddURLWindowTest : public ::testing::Test {
 protected:
  // The download map is global and outlives each test, so clearing it here keeps one test's
  // downloads out of the next test's pop-up.
  void TearDown() override {
    std::lock_guard lock(queue::gQueueItemsLock);
    queue::gQueueItems.clear();
  }
};

// The expected list starts with "New Download" and then adds the offered names in the order `Put`
// was called, with uids 101 to 110. Statuses 4, 8 and 512 must be left out.
TEST_F(AddURLWindowTest, OffersOnlyDownloadsThatAreNotMoving) {
  const struct {
    queue::DownloadStatus status;
    bool offered;
  } cases[] = {{4, false}, {8, false},  {512, false}, {16, true},   {32, true},
               {64, true}, {128, true}, {256, true},  {1024, true}, {1, true}};
  queue::DownloadUID uid = 100;
  std::vector<std::string> expected{"New Download"};
  for (const auto& c : cases) {
    // The name carries the status, for example 16 gives "file16.bin", so names are unique and a
    // failing list shows which status slipped through.
    const std::string name = "file" + std::to_string(c.status) + ".bin";
    Put(++uid, c.status, name);
    if (c.offered) expected.push_back(name);
  }
  toolbox::Window* window = ShowAddURLWindow(Entries("http://mirror.example/x.bin"));
  toolbox::Control* popUp = window->FindControl(kApplicationSignature, kAddURLPopUpID);
  ASSERT_TRUE(popUp);
  std::vector<std::string> offered;
  for (const auto& item : popUp->PopUpMenu()->items()) offered.push_back(item.text);
  EXPECT_EQ(offered, expected);
  // Pop-up values count from 1, so 1 is "New Download". `SetValue(2)` in the next test picks the
  // first download after it.
  EXPECT_EQ(popUp->Value(), 1) << "a new download unless the user chooses";
  EXPECT_EQ(window->FindControl(kApplicationSignature, kAddURLTextID)->Text(), "http://mirror.example/x.bin");
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    window->GrabToPng(std::string(keep) + "/add_url_window.png");
  window->Release();
}

// Each pass puts uid 7 back with a single address. The second pass empties the map after the
// choice but before OK, while `target` still holds the wrapper, so its address list can still be
// read afterwards.
TEST_F(AddURLWindowTest, AddAppendsTheAddressToTheChosenDownloadOrSkipsAGoneOne) {
  for (bool goneMeanwhile : {false, true}) {
    SCOPED_TRACE(goneMeanwhile);
    auto target = Put(7, 64, "big.iso");
    toolbox::Window* window = ShowAddURLWindow(Entries("http://mirror.example/big.iso"));
    // Value 2 is big.iso, the only download in the map, so OK should append the mirror address to
    // it.
    window->FindControl(kApplicationSignature, kAddURLPopUpID)->SetValue(2);
    if (goneMeanwhile) {
      std::lock_guard lock(queue::gQueueItemsLock);
      queue::gQueueItems.clear();
    }
    // OK releases the window both when the chosen download is still there and when it is gone. In
    // the gone case the wrapper keeps only its first address.
    window->ProcessCommand(toolbox::kCommandOK);
    EXPECT_TRUE(window->IsReleased());
    std::vector<std::string> urls;
    for (const auto& e : target->URLData()) urls.push_back(e.Find("url")->StringOr(""));
    if (goneMeanwhile)
      EXPECT_EQ(urls, std::vector<std::string>{"http://first.example/big.iso"});
    else
      EXPECT_EQ(urls,
                (std::vector<std::string>{"http://first.example/big.iso", "http://mirror.example/big.iso"}));
  }
}

// The pop-up still shows "New Download" here, yet neither Cancel nor closing the window may create
// a download, so the map must stay empty.
TEST_F(AddURLWindowTest, CancelAndCloseAddNothing) {
  for (bool close : {false, true}) {
    toolbox::Window* window = ShowAddURLWindow(Entries("http://mirror.example/y.bin"));
    if (close)
      window->Close();
    else
      window->ProcessCommand(toolbox::kCommandCancel);
    EXPECT_TRUE(window->IsReleased());
    std::lock_guard lock(queue::gQueueItemsLock);
    EXPECT_TRUE(queue::gQueueItems.empty());
  }
}

// A long address shows on the window's one line, shortened in the middle: its server and
// its file stay readable and nothing runs under "As:".
TEST_F(AddURLWindowTest, ALongAddressIsShortenedInTheMiddleAboveTheTargetMenu) {
  // The first address fits as it is. The other two are long enough that the window must shorten
  // them.
  const struct {
    std::string url;
    bool shortened;
  } cases[] = {
      {"http://mirror.example/x.bin", false},
      {"http://mirror.example/" + std::string(30, 'a') + "/releases/2026/december/" + std::string(60, 'b') +
           "/installer-for-this-desktop-x86_64.iso",
       true},
      {"http://mirror.example/" + std::string(400, 'c') + ".iso", true},
  };
  for (const auto& c : cases) {
    toolbox::Window* window = ShowAddURLWindow(Entries(c.url));
    toolbox::Control* text = window->FindControl(kApplicationSignature, kAddURLTextID);
    // Control 11 is the label whose top edge the address text must stay above.
    const toolbox::Control* as = window->FindControl(kApplicationSignature, 11);
    ASSERT_TRUE(text && as);
    const toolbox::Rect need = text->BestRect();
    // The one point of slack allows for rounding in the measured best width.
    EXPECT_LE(need.width, text->Bounds().width + 1) << c.url;
    EXPECT_LE(need.y + need.height, as->Bounds().y) << "the address runs under \"As:\": " << c.url;
    // The text counts as shortened exactly when it differs from the full address.
    EXPECT_EQ(text->Text() != c.url, c.shortened) << c.url;
    EXPECT_TRUE(text->Text().starts_with("http://mirror.example/")) << text->Text();
    // A shortened text must keep the ".iso" ending. The short .bin address is excused by
    // `!c.shortened`.
    EXPECT_TRUE(text->Text().ends_with(".iso") || !c.shortened) << text->Text();
    if (c.shortened) {
      if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
        window->GrabToPng(std::string(keep) + "/add_url_window_long.png");
    }
    window->Release();
  }
}

// Each fixture gets a fresh preference store, so saved bounds never leak between tests. `TearDown`
// releases any window still open, because the window is a single instance and would otherwise
// carry into the next test.
class ServerActivityWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { util::SetSettingsPreferences(&store); }
  void TearDown() override {
    if (toolbox::Window* w = ServerActivityWindow()) w->Release();
    util::SetSettingsPreferences(nullptr);
  }
  prefs::PreferenceStore store{testsupport::MakeTempDir("prefs")};
};

// Saved rects are given as top, left, bottom, right. A rect with a negative edge or reversed sides
// is rejected, and the window then opens with its own size and unfolded (disclosure value 1).
TEST_F(ServerActivityWindowTest, ASavedPlaceIsUsedWhenSoundAndAShortOneShowsItFolded) {
  const struct {
    util::Rect saved;  // top, left, bottom, right
    bool used;
    int disclosure;
  } cases[] = {
      {{100, 50, 149, 450}, true, 0},   // 49 high: folded
      {{100, 50, 150, 450}, true, 1},   // 50 high: open
      {{100, -1, 300, 450}, false, 1},  // a negative edge
      {{300, 50, 100, 450}, false, 1},  // top below bottom
      {{100, 450, 300, 50}, false, 1},  // left right of right
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.saved.top << "," << c.saved.left << "," << c.saved.bottom << ","
                                    << c.saved.right);
    util::SaveWindowRectPref(c.saved, kServerActivityBoundsKey);
    toolbox::Window* window = ShowServerActivityWindow();
    EXPECT_EQ(ShowServerActivityWindow(), window) << "a second open gives the same window";
    const toolbox::Rect bounds = window->ContentBounds();
    // A saved rect counts as used when the content size matches it. For example, {100, 50, 149,
    // 450} must give a height of 49 and a width of 400.
    EXPECT_EQ(bounds.height == c.saved.bottom - c.saved.top && bounds.width == c.saved.right - c.saved.left,
              c.used);
    EXPECT_EQ(window->FindControl(kApplicationSignature, kActivityDisclosureID)->Value(), c.disclosure);
    // "Connections:" shows whole, and the count after it.
    const toolbox::Control* disclosure = window->FindControl(kApplicationSignature, kActivityDisclosureID);
    const toolbox::Control* count = window->FindControl(kApplicationSignature, kActivityCountTextID);
    EXPECT_LE(disclosure->BestRect().width, disclosure->Bounds().width + 1);
    EXPECT_GE(count->Bounds().x, disclosure->Bounds().x + disclosure->Bounds().width);
    window->Release();
    // After release no instance is left, so the next pass builds a new window that reads the newly
    // saved bounds.
    EXPECT_EQ(ServerActivityWindow(), nullptr);
  }
}

TEST_F(ServerActivityWindowTest, TheRateIsTheMeanOfTheLastFiveSeconds) {
  // With no window open the sample is dropped. Otherwise the next window's first 10240-byte sample
  // would show 4.0 KB/s instead of 2.0 KB/s.
  EXPECT_EQ(ServerActivitySpeedSample(10240), "") << "no window: nothing kept";
  toolbox::Window* window = ShowServerActivityWindow();
  const toolbox::Control* shown = window->FindControl(kApplicationSignature, kActivityRateTextID);
  // The rate is the sum of the last five samples divided by 5, in units of 1024 bytes. So 10240 /
  // 5 = 2048 gives 2.0 KB/s. The sixth sample pushes the busy second out and gives 0.0. Then (5120
  // + 512) / 5 = 1126.4 gives 1.1 KB/s.
  const struct {
    std::int32_t bytes;
    const char* text;
  } samples[] = {
      {10240, "2.0 KB/s"},  // one busy second among five
      {0, "2.0 KB/s"},     {0, "2.0 KB/s"},   {0, "2.0 KB/s"},
      {0, "2.0 KB/s"},     {0, "0.0 KB/s"},  // the busy second has left the five
      {5120, "1.0 KB/s"},  {512, "1.1 KB/s"},
  };
  for (const auto& s : samples) {
    SCOPED_TRACE(s.bytes);
    EXPECT_EQ(ServerActivitySpeedSample(s.bytes), s.text);
    EXPECT_EQ(shown->Text(), s.text);
  }
  window->Release();
  toolbox::Window* again = ShowServerActivityWindow();
  // The new window starts with five idle samples, so 1024 / 5 = 204.8 bytes gives 0.2 KB/s.
  EXPECT_EQ(ServerActivitySpeedSample(1024), "0.2 KB/s") << "a new window starts from five idle seconds";
  again->Release();
}

TEST_F(ServerActivityWindowTest, TheDisclosureFoldsTheWindowAndUnfoldsItByTheHeightItHid) {
  struct Case {
    const char* what;
    util::Rect saved;             // top, left, bottom, right
    bool startsUnfolded;          // the saved height is 50 or more
    std::vector<double> heights;  // after each press of the disclosure
  };
  // In the second case the saved height of 30 is below 50, so the window starts folded with no
  // hidden height. Unfolding grows it by the default to 30 + D. Folding then stores (30 + D) minus
  // the folded height, so the next unfold restores 30 + D again.
  const Case cases[] = {
      {"opened tall: folds to its top line, then gets its 160 back",
       {100, 50, 300, 450},
       true,
       {kActivityFoldedHeight, 200}},
      {"opened folded: nothing kept, it grows by 142",
       {100, 50, 130, 450},
       false,
       {30 + kActivityDefaultUnfoldHeight, kActivityFoldedHeight, 30 + kActivityDefaultUnfoldHeight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    util::SaveWindowRectPref(c.saved, kServerActivityBoundsKey);
    toolbox::Window* window = ShowServerActivityWindow();
    toolbox::Control* disclosure = window->FindControl(kApplicationSignature, kActivityDisclosureID);
    const toolbox::Control* rows = window->FindControl(kApplicationSignature, kActivityListID);
    ASSERT_EQ(window->ContentBounds().height, c.saved.bottom - c.saved.top);
    EXPECT_EQ(rows->IsVisible(), c.startsUnfolded);
    double previous = window->ContentBounds().height;
    for (double expected : c.heights) {
      // Like a click, the control's value changes first and the toggle command follows. Whether
      // this press folds or unfolds follows from the value before the change.
      const bool unfold = disclosure->Value() == 0;
      disclosure->SetValue(unfold ? 1 : 0);
      EXPECT_EQ(window->ProcessCommand(kActivityToggleCommand), runtime::kNoErr);
      // The resize takes time to finish, so pending events are pumped until
      // `ServerActivityResizing` reports false, for at most 10 seconds.
      ASSERT_TRUE(testsupport::RunUntil([] { return !ServerActivityResizing(); }, std::chrono::seconds(10),
                                        [] { toolbox::Application::Shared().ProcessPendingEvents(); }));
      EXPECT_EQ(window->ContentBounds().height, expected) << (unfold ? "unfolded" : "folded");
      EXPECT_EQ(rows->IsVisible(), unfold);
      if (!unfold) {
        // Each fold records the height it removed, the previous height minus the folded height, as
        // a window property. The next unfold uses it.
        const values::Value* hid = window->Property(kApplicationSignature, kActivityHiddenHeightProperty);
        ASSERT_TRUE(hid);
        EXPECT_EQ(hid->AsNumber()->AsDouble(), previous - kActivityFoldedHeight) << "the height it hid";
      }
      previous = expected;
    }
    if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
      window->GrabToPng(std::string(keep) + "/server_activity_" + (c.startsUnfolded ? "a" : "b") + ".png");
    window->Release();
  }
}

TEST(TextContextMenu, OffersTheEditCommandsAndActsOnTheField) {
  auto window = toolbox::Window::Create({.kind = toolbox::WindowKind::kDialog, .content = {0, 0, 300, 80}});
  toolbox::Control* field = window->AddControl({.kind = toolbox::ControlKind::kEditText,
                                                .id = {kApplicationSignature, 3},
                                                .bounds = {10, 10, 280, 24}});
  InstallTextContextMenu(*field);
  field->SetText("http://one.example/a");
  toolbox::SetClipboardText("pasted");

  // The cases run in order on the same field and clipboard, so each one starts from the text and
  // clipboard the previous case left. With nothing selected when the menu opens, Cut and Copy are
  // disabled. After the Cut case empties the field, Paste puts the copied address back.
  struct Case {
    toolbox::FourCharCode command;
    bool selectFirst;
    std::string text, clipboard;
    std::vector<bool> enabled;  // Cut, Copy, Paste, Select All
  } cases[] = {
      {toolbox::kCommandSelectAll, false, "http://one.example/a", "pasted", {false, false, true, true}},
      {toolbox::kCommandCopy, true, "http://one.example/a", "http://one.example/a", {true, true, true, true}},
      {toolbox::kCommandCut, true, "", "http://one.example/a", {true, true, true, true}},
      {toolbox::kCommandPaste,
       false,
       "http://one.example/a",
       "http://one.example/a",
       {false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(values::FourCCString(c.command));
    if (c.selectFirst) field->SelectAllText();
    fakes::ScopedScriptedPresenter presenter;
    auto menu = BuildTextContextMenu();
    // The presenter answers with the item index of the case's command, so `ShowTextContextMenu`
    // carries out that command on the field.
    presenter->menu_answers.push_back({menu, menu->IndexOfCommand(c.command), c.command});
    toolbox::ShowTextContextMenu(*field, {40, 30});
    ASSERT_EQ(presenter->menus.size(), 1u);
    const toolbox::MenuRequest& shown = presenter->menus[0];
    EXPECT_EQ(shown.menu->id(), kTextContextMenuID);
    // The click is at y 30 and the menu is placed at y 14.
    EXPECT_EQ(shown.where.y, 14) << "16 points above the click";
    std::vector<bool> enabled;
    for (int i = 1; i <= shown.menu->CountItems(); ++i) enabled.push_back(shown.menu->IsItemEnabled(i));
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(field->Text(), c.text);
    EXPECT_EQ(toolbox::GetClipboardText().value_or(""), c.clipboard);
  }
  window->Release();
}

// Only OK is handled, and it releases the dialog. Cancel and any other command return
// `kEventNotHandledErr`, so they pass on to other handlers and the dialog stays open.
TEST(OKDialog, OKClosesItAndOtherCommandsGoOn) {
  const struct {
    toolbox::FourCharCode command;
    runtime::Status status;
    bool released;
  } cases[] = {{toolbox::kCommandOK, runtime::kNoErr, true},
               {toolbox::kCommandCancel, runtime::kEventNotHandledErr, false},
               {values::FourCC("copy"), runtime::kEventNotHandledErr, false}};
  for (const auto& c : cases) {
    auto dialog = toolbox::Window::Create({.kind = toolbox::WindowKind::kDialog, .content = {0, 0, 200, 60}});
    InstallOKDialogHandler(*dialog);
    auto event = toolbox::MakeCommandEvent(toolbox::kEventCommandProcess, {c.command});
    EXPECT_EQ(dialog->target()->Send(*event), c.status) << values::FourCCString(c.command);
    EXPECT_EQ(dialog->IsReleased(), c.released);
    dialog->Release();
  }
}

// An Edit menu added under id 135 retitles Cut as "Couper", and the built menu takes that title.
// The other three items keep their plain titles. Removing the Edit menu after building leaves the
// built menu's titles unchanged.
TEST(TextContextMenu, TitlesFollowTheMenuBar) {
  toolbox::MenuBar& bar = toolbox::GetMenuBar();
  auto edit = toolbox::Menu::Create(135, "Edit");
  edit->AppendItem("Couper", toolbox::kCommandCut);
  bar.Append(edit);
  auto menu = BuildTextContextMenu();
  bar.Remove(135);
  std::vector<std::string> titles;
  for (const auto& item : menu->items()) titles.push_back(item.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"Couper", "Copy", "Paste", "Select All"}));
}

}  // namespace
}  // namespace ui
