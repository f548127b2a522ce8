// Titled buttons show their whole title in their font, whatever width their window gave
// them: a button too narrow for its title grows (to the left when it keeps to the window's
// right edge), one wide enough keeps its width, and a new title or a window's resize fits
// again. Measured against the toolkit's own drawing of the title.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>

#include <string>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {
namespace {

// The width the title's text takes in the button's own font.
int TextWidth(const Control& c) {
  const auto* b = static_cast<const QAbstractButton*>(c.widget());
  return QFontMetrics(b->font()).horizontalAdvance(b->text());
}

TEST(ButtonTitles, EveryTitledButtonFitsItsTitle) {
  Application::Shared();
  auto window = Window::Create({.title = "Buttons", .content = {0, 0, 600, 300}});
  struct Case {
    ControlKind kind;
    const char* title;
    double width;
    unsigned bindings;
    ThemeFont font;
  };
  const Case cases[] = {
      {ControlKind::kBevelButton, "Email Log to Support", 60, kBindLeft | kBindTop, ThemeFont::kSmallSystem},
      {ControlKind::kPushButton, "Email Log to Support", 60, kBindLeft | kBindTop, ThemeFont::kSystem},
      {ControlKind::kPushButton, "Remember this password forever", 80, kBindRight | kBindBottom,
       ThemeFont::kSystem},
      {ControlKind::kCheckBox, "Remember this password", 40, kBindLeft | kBindTop, ThemeFont::kSystem},
      {ControlKind::kDisclosure, "Show the details of the transfer", 40, kBindLeft | kBindTop,
       ThemeFont::kSystem},
      {ControlKind::kPushButton, "OK", 84, kBindRight | kBindBottom, ThemeFont::kSystem},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Rect given{300, 40.0 * id, c.width, 24};
    Control* b = window->AddControl({.kind = c.kind,
                                     .id = {kApplicationSignature, ++id},
                                     .bounds = given,
                                     .text = c.title,
                                     .font = GetThemeFont(c.font),
                                     .bindings = c.bindings});
    ASSERT_NE(b, nullptr);
    const Rect now = b->Bounds();
    EXPECT_GT(now.width, TextWidth(*b));
    EXPECT_GE(now.width, c.width);
    if (TextWidth(*b) < c.width - 20) {
      EXPECT_EQ(now.width, c.width) << "a title that fits keeps the width";
    }
    const bool keepsRight = (c.bindings & kBindRight) && !(c.bindings & kBindLeft);
    if (keepsRight)
      EXPECT_EQ(now.Right(), given.Right());
    else
      EXPECT_EQ(now.x, given.x);

    // A longer title fits again; the window's resize keeps the fit.
    b->SetText(std::string(c.title) + " and more");
    EXPECT_GT(b->Bounds().width, TextWidth(*b));
    window->SizeContent(700, 400);
    EXPECT_GT(b->Bounds().width, TextWidth(*b));
    window->SizeContent(600, 300);
  }
}

}  // namespace
}  // namespace toolbox
