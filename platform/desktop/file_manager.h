#pragma once
// Showing a folder, or an item inside its folder, in the desktop's file manager.
//
// Every way the program opens a folder comes here, so a folder never reaches a web
// browser: xdg-open hands a folder to whatever the desktop knows for it, and on a desktop
// without a file manager that is the browser, which shows the folder as a page.
//
// The file manager is asked first through its service on the session bus
// (org.freedesktop.FileManager1: ShowFolders for a folder, ShowItems for an item, which
// the file manager shows selected in its folder); the bus may start it on demand. When no
// such service answers, the desktop's default program for folders ("inode/directory")
// opens the folder (an item's folder, for an item), unless that program is a web browser.
// Otherwise nothing is shown and the outcome says why.
//
// The bus is spoken to from a thread of the request's own: a bus or a file manager that is
// slow to start must not hold up the program.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace desktop {

// Runs a helper program with these arguments, without waiting; false when it cannot start.
using CommandRunner = std::function<bool(const std::vector<std::string>& argv)>;

enum class FileManagerShow : std::uint8_t { kFolder, kItem };

enum class FileManagerOutcome : std::uint8_t {
  kShownByService,  // the FileManager1 service took it
  kShownByProgram,  // the default program for folders was started on it
  kNotShown,        // neither: `reason` says why
};

struct FileManagerResult {
  FileManagerOutcome outcome = FileManagerOutcome::kNotShown;
  std::string reason;
};

struct FileManagerRequest {
  std::string path;  // absolute
  FileManagerShow show = FileManagerShow::kFolder;
  std::string bus_address;  // empty: no session bus
  CommandRunner runner;     // starts the default program for folders
  // Called once, on the request's thread, with how it went.
  std::function<void(const FileManagerResult&)> done;
};

// Starts the request and returns at once.
void ShowInFileManager(FileManagerRequest request);

}  // namespace desktop
