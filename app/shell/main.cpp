// The program's entry: `--install-browser-handoff` and `--install-finder-menu` install the
// plug-ins' files for the user (the install scripts' work); `--help` and `--version` print
// and end (command_line_options.h); anything else runs the application (on the off-screen platform when no
// display is set). `truvane FILE...` opens the files as the desktop's "open with" does
// (metalink files, FTP bookmarks, URL lists...): in the copy already running, or in this
// one once it has started.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/shell/commands/command_line_options.h"
#include "app/shell/commands/plugin_install_command.h"
#include "app/shell/startup/startup.h"
#include "platform/appleevents/apple_event.h"
#include "platform/appleevents/initial_event.h"

namespace {

// The open-documents event for the files named on the command line; the running copy may
// have another working folder, so each path is made absolute here.
void OpenFilesOfCommandLine(int argc, char** argv) {
  std::vector<appleevents::Descriptor> files;
  for (const std::string& arg : shell::CommandLineFiles(argc, argv)) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(arg, ec);
    files.push_back(appleevents::Descriptor::FileRef(ec ? arg : path.lexically_normal().string()));
  }
  if (files.empty()) return;
  appleevents::AppleEvent event(appleevents::kCoreEventClass, appleevents::kOpenDocumentsEventID);
  event.PutParam(appleevents::keys::kDirectObject, appleevents::Descriptor::List(std::move(files)));
  appleevents::SetCommandLineEvent(std::move(event));
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = 0; shell::RunPluginInstallCommand(argc, argv, status)) return status;
  if (int status = 0; shell::RunCommandLineOption(argc, argv, status)) return status;
  OpenFilesOfCommandLine(argc, argv);
  return shell::AppMain(argc, argv);
}
