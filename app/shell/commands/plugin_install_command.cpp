/*
 * Handles two command-line install modes named by argv[1], returning false, with status untouched,
 * for anything else. The flag and value pairs after it are parsed, the given library and host
 * program are laid out as a bundle in a new directory under /tmp, and that bundle is handed to the
 * install routines from plugin_installation. The temporary directory is then removed whatever the
 * outcome, and only a successful install goes on to link ~/.local/bin/truvane to the program.
 */
#include "app/shell/commands/plugin_install_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/util/helpers/program_version.h"
#include "app/util/install/plugin_installation.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/refs/file_ref.h"

namespace shell {

namespace {

namespace fs = std::filesystem;

// ok turns false on an unknown flag or on a flag left without a value.
struct Arguments {
  std::string plugin, host, extension, program;
  std::vector<std::string> profiles;
  bool ok = true;
};

// Reads argv from index 2 in flag and value pairs. --extension and --profile are accepted only for
// the browser hand-off; --profile may repeat, and a repeated other flag keeps its last value. For
// example, "--plugin lib --host" fails at --host, which has no value.
Arguments Parse(int argc, char** argv, bool browser) {
  Arguments a;
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) {
      a.ok = false;
      break;
    }
    const std::string value = argv[++i];
    if (flag == "--plugin") {
      a.plugin = value;
    } else if (flag == "--host") {
      a.host = value;
    } else if (flag == "--program") {
      a.program = value;
    } else if (browser && flag == "--extension") {
      a.extension = value;
    } else if (browser && flag == "--profile") {
      a.profiles.push_back(value);
    } else {
      a.ok = false;
    }
  }
  return a;
}

// Overwrites any file already at the target, then sets mode 0755; the first error makes it return
// false.
bool CopyExecutable(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(to, fs::perms(0755), ec);
  return !ec;
}

// The files given, laid out as the program's own copy of the bundle.
bool AssembleBundle(const std::string& bundle, const std::string& id, const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& linuxFiles) {
  // Stops at the first failure and returns false, leaving a partial bundle for the caller's
  // cleanup of the temporary directory. Each pair gives a source path and the file name it takes
  // in Contents/Linux.
  std::error_code ec;
  fs::create_directories(bundle + "/Contents/Linux", ec);
  if (ec) return false;
  const std::string info =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleIdentifier</key>\n\t<string>" +
      id + "</string>\n\t<key>CFBundleName</key>\n\t<string>" + name +
      "</string>\n\t<key>CFBundleVersion</key>\n\t<string>" + util::ProgramVersion() +
      "</string>\n</dict>\n</plist>\n";
  if (!util::WriteFileAtomically(bundle + "/Contents/Info.plist", info)) return false;
  for (const auto& [from, file] : linuxFiles)
    if (!CopyExecutable(from, bundle + "/Contents/Linux/" + file)) return false;
  return true;
}

// ~/.local/bin/truvane, where a hand-off finds the program before it has ever run, linked
// to the program given (by default the build's, beside the host's folder). Anything other
// than a link already there is the user's own and is left alone.
void LinkUserProgram(std::string program, const std::string& host) {
  std::error_code ec;
  // With no program given, the build's copy is used only when it is there and executable;
  // otherwise nothing is linked.
  if (program.empty()) {
    const fs::path candidate = fs::path(host).parent_path() / ".." / "bin" / "truvane";
    if (::access(candidate.c_str(), X_OK) == 0) program = candidate.string();
  }
  const char* home = std::getenv("HOME");
  if (program.empty() || !home) return;
  // The link points at the program's resolved path; a program that cannot be resolved is skipped
  // without a message.
  const fs::path real = fs::canonical(program, ec);
  if (ec) return;
  const fs::path link = fs::path(home) / ".local" / "bin" / "truvane";
  fs::create_directories(link.parent_path(), ec);
  // A missing link is created and an existing link is replaced; only a non-link file stops it.
  const fs::file_status st = fs::symlink_status(link, ec);
  if (fs::exists(st) && !fs::is_symlink(st)) {
    std::printf("Kept %s (not a link made here).\n", link.c_str());
    return;
  }
  const files::FileRef target(link.string());
  const files::ReplaceOutcome outcome = files::ReplaceWithLink(target, real.string());
  if (!outcome.ok())
    std::fprintf(stderr, "truvane: could not link to %s: %s\n", real.c_str(),
                 outcome.Describe(target).c_str());
}

// Exit status 2 marks a usage error, as against 1 for a failed install.
int Usage(const char* usage) {
  std::fprintf(stderr, "usage: %s\n", usage);
  return 2;
}

}  // namespace

bool RunPluginInstallCommand(int argc, char** argv, int& status) {
  if (argc < 2) return false;
  const bool browser = std::strcmp(argv[1], "--install-browser-handoff") == 0;
  const bool menu = std::strcmp(argv[1], "--install-finder-menu") == 0;
  if (!browser && !menu) return false;
  const Arguments a = Parse(argc, argv, browser);
  // The plug-in library and host are always required, and the extension folder is required only
  // for the browser hand-off.
  if (!a.ok || a.plugin.empty() || a.host.empty() || (browser && a.extension.empty())) {
    status = Usage(browser ? "install-browser-handoff.sh --plugin LIBRARY --host PROGRAM --extension FOLDER "
                             "[--program TRUVANE] [--profile DIR]..."
                           : "install-finder-menu.sh --plugin LIBRARY --host PROGRAM [--program TRUVANE]");
    return true;
  }
  // mkdtemp fills in the X characters of the array in place, so templ then names the new
  // directory.
  char templ[] = "/tmp/truvane-install-XXXXXX";
  if (!::mkdtemp(templ)) {
    status = 1;
    return true;
  }
  const std::string support = templ;
  util::InstallLayout layout;
  layout.supportFiles = support;
  layout.user = util::UserDomainFolders();
  bool ok = false;
  if (browser) {
    const std::string bundle = support + "/" + util::kBrowserPluginBundleName;
    std::error_code ec;
    ok = AssembleBundle(bundle, "com.orbenix.truvane.browserplugin", "Truvane Browser Plugin",
                        {{a.plugin, util::kBrowserPluginLibraryName}, {a.host, util::kBrowserHostName}});
    // The extension is copied even when assembling the bundle failed; the result is folded into ok
    // just after.
    fs::create_directories(bundle + "/" + util::kBundledExtensionFolder, ec);
    fs::copy(a.extension, bundle + "/" + util::kBundledExtensionFolder, fs::copy_options::recursive, ec);
    // The preferences write the types from then on: a resource already there is kept.
    ok = ok && !ec && util::InstallBrowserPluginForUser(layout, {a.profiles, /*keepTypes=*/true});
  } else {
    ok = AssembleBundle(support + "/" + util::kContextualMenuPluginName, "com.orbenix.truvane.cmm",
                        "Truvane CMM",
                        {{a.plugin, util::kFinderMenuLibraryName}, {a.host, util::kFinderHostName}}) &&
         util::InstallContextualMenuForUser(layout);
  }
  std::error_code ec;
  // Removed on success and failure alike; an error while removing is ignored.
  fs::remove_all(support, ec);
  if (ok) LinkUserProgram(a.program, a.host);
  if (!ok) std::fprintf(stderr, "truvane: the install failed\n");
  status = ok ? 0 : 1;
  return true;
}

}  // namespace shell
