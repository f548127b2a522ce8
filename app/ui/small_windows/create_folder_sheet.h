#pragma once
// The new-folder sheet of the remote browser: over the main window it asks for the name of
// a sub-folder of an FTP or WebDAV (online-disk) folder. Create ('ok  ') is enabled only
// while the name field holds a character; it hands the name to the folder's tree, which
// asks the server (MKD for FTP, MKCOL for WebDAV) and shows the folder once the server has
// made it. Cancel ('not!') and closing only take the sheet away.
//
// Main thread only.

#include <cstdint>

#include "app/queue/services/main_list_item.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

inline constexpr std::int32_t kCreateFolderNameFieldID = 1;
inline constexpr std::int32_t kCreateFolderOKButtonID = 2;
inline constexpr std::int32_t kCreateFolderCancelButtonID = 3;
inline constexpr const char* kCreateFolderSheetTitle = "New Folder";

// The sheet for a folder row (queue::RowKind::kFTPNode, or a folder of queue::RowKind::kDotMacNode); null
// when the row is no remote folder or there is no main window.
toolbox::Window* ShowCreateSubFolderSheet(const queue::MainListItem& folder);

// The open sheet (at most one: the main window holds one sheet at a time), or null.
toolbox::Window* GetCreateSubFolderSheet();

}  // namespace ui
