/*
 * Reads a licence file into a read-only text view inside a dialog that has a single OK button. A
 * weak reference to the open window is kept, so a second request only brings that window forward.
 * ShowLicenseWindow checks the reference first, then reads and validates the file. Only when the
 * read succeeds does it build the window, install the command handler that closes it, and record
 * it as the open one.
 */
#include "app/ui/views/license_window.h"

#include <fstream>
#include <memory>

#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/utf16.h"

namespace ui {
namespace {

// The licence is a page or two; a file far larger is not the licence shipped with the
// program.
constexpr std::streamsize kMaxLicenseBytes = 1 << 20;

// A function-local static, so it exists from first use. It holds the window weakly and expires
// once nothing else keeps the window alive.
std::weak_ptr<toolbox::Window>& OpenWindow() {
  static std::weak_ptr<toolbox::Window> window;
  return window;
}

toolbox::ControlID ID(int n) {
  return {toolbox::kApplicationSignature, n};
}

bool ReadLicense(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // One byte past the limit is read so that an oversized file can be told apart from one exactly
  // at the limit. A file of 1,048,577 bytes fills the buffer and fails the check below.
  text.resize(static_cast<std::size_t>(kMaxLicenseBytes) + 1);
  in.read(text.data(), kMaxLicenseBytes + 1);
  if (in.bad() || in.gcount() > kMaxLicenseBytes) return false;
  // Trims the buffer to the bytes actually read. The text must then be valid UTF-8, or no window
  // is shown.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return values::IsValidUtf8(text);
}

}  // namespace

bool ShowLicenseWindow(const std::string& path) {
  // A window that has been released counts as closed even while the reference still locks, so a
  // new window is built.
  if (auto existing = OpenWindow().lock(); existing && !existing->IsReleased()) {
    existing->Select();
    return true;
  }
  std::string text;
  if (!ReadLicense(path, text)) return false;
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized("License Agreement");
  desc.content = {0, 0, 560, 440};
  auto window = toolbox::Window::Create(desc);
  toolbox::Window& w = *window;
  w.AddControl({.kind = toolbox::ControlKind::kTextView,
                .id = ID(kLicenseText),
                .bounds = {12, 12, 536, 380},
                .text = text,
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)});
  w.AddControl({.kind = toolbox::ControlKind::kPushButton,
                .id = ID(kLicenseOKButton),
                .bounds = {464, 404, 84, 24},
                .text = values::Localized("OK"),
                .command = toolbox::kCommandOK,
                .is_default = true,
                .is_cancel = true});
  // The handler captures the window weakly, so it holds no owning reference to the window it is
  // installed on.
  std::weak_ptr<toolbox::Window> weak = window;
  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                   [weak](runtime::HandlerCall&, runtime::Event& event) {
                     if (toolbox::GetCommand(event).id != toolbox::kCommandOK)
                       return runtime::kEventNotHandledErr;
                     if (auto open = weak.lock()) open->Release();
                     return runtime::kNoErr;
                   });
  w.Center();
  w.Select();
  // Recorded only after the window is fully set up. An unreadable file returns earlier and leaves
  // any earlier reference untouched.
  OpenWindow() = window;
  return true;
}

}  // namespace ui
