#include "app/ui/views/about_window.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "app/ui/views/license_window.h"
#include "platform/desktop/default_programs.h"
#include "platform/desktop/process_launcher.h"
#include "platform/toolbox/app/app_icon.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/controls/tab_strip.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Command of the licence button, recognized by the window's command handler.
constexpr values::FourCharCode kLicenseCommand = values::FourCC("Lcns");

// Shown on the Credits tab after being passed through Localized.
constexpr const char* kCredits =
    "Truvane is made and kept up by Orbenix.\n"
    "\n"
    "It stands on free software, with thanks to the people who make it:\n"
    "\n"
    "Qt 6 \xE2\x80\x94 windows and controls (LGPL 3)\n"
    "OpenSSL 3 \xE2\x80\x94 secure connections (Apache License 2.0)\n"
    "ICU \xE2\x80\x94 Unicode text (Unicode License)\n"
    "pugixml \xE2\x80\x94 XML (MIT License)\n"
    "zlib \xE2\x80\x94 compression (zlib License)\n"
    "libuuid \xE2\x80\x94 unique identifiers (BSD License)\n"
    "GLib and GIO \xE2\x80\x94 the desktop's file types (LGPL 2.1)\n"
    "libsecret \xE2\x80\x94 the keyring (LGPL 2.1)\n"
    "Avahi \xE2\x80\x94 the local network (LGPL 2.1)\n";

// The open window and its tab strip, which lives as long as the window.
struct About {
  // Weak, so the record never extends the window's life. An expired or released window counts as
  // no window open.
  std::weak_ptr<toolbox::Window> window;
  // Owned here rather than by the window, and reset when the window is disposed.
  std::unique_ptr<toolbox::TabStrip> tabs;
};

About& State() {
  // Created on first use and shared by every call in this file.
  static About about;
  return about;
}

toolbox::ControlID ID(std::int32_t n) {
  return {kApplicationSignature, n};
}

std::string LicensePath() {
  // Resolved on each call, for both the enabled check and the licence opening.
  return toolbox::ResourcePath(kLicenseResourceName);
}

// Shows the controls of one tab and hides those of the other.
void ShowTab(toolbox::Window& w, int tab) {
  // Any tab other than kAboutTab hides the About controls, and only kCreditsTab shows the credits,
  // so tab 2 would hide both. Controls that cannot be found are skipped.
  for (std::int32_t id : {kAboutIcon, kAboutNameText, kAboutVersionText, kAboutCopyrightText})
    if (toolbox::Control* c = w.FindControl(ID(id))) c->SetVisible(tab == kAboutTab);
  if (toolbox::Control* credits = w.FindControl(ID(kAboutCreditsText)))
    credits->SetVisible(tab == kCreditsTab);
}

// The desktop's program for text shows the licence when it opens a window of its own. One
// that runs in a terminal has none here (it starts, and nothing appears), and with none set
// xdg-open hands the file to whatever it finds, if anything: the program's own window shows
// the licence then, as it does when the program chosen cannot be started.
bool OpenLicenseWithDesktopProgram(const std::string& path) {
  const auto program = desktop::DefaultProgramForType(desktop::ContentTypeOfPath(path));
  // A false result sends OpenLicense on to the program's own window. This also happens with no
  // default program, a terminal program, empty arguments or a failed launch.
  if (!program || program->terminal) return false;
  const std::vector<std::string> argv = desktop::ProgramArguments(*program, path);
  return !argv.empty() && desktop::LaunchDetached(argv);
}

void OpenLicense() {
  const std::string path = LicensePath();
  // The attempts run in order and stop at the first success. The alert appears only if both the
  // desktop program and the program's own window fail.
  if (OpenLicenseWithDesktopProgram(path) || ShowLicenseWindow(path)) return;
  toolbox::AlertRequest alert;
  alert.style = toolbox::AlertStyle::kWarning;
  alert.message = values::Localized("The license agreement could not be opened.");
  alert.informative = values::Format(values::Localized("%@ could not be read."), {path});
  alert.buttons.push_back({values::Localized("OK"), true, false});
  toolbox::GetPresenter().RunAlert(alert);
}

}  // namespace

void ShowAboutWindow(const std::string& version) {
  About& about = State();
  // An open window that is not released is brought to the front, and no second window is built.
  if (auto existing = about.window.lock(); existing && !existing->IsReleased()) return existing->Select();
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized("About Truvane");
  desc.content = {0, 0, 420, 300};
  auto window = toolbox::Window::Create(desc);
  toolbox::Window& w = *window;

  toolbox::Control* strip =
      w.AddControl({.kind = ControlKind::kUserPane, .id = ID(kAboutTabs), .bounds = {12, 10, 396, 30}});
  toolbox::ControlSpec icon{
      .kind = ControlKind::kImageView, .id = ID(kAboutIcon), .bounds = {20, 56, 64, 64}};
  // With no application icon, the image view is added empty.
  if (const toolbox::Image image = toolbox::ApplicationIcon(); !image.IsNull()) icon.image = image;
  w.AddControl(icon);
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(kAboutNameText),
                .bounds = {100, 64, 300, 22},
                .text = "Truvane",
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(kAboutVersionText),
                .bounds = {100, 92, 300, 20},
                .text = values::Format(values::Localized("Version %@"), {version}),
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)});
  w.AddControl(
      {.kind = ControlKind::kStaticText,
       .id = ID(kAboutCopyrightText),
       .bounds = {20, 140, 380, 60},
       .text = values::Localized("Copyright \xC2\xA9 2026 Orbenix. Truvane is free software under the "
                                 "MIT License: the License Agreement says what you may do with it."),
       .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)});
  // Its bounds (12, 50, 396, 192) cover the icon and text of the About tab, so ShowTab must hide
  // one set or the two would overlap.
  w.AddControl({.kind = ControlKind::kTextView,
                .id = ID(kAboutCreditsText),
                .bounds = {12, 50, 396, 192},
                .text = values::Localized(kCredits),
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)});
  toolbox::Control* license = w.AddControl({.kind = ControlKind::kPushButton,
                                            .id = ID(kAboutLicenseButton),
                                            .bounds = {20, 256, 190, 24},
                                            .text = values::Localized("License Agreement"),
                                            .command = kLicenseCommand});
  // Without the file there is nothing to open.
  std::error_code ec;
  // The error_code overload does not throw, and an error counts as no file. The check runs only
  // when the window opens, so a licence file that appears later does not enable the button.
  license->SetEnabled(std::filesystem::is_regular_file(LicensePath(), ec));
  // OK closes it; Return and Escape press it, as in any other small window.
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kAboutOKButton),
                .bounds = {316, 256, 84, 24},
                .text = values::Localized("OK"),
                .command = toolbox::kCommandOK,
                .is_default = true,
                .is_cancel = true});

  // A new strip replaces any that was left from an earlier window.
  about.tabs = std::make_unique<toolbox::TabStrip>();
  about.tabs->AddTab(values::Localized("About"));
  about.tabs->AddTab(values::Localized("Credits"));
  std::weak_ptr<toolbox::Window> weak = window;
  about.tabs->SetChangedHandler([weak](int, int tab) {
    // The handler gets the newly chosen tab as its second argument. It does nothing once the
    // window is gone.
    if (auto open = weak.lock()) ShowTab(*open, tab);
  });
  about.tabs->Embed(*strip);
  // Sets the first visibility, because adding the controls leaves both tabs' controls showing.
  ShowTab(w, kAboutTab);

  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                   [weak](runtime::HandlerCall&, runtime::Event& event) {
                     if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
                       // The strip goes with the window, so ShowAboutWindowTab does nothing
                       // afterwards. Returning not-handled lets the default disposal go on.
                       State().tabs.reset();
                       return runtime::kEventNotHandledErr;
                     }
                     const values::FourCharCode command = toolbox::GetCommand(event).id;
                     if (command == kLicenseCommand) {
                       OpenLicense();
                       return runtime::kNoErr;
                     }
                     // Every other command is passed on untouched.
                     if (command != toolbox::kCommandOK) return runtime::kEventNotHandledErr;
                     if (auto open = weak.lock()) open->Release();
                     return runtime::kNoErr;
                   });
  w.Center();
  w.Select();
  // Stored last, so a later call brings this window forward instead of building another.
  about.window = window;
}

void ShowAboutWindowTab(int tab) {
  About& about = State();
  auto open = about.window.lock();
  // Does nothing with no window, a released one, or once disposal has reset the strip.
  if (!open || open->IsReleased() || !about.tabs) return;
  about.tabs->ClickTab(tab);
}

}  // namespace ui
