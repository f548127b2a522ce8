/*
 * Tests name-to-path resolution for standard folders and the parser for user-dirs lines.
 * ParseUserDirs gets a text and a home path and returns a map from variable name to absolute path.
 * StandardFolderRef(...).Path() picks a path from environment variables, the user-dirs file and
 * defaults under HOME. FindStandardFolder checks that the folder exists and can optionally create
 * it. The fixture clears the variables that affect these answers and points HOME at a fresh
 * temporary folder, so the host's own setup cannot leak into the expected paths.
 */
#include "platform/files/refs/standard_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "platform/files/refs/user_dirs.h"
#include "tests/support/temp_home.h"

using namespace files;

TEST(ParseUserDirs, AcceptsTheFormsTheDesktopWrites) {
  const struct {
    const char* line;
    // A null expectation means the parser must add no XDG_DOWNLOAD_DIR key for that line at all.
    // It must not map the key to an empty or partial path.
    const char* expected;  // nullptr: ignored
  } cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", "/home/ann/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"", "/home/ann/Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/data/dl/\"", "/data/dl"},
      {"XDG_DOWNLOAD_DIR=/data/unquoted", "/data/unquoted"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/ann"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/ann"},
      {"XDG_DOWNLOAD_DIR=\"${HOME}/Braced\"", "/home/ann/Braced"},
      {"  XDG_DOWNLOAD_DIR = \"$HOME/Spaced Out\"  ", "/home/ann/Spaced Out"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\"\"", "/home/ann/with \"quote\""},
      {"XDG_DOWNLOAD_DIR=\"relative/path\"", nullptr},
      {"XDG_DOWNLOAD_DIR=\"$HOMEBOY/x\"", nullptr},
      {"XDG_DOWNLOAD_DIR=\"$XDG_DATA_HOME/x\"", nullptr},
      {"XDG_DOWNLOAD_DIR=\"$HOME/unterminated", nullptr},
      {"# XDG_DOWNLOAD_DIR=\"/commented\"", nullptr},
      {"XDG_DOWNLOAD_DIR=/two words", nullptr},
  };
  for (const auto& c : cases) {
    // Every case passes "/home/ann" as the home, so "$HOME" and "${HOME}" expand to it. "$HOMEBOY"
    // must not match, because the variable name has to end right after HOME. Any other variable, a
    // relative path, an open quote, a comment line or unquoted text with a space yields nothing.
    const auto dirs = ParseUserDirs(c.line, "/home/ann");
    const auto it = dirs.find("XDG_DOWNLOAD_DIR");
    if (c.expected) {
      ASSERT_NE(it, dirs.end()) << c.line;
      EXPECT_EQ(it->second, c.expected) << c.line;
    } else {
      EXPECT_EQ(it, dirs.end()) << c.line;
    }
  }
  // Several lines are parsed in one text. "\r\n" line ends are accepted, the blank line is
  // skipped, and of the two XDG_DOWNLOAD_DIR lines the later one wins, giving "/b".
  const auto many = ParseUserDirs(
      "XDG_DESKTOP_DIR=\"$HOME/Desk\"\r\n\nXDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/h");
  EXPECT_EQ(many.at("XDG_DESKTOP_DIR"), "/h/Desk");
  EXPECT_EQ(many.at("XDG_DOWNLOAD_DIR"), "/b");
}

class StandardFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testsupport::MakeTempDir("home");
    // The caller's HOME is kept here so that TearDown can put it back after the fixture replaces
    // it with the temporary folder.
    saved_home_ = std::getenv("HOME");
    for (const char* var : kVars) {
      const char* v = std::getenv(var);
      saved_[var] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(var);
    }
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    setenv("HOME", saved_home_.c_str(), 1);
    for (auto& [var, value] : saved_) {
      if (value)
        setenv(var.c_str(), value->c_str(), 1);
      else
        unsetenv(var.c_str());
    }
  }
  // These variables are saved and unset before each test, so each case starts from the defaults.
  // TearDown restores each one to its old value, or unsets it if it was unset before.
  static constexpr const char* kVars[] = {"XDG_DATA_HOME",  "XDG_CONFIG_HOME",  "XDG_STATE_HOME",
                                          "XDG_CACHE_HOME", "XDG_DOWNLOAD_DIR", "TMPDIR"};
  std::string home_;
  std::string saved_home_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(StandardFoldersTest, DefaultsUnderHomeAndVariablesWhenAbsolute) {
  const struct {
    StandardFolder which;
    const char* variable;
    const char* value;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {StandardFolder::kApplicationSupport, "XDG_DATA_HOME", nullptr, home_ + "/.local/share/Truvane"},
      {StandardFolder::kApplicationSupport, "XDG_DATA_HOME", "/srv/data", "/srv/data/Truvane"},
      {StandardFolder::kApplicationSupport, "XDG_DATA_HOME", "relative", home_ + "/.local/share/Truvane"},
      {StandardFolder::kPreferences, "XDG_CONFIG_HOME", nullptr, home_ + "/.config/Truvane"},
      {StandardFolder::kPreferences, "XDG_CONFIG_HOME", "/etc/me", "/etc/me/Truvane"},
      {StandardFolder::kLogs, "XDG_STATE_HOME", nullptr, home_ + "/.local/state/Truvane"},
      {StandardFolder::kCaches, "XDG_CACHE_HOME", "", home_ + "/.cache/Truvane"},
      {StandardFolder::kTrash, "XDG_DATA_HOME", nullptr, home_ + "/.local/share/Trash"},
      {StandardFolder::kTemporary, "TMPDIR", nullptr, "/tmp"},
      {StandardFolder::kTemporary, "TMPDIR", "/var/tmp/", "/var/tmp"},
      {StandardFolder::kHome, "HOME", home_.c_str(), home_},
      {StandardFolder::kDocuments, "XDG_DATA_HOME", nullptr, home_ + "/Documents"},
      {StandardFolder::kDesktop, "XDG_DATA_HOME", nullptr, home_ + "/Desktop"},
      {StandardFolder::kMusic, "XDG_MUSIC_DIR", nullptr, home_ + "/Music"},
      {StandardFolder::kMusic, "XDG_MUSIC_DIR", "/srv/songs", "/srv/songs"},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv(c.variable, c.value, 1);
    else
      unsetenv(c.variable);
    EXPECT_EQ(StandardFolderRef(c.which).Path(), c.expected)
        << c.variable << "=" << (c.value ? c.value : "(unset)");
    // HOME is left set after its case, because the later Documents, Desktop and Music cases expect
    // paths under home_. Every other variable is unset so that it cannot affect the next case.
    if (std::string(c.variable) != "HOME") unsetenv(c.variable);
  }
}

// Sets Downloads sources one by one. An entry in the user-dirs file beats XDG_DOWNLOAD_DIR, that
// variable beats the default, and a relative file entry is ignored.
TEST_F(StandardFoldersTest, DownloadsFromUserDirsThenEnvironmentThenDefault) {
  const std::string config = home_ + "/.config/user-dirs.dirs";
  EXPECT_EQ(StandardFolderRef(StandardFolder::kDownloads).Path(), home_ + "/Downloads");
  setenv("XDG_DOWNLOAD_DIR", "/from/env", 1);
  EXPECT_EQ(StandardFolderRef(StandardFolder::kDownloads).Path(), "/from/env");
  testsupport::WriteFile(config, "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
  // The file is written while the variable is still set, so the file's entry wins over
  // "/from/env".
  EXPECT_EQ(StandardFolderRef(StandardFolder::kDownloads).Path(), home_ + "/Incoming");
  unsetenv("XDG_DOWNLOAD_DIR");
  testsupport::WriteFile(config, "XDG_DOWNLOAD_DIR=\"not/absolute\"\n");
  // With the variable gone and only a relative entry in the file, the path falls back to the
  // default home_/Downloads.
  EXPECT_EQ(StandardFolderRef(StandardFolder::kDownloads).Path(), home_ + "/Downloads");
  // The file is found through XDG_CONFIG_HOME when that is set.
  setenv("XDG_CONFIG_HOME", (home_ + "/elsewhere").c_str(), 1);
  testsupport::WriteFile(home_ + "/elsewhere/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  EXPECT_EQ(StandardFolderRef(StandardFolder::kDownloads).Path(), "/srv/dl");
}

TEST_F(StandardFoldersTest, FindCreatesOnDemandPrivately) {
  // Without permission to create, a missing folder gives fnfErr. With it, the folder is made with
  // mode 0700, and after that the plain lookup succeeds.
  EXPECT_EQ(FindStandardFolder(StandardFolder::kApplicationSupport, false).code(), fnfErr);
  auto made = FindStandardFolder(StandardFolder::kApplicationSupport, true);
  ASSERT_TRUE(made.ok());
  struct stat st;
  ASSERT_EQ(stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(FindStandardFolder(StandardFolder::kApplicationSupport, false).ok());
  // A regular file placed where the Downloads folder belongs cannot be turned into a folder, so
  // the lookup reports dirNFErr, not success or fnfErr.
  testsupport::WriteFile(home_ + "/Downloads", "a file where the folder should be");
  EXPECT_EQ(FindStandardFolder(StandardFolder::kDownloads, true).code(), dirNFErr);
}
