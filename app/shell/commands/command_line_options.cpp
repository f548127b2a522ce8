/*
 * Scans the arguments for the program's own options and collects the file arguments.
 * RunCommandLineOption acts on the first option it finds and stops there, while CommandLineFiles
 * skips every option and keeps the rest in order. Both stop reading options at "--", and both
 * treat a lone "-" as a file. The caller is expected to run the first and exit with its status
 * when it returns true, and otherwise to open what the second returns.
 */
#include "app/shell/commands/command_line_options.h"

#include <cstdio>

#include "app/util/helpers/program_version.h"

namespace shell {
namespace {

constexpr const char kUsage[] =
    "Usage: truvane [FILE...]\n"
    "       truvane --install-browser-handoff --plugin LIBRARY --host PROGRAM --extension FOLDER\n"
    "               [--program TRUVANE] [--profile DIR]...\n"
    "       truvane --install-finder-menu --plugin LIBRARY --host PROGRAM [--program TRUVANE]\n"
    "\n"
    "Truvane downloads and uploads files over HTTP, FTP and WebDAV. The files named (metalink\n"
    "files, FTP bookmarks, lists of URLs...) are opened in the copy already running, or in a\n"
    "new one.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             the arguments after it are files, even those beginning with \"-\"\n";

// Needs at least two characters, so "-" alone counts as a file name, as does any argument not
// starting with '-'.
bool IsOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

}  // namespace

bool RunCommandLineOption(int argc, char** argv, int& status) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Options after "--" are never acted on: "truvane -- -V" returns false and leaves "-V" to
    // CommandLineFiles as a file.
    if (arg == "--") return false;
    if (!IsOption(arg)) continue;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      status = 0;
    } else if (arg == "-V" || arg == "--version") {
      std::printf("Truvane %s\n", util::ProgramVersion());
      status = 0;
    } else {
      std::fprintf(stderr, "truvane: unknown option '%s'\n\n%s", arg.c_str(), kUsage);
      status = 2;
    }
    // Only the first option decides: "truvane a -V -x" prints the version with status 0 and never
    // reports "-x".
    return true;
  }
  return false;
}

std::vector<std::string> CommandLineFiles(int argc, char** argv) {
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only the first "--" ends options; a second one is kept as a file.
    if (options && arg == "--") {
      options = false;
      continue;
    }
    // Empty arguments are always dropped; unknown options are skipped silently here because
    // RunCommandLineOption has already ended the program for them.
    if (arg.empty() || (options && IsOption(arg))) continue;
    files.push_back(arg);
  }
  return files;
}

}  // namespace shell
