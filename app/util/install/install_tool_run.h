#pragma once
// Installing for all users: the program hands one request at a time to its install tool,
// which pkexec starts as root after asking for an administrator's password through the
// desktop's own prompt (polkit, the action "com.orbenix.truvane.install", which keeps an
// answer for a few minutes so that one run of the set-up asks once).
//
// The installer authorization is made on first use and kept until
// ReleaseInstallAuthorization; a dismissed or refused prompt forgets it, so the next
// operation asks again. Without pkexec, the program's polkit action or a root-owned tool,
// the all-users install is unavailable: nothing is run and a message says why (the
// per-user install never needs any of them).
//
// Main thread only; each call blocks until the tool has exited.

#include <string>

#include "app/util/install/install_request.h"
#include "app/util/install/plugin_installation.h"
#include "platform/runtime/status.h"

namespace util {

// Nothing was run: the runner, the action or the tool is missing.
inline constexpr runtime::Status kInstallToolUnavailableErr = 5370;

enum class AllUsersInstall { kAvailable, kNoRunner, kNoAction, kNoTool };
AllUsersInstall AllUsersInstallAvailability(const InstallLayout& layout);
// Why nothing could be installed for all users when it is not kAvailable (the reason only:
// what the person may do instead depends on what the caller did about it).
std::string AllUsersInstallMessage(AllUsersInstall availability, const InstallLayout& layout);

// The install tool when it is usable: a regular file owned by the layout's tool owner,
// executable, writable by no one else, reached without a link. Empty otherwise.
std::string CopyBundledToolURL(const InstallLayout& layout);

// One operation (1, 3, 4 or 5) through the tool. The tool's response is not examined;
// the result is the runner's status, kInstallToolUnavailableErr or paramErr (no request: an
// operation unknown or the program's item missing).
runtime::Status RunInstallTool(const InstallLayout& layout, int operation);
runtime::Status InstallBrowserPluginSystemWide(const InstallLayout& layout);
runtime::Status InstallLoaderScriptingAddition(const InstallLayout& layout);
// Removes what the tool installed for all users, then releases the authorization. When
// nothing lies in the all-users folders no one is asked for a password.
runtime::Status RemoveInstalledHelpers(const InstallLayout& layout);
void ReleaseInstallAuthorization();
bool HasInstallAuthorization();

// Why an operation through the tool failed: the prompt dismissed (status 5363), no
// authentication agent or not authorised (pkexec's own complaint in `errorOutput`), or the
// tool's own failure. The reason only, as AllUsersInstallMessage.
std::string InstallFailureMessage(runtime::Status status, const std::string& errorOutput);

// The reason of the first operation since the last take that could not run for want of
// pkexec, the action or the tool, or that pkexec or the tool refused or failed; taken once
// (empty when there is none), for the window that started it, which says what follows.
std::string TakeInstallUnavailableReason();
// The same reason with the advice for a person whose choice of installing for all users
// stands: the plug-ins can be installed for them alone when they turn that off.
std::string TakeInstallUnavailableMessage();

}  // namespace util
