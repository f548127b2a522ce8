/*
 * Builds the tray-icon controls into the preferences window from a given top, fills them from the
 * current settings, and writes them back when asked. The two colour wells are views the pane
 * creates and hands to the window; both the pane and the window hold them through shared pointers.
 * Reset and the constructor both go through Fill, so the controls are set one way whether the
 * values come from the settings or the factory defaults. Store reads the controls back. Four
 * checkboxes and both colours go into the shared Settings in one ChangeSettings call, and the
 * speeds flag is written under its own key.
 */
#include "app/prefs/window/panes/dock_pane.h"

#include <memory>

#include <cstdint>

#include "app/prefs/window/controls/colour_well.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;

// Fill and Store dereference the control C returns, so every ID they name must have been added by
// the constructor first.
toolbox::ControlID ID(std::int32_t n) {
  return {toolbox::kApplicationSignature, n};
}

toolbox::Control* C(toolbox::Window& w, std::int32_t id) {
  return w.FindControl(ID(id));
}

// Checkboxes sit at 40, indented under the heading at 24, and span the pane's 496-point width.
void AddCheck(toolbox::Window& w, int id, double top, const char* title) {
  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = ID(id),
                .bounds = {40, top, 496, 24},
                .text = values::Localized(title)});
}

// The text is dropped 2 points so it lines up with a 24-high control placed at the same top beside
// it.
void AddLabel(toolbox::Window& w, int id, double left, double top, const char* title) {
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(id),
                .bounds = {left, top + 2, 170, 22},
                .text = values::Localized(title)});
}

// The member defaults are the values a reset gives. The constructor fills this aggregate by
// position, so its brace list must keep the order downloads, uploads, received, speeds, graph,
// colour, background.
struct Values {
  bool downloads = true;
  bool uploads = true;
  bool received = true;
  bool speeds = true;
  bool graph = false;
  util::SettingsColor graphColour = DefaultDockGraphColour();
  util::SettingsColor graphBack = DefaultDockGraphBackground();
};

// Each flag becomes 1 or 0 in its checkbox, and the stored colours are turned into control colours
// for the wells.
void Fill(toolbox::Window& w, ColourWell& fore, ColourWell& back, const Values& v) {
  C(w, kDockDownloadCountID)->SetValue(v.downloads ? 1 : 0);
  C(w, kDockUploadCountID)->SetValue(v.uploads ? 1 : 0);
  C(w, kDockReceivedCountID)->SetValue(v.received ? 1 : 0);
  C(w, kDockSpeedsID)->SetValue(v.speeds ? 1 : 0);
  C(w, kDockGraphID)->SetValue(v.graph ? 1 : 0);
  fore.SetColour(ColourOfSetting(v.graphColour));
  back.SetColour(ColourOfSetting(v.graphBack));
}

}  // namespace

util::SettingsColor DefaultDockGraphColour() {
  return {{65535, 0, 0}, 0.4f};
}

util::SettingsColor DefaultDockGraphBackground() {
  // Red 0.765637, green 0.851575, blue 0.917983.
  return SettingOfColour({0.765637, 0.851575, 0.917983, 1.0});
}

std::vector<int> DockPane::Controls() const {
  return {kDockShowsLabelID,     kDockDownloadCountID, kDockUploadCountID,      kDockReceivedCountID,
          kDockSpeedsID,         kDockGraphID,         kDockGraphColourLabelID, kDockGraphColourID,
          kDockGraphBackLabelID, kDockGraphBackID};
}

// Each row moves top down with +=. The gap is 28 below the heading and 26 between the counts. It
// is 34 before the graph checkbox and before the first colour row, which sets those rows apart,
// and 30 between the two colour rows.
DockPane::DockPane(toolbox::Window& window, double top) : window_(window) {
  toolbox::Window& w = window;
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(kDockShowsLabelID),
                .bounds = {24, top + 2, 512, 22},
                .text = values::Localized("Over its icon, the tray icon shows:")});
  AddCheck(w, kDockDownloadCountID, top += 28, "The number of downloads running");
  AddCheck(w, kDockUploadCountID, top += 26, "The number of uploads running");
  AddCheck(w, kDockReceivedCountID, top += 26, "The number of files being received");
  AddCheck(w, kDockSpeedsID, top += 26, "The download and upload speeds");
  AddCheck(w, kDockGraphID, top += 34, "A graph of the download speed instead of the icon");
  AddLabel(w, kDockGraphColourLabelID, 40, top += 34, "Graph colour:");
  graphColour_ = std::make_shared<ColourWell>(values::Localized("Graph colour"));
  w.AddView({.kind = ControlKind::kUserPane, .id = ID(kDockGraphColourID), .bounds = {210, top, 52, 24}},
            graphColour_);
  AddLabel(w, kDockGraphBackLabelID, 40, top += 30, "Graph background:");
  graphBack_ = std::make_shared<ColourWell>(values::Localized("Graph background"));
  w.AddView({.kind = ControlKind::kUserPane, .id = ID(kDockGraphBackID), .bounds = {210, top, 52, 24}},
            graphBack_);

  // The speeds flag is not part of Settings and is read from its own key.
  const auto s = util::CurrentSettings();
  Fill(w, *graphColour_, *graphBack_,
       {s->displayJobsInDock, s->displayUploadCountInDock, s->displayReceivedFilesInDock,
        util::ReadSetting(util::kShowSpeedsKey), s->displayGraphInDock, s->dockFore, s->dockBack});
}

DockPane::~DockPane() = default;

// Only the controls change; nothing is saved until Store runs.
void DockPane::Reset() {
  Fill(window_, *graphColour_, *graphBack_, Values{});
}

// The well colours are converted before ChangeSettings, so the lambda only copies values.
void DockPane::Store() {
  toolbox::Window& w = window_;
  const auto on = [&](int id) { return C(w, id)->Value() != 0; };
  const util::SettingsColor fore = SettingOfColour(graphColour_->colour());
  const util::SettingsColor back = SettingOfColour(graphBack_->colour());
  util::ChangeSettings([&](util::Settings& s) {
    s.displayJobsInDock = on(kDockDownloadCountID);
    s.displayUploadCountInDock = on(kDockUploadCountID);
    s.displayReceivedFilesInDock = on(kDockReceivedCountID);
    s.displayGraphInDock = on(kDockGraphID);
    s.dockFore = fore;
    s.dockBack = back;
  });
  util::WriteSetting(util::kShowSpeedsKey, on(kDockSpeedsID));
}

std::unique_ptr<PreferencesPane> MakeDockPane(toolbox::Window& window, double top) {
  return std::make_unique<DockPane>(window, top);
}

}  // namespace prefs_window
