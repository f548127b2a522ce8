/*
 * Builds and runs the plug-in sheets on the main window: the set-up question, the update question
 * and the install result sheet. ShowSheet lays out a sheet from a SheetContent and stores the
 * window, the layout the answer applies to and the copy texts in the one Current() record, so only
 * one such sheet is open at a time. Each sheet's handler reads its command through SheetCommand
 * and closes the sheet before acting. The question handlers then pass the answer to plugin_setup's
 * accept, decline or update functions, and after an accept they open the result sheet.
 * RunPluginSetup chooses which question to show from CurrentPluginSetupOffer.
 */
#include "app/shell/running/plugin_setup_sheets.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/running/user_messages.h"
#include "app/ui/main_window/main_window.h"
#include "app/util/install/install_tool_run.h"
#include "app/util/install/plugin_setup.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/views/view.h"
#include "platform/values/text/localize.h"

namespace shell {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Layout measures of every sheet, in the units of the window's content rectangle; ShowSheet
// derives the sheet's height from them and from the measured body text.
constexpr double kWidth = 560;
constexpr double kMargin = 20;
constexpr double kHeadlineHeight = 28;
constexpr double kButtonWidth = 150;
constexpr double kCopyButtonWidth = 250;
// Copy buttons side by side in the sheet's width.
constexpr std::size_t kCopyButtonsPerRow = 2;
constexpr double kButtonHeight = 26;
// The copy buttons of the result sheet, one per browser that needs a path.
constexpr toolbox::FourCharCode kCopyCommands[] = {values::FourCC("Cpy1"), values::FourCC("Cpy2"),
                                                   values::FourCC("Cpy3")};

// Every control of the sheet is numbered under the application's signature, with the numbers
// declared in plugin_setup_sheets.h.
toolbox::ControlID ID(std::int32_t n) {
  return {kApplicationSignature, n};
}

// The English texts of a question sheet; each is passed through values::Localized when
// QuestionContent builds the content.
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
    "\"Upload to File Host with Truvane\" to the file manager's menu (Dolphin and Nautilus). "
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

// command is what the button sends in its command event; isDefault and isCancel are copied onto
// the control's default and cancel roles.
struct SheetButton {
  std::string text;
  toolbox::FourCharCode command = 0;
  bool isDefault = false;
  bool isCancel = false;
};

struct SheetContent {
  std::string title;
  std::string headline;
  std::string body;
  std::vector<SheetButton> buttons;      // right to left along the bottom
  std::vector<SheetButton> copyButtons;  // left to right above them
};

// What the handlers still need once the sheet is shown: the layout their answer applies to, and,
// by copy-button index, the text each copy button puts on the clipboard.
struct OpenSheet {
  std::shared_ptr<toolbox::Window> window;
  util::InstallLayout layout;
  std::vector<std::string> copyTexts;  // by copy button
};

// One function-local record, so each new sheet overwrites the state of the previous one.
OpenSheet& Current() {
  static OpenSheet sheet;
  return sheet;
}

void CloseSheet() {
  // Moving the pointer out empties the record before Release runs, so GetPluginSheet reports no
  // sheet from here on, whatever the release itself does.
  std::shared_ptr<toolbox::Window> sheet = std::move(Current().window);
  if (sheet) sheet->Release();
}

// What a person does in each browser found, one paragraph per browser.
std::string BrowserParagraphs(const std::vector<util::BrowserHandOff>& browsers) {
  std::string out;
  for (const util::BrowserHandOff& b : browsers)
    out += "\n\n" + values::Localized(b.browser) + ": " + values::Localized(b.steps);
  return out;
}

// The install button carries kCommandOK and is the default; the decline button carries
// kCommandCancel and is the cancel button. These two commands are what the question handlers test.
SheetContent QuestionContent(const util::InstallLayout& layout, const SheetTexts& texts) {
  SheetContent c;
  c.title = values::Localized(texts.title);
  c.headline = values::Localized(texts.headline);
  c.body = values::Localized(texts.body);
  const std::vector<util::BrowserHandOff> browsers = util::BrowserHandOffs(layout);
  if (browsers.empty()) {
    c.body += values::Localized("\n\nNo web browser was found on this system.");
  } else {
    c.body +=
        values::Localized("\n\nAfter the install, in the browsers found here:") + BrowserParagraphs(browsers);
  }
  c.buttons = {{values::Localized(texts.install), toolbox::kCommandOK, true, false},
               {values::Localized(texts.decline), toolbox::kCommandCancel, false, true}};
  return c;
}

toolbox::Window* ShowSheet(const util::InstallLayout& layout, const SheetContent& content,
                           runtime::EventHandler handler, std::vector<std::string> copyTexts = {}) {
  // When a plug-in sheet is already open it is returned, and this call's content, handler and copy
  // texts are dropped.
  if (toolbox::Window* open = GetPluginSheet()) return open;
  toolbox::Window* main = ui::GetMainWindow();
  // No main window means a headless run: nothing is shown and the caller gets nullptr.
  if (main == nullptr) return nullptr;
  // The body wraps to the sheet's width; the sheet is as tall as it needs.
  const double textWidth = kWidth - 2 * kMargin;
  const double bodyHeight =
      toolbox::MeasureWrappedText(content.body, toolbox::GetThemeFont(toolbox::ThemeFont::kSystem), textWidth)
          .height;
  // Worked example: bodyTop is 20 + 28 + 12 = 60. With a body 100 high, copyTop is 180. Three copy
  // buttons give (3 + 1) / 2 = 2 rows, so buttonsTop is 180 + 2 × 38 = 256 and the height is 256 +
  // 26 + 20 = 302. With no copy buttons, buttonsTop equals copyTop.
  const double bodyTop = kMargin + kHeadlineHeight + 12;
  const double copyTop = bodyTop + bodyHeight + 20;
  const std::size_t copyRows = (content.copyButtons.size() + kCopyButtonsPerRow - 1) / kCopyButtonsPerRow;
  const double buttonsTop = copyTop + static_cast<double>(copyRows) * (kButtonHeight + 12);
  const double height = buttonsTop + kButtonHeight + kMargin;

  toolbox::WindowSpec frame;
  frame.kind = toolbox::WindowKind::kSheet;
  frame.title = content.title;
  frame.content = {0, 0, kWidth, height};
  frame.parent = main;
  std::shared_ptr<toolbox::Window> sheet = toolbox::Window::Create(frame);
  toolbox::Window& w = *sheet;
  w.AddView({.kind = ControlKind::kUserPane,
             .id = ID(kPluginSheetHeadlineID),
             .bounds = {kMargin, kMargin, textWidth, kHeadlineHeight},
             .text = content.headline,
             .font = PluginSheetHeadline::HeadlineFont()},
            std::make_shared<PluginSheetHeadline>(content.headline));
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(kPluginSheetTextID),
                .bounds = {kMargin, bodyTop, textWidth, bodyHeight},
                .text = content.body});
  for (std::size_t i = 0; i < content.copyButtons.size(); ++i) {
    const SheetButton& b = content.copyButtons[i];
    // Two per row: button 2 goes to column 0 of row 1, so its left is 20 and its top is copyTop +
    // 38.
    const double left = kMargin + static_cast<double>(i % kCopyButtonsPerRow) * (kCopyButtonWidth + 12);
    const std::size_t row = i / kCopyButtonsPerRow;
    const double top = copyTop + static_cast<double>(row) * (kButtonHeight + 12);
    w.AddControl({.kind = ControlKind::kPushButton,
                  .id = ID(kPluginSheetFirstCopyButtonID + static_cast<std::int32_t>(i)),
                  .bounds = {left, top, kCopyButtonWidth, kButtonHeight},
                  .text = b.text,
                  .command = b.command});
  }
  double right = kWidth - kMargin;
  for (const SheetButton& b : content.buttons) {
    // The bottom buttons are placed right to left: the first spans 390 to 540, and the second ends
    // 12 to its left, at 378.
    right -= kButtonWidth;
    // The number follows the command: any button other than kCommandOK, whatever its text, gets
    // the decline number.
    const std::int32_t id =
        b.command == toolbox::kCommandOK ? kPluginSheetInstallButtonID : kPluginSheetDeclineButtonID;
    w.AddControl({.kind = ControlKind::kPushButton,
                  .id = ID(id),
                  .bounds = {right, buttonsTop, kButtonWidth, kButtonHeight},
                  .text = b.text,
                  .command = b.command,
                  .is_default = b.isDefault,
                  .is_cancel = b.isCancel});
    right -= 12;
  }
  // Besides command events, the handler receives the window's dispose event, which SheetCommand
  // uses to forget the sheet.
  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                   std::move(handler));
  // The record is filled before the sheet is shown, so that CloseSheet can release the window if
  // showing fails.
  Current() = {sheet, layout, std::move(copyTexts)};
  main->Show();
  if (w.ShowSheet() != runtime::kNoErr) {
    CloseSheet();
    return nullptr;
  }
  return &w;
}

// The command of a command event for the open sheet; 0 for anything else.
toolbox::FourCharCode SheetCommand(runtime::Event& event) {
  // The window may be released along with its parent, without CloseSheet; dropping the pointer
  // here keeps GetPluginSheet from returning it.
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    // Released with its parent (the quit releases every window).
    Current().window.reset();
    return 0;
  }
  // A command that arrives after the sheet has gone is given 0, as any other event is.
  if (GetPluginSheet() == nullptr || !event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess))
    return 0;
  return toolbox::GetCommand(event).id;
}

// Other failures wait for the update sheet; an all-users install that cannot even ask for
// a password would fail the same way every time, so the user is told what is missing.
void TellWhyAllUsersInstallCouldNotRun() {
  // A message is shown only when there is one, and it is taken, so it is shown once.
  const std::string message = util::TakeInstallUnavailableMessage();
  if (!message.empty()) ShowUserMessage(message);
}

}  // namespace

// The headline fills the view's whole bounds, not just the dirty rectangle. It is centred
// vertically and cut at its end when too long.
void PluginSheetHeadline::Draw(toolbox::DrawingContext& ctx, const toolbox::Rect&) {
  toolbox::TextStyle style;
  style.font = HeadlineFont();
  style.color = kHeadlineColor;
  style.truncation = toolbox::Truncation::kEnd;
  style.center_vertically = true;
  const toolbox::Size size = GetSize();
  ctx.DrawText(text_, {0, 0, size.width, size.height}, style);
}

// The same font is given to the view's spec and used in Draw, so both agree.
toolbox::Font PluginSheetHeadline::HeadlineFont() {
  toolbox::Font font = toolbox::GetThemeFont(toolbox::ThemeFont::kSystem);
  font.size = 18;
  font.bold = true;
  return font;
}

toolbox::Window* GetPluginSheet() {
  const auto& w = Current().window;
  // A window that has been released but whose pointer is still held counts as no sheet.
  return w && !w->IsReleased() ? w.get() : nullptr;
}

runtime::Status SetupSheetEventHandler(runtime::HandlerCall&, runtime::Event& event) {
  const toolbox::FourCharCode command = SheetCommand(event);
  // Any other command is passed on as not handled, so that other handlers can take it.
  if (command != toolbox::kCommandOK && command != toolbox::kCommandCancel)
    return runtime::kEventNotHandledErr;
  // The layout is copied by value, since opening the result sheet replaces the record it lives in.
  const util::InstallLayout layout = Current().layout;
  // The sheet is closed first; otherwise ShowInstallResultSheet would find it still open and
  // return it instead of the result sheet.
  CloseSheet();
  if (command == toolbox::kCommandOK) {
    util::AcceptPluginSetup(layout);
    ShowInstallResultSheet(layout);
  } else {
    util::DeclinePluginSetup(layout);
  }
  TellWhyAllUsersInstallCouldNotRun();
  return runtime::kNoErr;
}

runtime::Status UpdateSheetEventHandler(runtime::HandlerCall&, runtime::Event& event) {
  const toolbox::FourCharCode command = SheetCommand(event);
  if (command != toolbox::kCommandOK && command != toolbox::kCommandCancel)
    return runtime::kEventNotHandledErr;
  const util::InstallLayout layout = Current().layout;
  CloseSheet();
  if (command == toolbox::kCommandOK) {
    util::AcceptPluginUpdate(layout);
    ShowInstallResultSheet(layout);
  }
  TellWhyAllUsersInstallCouldNotRun();
  return runtime::kNoErr;
}

toolbox::Window* ShowSetupSheet(const util::InstallLayout& layout) {
  return ShowSheet(layout, QuestionContent(layout, kSetupTexts), SetupSheetEventHandler);
}

toolbox::Window* ShowUpdateSheet(const util::InstallLayout& layout) {
  return ShowSheet(layout, QuestionContent(layout, kUpdateTexts), UpdateSheetEventHandler);
}

std::string InstallResultText(const util::InstallLayout& layout) {
  // Each part counts as installed when plugin_setup no longer finds it outdated after the install.
  const bool browser = !util::IsInstalledBrowserPluginOutdated(layout);
  const bool menu = !util::IsInstalledContextualMenuOutdated(layout);
  const std::string whom = layout.systemWide ? "for all users" : "for you";
  std::string text;
  if (browser && menu) {
    text = "Installed " + whom +
           ": the browser hand-off (the Truvane extension and its native-messaging host) and \"Upload to "
           "File Host with Truvane\" in the file manager's menu.";
  } else if (browser) {
    text = "Installed " + whom +
           ": the browser hand-off. The file manager's menu could not be installed; Truvane offers it again "
           "at its next start.";
  } else if (menu) {
    text =
        "Installed " + whom +
        ": \"Upload to File Host with Truvane\" in the file manager's menu. The browser hand-off could not "
        "be installed; Truvane offers it again at its next start.";
  } else {
    // Nothing was installed, so the reply is only this sentence, without any browser paragraphs.
    return values::Localized(
        "The plug-ins could not be installed; Truvane offers them again at its next start.");
  }
  text = values::Localized(text);
  const std::vector<util::BrowserHandOff> browsers = util::BrowserHandOffs(layout);
  // The browser steps are added only when the browser hand-off was installed.
  if (!browser) return text;
  if (browsers.empty()) return text + values::Localized("\n\nNo web browser was found on this system.");
  // "Nothing remains" is shown only when every browser found is handled automatically; a single
  // manual browser turns it into "What remains".
  const bool remains = std::any_of(browsers.begin(), browsers.end(),
                                   [](const util::BrowserHandOff& b) { return !b.automatic; });
  text += values::Localized(remains ? "\n\nWhat remains to be done:" : "\n\nNothing remains to be done:");
  return text + BrowserParagraphs(browsers);
}

toolbox::Window* ShowInstallResultSheet(const util::InstallLayout& layout) {
  SheetContent c;
  c.title = values::Localized("Truvane Set-up Done");
  c.headline = values::Localized("Plug-ins installed");
  c.body = InstallResultText(layout);
  std::vector<std::string> copyTexts;
  if (!util::IsInstalledBrowserPluginOutdated(layout)) {
    for (const util::BrowserHandOff& b : util::BrowserHandOffs(layout)) {
      // There are at most three copy buttons, one per kCopyCommands entry, and browsers without a
      // copy label get none. Example: with browsers A (no label), B, C, D and E, B gets Cpy1, C
      // gets Cpy2, D gets Cpy3, and E gets no button. Each button's text lands at the same index
      // as its command.
      if (b.copyLabel.empty() || copyTexts.size() == std::size(kCopyCommands)) continue;
      c.copyButtons.push_back({values::Localized(b.copyLabel), kCopyCommands[copyTexts.size()]});
      copyTexts.push_back(b.copyText);
    }
  }
  // Done is both the default and the cancel button; the handler closes the sheet on either
  // command.
  c.buttons = {{values::Localized("Done"), toolbox::kCommandOK, true, true}};
  return ShowSheet(layout, c, InstallResultSheetEventHandler, std::move(copyTexts));
}

runtime::Status InstallResultSheetEventHandler(runtime::HandlerCall&, runtime::Event& event) {
  const toolbox::FourCharCode command = SheetCommand(event);
  for (std::size_t i = 0; i < std::size(kCopyCommands); ++i) {
    if (command != kCopyCommands[i]) continue;
    // The sheet stays: the person pastes the path into the browser and may copy another.
    if (i < Current().copyTexts.size()) toolbox::SetClipboardText(Current().copyTexts[i]);
    return runtime::kNoErr;
  }
  if (command != toolbox::kCommandOK && command != toolbox::kCommandCancel)
    return runtime::kEventNotHandledErr;
  CloseSheet();
  return runtime::kNoErr;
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
  // The main window is checked before the install layout is worked out, so a headless run does
  // neither.
  RunPluginSetup(util::CurrentInstallLayout());
}

}  // namespace shell
