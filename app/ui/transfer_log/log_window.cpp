/*
 * Keeps the single global log window, created hidden on demand, with one text view that mirrors
 * the engine's global log. Appends go straight onto the view while a running byte count tracks
 * what was added; past a bound, the whole text is reloaded from the log's memory instead. Closing
 * only hides the window, while disposal releases it and resets the shared state.
 */
#include "app/ui/transfer_log/log_window.h"

#include <memory>

#include "app/engine/log/transfer_log.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

struct GlobalLogWindow {
  std::shared_ptr<toolbox::Window> window;
  runtime::HandlerRef closeHandler;
  std::size_t shownBytes = 0;  // bytes appended since the text was last set whole
};

GlobalLogWindow& State() {
  static GlobalLogWindow state;
  return state;
}

toolbox::Control* TextView() {
  toolbox::Window* w = GetGlobalLogWindow();
  return w ? w->FindControl(toolbox::kApplicationSignature, kGlobalLogTextID) : nullptr;
}

// The whole text from the log's memory, as the view shows it.
void ResetTextFromLog(toolbox::Control& view) {
  const engine::GlobalLog* log = engine::CurrentGlobalLog();
  const std::string text = log ? engine::LogTextForFile(log->Text()) : std::string();
  view.SetText(text);
  view.ScrollToEnd();
  State().shownBytes = text.size();
}

}  // namespace

void CreateGlobalLogWindowView() {
  GlobalLogWindow& s = State();
  // A window already made and not yet released is reused, so repeated calls do nothing.
  if (s.window && !s.window->IsReleased()) return;
  const toolbox::Rect content{0, 0, 520, 360};
  s.window = toolbox::Window::Create({.kind = toolbox::WindowKind::kDocument,
                                      .title = values::Localized(kGlobalLogWindowTitle),
                                      .content = content,
                                      .resizable = true});
  toolbox::Window& w = *s.window;
  w.SetMinimumSize({200, 120});
  w.AddControl(
      {.kind = toolbox::ControlKind::kTextView,
       .id = {toolbox::kApplicationSignature, kGlobalLogTextID},
       .bounds = {0, 0, content.width, content.height},
       .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem),
       .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight | toolbox::kBindBottom});
  // A frame saved under the autosave key is restored; the window is centred only when there is
  // none.
  if (!w.SetFrameAutosaveKey(kGlobalLogFrameKey)) w.Center();
  // The close box hides: the window lives as long as the log.
  s.closeHandler = w.InstallHandler({{toolbox::kEventClassWindow, toolbox::kEventWindowClose}},
                                    [](runtime::HandlerCall&, runtime::Event&) {
                                      if (toolbox::Window* win = GetGlobalLogWindow()) win->Hide();
                                      return runtime::kNoErr;
                                    });
  // Created hidden; BringGlobalLogWindowToFront is what shows it.
  w.Hide();
  if (toolbox::Control* view = TextView()) ResetTextFromLog(*view);
}

void DisposeGlobalLogWindow() {
  GlobalLogWindow& s = State();
  if (s.window) s.window->Release();
  // Resetting drops the close handler reference and the byte count along with the window.
  s = GlobalLogWindow{};
}

toolbox::Window* GetGlobalLogWindow() {
  const auto& w = State().window;
  return w && !w->IsReleased() ? w.get() : nullptr;
}

void AppendToGlobalLogWindow(const std::string& entry) {
  toolbox::Control* view = TextView();
  // With no window the entry is not shown; a window made later loads the whole log text instead.
  if (view == nullptr) return;
  const std::string text = engine::LogTextForFile(entry);
  // Example: with limit L, a view holding 1.9 L plus a 0.2 L entry exceeds 2 L, so the view is
  // reloaded from the log and the count restarts at the reloaded size.
  if (State().shownBytes + text.size() > 2 * engine::kGlobalLogTextLimit) return ResetTextFromLog(*view);
  view->AppendText(text);
  State().shownBytes += text.size();
}

void ScrollGlobalLogWindowToEnd() {
  if (toolbox::Control* view = TextView()) view->ScrollToEnd();
}

void BringGlobalLogWindowToFront() {
  if (GetGlobalLogWindow() == nullptr) CreateGlobalLogWindowView();
  if (toolbox::Window* w = GetGlobalLogWindow()) w->Select();
}

}  // namespace ui
