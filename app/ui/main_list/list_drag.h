#pragma once
// Drag and drop of the main list.
//
// Out: a dragged download row carries its wrapper (for drops inside the program), its URLs
// as text and, when local and finished, its file; an upload its file; remote nodes their
// node. Other programs see the files and the text (toolbox drag payloads).
//
// In: a download row dropped on a Queued local download, while the list is sorted by a
// queue column (status, queue box, queue place), moves to that place of the queue (queued
// first when it was not); with any other sort the drop on a local download is refused.
// From other programs, and files of the disk from the local-files pane: a browser's
// ".download" bundle is imported; other files are uploaded into the remote folder they were
// dropped on (or the folder listing the remote file), else to the server of the one remote
// host the list shows, else they open the send-files window with them. From other programs
// also a web URL and every line of dropped text (longer than one character) become downloads.
//
// Dropped text is read only up to kMaxDroppedTextBytes, and at most kMaxDroppedLines lines
// of it (or items of a dropped URI list) are taken: a drop from another program is
// outside input.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/queue/services/main_list_item.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/views/drag.h"

namespace ui {

inline constexpr values::FourCharCode kFlavorDownloadRow = values::FourCC("QEl_");
inline constexpr values::FourCharCode kFlavorFTPNode = values::FourCC("FTPN");
inline constexpr values::FourCharCode kFlavorDotMacNode = values::FourCC(".McN");
// A file or folder of the disk, as a file manager drags it (the local-files pane's rows): its
// location is the item's file URL. Taken like a file dropped from another program, also where
// the program's own rows are not.
inline constexpr values::FourCharCode kFlavorDiskFile = values::FourCC("hfs ");

inline constexpr std::size_t kMaxDroppedTextBytes = 1 << 20;
inline constexpr std::size_t kMaxDroppedLines = 5000;

bool DragHasText(const toolbox::Drag& drag);
bool DragHasFileURL(const toolbox::Drag& drag);
// Some item's URL is a file whose name ends in ".download", in any letter case.
bool DragHasDownloadBundle(const toolbox::Drag& drag);
// The item's URL, when it carries one.
std::optional<std::string> CopyDragFileURL(const toolbox::DragItem& item);

// The flavours of one dragged row; nothing for rows that are not dragged.
std::optional<toolbox::DragItem> AddDragFlavorsForRow(const queue::MainListItem& row);

// Whether the drop over `target` (nullptr: no row) would be taken.
bool ListAcceptDragCallback(const toolbox::ListView& list, const toolbox::Drag& drag,
                            const queue::MainListItem* target);
// Carries the drop out; true when the drop was taken.
bool ListDragReceiveCallback(toolbox::ListView& list, const toolbox::Drag& drag,
                             const queue::MainListItem* target);
// A drag of rows ended: the insertion mark goes, the cursor is the arrow again.
void MoveDraggedItemsToTrash(const toolbox::Drag& drag, unsigned action);
// The row the insertion mark is over during a reorder drag (0: none).
toolbox::ListItemID DragInsertionMark();

// A dropped file sent to the server of a remote host's row (view id 1025-4095): into the
// root folder of an FTP, FTPS, online-disk or WebDAV connection, or to the file server of
// another copy (by address: its address and sharing port + 1 with the session's login; found
// by Bonjour: the session's login, else the favourite's, else "Guest"). False when the row has
// no server to take it.
bool UploadFileToHostOfView(std::uint32_t viewID, const std::string& path);

// The lines of dropped text that name downloads: split at CR, LF, U+2028 and U+2029,
// trimmed, lines of one character or none dropped; bounded as said above.
std::vector<std::string> DroppedTextLines(const std::string& text);
// Adds a download (default settings) for each of those lines; the number added.
std::size_t AddDroppedTextLines(const std::string& text);

// Where dropped files that are not downloads go (the paths): the send-files window, unless
// a test installs another.
using DroppedFilesSender = std::function<void(const std::vector<std::string>& paths)>;
DroppedFilesSender SetDroppedFilesSender(DroppedFilesSender sender);

}  // namespace ui
