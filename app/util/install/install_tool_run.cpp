#include "app/util/install/install_tool_run.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "app/util/install/privileged_tool_runner.h"

namespace util {

namespace {

std::optional<Authorization> gInstallAuthorization;
// Why the first operation since the last take could not run or failed, without the advice.
std::string gUnavailableReason;

constexpr const char kForYouAloneAdvice[] =
    " The plug-ins can still be installed for you alone: turn off installing them for all users.";

bool MakeAuthorization(Authorization& out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The first thing that went wrong in a run is the one the person is told.
void Tell(std::string message) {
  if (gUnavailableReason.empty()) gUnavailableReason = std::move(message);
}

runtime::Status Unavailable(AllUsersInstall why, const InstallLayout& layout) {
  Tell(AllUsersInstallMessage(why, layout));
  return kInstallToolUnavailableErr;
}

// The last line the runner or the tool wrote, without pkexec's prefix.
std::string LastLine(const std::string& text) {
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) line = text.substr(start, end - start);
    start = end + 1;
  }
  for (const char* prefix : {"Error executing command as another user: ", "install_tool: "})
    if (line.rfind(prefix, 0) == 0) line.erase(0, std::string(prefix).size());
  return line;
}

// pkexec's words when no polkit agent of the session answers: its own textual agent needs a
// terminal, which a program started from the desktop has none of ("Error creating textual
// authentication agent: Error opening current controlling terminal for the process
// (`/dev/tty'): No such device or address", exit 127); with that agent turned off it says
// "No authentication agent found.".
bool NoAuthenticationAgent(const std::string& errorOutput) {
  return errorOutput.find("No authentication agent") != std::string::npos ||
         errorOutput.find("Error creating textual authentication agent") != std::string::npos;
}

}  // namespace

std::string InstallFailureMessage(runtime::Status status, const std::string& errorOutput) {
  const std::string said = LastLine(errorOutput);
  if (status == kToolCancelledErr)
    return "Nothing was installed for all users: the request for an administrator's password was dismissed.";
  // Before the refusal: pkexec exits with the same status as when permission is refused.
  if (NoAuthenticationAgent(errorOutput))
    return "Nothing was installed for all users: no authentication agent is running in this session to ask "
           "for an administrator's password (pkexec: \"" +
           said + "\").";
  if (errorOutput.find("Not authorized") != std::string::npos)
    return "Nothing was installed for all users: you are not authorised to install for all users (pkexec: "
           "\"" +
           said + "\").";
  if (status == kToolDeniedErr)
    return "Nothing was installed for all users: the administrator's permission was refused" +
           (said.empty() ? std::string(".") : " (" + said + ").");
  return "The plug-ins could not be installed for all users" +
         (said.empty() ? " (error " + std::to_string(status) + ")." : ": " + said + ".");
}

namespace {

std::string ToolPath(const InstallLayout& layout) {
  if (!layout.privileged.tool.empty()) return layout.privileged.tool;
  if (layout.supportFiles.empty()) return {};
  return layout.supportFiles + "/" + kInstallToolName;
}

}  // namespace

std::string CopyBundledToolURL(const InstallLayout& layout) {
  const std::string path = ToolPath(layout);
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
  // pkexec runs it as root: only its owner may have been able to change it.
  if (!S_ISREG(st.st_mode) || st.st_uid != layout.privileged.toolOwner ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_mode & S_IXUSR) == 0)
    return {};
  return path;
}

AllUsersInstall AllUsersInstallAvailability(const InstallLayout& layout) {
  if (layout.privileged.runner.empty() || ::access(layout.privileged.runner.c_str(), X_OK) != 0)
    return AllUsersInstall::kNoRunner;
  if (layout.privileged.actionFile.empty() || ::access(layout.privileged.actionFile.c_str(), R_OK) != 0)
    return AllUsersInstall::kNoAction;
  if (CopyBundledToolURL(layout).empty()) return AllUsersInstall::kNoTool;
  return AllUsersInstall::kAvailable;
}

std::string AllUsersInstallMessage(AllUsersInstall availability, const InstallLayout& layout) {
  switch (availability) {
    case AllUsersInstall::kAvailable:
      return {};
    case AllUsersInstall::kNoRunner:
      return "Truvane cannot install the plug-ins for all users: that needs pkexec (polkit) to ask for an "
             "administrator's password, and pkexec is not installed.";
    case AllUsersInstall::kNoAction:
      return "Truvane cannot install the plug-ins for all users: its polkit action (" +
             layout.privileged.actionFile + ") is not installed. Reinstall Truvane.";
    case AllUsersInstall::kNoTool:
      return "Truvane cannot install the plug-ins for all users: its install tool (" + ToolPath(layout) +
             ") is missing or not owned by the administrator. Reinstall Truvane.";
  }
  return {};
}

runtime::Status RunInstallTool(const InstallLayout& layout, int operation) {
  // An operation with nothing to install (no loader ships here) runs nothing and has
  // nothing to say, also where the tool is missing.
  const values::Value request = InstallRequestFor(layout, operation);
  if (!request.IsDictionary()) return runtime::kParamErr;
  const AllUsersInstall availability = AllUsersInstallAvailability(layout);
  if (availability != AllUsersInstall::kAvailable) return Unavailable(availability, layout);
  const std::string tool = CopyBundledToolURL(layout);
  if (!gInstallAuthorization) {
    Authorization made{};
    if (!MakeAuthorization(made)) return kToolCoreFoundationErr;
    gInstallAuthorization = made;
  }
  ToolCommand command;
  command.argv = {layout.privileged.runner, tool};
  for (const std::string& a : layout.privileged.toolArguments) command.argv.push_back(a);
  command.throughPrivilegeRunner = true;
  values::Value response;
  std::string errorOutput;
  const runtime::Status status =
      ExecuteRequestInTool(command, *gInstallAuthorization, request, response, &errorOutput);
  if (status != 0) Tell(InstallFailureMessage(status, errorOutput));
  // The prompt was dismissed or refused: the next operation asks again.
  if (status == kToolDeniedErr || status == kToolCancelledErr) ReleaseInstallAuthorization();
  if (const values::Value* fds = response.Find(kDescriptorsKey)) CloseDescriptorArray(*fds);
  return status;
}

runtime::Status InstallBrowserPluginSystemWide(const InstallLayout& layout) {
  return RunInstallTool(layout, kInstallBrowserPluginOperation);
}

runtime::Status InstallLoaderScriptingAddition(const InstallLayout& layout) {
  return RunInstallTool(layout, kInstallLoaderOperation);
}

runtime::Status RemoveInstalledHelpers(const InstallLayout& layout) {
  runtime::Status status = 0;
  // Declining the set-up on a system where nothing was installed for all users must not
  // ask for an administrator's password.
  if (HasInstalledFiles(layout.local)) status = RunInstallTool(layout, kRemoveInstalledOperation);
  ReleaseInstallAuthorization();
  return status;
}

void ReleaseInstallAuthorization() {
  if (gInstallAuthorization) gInstallAuthorization->fill(0);
  gInstallAuthorization.reset();
}

bool HasInstallAuthorization() {
  return gInstallAuthorization.has_value();
}

std::string TakeInstallUnavailableReason() {
  return std::exchange(gUnavailableReason, std::string());
}

std::string TakeInstallUnavailableMessage() {
  std::string reason = TakeInstallUnavailableReason();
  return reason.empty() ? reason : reason + kForYouAloneAdvice;
}

}  // namespace util
