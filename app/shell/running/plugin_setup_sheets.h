#pragma once
// The set-up sheet (first start: install the browser hand-off and the file-manager menu?)
// and the update sheet (the installed plug-ins are older than the program's), both on the
// main window, each naming the browsers found and what a person will do in each; after
// Install or Update the result sheet says what was installed and what remains. Install ('ok  ') and decline
// ('not!') do what plugin_setup.h says; the sheet is released either way. Without a main window (a headless
// run) nothing is shown and nothing is recorded, so the question waits for a start with a display.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <utility>

#include "app/util/install/plugin_installation.h"
#include "platform/runtime/events/event.h"
#include "platform/runtime/events/event_target.h"
#include "platform/toolbox/views/view.h"
#include "platform/toolbox/windows/window.h"

namespace shell {

// Control numbers (signature 'Truv').
inline constexpr std::int32_t kPluginSheetHeadlineID = 1;
inline constexpr std::int32_t kPluginSheetTextID = 2;
inline constexpr std::int32_t kPluginSheetInstallButtonID = 3;
inline constexpr std::int32_t kPluginSheetDeclineButtonID = 4;
// The result sheet's copy buttons: 5, 6, 7.
inline constexpr std::int32_t kPluginSheetFirstCopyButtonID = 5;

// The headline {'Truv', 1}: the system font, 18 points, bold, in red.
class PluginSheetHeadline : public toolbox::View {
 public:
  static constexpr toolbox::Color kHeadlineColor{1, 0, 0, 1};
  explicit PluginSheetHeadline(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }
  static toolbox::Font HeadlineFont();
  void Draw(toolbox::DrawingContext& ctx, const toolbox::Rect& dirty) override;
  int HitTest(toolbox::Point) override { return 0; }

 private:
  std::string text_;
};

// Start-up: the set-up sheet, or the update sheet when one is due, by "setup type".
void RunPluginSetup(const util::InstallLayout& layout);
void RunPluginSetup();

// Shown on the main window; nullptr without one.
toolbox::Window* ShowSetupSheet(const util::InstallLayout& layout);
toolbox::Window* ShowUpdateSheet(const util::InstallLayout& layout);
// After Install or Update: what was installed, and what a person must still do in each
// browser found, with a button per browser that copies the folder or file to pick there.
// Done closes it.
toolbox::Window* ShowInstallResultSheet(const util::InstallLayout& layout);
std::string InstallResultText(const util::InstallLayout& layout);
// The sheet while it is open, else nullptr.
toolbox::Window* GetPluginSheet();

runtime::Status SetupSheetEventHandler(runtime::HandlerCall& call, runtime::Event& event);
runtime::Status UpdateSheetEventHandler(runtime::HandlerCall& call, runtime::Event& event);
runtime::Status InstallResultSheetEventHandler(runtime::HandlerCall& call, runtime::Event& event);

}  // namespace shell
