/*
 * Carries out what follows downloads: the queue's completion action, a post-download action,
 * running scripts from the scripts folder, quitting, the system's shut-down, sleep and log-out,
 * and opening finished files whose names end with a listed suffix. Three settings live in one
 * static ActionState: a scripts folder override, a script launcher and a quit request. Setting one
 * replaces its default, which is the application-support "Scripts" folder, a detached launch, or
 * quitting the event loop respectively.
 */
#include "app/queue/events/post_download_actions.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "app/engine/log/transfer_log.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/system_actions.h"
#include "platform/desktop/workspace.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace queue {
namespace {

// An empty optional or empty function means the default is used. Each member changes only through
// its Set function below.
struct ActionState {
  std::optional<std::string> scriptsFolder;
  ScriptLauncher launcher;
  QuitRequest quit;
};

ActionState& State() {
  static ActionState state;
  return state;
}

// Any failure of the system action maps to the single code -600, so callers cannot tell why it
// failed.
files::OSErr PerformSystemAction(desktop::SystemAction action) {
  // procNotFound, as when the session's process cannot be reached.
  return desktop::SystemActionsSlot::Get().Perform(action) ? files::OSErr{0} : files::OSErr{-600};
}

}  // namespace

void PerformCompletionAction(const std::optional<std::string>& scriptName, std::int32_t completionType) {
  // Unknown completion types do nothing, and so does RunScript with no name or an empty name.
  switch (completionType) {
    case kCompletionStartQueue:
      StartQueue();
      break;
    case kCompletionStopQueue:
      // Running downloads stop only when the user wants them to stop with the queue.
      StopQueue(util::CurrentSettings()->downloadsStopWithQueue);
      break;
    case kCompletionQuit:
      QuitApplication();
      break;
    case kCompletionShutDown:
      ShutDownComputer();
      break;
    case kCompletionRunScript:
      if (scriptName && !scriptName->empty()) RunScriptResource(*scriptName);
      break;
    case kCompletionSleep:
      SleepComputer();
      break;
    case kCompletionLogOut:
      LogOutUser();
      break;
    default:
      break;
  }
}

// Disconnect-modem runs the script named kDisconnectModemScript from the scripts folder. Values
// outside the listed actions are ignored.
void RunPostDownloadAction(std::int32_t action) {
  switch (action) {
    case kPostActionDisconnectModem:
      RunDisconnectModemScript();
      break;
    case kPostActionQuit:
      QuitApplication();
      break;
    case kPostActionShutDown:
      ShutDownComputer();
      break;
    case kPostActionSleep:
      SleepComputer();
      break;
    case kPostActionLogOut:
      LogOutUser();
      break;
    default:
      break;
  }
}

files::FileRef ScriptsFolder() {
  // An override set by SetScriptsFolder is returned as given, without checking that it exists.
  if (State().scriptsFolder) return files::FileRef(*State().scriptsFolder);
  return files::StandardFolderRef(files::StandardFolder::kApplicationSupport).Child("Scripts");
}

// Unlike ScriptsFolder, this also tries to create the folder. Errors from create_directories are
// caught in ec and dropped, so the returned folder may still be missing.
files::FileRef MakeScriptsFolder() {
  const files::FileRef folder = ScriptsFolder();
  // The data folder first, with the mode the program's own folders have.
  if (!State().scriptsFolder)
    (void)files::FindStandardFolder(files::StandardFolder::kApplicationSupport, true);
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder.Path(), ec);
  return folder;
}

void SetScriptsFolder(std::optional<std::string> folder) {
  State().scriptsFolder = std::move(folder);
}

void SetScriptLauncher(ScriptLauncher launcher) {
  State().launcher = std::move(launcher);
}

// An invalid name, or a script that is missing or is a folder, is skipped and returns 0, the same
// as a script that started.
files::OSErr RunScriptResource(const std::string& name) {
  // A name from the queue file must stay inside the scripts folder.
  if (!files::ValidateItemName(name).ok()) return 0;
  const files::FileRef folder = ScriptsFolder();
  if (folder.empty()) return 0;
  const files::FileRef script = folder.Child(name);
  if (!files::Exists(script) || files::IsFolder(script)) return 0;
  return RunScriptFile(script);
}

files::OSErr RunDisconnectModemScript() {
  return RunScriptResource(kDisconnectModemScript);
}

// Links are followed to read the size, and a script at or over kMaxScriptSize is refused with
// memFullErr before launch. The launch gets the script's path as its only argument, and -36 is
// returned when it did not start.
files::OSErr RunScriptFile(const files::FileRef& script) {
  auto info = files::GetCatalogInfo(script, files::LinkMode::kFollow);
  if (!info.ok() || files::IsFolder(script)) return files::fnfErr;
  if (static_cast<std::int64_t>(info.value().size) >= kMaxScriptSize) return files::memFullErr;
  const std::vector<std::string> argv{script.Path()};
  const bool started = State().launcher ? State().launcher(argv) : desktop::LaunchDetached(argv);
  return started ? 0 : -36;
}

void SetQuitRequest(QuitRequest quit) {
  State().quit = std::move(quit);
}

// A quit request set by SetQuitRequest replaces quitting the event loop.
void QuitApplication() {
  if (State().quit) {
    State().quit();
  } else {
    runtime::QuitApplicationEventLoop();
  }
}

files::OSErr ShutDownComputer() {
  return PerformSystemAction(desktop::SystemAction::kShutDown);
}
files::OSErr SleepComputer() {
  return PerformSystemAction(desktop::SystemAction::kSleep);
}
files::OSErr LogOutUser() {
  return PerformSystemAction(desktop::SystemAction::kLogOut);
}

// Runs only when both the caller's postProcess flag and the setting are on. postProcessTypes is a
// ';'-separated list of name suffixes, and the first one the name ends with decides, so at most
// one open is tried. For example, with types "zip;.dmg" and name "a.dmg", "zip" fails and ".dmg"
// matches.
void ApplyFileTypeAndPostProcess(const files::FileRef& file, bool postProcess, const std::string& fileName,
                                 const std::string&, std::uint32_t uid) {
  if (!postProcess) return;
  const auto settings = util::CurrentSettings();
  if (!settings->postProcess) return;
  std::string_view types = settings->postProcessTypes;
  while (!types.empty()) {
    const std::size_t cut = types.find(';');
    const std::string_view piece = types.substr(0, cut);
    types = cut == std::string_view::npos ? std::string_view() : types.substr(cut + 1);
    // Empty pieces, from ";;" or a trailing ";", are skipped, and a suffix longer than the name
    // cannot match.
    if (piece.empty() || fileName.size() < piece.size()) continue;
    if (fileName.compare(fileName.size() - piece.size(), piece.size(), piece) != 0) continue;
    desktop::Workspace& workspace = desktop::WorkspaceSlot::Get();
    const char* notOpened = nullptr;
    if (!workspace.HasDisplay()) {
      notOpened = "%@ was not opened: there is no display to open it on\r";
    } else {
      // A browser given the file would download it again into the download folder, and
      // with no program for the type xdg-open hands it to a browser as well.
      switch (workspace.OpenerOfFile(file.Path())) {
        case desktop::DocumentOpener::kWebBrowser:
          notOpened = "%@ was not opened: the program for its type is a web browser\r";
          break;
        case desktop::DocumentOpener::kNone:
          notOpened = "%@ was not opened: no program is set to open its type\r";
          break;
        case desktop::DocumentOpener::kProgram:
          break;
      }
    }
    // A reason not to open the file is written to the download's transfer log and ends the call
    // without opening it.
    if (notOpened) {
      engine::AppendTransferLog(values::Format(values::Localized(notOpened), {fileName}), uid, nullptr);
      return;
    }
    // A failed open is also logged. Either way, the first matching suffix ends the loop.
    if (!workspace.OpenFile(file.Path()))
      engine::AppendTransferLog(
          values::Format(
              values::Localized("%@ was not opened: the program for its type could not be started\r"),
              {fileName}),
          uid, nullptr);
    return;
  }
}

files::OSErr RevealInFinder(const files::FileRef& item) {
  if (item.empty()) return files::paramErr;
  // A folder is opened rather than revealed, and either failure gives -43.
  if (files::IsFolder(item)) return desktop::WorkspaceSlot::Get().OpenFile(item.Path()) ? 0 : -43;
  return desktop::WorkspaceSlot::Get().RevealItem(item.Path()) ? 0 : -43;
}

// Every item is tried even after a failure. The result is fnfErr if any item could not be opened,
// else 0, and an empty list gives paramErr.
files::OSErr FinderOpenItems(const std::vector<files::FileRef>& items) {
  if (items.empty()) return files::paramErr;
  files::OSErr result = 0;
  for (const files::FileRef& item : items) {
    if (!desktop::WorkspaceSlot::Get().OpenFile(item.Path())) result = files::fnfErr;
  }
  return result;
}

}  // namespace queue
