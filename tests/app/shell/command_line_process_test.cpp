// The program's own options, run as a person types them: --help and --version print and
// end at once, an unknown option ends with the usage on standard error, and none of them
// starts anything - no event socket, no settings, no log, no file of any kind under the
// run's HOME and XDG folders.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/commands/command_line_options.h"
#include "app/ui/ui_helpers.h"
#include "app/util/helpers/program_version.h"
#include "tests/app/shell/program_paths.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Quoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program with `args` in the folder `home` (HOME, the XDG folders and the
// runtime folder all inside it), bounded to 20 s.
Outcome RunProgram(const std::vector<std::string>& args, const std::string& home) {
  const std::string errFile = testsupport::MakeTempDir("options-err") + "/stderr";
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME=" + Quoted(home);
  for (const char* dir :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    command += std::string(" ") + dir + "=" + Quoted(home + "/" + dir);
  command += " timeout 20 " + Quoted(programtest::TruvanePath());
  for (const std::string& a : args) command += " " + Quoted(a);
  command += " 2>" + Quoted(errFile);
  Outcome o;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return o;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) o.out.append(buf, n);
  const int status = ::pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.err = testsupport::ReadFile(errFile);
  return o;
}

// Every file and folder the run left under `home`.
std::vector<std::string> LeftBehind(const std::string& home) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(home)) found.push_back(entry.path().string());
  return found;
}

TEST(CommandLineProcess, HelpAndVersionPrintAndEndWithoutStartingAnything) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out;  // texts standard output holds
    std::vector<std::string> err;  // texts standard error holds
  };
  const std::string usage = "Usage: truvane [FILE...]";
  const Case cases[] = {
      {{"--help"}, 0, {usage, "-V, --version", "-h, --help"}, {}},
      {{"-h"}, 0, {usage}, {}},
      {{"a.metalink", "--help"}, 0, {usage}, {}},
      {{"--version"}, 0, {"Truvane 5.2.16\n"}, {}},
      {{"-V"}, 0, {"Truvane 5.2.16\n"}, {}},
      {{"--frobnicate"}, 2, {}, {"truvane: unknown option '--frobnicate'", usage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const std::string home = testsupport::MakeTempDir("options-home");
    const Outcome o = RunProgram(c.args, home);
    EXPECT_EQ(o.status, c.status) << o.err;
    for (const std::string& text : c.out) EXPECT_NE(o.out.find(text), std::string::npos) << o.out;
    for (const std::string& text : c.err) EXPECT_NE(o.err.find(text), std::string::npos) << o.err;
    if (c.out.empty()) {
      EXPECT_EQ(o.out, "");
    }
    if (c.err.empty()) {
      EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(LeftBehind(home), std::vector<std::string>{});
  }
}

// One version everywhere: what --version prints is what the About window shows and what
// the desktop entry the build makes states.
TEST(CommandLineProcess, VersionIsTheAboutWindowsAndTheDesktopEntrys) {
  const Outcome o = RunProgram({"--version"}, testsupport::MakeTempDir("options-home"));
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_TRUE(o.out.starts_with("Truvane ") && o.out.ends_with("\n")) << o.out;
  const std::string printed = o.out.substr(8, o.out.size() - 9);
  EXPECT_EQ(printed, "5.2.16");

  fakes::ScopedFakeUi ui;
  ui::ShowAboutWindow();
  ASSERT_FALSE(ui->calls.empty());
  EXPECT_EQ(ui->calls.back(), "ShowAboutWindow " + printed);
  EXPECT_EQ(util::ProgramVersion(), printed);

  // The entry beside the built program's folder, as it is installed.
  const fs::path entry =
      fs::path(programtest::TruvanePath()).parent_path().parent_path() / "share/applications/truvane.desktop";
  const std::string text = testsupport::ReadFile(entry.string());
  EXPECT_NE(text.find("\nX-Truvane-Version=" + printed + "\n"), std::string::npos) << entry << "\n" << text;
}

TEST(CommandLineOptions, AfterTwoDashesEveryArgumentIsAFile) {
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{"truvane", "a.metalink", "b.txt"}, {"a.metalink", "b.txt"}},
      {{"truvane", "--", "-odd name", "--", "c"}, {"-odd name", "--", "c"}},
      {{"truvane", "", "-"}, {"-"}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(shell::CommandLineFiles(static_cast<int>(argv.size()), argv.data()), c.files);
  }
}

}  // namespace
