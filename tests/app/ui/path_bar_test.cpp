// The path bar: components from a path, the path of each segment, segments collapsing
// into the chevron and coming back, and a press that is released elsewhere.
#include <gtest/gtest.h>

#include "app/ui/views/path_bar.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/theme/theme.h"
#include "platform/toolbox/windows/window.h"
#include "tests/fakes/scripted_presenter.h"

namespace ui {
namespace {

// Records, in order, each path the bar asks its owner to open, so a test can check which presses
// reached the owner.
class Navigations : public PathBarOwner {
 public:
  std::vector<std::string> paths;
  void PathBarNavigate(const std::string& path) override { paths.push_back(path); }
};

TEST(PathBar, ComponentsOfAPath) {
  struct Case {
    const char* path;
    std::vector<std::string> components;
  } cases[] = {{"/", {}}, {"", {}}, {"/a//b/", {"a", "b"}}, {"a/b c", {"a", "b c"}}};
  // Cases: "/" and "" give no components, while repeated and trailing slashes are dropped
  // ("/a//b/" gives a, b). A space stays inside its component.
  for (const auto& c : cases) {
    PathBar bar;
    bar.SetPath(c.path);
    EXPECT_EQ(bar.Components(), c.components) << c.path;
  }
  // A bar never given a path shows the single component "Path".
  PathBar fresh;
  EXPECT_EQ(fresh.Components(), std::vector<std::string>{"Path"});
}

TEST(PathBar, PathOfEachSegment) {
  PathBar bar;
  bar.SetComponents({"host", "a", "b"});
  // Without the label flag, the path of a segment joins every component up to it.
  EXPECT_EQ(bar.CopyPathToSegment(2), "/host/a/b");
  // With the first component as a label, it stands for the root: segment 0 and the icon both give
  // "/", and later segments leave it out of their paths.
  bar.SetFirstIsLabel(true);
  EXPECT_EQ(bar.CopyPathToSegment(0), "/");
  EXPECT_EQ(bar.CopyPathToSegment(1), "/a");
  EXPECT_EQ(bar.CopyPathToSegment(2), "/a/b");
  EXPECT_EQ(bar.CopyPathToSegment(kPathBarIconIndex), "/");
}

TEST(PathBar, SegmentsCollapseIntoTheChevronAndComeBack) {
  PathBar bar;
  // Ten pixels per character, so each segment is its text width plus 16: "home" is 40 + 16 = 56.
  bar.SetMeasurer([](const std::string& s) { return 10.0 * static_cast<double>(s.size()); });
  bar.SetIcon(toolbox::Image::Render(16, 16, toolbox::Origin::kTopLeft, [](auto&) {}));
  bar.SetComponents({"home", "user", "Downloads", "archives"});  // widths 56, 56, 106, 96
  bar.Layout(1000);
  EXPECT_EQ(bar.SegmentWidths(), (std::vector<int>{56, 56, 106, 96}));
  // -1 means no segment is collapsed.
  EXPECT_EQ(bar.FirstCollapsed(), -1);
  // 200 - 29 + 20 = 191: home (56 + 33 fits), user (135 left, fits), Downloads does not.
  bar.Layout(200);
  // Collapsed segments report a width of 0.
  EXPECT_EQ(bar.SegmentWidths(), (std::vector<int>{56, 56, 0, 0}));
  // The chevron menu lists the collapsed segments from item 1. Only the last one, the current
  // folder, carries the check mark.
  const auto menu = bar.ChevronMenu();
  ASSERT_EQ(menu->CountItems(), 2);
  EXPECT_EQ(menu->Item(1)->text, "Downloads");
  EXPECT_EQ(menu->Item(2)->text, "archives");
  EXPECT_EQ(menu->ItemMark(2), toolbox::kCheckMark);
  EXPECT_EQ(menu->ItemMark(1), 0u);
  // Widening the bar brings every collapsed segment back.
  bar.Layout(1000);
  EXPECT_EQ(bar.FirstCollapsed(), -1);
}

TEST(PathBar, HitTesting) {
  PathBar bar;
  bar.SetMeasurer([](const std::string& s) { return 10.0 * static_cast<double>(s.size()); });
  bar.SetIcon(toolbox::Image::Render(16, 16, toolbox::Origin::kTopLeft, [](auto&) {}));
  bar.SetComponents({"ab", "cd"});  // 36 each: segment 0 at 29..65, segment 1 at 60..96
  bar.Layout(400);
  struct Case {
    double x;
    int hit;
  } cases[] = {{2, kPathBarIconIndex}, {30, 0}, {64, 0}, {66, 1}, {95, 1}, {97, kPathBarNone}};
  // x = 64 lies in both ranges and gives segment 0, while x = 66 is past segment 0's end and gives
  // segment 1. Left of segment 0 is the icon, and past segment 1 is nothing.
  for (const auto& c : cases) EXPECT_EQ(bar.HitTestSegment({c.x, 10}), c.hit) << c.x;
}

TEST(PathBar, ClickNavigatesOnlyWhenReleasedOnTheSegment) {
  toolbox::WindowSpec desc;
  desc.content = {0, 0, 400, 20};
  auto window = toolbox::Window::Create(desc);
  auto bar = std::make_shared<PathBar>();
  toolbox::ControlSpec c;
  c.bounds = {0, 0, 400, 20};
  window->AddView(c, bar);
  Navigations owner;
  bar->SetOwner(&owner);
  bar->SetMeasurer([](const std::string& s) { return 10.0 * static_cast<double>(s.size()); });
  bar->SetComponents({"srv", "pub", "iso"});
  bar->SetFirstIsLabel(true);
  bar->Layout(400);
  // Ten pixels into segment 1, "pub".
  const double pub = bar->GetSegmentRect(1).x + 10;
  bar->HandleMouseDown({{pub, 10}});
  EXPECT_EQ(bar->TrackedSegment(), 1);
  // Leaving the segment while the button is held clears the tracked segment, so the later release
  // navigates nowhere.
  bar->HandleMouseMoved({{350, 10}});
  EXPECT_EQ(bar->TrackedSegment(), kPathBarNone);
  bar->HandleMouseUp({{350, 10}});
  EXPECT_TRUE(owner.paths.empty());
  bar->HandleMouseDown({{pub, 10}});
  // A release two pixels away, still on the same segment, navigates to "/pub" because "srv" is the
  // label.
  bar->HandleMouseUp({{pub + 2, 10}});
  // A press and release at x = 5 navigates to the root path "/".
  bar->HandleMouseDown({{5, 10}});
  bar->HandleMouseUp({{5, 10}});
  EXPECT_EQ(owner.paths, (std::vector<std::string>{"/pub", "/"}));
  // The chevron's menu navigates to the chosen collapsed segment.
  fakes::ScopedScriptedPresenter presenter;
  // At 100 pixels only the label fits, so "pub" and "iso" collapse into the chevron.
  bar->Layout(100);
  ASSERT_EQ(bar->FirstCollapsed(), 1);
  // The scripted menu picks item 2, "iso", so the expected path is "/pub/iso".
  presenter->menu_answers.push_back({nullptr, 2, 0});
  const double chevronX =
      100 + 2 + std::trunc((400 - 14 - bar->GetSegmentRect(1).x) / 2) - 100 + bar->GetSegmentRect(1).x;
  bar->HandleMouseDown({{chevronX + 5, 8}});
  bar->HandleMouseUp({{chevronX + 5, 8}});
  ASSERT_EQ(presenter->menus.size(), 1u);
  EXPECT_EQ(owner.paths.back(), "/pub/iso");
  window->Release();
}

// Each segment has room for its whole name in the font it is drawn in: a width of a
// fraction of a pixel more than the whole pixels would have every name truncated.
TEST(PathBar, EveryNameFitsItsSegment) {
  // Creates the shared application before the theme font is asked for.
  toolbox::Application::Shared();
  PathBar bar;
  bar.SetIcon(toolbox::Image::Render(16, 16, toolbox::Origin::kTopLeft, [](auto&) {}));
  bar.SetComponents({"127.0.0.1:2121", "tmp", "truvane-vsftpd-Ab3xYz", "home", "Downloads", "i", "Wj"});
  bar.Layout(2000);
  ASSERT_EQ(bar.FirstCollapsed(), -1);
  const toolbox::Font font = toolbox::GetThemeFont(toolbox::ThemeFont::kSystem);
  for (std::size_t i = 0; i < bar.Components().size(); ++i) {
    const std::string& name = bar.Components()[i];
    // The room for text is the segment width less 16. Middle truncation to that room must return
    // the name unchanged.
    EXPECT_EQ(toolbox::TruncateText(name, font, bar.SegmentWidths()[i] - 16, toolbox::Truncation::kMiddle),
              name);
  }
}

}  // namespace
}  // namespace ui
