/*
 * Keeps at most one log window per upload, keyed by the upload's UID string in a process-wide map
 * that owns each window and refers to its upload weakly. Showing the log of an upload whose window
 * is open refreshes and raises that window. Updates rewrite the view by comparing its text with
 * the log. Released windows are pruned from the map when next looked up, and CloseUploadLogWindows
 * releases them all. The email button reuses the transfer information window's command and mailto
 * builder.
 */
#include "app/ui/transfer_log/upload_log_window.h"

#include <map>

#include "app/engine/log/transfer_log.h"
#include "app/ui/transfer_log/transfer_info_window.h"
#include "platform/desktop/workspace.h"
#include "platform/toolbox/app/command.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

constexpr double kWidth = 520;
constexpr double kHeight = 320;
constexpr double kPlacardHeight = 28;

struct OpenWindow {
  std::shared_ptr<toolbox::Window> window;
  // Weak, so an open window does not keep its upload alive; EmailLog does nothing once the pointer
  // expires.
  std::weak_ptr<upload::UploadItem> item;
};

// By the upload's UID.
std::map<std::string, OpenWindow>& Windows() {
  static std::map<std::string, OpenWindow> windows;
  return windows;
}

// The view shows Linux lines; the log's server replies keep "\r".
std::string ShownText(const upload::UploadItem& item) {
  return engine::LogTextForFile(upload::LogPlainText(item.log));
}

toolbox::Control* TextViewOf(toolbox::Window& w) {
  return w.FindControl(toolbox::kApplicationSignature, kUploadLogTextID);
}

void EmailLog(const std::string& uid) {
  auto it = Windows().find(uid);
  if (it == Windows().end()) return;
  const auto item = it->second.item.lock();
  if (!item) return;
  if (auto url = UploadLogMailtoURL(upload::LogPlainText(item->log)))
    desktop::WorkspaceSlot::Get().ComposeMail(*url);
}

}  // namespace

std::optional<std::string> UploadLogMailtoURL(std::string_view log) {
  // An empty log yields no URL, so no message is composed.
  if (log.empty()) return std::nullopt;
  return LogMailtoURL(log, "Truvane%20Log");
}

toolbox::Window* FindUploadLogWindow(const upload::UploadItem& item) {
  auto& windows = Windows();
  auto it = windows.find(item.uidString());
  if (it == windows.end()) return nullptr;
  // A window released since it was opened is dropped from the map, so the next Show makes a new
  // one.
  if (it->second.window->IsReleased()) {
    windows.erase(it);
    return nullptr;
  }
  return it->second.window.get();
}

toolbox::Window* ShowUploadLogWindow(const std::shared_ptr<upload::UploadItem>& item) {
  if (!item) return nullptr;
  if (toolbox::Window* open = FindUploadLogWindow(*item)) {
    UpdateUploadLogWindow(*item);
    open->Select();
    return open;
  }
  const std::string uid = item->uidString();
  auto w = toolbox::Window::Create({.kind = toolbox::WindowKind::kDocument,
                                    .title = item->name,
                                    .content = {0, 0, kWidth, kHeight},
                                    .resizable = true});
  w->SetMinimumSize({200, 120});
  w->AddControl({.kind = toolbox::ControlKind::kPlacard,
                 .id = {toolbox::kApplicationSignature, 3},
                 .bounds = {0, 0, kWidth, kPlacardHeight},
                 .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight});
  w->AddControl({.kind = toolbox::ControlKind::kBevelButton,
                 .id = {toolbox::kApplicationSignature, kUploadLogButtonID},
                 .bounds = {4, 4, 136, 20},
                 .text = values::Localized("Copy to email"),
                 .command = kCommandEmailTransferLog,
                 .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)});
  w->AddControl(
      {.kind = toolbox::ControlKind::kTextView,
       .id = {toolbox::kApplicationSignature, kUploadLogTextID},
       .bounds = {0, kPlacardHeight, kWidth, kHeight - kPlacardHeight},
       .text = ShownText(*item),
       .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem),
       .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight | toolbox::kBindBottom});
  // The handler captures the UID string, not the item, and looks the upload up only when the
  // button is clicked.
  w->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                    [uid](runtime::HandlerCall&, runtime::Event& e) -> runtime::Status {
                      if (toolbox::GetCommand(e).id != kCommandEmailTransferLog)
                        return runtime::kEventNotHandledErr;
                      EmailLog(uid);
                      return runtime::kNoErr;
                    });
  w->Center();
  if (toolbox::Control* view = TextViewOf(*w)) view->ScrollToEnd();
  w->Select();
  toolbox::Window* raw = w.get();
  // The map entry now owns the window; the raw pointer returned stays valid while the entry does.
  Windows()[uid] = {std::move(w), item};
  return raw;
}

void UpdateUploadLogWindow(const upload::UploadItem& item) {
  toolbox::Window* w = FindUploadLogWindow(item);
  toolbox::Control* view = w ? TextViewOf(*w) : nullptr;
  if (!view) return;
  const std::string now = ShownText(item);
  const std::string shown = view->Text();
  // Example: shown "A\nB\n" and now "A\nB\nC\n" appends only "C\n"; an empty view, or a log that
  // no longer begins with the shown text, is replaced whole.
  if (now == shown) return;
  // Lines added: appended, so a selection in what was there stays; a log started afresh
  // (the upload run again) replaces the text.
  if (now.starts_with(shown) && !shown.empty())
    view->AppendText(now.substr(shown.size()));
  else
    view->SetText(now);
  view->ScrollToEnd();
}

void CloseUploadLogWindows() {
  // Every window is released before the map is cleared, and clearing drops the last owning
  // pointers.
  for (auto& [uid, open] : Windows()) open.window->Release();
  Windows().clear();
}

}  // namespace ui
