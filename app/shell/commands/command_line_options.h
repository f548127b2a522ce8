#pragma once
// The program's own options: `truvane --help` prints how the program is called and
// `truvane --version` its version, each on standard output, and both end there, before
// anything is started (no event socket claimed, no window, no file read or written). An
// option the program does not know ends the same way, with the usage on standard error.
// After "--" every argument is a file, even one that begins with "-".

#include <string>
#include <vector>

namespace shell {

// True when the command line asks for one of these (or names an unknown option); the
// program then exits with `status`.
bool RunCommandLineOption(int argc, char** argv, int& status);

// The files the command line names, in order.
std::vector<std::string> CommandLineFiles(int argc, char** argv);

}  // namespace shell
