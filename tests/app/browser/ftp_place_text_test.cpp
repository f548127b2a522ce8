// A server's folder as the rows and the path bar show it: the top folder "/", the login
// folder "~" until the login tells its path; never the top-folder mark.

#include "app/browser/ftp/ftp_place_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace browser {
namespace {

TEST(FTPPlaceTextTest, AFolderReadsAsAPersonReadsIt) {
  const struct {
    const char* path;
    bool fromLogin;
    const char* shown;
    const char* row;
    std::vector<std::string> bar;
  } cases[] = {
      {"", false, "/", "srv:21 /", {"srv:21"}},
      {"pub", false, "/pub", "srv:21 /pub", {"srv:21", "pub"}},
      {"pub/x/", false, "/pub/x", "srv:21 /pub/x", {"srv:21", "pub", "x"}},
      {"home/bob", false, "/home/bob", "srv:21 /home/bob", {"srv:21", "home", "bob"}},
      {"", true, "~", "srv:21 ~", {"srv:21 ~"}},
      {"sub", true, "~/sub", "srv:21 ~/sub", {"srv:21 ~", "sub"}},
      {"a//b", true, "~/a/b", "srv:21 ~/a/b", {"srv:21 ~", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << (c.fromLogin ? " from the login folder" : " from the top"));
    EXPECT_EQ(FTPFolderShownText(c.path, c.fromLogin), c.shown);
    EXPECT_EQ(FTPServerRowLabel("srv:21", c.path, c.fromLogin), c.row);
    EXPECT_EQ(FTPPathBarSegments("srv:21", c.path, c.fromLogin), c.bar);
  }
}

}  // namespace
}  // namespace browser
