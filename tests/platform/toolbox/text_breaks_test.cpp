// A URL in wrapped text stays whole: the text engine would break it after a hyphen, and a
// reader takes the first line for the whole address. The text a control gives back is the
// text it was given.
#include "platform/toolbox/theme/text_breaks.h"

#include <gtest/gtest.h>

#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {
namespace {

TEST(TextBreaks, OnlyTheHyphensOfURLsAreJoined) {
  const std::string j = "\xE2\x81\xA0";
  const struct {
    const char* given;
    std::string laid_out;
  } cases[] = {
      {"a well-known name", "a well-known name"},
      {"http://my-host.example/a-b.zip failed", "http://my-" + j + "host.example/a-" + j + "b.zip failed"},
      {"see\nftp://x/y-z\n", "see\nftp://x/y-" + j + "z\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithURLsUnbroken(c.given), c.laid_out) << c.given;
    EXPECT_EQ(WithoutWordJoiners(WithURLsUnbroken(c.given)), c.given) << c.given;
  }
}

TEST(TextBreaks, AWrappedURLIsNotBrokenAtItsHyphens) {
  const Font font = GetThemeFont(ThemeFont::kSystem);
  // Hyphens are the only places inside it where a line could break.
  const std::string url = "http://refused-connection-on-the-first-try-of-a-rather-long-host-name";
  const std::string text = "The download of " + url;
  const double width = MeasureText(url, font).width / 2;
  // Broken at its hyphens every line fits the box; whole, its line is wider than the box.
  EXPECT_GT(MeasureWrappedText(text, font, width).width, width + 1) << "the URL was broken at a hyphen";
  EXPECT_LE(
      MeasureWrappedText("The download of a rather-long-name-of-a-file-with-hyphens", font, width).width,
      width + 1)
      << "words that are no URL still break at their hyphens";

  auto window = Window::Create({.title = "Text", .content = {0, 0, 300, 100}});
  Control* label = window->AddControl({.kind = ControlKind::kStaticText, .bounds = {0, 0, width, 60}});
  ASSERT_NE(label, nullptr);
  label->SetText(text);
  EXPECT_EQ(label->Text(), text) << "the joiners are the layout's, not the text's";
  window->Release();
}

}  // namespace
}  // namespace toolbox
