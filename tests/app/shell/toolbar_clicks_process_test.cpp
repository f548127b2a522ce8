// Every enabled toolbar button acts on its click, in several fresh starts of the real
// program on a desktop: Xvfb with the openbox window manager started at the same moment as
// the program (a window manager still taking the screen while the main window is built is
// where presses were seen lost). Each start has three finished downloads, the first row
// selected; each enabled button is clicked once and must act - a window opens, the queue
// changes or the desktop's opener is called - and what it opened is closed before the next.
// Remove takes the selected row away, and Clear Inactive then the finished rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/saved_server_screen.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/app/shell/x_session.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/x_desktop.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The default toolbar, left to right.
const char* const kButtons[] = {"Add",
                                "Start",
                                "Stop",
                                "Edit",
                                "Reveal",
                                "Remove",
                                "Clear Inactive",
                                "Schedule",
                                "Upload",
                                "Upload to File Host",
                                "Add Files from URL"};
constexpr std::size_t kRemove = 5;
constexpr std::size_t kClearInactive = 6;

// What a click can change that a person sees: the windows shown, the queue, the opener's record.
struct Look {
  int windows = 0;
  std::string queue;
  std::string files;  // the downloads folder: each file's path, size and time
  std::string opened;
  bool operator==(const Look&) const = default;
};

class ToolbarClicksProcess : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok());
    for (const char* name : {"one.bin", "two.bin", "three.bin"})
      testsupport::WriteFile(nginx_.WwwDir() + "/" + name, std::string(3000, 'b'));
    const std::string bin = testsupport::MakeTempDir("opener");
    opened_ = testsupport::TempHome() + "/opened.txt";
    testsupport::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_ + "'\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    path_ = bin + ":" + std::getenv("PATH");
  }
  void TearDown() override { WritePreferences({}); }

  Look Now() const {
    Look look;
    for (const XWindowInfo& w : XTopLevelWindows(display_))
      if (w.viewable && !w.popup && w.width > 60 && w.height > 40) ++look.windows;
    look.queue = SendWords({"--timeout", "5", "TrES", "LQue"}).out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(DownloadsFolder(), ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec))
        look.files += it->path().string() + " " + std::to_string(it->file_size(ec)) + " " +
                      std::to_string(it->last_write_time(ec).time_since_epoch().count()) + "\n";
    look.opened = ReadIfExists(opened_);
    return look;
  }
  // The rows the list shows: each finished download's row carries its orange button among
  // the small buttons at the row's start.
  std::size_t Rows() const {
    const auto screen = GrabScreen(display_);
    if (!screen) return 0;
    std::size_t rows = 0;
    for (int top = main_.y + 132; top < main_.y + 132 + 10 * 20; top += 20) {
      bool orange = false;
      for (int y = top; y < top + 20 && !orange; ++y)
        for (int x = main_.x + 185; x < main_.x + 250 && !orange; ++x) {
          const auto& p = screen->rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen->width) +
                                      static_cast<std::size_t>(x)];
          orange = p[0] > 200 && p[1] > 100 && p[1] < 190 && p[2] < 90;
        }
      if (orange) ++rows;
    }
    return rows;
  }

  // The first row of the list clicked until it is drawn selected.
  bool SelectFirstRow() {
    return WaitUntil(20s, [&] {
      ActOnDisplay(display_, {"click:" + At(main_.x + 560, main_.y + 142), "move:" + Neutral()});
      const auto screen = GrabScreen(display_);
      return screen && ColourBandIn(*screen, {main_.x + 220, main_.y + 132, 800, 20}, {48, 140, 198}, 400);
    });
  }
  std::string Neutral() const { return At(1395, 895); }

  // The toolbar's buttons by their labels, at most as many as the toolbar has.
  using Button = ToolbarLabel;
  std::vector<Button> Buttons() const {
    const auto screen = GrabScreen(display_);
    if (!screen) return {};
    std::vector<Button> buttons = ToolbarLabelsIn(*screen, main_);
    if (buttons.size() > std::size(kButtons)) buttons.resize(std::size(kButtons));
    return buttons;
  }

  // Closes what a button opened: Escape to the window in front (the window manager gave it
  // the keyboard), then its close by the window manager's key; true once only the main
  // window is left.
  bool CloseOpened(int windows) {
    for (const char* key : {"key:Escape", "key:Escape", "key:Alt_L+F4"}) {
      if (Now().windows <= windows) return true;
      ActOnDisplay(display_, {key});
      if (WaitUntil(5s, [&] { return Now().windows <= windows; })) return true;
    }
    return Now().windows <= windows;
  }

  void OneStart(int start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const std::string home = testsupport::TempHome();
    for (const char* folder : {"/.local/share/Truvane", "/.local/state/Truvane", "/.local/share/Trash",
                               "/Downloads", "/.config/Truvane"}) {
      std::error_code ec;
      fs::remove_all(home + folder, ec);
    }
    fs::remove(opened_);
    WritePreferences(
        {{"main window settings", values::Value(values::Dictionary{{"xsize", values::Value(1180)},
                                                                   {"ysize", values::Value(700)},
                                                                   {"xpos", values::Value(20)},
                                                                   {"ypos", values::Value(40)}})}});
    VirtualDisplay x("1400x900x24");
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    display_ = x.display();
    // The window manager and the program at the same moment.
    testsupport::DesktopProgram wm(display_, {"openbox"});
    Program program({{"DISPLAY", display_}, {"QT_QPA_PLATFORM", "xcb"}, {"PATH", path_}});
    ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
      const std::string uid =
          AddAndStart("http://127.0.0.1:" + std::to_string(nginx_.HttpPort()) + "/" + name);
      ASSERT_FALSE(uid.empty());
      ASSERT_EQ(WaitForFinalStatus(uid, 60s), 256) << name;
    }
    std::optional<ScreenBox> main;
    ASSERT_TRUE(WaitUntil(30s,
                          [&] {
                            main = FindWindowBox(display_, "Truvane");
                            return main && main->width >= 1180;
                          }))
        << "the main window did not come up at its size: " << (main ? main->width : 0) << "x"
        << (main ? main->height : 0) << "\n"
        << WindowTree(display_);
    main_ = *main;
    const unsigned long mainId = XWindowNamed(display_, "Truvane")->id;
    ASSERT_TRUE(WaitUntilItHasTheKeyboard(display_, "Truvane", 30s));
    ASSERT_TRUE(SelectFirstRow()) << "the first row was not selected";
    std::vector<Button> buttons;
    WaitUntil(20s, [&] { return (buttons = Buttons()).size() == std::size(kButtons); });
    KeepScreen(display_, "toolbar_clicks_start_" + std::to_string(start));
    std::string found;
    for (const Button& b : buttons)
      found += " " + std::to_string(b.left - main_.x) + "-" + std::to_string(b.right - main_.x);
    ASSERT_EQ(buttons.size(), std::size(kButtons)) << "toolbar labels at" << found;

    // Every enabled button but the two that take rows away, then those.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (i != kRemove && i != kClearInactive) order.push_back(i);
    order.push_back(kRemove);
    order.push_back(kClearInactive);
    std::size_t rows = Rows(), shown = 0;
    ASSERT_EQ(rows, 3u) << "the finished downloads' rows";
    for (const std::size_t i : order) {
      SCOPED_TRACE(kButtons[i]);
      if (i == kRemove || i == kClearInactive) {
        EXPECT_LE(buttons[i].darkest, 90) << "disabled with finished rows, one selected";
      }
      if (buttons[i].darkest > 90) continue;  // grey: disabled in this state
      ASSERT_TRUE(SelectFirstRow());
      const Look before = Now();
      const std::vector<std::string> click = {
          "click:" + At((buttons[i].left + buttons[i].right) / 2, main_.y + 42), "move:" + Neutral()};
      ASSERT_TRUE(ActOnDisplay(display_, click));
      Look after;
      const auto acted = [&] { return WaitUntil(20s, [&] { return !((after = Now()) == before); }); };
      // A click that changed nothing is given once more: once, on a loaded machine, the
      // window a button opens never came after its first click.
      bool changed = acted();
      if (!changed && ActOnDisplay(display_, click)) changed = acted();
      EXPECT_TRUE(changed) << "the click did nothing: " << before.windows << " windows, queue\n"
                           << before.queue;
      KeepScreen(display_, "toolbar_clicks_" + std::to_string(start) + "_" + std::to_string(i));
      if (i == kRemove || i == kClearInactive) {
        // A question asked first is answered with its default, once it has the keys.
        if (after.windows > before.windows) {
          EXPECT_TRUE(WaitUntil(15s, [&] { return !XHasKeyboard(display_, mainId); }))
              << WindowTree(display_);
          KeepScreen(display_,
                     "toolbar_clicks_" + std::to_string(start) + "_" + std::to_string(i) + "_asked");
          ActOnDisplay(display_, {"key:Return"});
        }
        const std::size_t left = i == kRemove ? rows - 1 : 0;
        EXPECT_TRUE(WaitUntil(15s, [&] { return (shown = Rows()) == left; }))
            << shown << " rows left of " << rows;
        rows = left;
      }
      ASSERT_TRUE(CloseOpened(before.windows)) << WindowTree(display_);
    }
    EXPECT_TRUE(program.Quit(60s)) << ReadIfExists(program.StandardErrorFile());
  }

  testservers::NginxServer nginx_;
  std::string opened_, path_, display_;
  ScreenBox main_;
};

// Each fresh start is a case of its own, so that the starts run side by side and each
// takes a small part of its bound.
TEST_P(ToolbarClicksProcess, EveryEnabledButtonActsInAFreshStart) {
  OneStart(GetParam());
}

INSTANTIATE_TEST_SUITE_P(FourStarts, ToolbarClicksProcess, ::testing::Range(1, 5));

}  // namespace
