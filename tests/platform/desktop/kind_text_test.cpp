#include "platform/desktop/kind_text.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

TEST(KindText, TheSystemsWordsForTheNamesExtensionOrNothing) {
  const struct {
    const char* name;
    const char* kind;
  } cases[] = {
      {"photo.png", "PNG image"},
      // Extensions are matched whatever their case.
      {"ARCHIVE.ZIP", "Zip archive"},
      {"notes.txt", "plain text document"},
      // Only the last extension counts, as for any name.
      {"release.tar.gz", "Gzip archive"},
      // No extension, a hidden name, an extension nobody knows: no kind text, never "unknown".
      {"README", ""},
      {".profile", ""},
      {"trailing.", ""},
      {"data.no-such-extension-xyz", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KindTextForFileName(c.name), c.kind) << c.name;
  EXPECT_EQ(KindTextForFileExtension("png"), "PNG image");
  EXPECT_EQ(KindTextForFileExtension(""), "");
}

}  // namespace
}  // namespace desktop
