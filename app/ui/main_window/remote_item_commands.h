#pragma once
// What the main window does to the remote rows of its list: the trees of FTP and WebDAV or
// online-disk servers, and the copies of Truvane it shares with. Each command acts on every
// selected row it applies to, or on the folder the list shows when nothing is selected:
// refresh lists the row again (a copy reloads its shared folders), disconnect closes the
// row's connection, "Add to My Servers" keeps the connection as a saved server, and the
// session log shows the FTP connection's commands and replies.
//
// Main thread only.

#include "app/queue/services/main_list_item.h"
#include "platform/runtime/status.h"
#include "platform/values/fourcc.h"

namespace ui {

void RefreshBrowserItem(const queue::MainListItem& row);
void DisconnectBrowserItem(const queue::MainListItem& row);
void AddBrowserItemToMyServers(const queue::MainListItem& row);
void ShowBrowserItemSessionLog(const queue::MainListItem& row);

// The window's handler of 'RFFl', 'DcFl', 'AMyƒ' and 'SL*g' (the command table's line).
runtime::Status RemoteItemCommand(values::FourCharCode command);

}  // namespace ui
