#pragma once
// The desktop's workspace: opening documents and web pages with the user's programs,
// starting a message in the user's mail program, showing an item in the file manager,
// copying items, and moving them to the Trash.
//
// The Linux default opens a document with the desktop's default program for its type (the
// user's associations in mimeapps.list), started directly and never when that program is a
// web browser or there is none; web addresses go through xdg-open; it starts messages
// through xdg-email (the user's mail program, webmail
// included), shows folders and items in the file manager (file_manager.h: a folder,
// opened or shown, never goes to xdg-open, which may hand it to a web browser), copies
// whole trees, and trashes by the freedesktop.org Trash layout, so the file manager can
// restore what was trashed. Tests install a recording stand-in with WorkspaceSlot::Set.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/file_manager.h"
#include "platform/runtime/seams/hook_slot.h"
#include "platform/runtime/seams/service_slot.h"

namespace desktop {

// What would open a document: a program of the desktop, a web browser (which would only
// download the file again, from its file URL, into the download folder), or nothing at all
// (xdg-open would then hand the file to whatever browser it finds). Only the first opens.
enum class DocumentOpener : std::uint8_t { kProgram, kWebBrowser, kNone };

class Workspace {
 public:
  virtual ~Workspace() = default;
  // A web page, a file URL or any URL the desktop knows a program for.
  virtual bool OpenURL(const std::string& url) = 0;
  // A document with its program; a folder in the file manager. False, and nothing opened,
  // when OpenerOfFile says a web browser or nothing would open the document.
  virtual bool OpenFile(const std::string& path) = 0;
  // A new message in the user's mail program, filled from a "mailto:" URL (address,
  // subject and body); false when it is not such a URL or no mail program can start.
  virtual bool ComposeMail(const std::string& mailto_url) = 0;
  // Shows the item in the file manager (its folder opened).
  virtual bool RevealItem(const std::string& path) = 0;
  // Copies the item (a whole folder with its contents) into the folder under its own
  // name; false when that name is taken there or the copy fails.
  virtual bool CopyItem(const std::string& path, const std::string& destination_folder) = 0;
  // Moves the named items of one folder to the Trash; true when every one went.
  virtual bool RecycleItems(const std::string& folder, const std::vector<std::string>& names) = 0;
  // Whether a desktop session is there to show what would be opened: without one, opening
  // a document only starts a chain of helpers that have nowhere to draw.
  virtual bool HasDisplay() const = 0;
  // What OpenFile would start for the file: the desktop's default program for its type.
  virtual DocumentOpener OpenerOfFile(const std::string& path) const = 0;
};

// What the workspace tells the program above it; called on the main thread.
struct WorkspaceHooks {
  // A folder, or an item in its folder, could not be shown: no file manager answers and
  // no program that is not a web browser is set for folders. `reason` says which.
  std::function<void(const std::string& path, const std::string& reason)> notShownInFileManager;
};
using WorkspaceHooksSlot = runtime::HookSlot<WorkspaceHooks>;

class LinuxWorkspace : public Workspace {
 public:
  // `runner` starts xdg-open, xdg-email and the default programs of files and folders; by
  // default LaunchDetached.
  explicit LinuxWorkspace(CommandRunner runner = nullptr);
  bool OpenURL(const std::string& url) override;
  bool OpenFile(const std::string& path) override;
  bool ComposeMail(const std::string& mailto_url) override;
  bool RevealItem(const std::string& path) override;
  bool CopyItem(const std::string& path, const std::string& destination_folder) override;
  bool RecycleItems(const std::string& folder, const std::vector<std::string>& names) override;
  // An X11 or Wayland display named in the environment.
  bool HasDisplay() const override;
  // The default application of the file's type (mimeapps.list, through GIO): a web
  // browser when its entry's categories say WebBrowser or it is the default for web pages.
  DocumentOpener OpenerOfFile(const std::string& path) const override;

 private:
  // Every folder the workspace opens or shows goes through here; true when asked (the
  // outcome comes later, a failure through WorkspaceHooks).
  bool ShowInFileManager(const std::string& path, FileManagerShow show);

  CommandRunner runner_;
};

using WorkspaceSlot = runtime::ServiceSlot<Workspace, LinuxWorkspace>;

}  // namespace desktop
