/*
 * Builds the Interface pane's check boxes, text-size pop-up, two transparency sliders and
 * mini-window colour well. Values is the pane's single snapshot: ValuesInForce reads it from the
 * current settings, a default-built Values gives Reset's factory values, and Store builds one from
 * the controls. Fill moves a snapshot into the controls, converting each opacity to a slider
 * position. Store writes part of the snapshot in one ChangeSettings call and the rest key by key.
 */
#include "app/prefs/window/panes/interface_pane.h"

#include <memory>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/prefs/window/controls/colour_well.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;

toolbox::ControlID ID(std::int32_t n) {
  return {toolbox::kApplicationSignature, n};
}

toolbox::Control* C(toolbox::Window& w, std::int32_t id) {
  return w.FindControl(ID(id));
}

// Height shared by the check boxes, the sliders and the pop-up.
constexpr double kLine = 24;
// The lists' text sizes in the order of the pop-up: its item number is the stored value.
constexpr const char* kFontSizeItems[] = {"Standard", "Small"};

// The member defaults are the factory values that Reset shows. A fontSize of 2 is the pop-up's
// second item, "Small".
struct Values {
  bool showUploads = true;
  bool showReceivedFiles = true;
  bool showServers = true;
  bool showHistory = true;
  bool splitPanes = true;
  std::int32_t fontSize = 2;
  float mainOpacity = 1.0f;
  float miniOpacity = 1.0f;
  bool floatAboveAll = false;
  util::SettingsColor miniColour = DefaultMiniWindowColour();
};

// The braced list fills Values by member order, so it must follow the order of the fields above.
Values ValuesInForce() {
  const auto s = util::CurrentSettings();
  return {s->showUploads, s->showReceivedFiles,      s->showServers,  s->showHistory,   s->splitPanes,
          s->fontSize,    s->mainWindow.windowAlpha, s->floaterAlpha, s->floatAboveAll, s->miniBack};
}

void AddCheck(toolbox::Window& w, int id, double left, double top, double width, const char* title) {
  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = ID(id),
                .bounds = {left, top, width, kLine},
                .text = values::Localized(title)});
}

void AddLabel(toolbox::Window& w, int id, double top, const char* title) {
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(id),
                .bounds = {24, top + 2, 250, 22},
                .text = values::Localized(title)});
}

// The slider steps in hundredths of transparency, from 0 (opaque) up to kMostTransparency.
void AddSlider(toolbox::Window& w, int id, double top) {
  w.AddControl({.kind = ControlKind::kSlider,
                .id = ID(id),
                .bounds = {280, top, 200, kLine},
                .minimum = 0,
                .maximum = kMostTransparency});
}

// Any stored font size other than 1 shows as item 2: a stored 0 or 3 shows "Small".
void Fill(toolbox::Window& w, ColourWell& well, const Values& v) {
  C(w, kShowUploadsID)->SetValue(v.showUploads ? 1 : 0);
  C(w, kShowReceivedFilesID)->SetValue(v.showReceivedFiles ? 1 : 0);
  C(w, kShowServersID)->SetValue(v.showServers ? 1 : 0);
  C(w, kShowHistoryID)->SetValue(v.showHistory ? 1 : 0);
  C(w, kSplitPanesID)->SetValue(v.splitPanes ? 1 : 0);
  C(w, kFontSizeID)->SetValue(v.fontSize == 1 ? 1 : 2);
  C(w, kMainTransparencyID)->SetValue(TransparencyOfOpacity(v.mainOpacity));
  C(w, kMiniTransparencyID)->SetValue(TransparencyOfOpacity(v.miniOpacity));
  C(w, kFloatAboveAllID)->SetValue(v.floatAboveAll ? 1 : 0);
  well.SetColour(ColourOfSetting(v.miniColour));
}

}  // namespace

// Out-of-range input is clamped first. For example, 50 gives 0.5, and 1 − 0.25 = 0.75 opacity; 94
// gives 1 − 0.8836 = 0.1164; −5 gives 1.0.
float OpacityOfTransparency(int hundredths) {
  const double shown = std::clamp(hundredths, 0, kMostTransparency) / 100.0;
  return static_cast<float>(1.0 - shown * shown);
}

// The inverse of OpacityOfTransparency: 0.75 gives √0.25 = 0.5, which is 50. Opacity 0.05 gives
// √0.95 ≈ 0.975, which is 97 and is capped to 94. Opacity above 1 gives 0.
int TransparencyOfOpacity(float opacity) {
  const double shown = std::sqrt(std::clamp(1.0 - static_cast<double>(opacity), 0.0, 1.0));
  return std::min(kMostTransparency, static_cast<int>(std::lround(shown * 100)));
}

util::SettingsColor DefaultMiniWindowColour() {
  // Red 0.823529, green 0.831373, blue 1, opaque.
  return {{53970, 54484, 65535}, 1.0f};
}

std::vector<int> InterfacePane::Controls() const {
  return {kShowUploadsID,      kShowReceivedFilesID,
          kShowServersID,      kShowHistoryID,
          kSplitPanesID,       kFontSizeLabelID,
          kFontSizeID,         kMainTransparencyLabelID,
          kMainTransparencyID, kMiniTransparencyLabelID,
          kMiniTransparencyID, kFloatAboveAllID,
          kMiniColourLabelID,  kMiniColourID};
}

// `top` moves down as each row is added; controls on the same row share it. The colour well is
// handed to the window as a view, and the pane keeps its own pointer to read the colour back in
// Store.
InterfacePane::InterfacePane(toolbox::Window& window, double top) : window_(window) {
  toolbox::Window& w = window;
  AddCheck(w, kShowUploadsID, 24, top, 250, "Show My Uploads");
  AddCheck(w, kShowReceivedFilesID, 280, top, 256, "Show Received Files");
  AddCheck(w, kShowServersID, 24, top += 26, 250, "Show My Servers");
  AddCheck(w, kShowHistoryID, 280, top, 256, "Show History");
  AddCheck(w, kSplitPanesID, 24, top += 30, 512, "Show this computer's files beside a server's");

  AddLabel(w, kFontSizeLabelID, top += 34, "Text of the lists:");
  // Items are numbered from 1, matching the pop-up's minimum and the stored font size.
  toolbox::MenuRef sizes = toolbox::Menu::Create(0);
  for (const char* item : kFontSizeItems) sizes->AppendItem(values::Localized(item));
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = ID(kFontSizeID),
                .bounds = {280, top, 160, kLine},
                .value = 2,
                .minimum = 1,
                .maximum = sizes->CountItems(),
                .menu = sizes});

  AddLabel(w, kMainTransparencyLabelID, top += 32, "Main window transparency:");
  AddSlider(w, kMainTransparencyID, top);
  AddLabel(w, kMiniTransparencyLabelID, top += 30, "Mini window transparency:");
  AddSlider(w, kMiniTransparencyID, top);
  AddLabel(w, kMiniColourLabelID, top += 30, "Mini window colour:");
  miniColour_ = std::make_shared<ColourWell>(values::Localized("Mini window colour"));
  w.AddView({.kind = ControlKind::kUserPane, .id = ID(kMiniColourID), .bounds = {280, top, 52, kLine}},
            miniColour_);
  AddCheck(w, kFloatAboveAllID, 24, top += 30, 512, "Keep the mini window above other windows");

  // Filled last, since Fill finds each control by id and needs all of them in place.
  Fill(w, *miniColour_, ValuesInForce());
}

InterfacePane::~InterfacePane() = default;

void InterfacePane::Reset() {
  Fill(window_, *miniColour_, Values{});
}

void InterfacePane::Store() {
  toolbox::Window& w = window_;
  const auto on = [&](int id) { return C(w, id)->Value() != 0; };
  // All values are read from the controls before any setting changes. Pop-up item 1 stores 1;
  // anything else stores 2.
  const Values v{on(kShowUploadsID),
                 on(kShowReceivedFilesID),
                 on(kShowServersID),
                 on(kShowHistoryID),
                 on(kSplitPanesID),
                 C(w, kFontSizeID)->Value() == 1 ? 1 : 2,
                 OpacityOfTransparency(C(w, kMainTransparencyID)->Value()),
                 OpacityOfTransparency(C(w, kMiniTransparencyID)->Value()),
                 on(kFloatAboveAllID),
                 SettingOfColour(miniColour_->colour())};
  util::ChangeSettings([&](util::Settings& s) {
    s.showUploads = v.showUploads;
    s.showReceivedFiles = v.showReceivedFiles;
    s.showServers = v.showServers;
    s.showHistory = v.showHistory;
    s.mainWindow.windowAlpha = v.mainOpacity;
    s.floatAboveAll = v.floatAboveAll;
  });
  // The keys the settings store does not save itself: the save after OK stores them too.
  util::ChangeSetting(util::kSplitPanesSetting, v.splitPanes);
  util::ChangeSetting(util::kFontSizeSetting, v.fontSize);
  util::ChangeSetting(util::kFloaterAlphaSetting, v.miniOpacity);
  util::ChangeSetting(util::kMiniBackSetting, v.miniColour);
}

std::unique_ptr<PreferencesPane> MakeInterfacePane(toolbox::Window& window, double top) {
  return std::make_unique<InterfacePane>(window, top);
}

}  // namespace prefs_window
