// Folders go to the file manager and never to a web browser: through the FileManager1
// service of the session bus when one answers (a stand-in on a bus of the test's own),
// else through the default program for folders unless that is a browser, else not at all,
// said through the workspace's hook. Each case runs in a process of its own, so that the
// desktop's tables are read from the case's own folders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/workspace.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/servers/file_manager_service.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Bus { kWithFileManager, kWithout, kNone };
enum class Action { kOpenFolder, kOpenFolderURL, kRevealItem, kOpenFile };

struct Case {
  const char* name;
  Bus bus;
  const char* folderDefault;  // the program set for inode/directory, "" for none
  Action action;
  // What happened, with the case's folder written HOME: "service ShowFolders file://HOME/...",
  // "program ARGS...", "not shown: REASON" (the reason's start only).
  const char* expected;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

void WriteDesktop(const std::string& home, const Case& c) {
  const std::string apps = home + "/data/applications";
  fs::create_directories(apps);
  fs::create_directories(home + "/config");
  fs::create_directories(home + "/run");
  // Only the program set for folders claims them: with none set, no program opens them.
  auto claims = [&](const char* id) {
    return std::string(c.folderDefault) == id ? std::string("inode/directory;") : std::string();
  };
  // The desktop takes no entry whose program is not there.
  fs::create_directories(home + "/bin");
  testsupport::WriteFile(home + "/bin/test-files", "#!/bin/sh\n");
  fs::permissions(home + "/bin/test-files", fs::perms::owner_all);
  testsupport::WriteFile(apps + "/test-files.desktop",
                         "[Desktop Entry]\nType=Application\nName=Files\nExec=" + home +
                             "/bin/test-files --new-window %U\n"
                             "Categories=System;FileManager;\nMimeType=" +
                             claims("test-files.desktop") + "\n");
  testsupport::WriteFile(apps + "/test-browser.desktop",
                         "[Desktop Entry]\nType=Application\nName=Browser\nExec=true %u\n"
                         "Categories=Network;WebBrowser;\nMimeType=text/html;" +
                             claims("test-browser.desktop") + "\n");
  std::string defaults = "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n";
  if (*c.folderDefault) defaults += std::string("inode/directory=") + c.folderDefault + "\n";
  testsupport::WriteFile(home + "/config/mimeapps.list", defaults);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  // XDG_DATA_DIRS stays the test home's: the system's types without its programs.
  setenv("XDG_CONFIG_DIRS", (home + "/config").c_str(), 1);
  // No per-user bus to fall back on either.
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Runs the case and tells what happened.
std::string RunCase(const Case& c) {
  const std::string home = testsupport::MakeTempDir("folders");
  WriteDesktop(home, c);
  fs::create_directories(home + "/Down loads");
  testsupport::WriteFile(home + "/Down loads/a b.iso", "iso");

  std::unique_ptr<testservers::FileManagerService> service;
  std::unique_ptr<testservers::PrivateSessionBus> bare;
  if (c.bus == Bus::kWithFileManager) {
    service = std::make_unique<testservers::FileManagerService>();
    if (!service->ok()) return "the stand-in file manager did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", service->BusAddress().c_str(), 1);
  } else if (c.bus == Bus::kWithout) {
    bare = std::make_unique<testservers::PrivateSessionBus>("nofilemanager");
    if (!bare->ok()) return "the bus did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bare->Address().c_str(), 1);
  }

  std::vector<std::string> started;
  std::optional<std::string> notShown;
  desktop::WorkspaceHooksSlot::Get().notShownInFileManager =
      [&](const std::string& path, const std::string& reason) { notShown = path + ": " + reason; };
  desktop::LinuxWorkspace workspace([&](const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    runtime::RunLoop::Main()->Perform([&started, line] { started.push_back(line); });
    return true;
  });
  const std::string folder = home + "/Down loads";
  bool asked = false;
  switch (c.action) {
    case Action::kOpenFolder:
      asked = workspace.OpenFile(folder);
      break;
    case Action::kOpenFolderURL:
      asked = workspace.OpenURL("file://" + Replace(folder, " ", "%20") + "/");
      break;
    case Action::kRevealItem:
      asked = workspace.RevealItem(folder + "/a b.iso");
      break;
    case Action::kOpenFile:
      asked = workspace.OpenFile(folder + "/a b.iso");
      break;
  }
  if (!asked) return "not asked";
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (started.empty() && !notShown && !(service && !service->Calls().empty()) &&
         std::chrono::steady_clock::now() < deadline)
    runtime::RunLoop::Main()->RunFor(20ms, true);
  std::string what;
  if (service && !service->Calls().empty()) {
    const auto call = service->Calls().front();
    what = "service " + call.method;
    for (const std::string& uri : call.uris) what += " " + uri;
  } else if (!started.empty()) {
    what = "program " + started.front();
  } else if (notShown) {
    what = "not shown: " + *notShown;
  } else {
    what = "nothing happened";
  }
  return Replace(Replace(what, home, "HOME"), "file://" + Replace(home, " ", "%20"), "file://HOME");
}

TEST(FileManagerDeathTest, FoldersGoToTheFileManagerAndNeverToABrowser) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Case cases[] = {
      {"the service shows a folder", Bus::kWithFileManager, "test-browser.desktop", Action::kOpenFolder,
       "service ShowFolders file://HOME/Down%20loads"},
      {"a folder's file URL is a folder too", Bus::kWithFileManager, "test-browser.desktop",
       Action::kOpenFolderURL, "service ShowFolders file://HOME/Down%20loads"},
      {"the service shows an item in its folder", Bus::kWithFileManager, "", Action::kRevealItem,
       "service ShowItems file://HOME/Down%20loads/a%20b.iso"},
      {"a document never goes to the file manager (and no program here takes it)", Bus::kWithFileManager, "",
       Action::kOpenFile, "not asked"},
      {"no service: the program for folders", Bus::kWithout, "test-files.desktop", Action::kOpenFolder,
       "program HOME/bin/test-files --new-window file://HOME/Down%20loads"},
      {"no service: an item's folder", Bus::kWithout, "test-files.desktop", Action::kRevealItem,
       "program HOME/bin/test-files --new-window file://HOME/Down%20loads"},
      {"no bus at all: the program for folders", Bus::kNone, "test-files.desktop", Action::kOpenFolder,
       "program HOME/bin/test-files --new-window file://HOME/Down%20loads"},
      {"no service, and folders open in the browser", Bus::kWithout, "test-browser.desktop",
       Action::kOpenFolder, "not shown: HOME/Down loads: no file manager answers on the session bus"},
      {"no service and no program for folders: in words, not the bus's error name", Bus::kWithout, "",
       Action::kOpenFolder,
       "not shown: HOME/Down loads: no file manager answers on the session bus and no program is set to open "
       "folders"},
      {"no bus, and no program for folders", Bus::kNone, "", Action::kRevealItem,
       "not shown: HOME/Down loads/a b.iso: no file manager answers on the session bus (there is no session "
       "bus) and no program is set to open folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const std::string what = RunCase(c);
          const bool matches = what.rfind(c.expected, 0) == 0;
          std::fprintf(stderr, "%s\n", what.c_str());
          std::fflush(stderr);
          std::_Exit(matches ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
