// The one rule by which every FTP path is read: from the server's top folder after "%2F"
// or "/%2F", from the login folder otherwise.

#include "app/engine/ftp/ftp_path.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

struct PathCase {
  const char* path;
  const char* login;  // "" when the login told none
  const char* server_path;
};

TEST(FTPPathTest, RequestPathsStartAtTheLoginFolderUnlessMarked) {
  const PathCase cases[] = {
      {"", "/home/bob/", "/home/bob/"},
      {"/", "/home/bob/", "/home/bob/"},
      {"pub/f", "/home/bob/", "/home/bob/pub/f"},
      {"/pub/f", "/home/bob/", "/home/bob/pub/f"},
      {"pub/", "/home/bob", "/home/bob/pub/"},
      {"%2F", "/home/bob/", "/"},
      {"/%2F", "/home/bob/", "/"},
      {"%2Fpub/f", "/home/bob/", "/pub/f"},
      {"%2F/pub/f", "/home/bob/", "/pub/f"},
      {"/%2Fpub/f", "/home/bob/", "/pub/f"},
      {"%2fpub", "/home/bob/", "/pub"},
      {"pub/%2Ff", "/home/bob/", "/home/bob/pub/%2Ff"},  // the mark counts only in front
      {"pub/f", "", "pub/f"},
      {"/pub/f", "", "pub/f"},
      {"", "", ""},
      {"%2Fpub", "", "/pub"},
      {"%2", "/", "/%2"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(FTPServerPath(c.path, c.login), c.server_path) << c.path << " from " << c.login;
  }
}

TEST(FTPPathTest, UrlPathsReadTheMarkBeforeTheirEscapes) {
  const PathCase cases[] = {
      {"a%20b/f", "/home/bob/", "/home/bob/a b/f"},
      {"%2Fa%20b/f", "/home/bob/", "/a b/f"},
      {"/%2Fsrv", "/home/bob/", "/srv"},
      {"%252Fx", "/home/bob/", "/home/bob/%2Fx"},  // an escaped "%" is no mark
      {"%2F%2Fx", "/home/bob/", "//x"},
      // Each escape is the byte it names, UTF-8 or not: a Latin-1 server's "caf\xE9".
      {"caf%E9.bin", "/home/bob/", "/home/bob/caf\xE9.bin"},
      {"%2Fr%e9sum%E9s/caf%C3%A9", "", "/r\xE9sum\xE9s/caf\xC3\xA9"},
      {"100%25/half%", "/", "/100%/half%"},
      {"a%ZZb", "/", "/a%ZZb"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(FTPServerPathOfEscaped(c.path, c.login), c.server_path) << c.path;
  }
}

TEST(FTPPathTest, AFileSplitsIntoItsFolderAndName) {
  struct Case {
    const char* path;
    const char* login;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"%2Fname", "/home/bob/", "/", "name"},
      {"%2F/name", "/home/bob/", "/", "name"},
      {"/%2Fname", "/home/bob/", "/", "name"},
      {"name", "/home/bob/", "/home/bob/", "name"},
      {"name", "", "", "name"},
      {"pub/a%20b/f%20g.txt", "/home/bob/", "/home/bob/pub/a b/", "f g.txt"},
      {"pub/f", "", "pub/", "f"},
      {"%2Fsrv/pub/f", "", "/srv/pub/", "f"},
      {"pub/a%2Fb", "/", "/pub/", "a/b"},  // an escaped "/" stays inside the name
      {"%2Fr%E9s/caf%E9.bin", "/", "/r\xE9s/", "caf\xE9.bin"},
  };
  for (const Case& c : cases) {
    const FTPFilePlace place = FTPFilePlaceOfEscaped(c.path, c.login);
    EXPECT_EQ(place.folder, c.folder) << c.path;
    EXPECT_EQ(place.name, c.name) << c.path;
  }
}

// The one writer of the mark: what it writes reads back as the path it was given.
TEST(FTPPathTest, APathWrittenFromTheTopReadsBackFromTheTop) {
  const struct {
    const char* rest;
    const char* written;
  } cases[] = {{"", "%2F"}, {"pub/f", "%2Fpub/f"}, {"/pub/f", "%2Fpub/f"}, {"//srv/", "%2Fsrv/"}};
  for (const auto& c : cases) {
    const std::string written = FTPPathFromTop(c.rest);
    EXPECT_EQ(written, c.written);
    EXPECT_TRUE(FTPPathStartsAtTop(written));
    EXPECT_EQ(FTPServerPath(written, "/home/bob/"), "/" + std::string(FTPPathRest(c.rest)));
  }
}

}  // namespace
}  // namespace engine
