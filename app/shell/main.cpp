// The program's entry: `truvane --version` prints the version; `--install-browser-handoff`
// and `--install-finder-menu` install the plug-ins' files for the user (the install
// scripts' work); anything else runs the application (on the off-screen platform when no
// display is set).
#include <cstdio>
#include <cstring>

#include "app/shell/commands/plugin_install_command.h"
#include "app/shell/startup/startup.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Truvane 0.1\n");
    return 0;
  }
  if (int status = 0; shell::RunPluginInstallCommand(argc, argv, status)) return status;
  return shell::AppMain(argc, argv);
}
