// Finished archives opened after their download in the real program on an X display: a
// .gz goes to the desktop's program for its type (a stand-in archive manager that writes
// down what it was given), while a .zip whose program is a web browser is left where it is
// and its download's log says why - the browser would only download it again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program of the desktop: an entry under the user's applications whose command appends
// its arguments to `record`.
void InstallProgram(const std::string& id, const std::string& categories, const std::string& record) {
  const std::string apps = testsupport::TempHome() + "/.local/share/applications";
  const std::string script = testsupport::MakeTempDir("program") + "/" + id + ".sh";
  testsupport::WriteFile(script, "#!/bin/sh\necho \"" + id + " $@\" >> '" + record + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  testsupport::WriteFile(apps + "/" + id + ".desktop", "[Desktop Entry]\nType=Application\nName=" + id +
                                                           "\nExec=" + script +
                                                           " %f\nCategories=" + categories + "\n");
}

TEST(PostProcessProcess, AFinishedArchiveGoesToItsProgramButNeverToABrowser) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  // An empty gzip stream and an empty zip archive: what `file` calls them decides the type.
  testsupport::WriteFile(nginx.WwwDir() + "/notes.gz",
                         std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20));
  testsupport::WriteFile(nginx.WwwDir() + "/bundle.zip",
                         std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  const std::string opened = testsupport::MakeTempDir("opened") + "/opened.txt";
  InstallProgram("test-archiver", "Utility;Archiving;", opened);
  InstallProgram("test-web-browser", "Network;WebBrowser;", opened);
  const std::string mimeapps = testsupport::TempHome() + "/.config/mimeapps.list";
  const std::string before = ReadIfExists(mimeapps);
  testsupport::WriteFile(mimeapps, before + "application/gzip=test-archiver.desktop\n" +
                                       "application/zip=test-web-browser.desktop\n");
  WritePreferences({{"Post Process", true}, {"postprocesstypes", std::string(".zip;.gz")}});

  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/";

  // The zip first: once the gz has reached its program, the zip had its chance long before.
  const std::string zip = AddAndStart(base + "bundle.zip");
  ASSERT_FALSE(zip.empty());
  ASSERT_EQ(WaitForFinalStatus(zip, 60s), 256) << Info(zip);
  std::string log;
  EXPECT_TRUE(WaitUntil(30s, [&] {
    log = SendWords({"--timeout", "5", "TrES", "TLog", "----:magn=" + zip}).out;
    return log.find("bundle.zip was not opened: the program for its type is a web browser") !=
           std::string::npos;
  })) << log;
  const std::string gz = AddAndStart(base + "notes.gz");
  ASSERT_FALSE(gz.empty());
  ASSERT_EQ(WaitForFinalStatus(gz, 60s), 256) << Info(gz);
  EXPECT_TRUE(WaitUntil(30s, [&] { return ReadIfExists(opened).find("test-archiver") != std::string::npos; }))
      << ReadIfExists(opened);
  EXPECT_NE(ReadIfExists(opened).find("notes.gz"), std::string::npos) << ReadIfExists(opened);
  EXPECT_EQ(ReadIfExists(opened).find("test-web-browser"), std::string::npos) << ReadIfExists(opened);
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  testsupport::WriteFile(mimeapps, before);
  WritePreferences({});
}

}  // namespace
