#pragma once
// What the set-up and update sheets do with the user's answer, apart from the sheets:
// "setup type" records the answer to the set-up question (1 accepted, 2 declined), and
// accepting installs the companion plug-ins (plugin_installation.h) in this order: the
// old browser plug-in files removed, the current one installed with its file types, the
// loader (none ships here), the file-manager menu; declining removes what was installed
// for all users. With "systemplug" the pieces go through the install tool
// (install_tool_run.h), and the authorization is released when the answer has been
// carried out. Failures are not reported: a piece that could not be installed is outdated
// at the next start, and the update sheet offers it again; only an all-users install that
// cannot ask for a password at all leaves a message (TakeInstallUnavailableMessage).

#include "app/util/install/plugin_installation.h"

namespace util {

// The offer for this start. The update sheet is offered at most once per program run.
PluginSetupOffer CurrentPluginSetupOffer(const InstallLayout& layout);
// Forgets that the update sheet was offered in this run.
void ResetPluginUpdateOfferForTesting();

void AcceptPluginSetup(const InstallLayout& layout);
void DeclinePluginSetup(const InstallLayout& layout);
// Replaces what is outdated, each piece tested anew.
void AcceptPluginUpdate(const InstallLayout& layout);
// Only this: the file-manager menu from the program (through the install tool for all
// users), with "setup type" left as it is. False when it could not be installed.
bool InstallContextualMenuPlugin(const InstallLayout& layout);

}  // namespace util
