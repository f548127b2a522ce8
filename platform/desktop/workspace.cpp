#include "platform/desktop/workspace.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/desktop/default_programs.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/session_bus.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/file_ref.h"
#include "platform/files/tree/trash.h"
#include "platform/files/tree/tree_ops.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/values/url/url.h"

namespace desktop {

LinuxWorkspace::LinuxWorkspace(CommandRunner runner) : runner_(std::move(runner)) {
  if (!runner_) runner_ = [](const std::vector<std::string>& argv) { return LaunchDetached(argv); };
}

bool LinuxWorkspace::OpenURL(const std::string& url) {
  if (url.empty()) return false;
  if (const auto parsed = values::Url::Create(url))
    if (const auto path = values::PathFromFileUrl(*parsed); path && files::IsFolder(files::FileRef(*path)))
      return ShowInFileManager(*path, FileManagerShow::kFolder);
  return runner_({"xdg-open", url});
}

namespace {

// The desktop's default program for the file's type, looked up the way folders look up
// theirs; none when no program is set for it.
std::optional<DefaultProgram> DefaultProgramOfFile(const std::string& path) {
  return DefaultProgramForType(ContentTypeOfPath(path));
}

}  // namespace

bool LinuxWorkspace::OpenFile(const std::string& path) {
  if (path.empty()) return false;
  const files::FileRef file(path);
  if (files::IsFolder(file)) return ShowInFileManager(file.Path(), FileManagerShow::kFolder);
  // The program judged is the program started. xdg-open would type the file its own way
  // (by its content where this lookup goes by its name, or the other way round) and, for a
  // type without a program, hand it to a web browser, which only downloads it again.
  const std::optional<DefaultProgram> program = DefaultProgramOfFile(file.Path());
  if (!program || program->web_browser) return false;
  const std::vector<std::string> argv = ProgramArguments(*program, file.Path());
  return !argv.empty() && runner_(argv);
}

bool LinuxWorkspace::ShowInFileManager(const std::string& path, FileManagerShow show) {
  FileManagerRequest request;
  request.path = path;
  request.show = show;
  request.bus_address = SessionBusAddress();
  request.runner = runner_;
  request.done = [path](const FileManagerResult& result) {
    if (result.outcome != FileManagerOutcome::kNotShown) return;
    runtime::PerformOnMainThread([path, reason = result.reason] {
      runtime::CallHook(WorkspaceHooksSlot::Get().notShownInFileManager, path, reason);
    });
  };
  desktop::ShowInFileManager(std::move(request));
  return true;
}

bool LinuxWorkspace::HasDisplay() const {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

DocumentOpener LinuxWorkspace::OpenerOfFile(const std::string& path) const {
  if (path.empty()) return DocumentOpener::kNone;
  // A folder goes to the file manager, which says itself when there is none.
  if (files::IsFolder(files::FileRef(path))) return DocumentOpener::kProgram;
  const auto program = DefaultProgramOfFile(path);
  if (!program) return DocumentOpener::kNone;
  return program->web_browser ? DocumentOpener::kWebBrowser : DocumentOpener::kProgram;
}

bool LinuxWorkspace::ComposeMail(const std::string& mailto_url) {
  // xdg-email takes the whole URL as one argument and reads address, subject and body
  // from it; anything else would be taken for an address.
  if (mailto_url.rfind("mailto:", 0) != 0) return false;
  return runner_({"xdg-email", mailto_url});
}

bool LinuxWorkspace::RevealItem(const std::string& path) {
  if (path.empty()) return false;
  return ShowInFileManager(files::FileRef(path).Path(), FileManagerShow::kItem);
}

bool LinuxWorkspace::CopyItem(const std::string& path, const std::string& destination_folder) {
  const files::FileRef from(path);
  if (from.empty() || destination_folder.empty()) return false;
  return files::CopyTree(from, files::FileRef(destination_folder).Child(from.Name())).ok();
}

bool LinuxWorkspace::RecycleItems(const std::string& folder, const std::vector<std::string>& names) {
  const files::FileRef parent(folder);
  bool all = true;
  for (const std::string& name : names) {
    if (!files::MoveToTrash(parent.Child(name)).ok()) all = false;
  }
  return all;
}

}  // namespace desktop
