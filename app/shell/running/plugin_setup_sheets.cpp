#include "app/shell/running/plugin_setup_sheets.h"

#include <memory>
#include <string>

#include "app/shell/running/user_messages.h"
#include "app/ui/main_window/main_window.h"
#include "app/util/install/install_tool_run.h"
#include "app/util/install/plugin_setup.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/views/view.h"
#include "platform/values/text/localize.h"

namespace shell {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

constexpr double kWidth = 500;
constexpr double kMargin = 20;
constexpr double kHeadlineHeight = 28;
constexpr double kButtonWidth = 150;
constexpr double kButtonHeight = 26;

toolbox::ControlID ID(std::int32_t n) {
  return {kApplicationSignature, n};
}

struct SheetTexts {
  const char* title;
  const char* headline;
  const char* body;
  const char* install;
  const char* decline;
};

constexpr SheetTexts kSetupTexts{
    "Truvane Set-up",
    "Welcome to Truvane",
    "Truvane can take over downloads from your web browser (Chromium, Chrome and Firefox) and add "
    "\"Upload to RapidShare with Truvane\" to the file manager's menu (Dolphin and Nautilus). "
    "Install these plug-ins for you now?",
    "Install",
    "Don't Install",
};
constexpr SheetTexts kUpdateTexts{
    "Truvane Plug-ins",
    "Newer plug-ins available",
    "The Truvane plug-ins installed for the web browser and the file manager are older than the ones "
    "that came with this version of Truvane. Replace them with the new ones?",
    "Update",
    "Not Now",
};

struct OpenSheet {
  std::shared_ptr<toolbox::Window> window;
  util::InstallLayout layout;
};

OpenSheet& Current() {
  static OpenSheet sheet;
  return sheet;
}

void CloseSheet() {
  std::shared_ptr<toolbox::Window> sheet = std::move(Current().window);
  if (sheet) sheet->Release();
}

toolbox::Window* ShowSheet(const util::InstallLayout& layout, const SheetTexts& texts,
                           runtime::EventHandler handler) {
  if (toolbox::Window* open = GetPluginSheet()) return open;
  toolbox::Window* main = ui::GetMainWindow();
  if (main == nullptr) return nullptr;
  // The body wraps to the sheet's width; the sheet is as tall as it needs.
  const double textWidth = kWidth - 2 * kMargin;
  const std::string body = values::Localized(texts.body);
  const double bodyHeight =
      toolbox::MeasureWrappedText(body, toolbox::GetThemeFont(toolbox::ThemeFont::kSystem), textWidth).height;
  const double bodyTop = kMargin + kHeadlineHeight + 12;
  const double buttonsTop = bodyTop + bodyHeight + 20;
  const double height = buttonsTop + kButtonHeight + kMargin;

  toolbox::WindowSpec frame;
  frame.kind = toolbox::WindowKind::kSheet;
  frame.title = values::Localized(texts.title);
  frame.content = {0, 0, kWidth, height};
  frame.parent = main;
  std::shared_ptr<toolbox::Window> sheet = toolbox::Window::Create(frame);
  toolbox::Window& w = *sheet;
  w.AddView({.kind = ControlKind::kUserPane,
             .id = ID(kPluginSheetHeadlineID),
             .bounds = {kMargin, kMargin, textWidth, kHeadlineHeight},
             .text = values::Localized(texts.headline),
             .font = PluginSheetHeadline::HeadlineFont()},
            std::make_shared<PluginSheetHeadline>(values::Localized(texts.headline)));
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(kPluginSheetTextID),
                .bounds = {kMargin, bodyTop, textWidth, bodyHeight},
                .text = body});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kPluginSheetDeclineButtonID),
                .bounds = {kWidth - kMargin - 2 * kButtonWidth - 12, buttonsTop, kButtonWidth, kButtonHeight},
                .text = values::Localized(texts.decline),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kPluginSheetInstallButtonID),
                .bounds = {kWidth - kMargin - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight},
                .text = values::Localized(texts.install),
                .command = toolbox::kCommandOK,
                .is_default = true});
  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                   std::move(handler));
  Current() = {sheet, layout};
  main->Show();
  if (w.ShowSheet() != runtime::kNoErr) {
    CloseSheet();
    return nullptr;
  }
  return &w;
}

// The command of a command event for the open sheet; 0 for anything else.
toolbox::FourCharCode SheetCommand(runtime::Event& event) {
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    // Released with its parent (the quit releases every window).
    Current().window.reset();
    return 0;
  }
  if (GetPluginSheet() == nullptr || !event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess))
    return 0;
  return toolbox::GetCommand(event).id;
}

// Other failures wait for the update sheet; an all-users install that cannot even ask for
// a password would fail the same way every time, so the user is told what is missing.
void TellWhyAllUsersInstallCouldNotRun() {
  const std::string message = util::TakeInstallUnavailableMessage();
  if (!message.empty()) ShowUserMessage(message);
}

}  // namespace

void PluginSheetHeadline::Draw(toolbox::DrawingContext& ctx, const toolbox::Rect&) {
  toolbox::TextStyle style;
  style.font = HeadlineFont();
  style.color = kHeadlineColor;
  style.truncation = toolbox::Truncation::kEnd;
  style.center_vertically = true;
  const toolbox::Size size = GetSize();
  ctx.DrawText(text_, {0, 0, size.width, size.height}, style);
}

toolbox::Font PluginSheetHeadline::HeadlineFont() {
  toolbox::Font font = toolbox::GetThemeFont(toolbox::ThemeFont::kSystem);
  font.size = 18;
  font.bold = true;
  return font;
}

toolbox::Window* GetPluginSheet() {
  const auto& w = Current().window;
  return w && !w->IsReleased() ? w.get() : nullptr;
}

runtime::Status SetupSheetEventHandler(runtime::HandlerCall&, runtime::Event& event) {
  const toolbox::FourCharCode command = SheetCommand(event);
  if (command != toolbox::kCommandOK && command != toolbox::kCommandCancel)
    return runtime::kEventNotHandledErr;
  const util::InstallLayout layout = Current().layout;
  CloseSheet();
  if (command == toolbox::kCommandOK)
    util::AcceptPluginSetup(layout);
  else
    util::DeclinePluginSetup(layout);
  TellWhyAllUsersInstallCouldNotRun();
  return runtime::kNoErr;
}

runtime::Status UpdateSheetEventHandler(runtime::HandlerCall&, runtime::Event& event) {
  const toolbox::FourCharCode command = SheetCommand(event);
  if (command != toolbox::kCommandOK && command != toolbox::kCommandCancel)
    return runtime::kEventNotHandledErr;
  const util::InstallLayout layout = Current().layout;
  CloseSheet();
  if (command == toolbox::kCommandOK) util::AcceptPluginUpdate(layout);
  TellWhyAllUsersInstallCouldNotRun();
  return runtime::kNoErr;
}

toolbox::Window* ShowSetupSheet(const util::InstallLayout& layout) {
  return ShowSheet(layout, kSetupTexts, SetupSheetEventHandler);
}

toolbox::Window* ShowUpdateSheet(const util::InstallLayout& layout) {
  return ShowSheet(layout, kUpdateTexts, UpdateSheetEventHandler);
}

void RunPluginSetup(const util::InstallLayout& layout) {
  // A headless run has no one to ask.
  if (ui::GetMainWindow() == nullptr) return;
  switch (util::CurrentPluginSetupOffer(layout)) {
    case util::PluginSetupOffer::kSetupSheet:
      ShowSetupSheet(layout);
      break;
    case util::PluginSetupOffer::kUpdateSheet:
      ShowUpdateSheet(layout);
      break;
    case util::PluginSetupOffer::kNothing:
      break;
  }
}

void RunPluginSetup() {
  if (ui::GetMainWindow() == nullptr) return;
  RunPluginSetup(util::CurrentInstallLayout());
}

}  // namespace shell
