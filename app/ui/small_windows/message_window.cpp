/*
 * Builds plain alert windows that show a message with an OK button. ShowMessageWindow makes a new
 * window on each call. ShowGatheredMessage instead reuses one window, kept in the static Gathered
 * state, and adds each message to it. Both normalise line breaks with WithLineBreaks, size the
 * window to the text with FitText, and install an OK handler that releases the window. The
 * gathered window keeps the newest messages, shows the newest first and counts the dropped ones;
 * its OK handler and CloseGatheredMessages empty that state.
 */
#include "app/ui/small_windows/message_window.h"

#include <algorithm>
#include <vector>

#include "app/ui/main_window/main_window.h"
#include "app/ui/ui_helpers.h"
#include "platform/runtime/events/event_target.h"
#include "platform/values/text/localize.h"

namespace ui {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

namespace {

// The first content size and text frame. FitText always starts again from these.
constexpr toolbox::Rect kContent{0, 0, 420, 112};
constexpr toolbox::Rect kTextBounds{20, 20, 380, 40};

// Grows the window from its first size by what the text needs beyond its first bounds
// (never narrower or lower than it was made).
void FitText(toolbox::Window& window, toolbox::Control& text) {
  // Reset first, so a window that grew for a long message shrinks back before shorter text is
  // measured.
  window.SizeContent(kContent.width, kContent.height);
  const toolbox::Rect bounds = text.Bounds();
  const toolbox::Rect best = text.BestRect();
  if (best.width > bounds.width || best.height > bounds.height) {
    // Only the excess is added. A best rect of 380 by 58 against bounds of 380 by 40 grows the
    // window to 420 by 130.
    window.SizeContent(kContent.width + std::max(0.0, best.width - bounds.width),
                       kContent.height + std::max(0.0, best.height - bounds.height));
  }
}

// OK releases the window; `dismissed` runs first.
void InstallOK(const std::shared_ptr<toolbox::Window>& window, std::function<void()> dismissed) {
  // Weak, so the handler stored on the window does not keep that window alive.
  std::weak_ptr<toolbox::Window> weak = window;
  window->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                         [weak, dismissed](runtime::HandlerCall&, runtime::Event& event) {
                           if (toolbox::GetCommand(event).id != toolbox::kCommandOK)
                             return runtime::kEventNotHandledErr;
                           if (dismissed) dismissed();
                           if (auto w = weak.lock()) w->Release();
                           return runtime::kNoErr;
                         });
}

// Shared by every gathered message. The window pointer is weak, so a released window is detected
// rather than kept alive.
struct Gathered {
  std::weak_ptr<toolbox::Window> window;
  std::vector<std::string> messages;  // the newest, oldest first
  std::size_t earlier = 0;            // not shown any more: the log has them
};
Gathered& Gathering() {
  static Gathered g;
  return g;
}

std::string GatheredText(const Gathered& g) {
  std::string out;
  // Walks backwards so the newest message comes first, with a blank line between messages.
  for (std::size_t i = g.messages.size(); i-- > 0;) {
    if (!out.empty()) out += "\n\n";
    out += g.messages[i];
  }
  if (g.earlier > 0) {
    // The note about messages left only in the log follows the shown ones, with a singular text
    // for exactly one.
    out += "\n\n";
    out += g.earlier == 1 ? values::Localized("kOneEarlierMessageInLog")
                          : values::Format(values::Localized("kEarlierMessagesInLog"),
                                           {static_cast<std::int64_t>(g.earlier)});
  }
  return out;
}

}  // namespace

std::string WithLineBreaks(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    // The texts put blanks beside their breaks ("The download of \r%@\r failed"): a line
    // neither ends nor starts with one.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    // A CR LF pair becomes a single break. For example, "The download of \r%@\r failed" becomes
    // "The download of\n%@\nfailed".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return out;
}

std::shared_ptr<toolbox::Window> CreateStandardMessageWindow(toolbox::Window* owner) {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kAlert;
  desc.content = kContent;
  desc.close_box = false;
  desc.parent = owner;
  auto window = toolbox::Window::Create(desc);
  // The text grows with the window in both directions; OK stays in the bottom-right corner.
  window->AddControl(
      {.kind = ControlKind::kStaticText,
       .id = {kApplicationSignature, kMessageTextControlID},
       .bounds = kTextBounds,
       .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight | toolbox::kBindBottom});
  // OK sits 20 points from the right and 14 from the bottom of the 420 by 112 content. Its
  // bindings keep those margins as the window grows.
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, kMessageOKButtonID},
                      .bounds = {316, 74, 84, 24},
                      .text = values::Localized("OK"),
                      .command = toolbox::kCommandOK,
                      .is_default = true,
                      .bindings = toolbox::kBindRight | toolbox::kBindBottom});
  // The window is centred but not shown. Callers fill in the text and show it.
  window->Center();
  return window;
}

runtime::Status ShowMessageWindow(toolbox::Window* /*parent*/, std::string_view format,
                                  std::initializer_list<values::FormatArg> args) {
  std::shared_ptr<toolbox::Window> window = CreateStandardMessageWindow();
  if (!window) return runtime::kNoErr;
  window->SetInWindowMenu(false);

  toolbox::Control* text = window->FindControl(kApplicationSignature, kMessageTextControlID);
  if (!text) {
    window->Release();
    return runtime::kNoErr;
  }
  // The text is set before FitText, so the measurement uses the final message.
  text->SetText(WithLineBreaks(values::Format(format, args)));
  InstallOK(window, nullptr);
  FitText(*window, *text);

  window->Show();
  window->Select();
  ui::RequestUserAttention();
  return runtime::kNoErr;
}

void ShowGatheredMessage(const std::string& message) {
  Gathered& g = Gathering();
  std::shared_ptr<toolbox::Window> window = g.window.lock();
  // A window that still exists but has been released counts as gone, and a fresh list starts.
  if (window && window->IsReleased()) window.reset();
  if (!window) {
    g.messages.clear();
    g.earlier = 0;
    // Kept above the main window while that one shows; else above whatever is in front.
    toolbox::Window* main = ui::GetMainWindow();
    window = CreateStandardMessageWindow(main && main->IsVisible() ? main : nullptr);
    if (!window) return;
    window->SetInWindowMenu(false);
    // Dismissing with OK empties the list, so the next message starts a new window with no earlier
    // count.
    InstallOK(window, [] {
      Gathering().messages.clear();
      Gathering().earlier = 0;
    });
    g.window = window;
  }
  g.messages.push_back(WithLineBreaks(message));
  // Past the cap, the oldest message is dropped and only counted in the note.
  if (g.messages.size() > kGatheredMessagesShown) {
    g.messages.erase(g.messages.begin());
    ++g.earlier;
  }
  toolbox::Control* text = window->FindControl(kApplicationSignature, kMessageTextControlID);
  if (!text) return;
  text->SetText(GatheredText(g));
  FitText(*window, *text);
  window->Show();
  window->Select();
  ui::RequestUserAttention();
}

std::shared_ptr<toolbox::Window> GatheredMessageWindow() {
  std::shared_ptr<toolbox::Window> window = Gathering().window.lock();
  return window && !window->IsReleased() ? window : nullptr;
}

void CloseGatheredMessages() {
  Gathered& g = Gathering();
  if (auto window = g.window.lock()) window->Release();
  // The state is reset here directly, whether or not a window was still alive.
  g.window.reset();
  g.messages.clear();
  g.earlier = 0;
}

}  // namespace ui
