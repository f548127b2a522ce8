#pragma once
// The main list's contextual menu: built from a summary of the selected rows (or, with no
// selection or a click on the column header, of the list's target container), in one
// fixed order of groups - open and reveal, received files, uploads, downloads, send to,
// upload queue, saved servers, remote rows, WebDAV items, remote files, local downloads,
// details and URLs, sensitive servers, direct transfer - and, for a header click, the
// column chooser.
//
// Texts come in a singular and a plural form (by the count the group names); a "pair" is
// an item whose text ends in "..." (it asks before it acts) with an Option alternate
// without the dots. The menu only carries commands; the window's command handler carries
// them out.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/queue/services/main_list_item.h"
#include "app/upload/interface/send_to_menu.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/menus/menu.h"

namespace ui {

inline constexpr std::int16_t kListContextMenuID = 1024;

// What the menu depends on besides the rows.
struct ListMenuContext {
  bool advancedMode = true;
  bool filtersViewShown = false;
  std::size_t queueOrderCount = 0;  // downloads in the queue order
  std::size_t uploadsWaiting = 0;   // uploads in the upload queue
  // The destinations of the "Send To" submenu (none: the item is left out).
  std::vector<upload::SendToMenuItem> sendTo;
  // The "Open With" submenu for a file (nullptr or an empty menu: the item is left out).
  std::function<toolbox::MenuRef(const std::string& path)> openWithMenu;
};
using OpenWithMenuFactory = std::function<toolbox::MenuRef(const std::string& path)>;

// Item properties (creator 'Truv') of the "Open With" items: the file ('URL ' on the item,
// 'File' on each program) and the program's entry ('URL ' on each program).
inline constexpr values::FourCharCode kURLProperty = values::FourCC("URL ");
inline constexpr values::FourCharCode kFileProperty = values::FourCC("File");

// The programs that open the file, the default first and set apart by a separator.
toolbox::MenuRef CreateOpenWithMenu(const std::string& path);
// A program of that menu chosen: starts the program (by its entry's name) on the file;
// false when the program is no longer found or cannot start.
bool OpenFileWith(const std::string& applicationID, const std::string& path);
// "Open With" itself chosen, without one of its programs: the selected rows' files (finished
// local downloads and uploads) open with their default programs.
void OpenSelectedFilesWithDefaultPrograms();

// The item property ('Truv', 'SndT') of a "Send To" entry: its index in the context's
// destinations.
inline constexpr values::FourCharCode kSendToEntryProperty = values::FourCC("SndT");

// The "Open With" item carrying the programs for the file (the file as its 'URL '
// property); left out when no program opens it. Every menu that offers a file's programs
// builds it here, as the mini window's display does.
void AppendOpenWithItem(toolbox::Menu& menu, const std::string& path, const OpenWithMenuFactory& programsFor);
// The "Send To" item carrying the destinations; left out when there are none.
void AppendSendToItem(toolbox::Menu& menu, const std::vector<upload::SendToMenuItem>& destinations);
// An item chosen from those submenus: a program opens its file; a destination (an index in
// `destinations`, the list the menu was built with) is sent `files()`. False when the item
// is neither, and its command is the caller's.
bool OpenWithOrSendToChosen(const toolbox::MenuSelection& chosen,
                            const std::vector<upload::SendToMenuItem>& destinations,
                            const std::function<std::vector<std::string>()>& files);

// The menu for these selected rows; with none, `container` (the list's target, nullptr
// for the root) makes a container menu. nullptr when the menu has no items.
toolbox::MenuRef BuildListContextMenu(const std::vector<queue::MainListItem>& selected,
                                      const queue::MainListItem* container, const ListMenuContext& context);

// The list's contextual-menu callback: the main list's selection and target, the column
// chooser for a header click.
toolbox::MenuRef ListContextMenuCallback(toolbox::ListView& list, bool header);
// An item chosen from it: a column chooser item shows or hides its column; any other
// item's command goes to the main window.
void ListContextMenuChosen(toolbox::ListView& list, const toolbox::MenuSelection& chosen);

// The URL's last path component; else the text after the last "/" of its path; else "".
std::string CopyURLDisplayName(const std::string& url);

}  // namespace ui
