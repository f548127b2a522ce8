#pragma once
// `truvane --install-browser-handoff ...` and `truvane --install-finder-menu ...`: the
// plug-ins' install scripts hand their files to the program, which installs them for the
// user with the same code as its set-up sheet (app/util/install/plugin_installation.h).

namespace shell {

// True when argv names one of the install commands; `status` is then the exit status.
bool RunPluginInstallCommand(int argc, char** argv, int& status);

}  // namespace shell
