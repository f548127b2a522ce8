// install_tool: installs the companion plug-ins for all users. pkexec starts it as root
// once an administrator has answered polkit's prompt for the program's action, and the
// program talks to it over its standard input and output (privileged_tool_runner.h): the
// authorization, one request, then the tool's answer and its exit status (0 done, 1
// failed or refused, 2 not allowed).
//
// pkexec has already checked the authorization when the tool starts, so the 32 bytes are
// read as the conversation's first step and not examined. Everything else that arrives is
// distrusted (install_request.h): the request can only name the program's own copies
// beside this tool, and the tool writes only into the system's fixed folders.
//
// `--test-root <folder>` puts those folders under <folder>, so that tests can run the tool
// without root; it is refused when pkexec started the tool (PKEXEC_UID is set), as anyone
// may start pkexec with any arguments.

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/util/install/install_request.h"
#include "app/util/install/plugin_installation.h"
#include "app/util/settings/values/plugin_file_types.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kNotAllowed = 2;

int Answer(int status, const std::string& error) {
  values::Value response{{"result", status == kDone ? 0 : 1}};
  if (!error.empty()) {
    response.Put("error", error);
    std::fprintf(stderr, "install_tool: %s\n", error.c_str());
  }
  util::WriteDictionaryToDescriptor(response, STDOUT_FILENO);
  return status;
}

// The tool's own file, as the kernel knows it (not as the caller named it).
bool OwnFile(std::string& folder, uid_t& owner) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return false;
  const std::string self(buf, static_cast<std::size_t>(n));
  struct stat st;
  if (::stat(self.c_str(), &st) != 0) return false;
  owner = st.st_uid;
  folder = self.substr(0, self.rfind('/'));
  return !folder.empty();
}

}  // namespace

int main(int argc, char** argv) {
  ::umask(022);
  std::string testRoot;
  if (argc == 3 && std::string(argv[1]) == "--test-root") {
    if (std::getenv("PKEXEC_UID") != nullptr) {
      std::fprintf(stderr, "install_tool: the test layout is refused when run through pkexec\n");
      return kNotAllowed;
    }
    testRoot = argv[2];
    if (testRoot.empty() || testRoot[0] != '/') return kFailed;
  } else if (argc != 1) {
    std::fprintf(stderr, "install_tool: takes no arguments\n");
    return kFailed;
  }

  util::ToolInput input;
  if (util::ReadToolInput(STDIN_FILENO, input) != 0) return Answer(kFailed, "the request could not be read");

  util::InstallToolPolicy policy;
  if (!OwnFile(policy.supportFiles, policy.owner))
    return Answer(kFailed, "the tool cannot find its own folder");
  const util::ValidatedRequest request =
      util::ValidateInstallRequest(input.request, policy, util::LookUpPathFacts);
  if (!request.Accepted()) return Answer(kFailed, "refused: " + request.refusal);

  util::InstallLayout layout;
  layout.supportFiles = policy.supportFiles;
  layout.local = util::DomainUnder(util::LocalDomainFolders(), testRoot);
  layout.systemWide = true;

  bool ok = false;
  switch (request.operation) {
    case util::kInstallBrowserPluginOperation:
    case util::kInstallContextualMenuOperation: {
      // What is about to be copied as root: no link, nothing another user could change.
      if (std::string refusal = util::CheckSourceTree(request.source, policy); !refusal.empty())
        return Answer(kFailed, "refused: " + refusal);
      if (request.operation == util::kInstallBrowserPluginOperation) {
        // Root's own preferences are no one's choice of file types.
        const auto types = util::BrowserPluginTypesFromMappings(util::defaultPluginTypes());
        ok = util::InstallBrowserPluginInto(layout, layout.local, {}, &types);
      } else {
        ok = util::InstallContextualMenuInto(layout, layout.local.contextualMenuItems, layout.local);
      }
      break;
    }
    case util::kRemoveInstalledOperation:
      ok = util::RemoveInstalledFiles(layout.local);
      break;
    default:
      return Answer(kFailed, "there is nothing to install for this request on this system");
  }
  return ok ? Answer(kDone, {}) : Answer(kFailed, "the plug-in could not be installed or removed");
}
