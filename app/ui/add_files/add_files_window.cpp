/*
 * Builds and runs the "Add Files from URL" window and the controller that drives its scan. Each
 * open window has a WindowState in a static map keyed by the window's serial. The state holds a
 * shared AddFilesController, the chosen folder and whether the advanced options are open. Every
 * handler looks its state up by serial and does nothing once the window is disposed. Start reads
 * the controls into an AddFilesForm, lets MakeCrawlRequestFromForm validate it, stores the recent
 * entries and hands the request to the controller. The crawl side reports back through the
 * AddFilesWindow* functions, which end in Cleanup.
 */
#include "app/ui/add_files/add_files_window.h"

#include <array>
#include <cstdlib>
#include <map>

#include "app/ui/add_files/add_files_form.h"
#include "app/ui/forms/window_controls.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "app/util/text/url_passwords_hidden.h"
#include "app/util/text/url_utilities.h"
#include "platform/files/refs/file_ref.h"
#include "platform/prefs/preference_store.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Width of the window's content area.
constexpr double kWidth = 520;
// The advanced options take this much height when shown.
constexpr double kAdvancedHeight = 160;
// The y where the advanced options begin. Controls at or below it move when the options open, and
// the window opens with a content height of 166 + 204 = 370.
constexpr double kAdvancedTop = 166;

// Bytes per item of the unit pop-up, indexed by the pop-up's value minus 1. For example, "MB"
// (value 3) gives 1048576.
constexpr std::array<std::int64_t, 4> kUnitBytes = {1, 1024, 1024 * 1024, 1024 * 1024 * 1024};

// The controller is shared because StartScan gives the crawl request a handle to it, and the map
// is not its only holder.
struct WindowState {
  std::shared_ptr<AddFilesController> controller;
  std::string folder;
  bool advancedOpen = false;
};

// Falls back to "/" when HOME is unset or empty.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

// Created on first use. An entry is added when a window opens and erased when it is disposed.
std::map<std::uint64_t, WindowState>& Windows() {
  static std::map<std::uint64_t, WindowState> windows;
  return windows;
}

// Null for a window that was never registered here or has already been disposed.
WindowState* StateOf(const toolbox::Window& window) {
  auto it = Windows().find(window.serial());
  return it == Windows().end() ? nullptr : &it->second;
}

using RecentKey = util::SettingKey<values::Array>;

// A missing setting gives an empty list, and non-string items are skipped.
std::vector<std::string> RecentList(RecentKey key) {
  std::vector<std::string> out;
  if (const std::optional<values::Array> stored = util::ReadStoredSetting(key))
    for (const values::Value& v : *stored)
      if (v.IsString()) out.push_back(v.StringOr(""));
  return out;
}

// The preferences file enciphers nothing: a recent URL goes there without its account
// (the scan itself still has it).
std::string WithoutAccount(const std::string& url_text) {
  // Falls back to the password-hidden text when the URL won't parse or its user info can't be
  // removed.
  const std::string hidden = util::HideURLPasswords(url_text);
  const std::optional<values::Url> url = values::Url::Create(url_text);
  return url ? util::CopyURLStringWithoutUserInfo(*url).value_or(hidden) : hidden;
}

// Rewrites the whole array each time: read, move the entry to the front, cap, write.
void StoreRecent(RecentKey key, const std::string& entry) {
  values::Array array;
  for (const std::string& s : PutRecentEntry(RecentList(key), entry)) array.emplace_back(s);
  util::WriteSetting(key, std::move(array));
}

// A pull-down of the recent entries: its first item is its title, choosing another puts
// that entry into the field. Disabled while there is none.
void FillRecentPopUp(toolbox::Window& window, std::int32_t popup_id, RecentKey key) {
  // The pop-up's value is always reset to 1, so its title "Recent" stays shown. The real entries
  // are items 2 and up.
  toolbox::Control* popup = FindAppControl(window, popup_id);
  if (!popup) return;
  toolbox::MenuRef menu = popup->PopUpMenu();
  if (!menu) return;
  while (menu->CountItems() > 0) menu->DeleteItem(menu->CountItems());
  menu->AppendItem(values::Localized("Recent"));
  const std::vector<std::string> recent = RecentList(key);
  for (const std::string& entry : recent) menu->AppendItem(entry);
  popup->RefreshMenu();
  popup->SetMaximum(menu->CountItems());
  popup->SetValue(1);
  popup->SetEnabled(!recent.empty());
}

// Rebuilds the folder pop-up with three items: the folder's last path component, a separator and
// "Other...". For example, "/a/b/" shows "b", and "/" stays "/".
void RefreshFolderPopUp(toolbox::Window& window, const WindowState& state) {
  toolbox::Control* popup = FindAppControl(window, kAddFilesFolderPopUp);
  if (!popup) return;
  toolbox::MenuRef menu = popup->PopUpMenu();
  if (!menu) return;
  while (menu->CountItems() > 0) menu->DeleteItem(menu->CountItems());
  std::string name = state.folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos && name.size() > 1)
    name = name.substr(slash + 1);
  toolbox::MenuItem item;
  item.text = name;
  item.icon = toolbox::IconForFolder(16);
  menu->AppendItem(item);
  toolbox::MenuItem separator;
  separator.separator = true;
  menu->AppendItem(separator);
  menu->AppendItem(values::Localized("Other..."));
  popup->RefreshMenu();
  popup->SetMaximum(menu->CountItems());
  popup->SetValue(1);
}

// A cancelled chooser keeps the old folder. The pop-up is rebuilt either way, so its selection
// goes back to item 1.
void ChangeLocation(toolbox::Window& window) {
  WindowState* state = StateOf(window);
  if (!state) return;
  toolbox::FileDialogRequest request;
  request.title = values::Localized("Choose a Folder");
  request.directory = state->folder;
  request.parent = &window;
  if (auto chosen = toolbox::GetPresenter().ChooseFolder(request)) state->folder = *chosen;
  RefreshFolderPopUp(window, *state);
}

// The advanced options shown or hidden; what stands below them moves with them.
void SetAdvancedOpen(toolbox::Window& window, bool open) {
  WindowState* state = StateOf(window);
  // Doing nothing when the state is unchanged matters: a second call would shift the controls and
  // resize the window twice.
  if (!state || state->advancedOpen == open) return;
  state->advancedOpen = open;
  const double dy = open ? kAdvancedHeight : -kAdvancedHeight;
  for (toolbox::Control* c : window.Controls()) {
    const std::int32_t id = c->id().id;
    // This must pick the same controls that OpenAddFilesFromURLWindow hides. Labels 100..109
    // belong to the advanced block.
    const bool advanced = (id >= kAddFilesConnectionsField && id <= kAddFilesPreserveBox) ||
                          id == kAddFilesRecentRegexesPopUp || (id >= 100 && id < 110);
    if (advanced) {
      c->SetVisible(open);
      continue;
    }
    toolbox::Rect b = c->Bounds();
    // For example, the "Save to:" row starts at y = 166 and moves to 326 when the options open.
    if (b.y >= kAdvancedTop) {
      b.y += dy;
      c->SetBounds(b);
    }
  }
  const toolbox::Rect content = window.ContentBounds();
  // The content grows or shrinks by 160 together with the shifted controls.
  window.SizeContent(content.width, content.height + dy);
  // Sets the triangle as well, so an open started from the saved setting shows the triangle open.
  if (toolbox::Control* d = FindAppControl(window, kAddFilesDisclosure)) d->SetValue(open ? 1 : 0);
}

AddFilesForm ReadForm(const toolbox::Window& window, const WindowState& state) {
  AddFilesForm form;
  form.url = ControlText(window, kAddFilesURLField);
  form.referer = ControlText(window, kAddFilesRefererField);
  form.extensions = ControlText(window, kAddFilesExtensionsField);
  form.useExtensionList = ControlIsOn(window, kAddFilesUseExtensionsBox);
  form.followImages = ControlIsOn(window, kAddFilesImagesBox);
  form.followLinks = ControlIsOn(window, kAddFilesFollowLinksBox);
  form.connections = ControlText(window, kAddFilesConnectionsField);
  form.useScanLevels = ControlIsOn(window, kAddFilesUseLevelsBox);
  form.levels = ControlText(window, kAddFilesLevelsField);
  form.user = ControlText(window, kAddFilesUserField);
  form.password = ControlText(window, kAddFilesPasswordField);
  form.minimumSize = ControlText(window, kAddFilesSizeField);
  if (const toolbox::Control* unit = FindAppControl(window, kAddFilesUnitPopUp)) {
    // The unit value must stay within 1..4. Anything else counts as bytes.
    const int index = unit->Value() - 1;
    form.unitBytes = index >= 0 && index < static_cast<int>(kUnitBytes.size()) ? kUnitBytes[index] : 1;
  }
  if (const toolbox::Control* behaviour = FindAppControl(window, kAddFilesRegexBehaviourPopUp))
    form.negateRegex = behaviour->Value() == 2;
  form.regex = ControlText(window, kAddFilesRegexField);
  form.preserveHierarchy = ControlIsOn(window, kAddFilesPreserveBox);
  // An empty folder leaves the form's own default.
  if (!state.folder.empty()) form.folder = state.folder;
  return form;
}

void StartFromForm(toolbox::Window& window) {
  WindowState* state = StateOf(window);
  // Start is ignored while a scan is running.
  if (!state || state->controller->working()) return;
  auto made = MakeCrawlRequestFromForm(ReadForm(window, *state));
  // An invalid form shows the message and stores nothing in the recent lists.
  if (auto* alert = std::get_if<std::string>(&made)) {
    state->controller->ShowAlert(*alert);
    return;
  }
  AddFilesStart& start = std::get<AddFilesStart>(made);
  if (start.regex) StoreRecent(util::kLastRegexesKey, *start.regex);
  // The recent URL is stored without its account. The request keeps the full address.
  StoreRecent(util::kLastURLsKey, WithoutAccount(start.url));
  if (start.extensions) StoreRecent(util::kLastExtensionsKey, *start.extensions);
  FillRecentPopUp(window, kAddFilesRecentURLsPopUp, util::kLastURLsKey);
  FillRecentPopUp(window, kAddFilesRecentExtensionsPopUp, util::kLastExtensionsKey);
  FillRecentPopUp(window, kAddFilesRecentRegexesPopUp, util::kLastRegexesKey);
  // The recent pop-ups are refilled before the request is moved into the controller.
  state->controller->StartScan(std::move(start.request));
}

runtime::Status AddFilesWindowEventHandler(runtime::Event& event, toolbox::Window& window) {
  WindowState* state = StateOf(window);
  if (!state) return runtime::kEventNotHandledErr;
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
    // Not handled lets the default close go ahead when no scan is running.
    if (!state->controller->working()) return runtime::kEventNotHandledErr;
    toolbox::AlertRequest alert;
    alert.style = toolbox::AlertStyle::kWarning;
    alert.message = values::Localized("Closing this window will stop the operation.");
    alert.buttons = {{values::Localized("Close"), true, false}, {values::Localized("Cancel"), false, true}};
    alert.parent = &window;
    // RunAlert gives the index of the button pressed. Anything but "Close" (index 0) swallows the
    // event, and the window stays open with the scan running.
    if (toolbox::GetPresenter().RunAlert(alert) != 0) return runtime::kNoErr;
    state->controller->Abort();
    return runtime::kEventNotHandledErr;
  }
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    // Saves whether the options were open, so the next window opens the same way.
    util::WriteSettingAsNumber(util::kAddFilesDisclosureKey, state->advancedOpen);
    // Detaching first means later reports from the crawl find no window, and ShowAlert and
    // UpdateButtons return early.
    state->controller->AttachWindow(nullptr);
    Windows().erase(window.serial());
    return runtime::kEventNotHandledErr;
  }
  if (!event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess))
    return runtime::kEventNotHandledErr;
  const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
  if (command == kAddFilesStartCommand) {
    StartFromForm(window);
    return runtime::kNoErr;
  }
  if (command == kAddFilesStopCommand) {
    // The same button stops a running scan and otherwise closes the window. UpdateButtons titles
    // it to match.
    if (state->controller->working())
      state->controller->Abort();
    else
      window.Close();
    return runtime::kNoErr;
  }
  return runtime::kEventNotHandledErr;
}

toolbox::Control* Label(toolbox::Window& w, std::int32_t id, toolbox::Rect bounds, const char* text) {
  return w.AddControl({.kind = ControlKind::kStaticText,
                       .id = {kApplicationSignature, id},
                       .bounds = bounds,
                       .text = values::Localized(text)});
}

toolbox::Control* Field(toolbox::Window& w, ControlKind kind, std::int32_t id, toolbox::Rect bounds,
                        std::string text = {}) {
  // Text is set only when non-empty, so fields without a default start blank.
  toolbox::Control* c = w.AddControl({.kind = kind, .id = {kApplicationSignature, id}, .bounds = bounds});
  if (c && !text.empty()) c->SetText(text);
  return c;
}

toolbox::Control* Box(toolbox::Window& w, std::int32_t id, toolbox::Rect bounds, const char* text, bool on) {
  return w.AddControl({.kind = ControlKind::kCheckBox,
                       .id = {kApplicationSignature, id},
                       .bounds = bounds,
                       .text = values::Localized(text),
                       .value = on ? 1 : 0});
}

toolbox::Control* PopUp(toolbox::Window& w, std::int32_t id, toolbox::Rect bounds,
                        std::initializer_list<const char*> items) {
  // Value, minimum and maximum start at 1..count, so the first item is chosen.
  toolbox::MenuRef menu = toolbox::Menu::Create(0);
  for (const char* item : items) menu->AppendItem(values::Localized(item));
  return w.AddControl({.kind = ControlKind::kPopUpButton,
                       .id = {kApplicationSignature, id},
                       .bounds = bounds,
                       .value = 1,
                       .minimum = 1,
                       .maximum = menu->CountItems(),
                       .menu = menu});
}

// Choosing an entry copies its text into the field and resets the pop-up to its title. This way
// the same entry can be picked again and still fires the handler.
void ConnectRecent(toolbox::Window& window, std::int32_t popup_id, std::int32_t field_id) {
  toolbox::Control* popup = FindAppControl(window, popup_id);
  if (!popup) return;
  toolbox::Window* raw = &window;
  popup->SetValueChangedHandler([raw, field_id](toolbox::Control& c) {
    const int item = c.Value();
    // Item 1 is the title and copies nothing.
    if (item <= 1) return;
    const toolbox::MenuRef menu = c.PopUpMenu();
    toolbox::Control* field = FindAppControl(*raw, field_id);
    if (menu && field && item <= menu->CountItems()) field->SetText(menu->Item(item)->text);
    c.SetValue(1);
  });
}

// as_integer chooses storing the box as a number or as a boolean.
void SavePreferenceOnChange(toolbox::Window& window, std::int32_t id, util::SettingKey<bool> key,
                            bool as_integer) {
  if (toolbox::Control* box = FindAppControl(window, id))
    box->SetValueChangedHandler([key, as_integer](toolbox::Control& c) {
      if (as_integer)
        util::WriteSettingAsNumber(key, c.Value() != 0);
      else
        util::WriteSetting(key, c.Value() != 0);
    });
}

}  // namespace

bool AddFilesController::StartScan(engine::CrawlRequestRef request) {
  // Returns false without side effects while a scan runs or when the request is null.
  if (working_ || !request) return false;
  request->window = runtime::ObjectHandle::Of(shared_from_this());
  // The crawl's events are sent to the application target and carry a handle to this controller.
  request->eventTarget = runtime::EventTarget::Application();
  request_ = request;
  working_ = true;
  SetStatusLog("");
  // When the task can't start, the state is undone and the user is told, so Start is enabled
  // again.
  if (!engine::StartCrawlTask(request)) {
    request_.reset();
    working_ = false;
    ShowAlert(values::Localized("The scan could not be started."));
  }
  UpdateButtons();
  return working_;
}

void AddFilesController::Abort() {
  // working_ drops at once so the buttons turn back. request_ stays until Cleanup for this crawl's
  // ID.
  working_ = false;
  if (request_) request_->Abort();
  UpdateButtons();
}

void AddFilesController::Cleanup(const std::string& crawlID) {
  // Ignores the cleanup of a different crawl ID, so a late report from an earlier scan can't clear
  // the current one.
  if (request_ && request_->crawlID != crawlID) return;
  working_ = false;
  // Invalidates the cancel source before dropping the request.
  if (request_ && request_->cancelSource) request_->cancelSource->Invalidate();
  request_.reset();
  UpdateButtons();
}

void AddFilesController::SetStatusLog(std::string text) {
  // The log text is kept even with no window attached.
  statusLog_ = std::move(text);
  if (window_)
    if (toolbox::Control* view = FindAppControl(*window_, kAddFilesStatusView)) {
      view->SetText(statusLog_);
      view->ScrollToEnd();
    }
}

void AddFilesController::AppendStatus(const std::string& text) {
  statusLog_ += text;
  // Only the new text is appended to the view, rather than resetting the whole log.
  if (window_)
    if (toolbox::Control* view = FindAppControl(*window_, kAddFilesStatusView)) view->AppendText(text);
}

void AddFilesController::ShowAlert(const std::string& message, const std::string& explanation) {
  // With no window attached, for example after dispose, the message is dropped.
  if (!window_) return;
  toolbox::AlertRequest alert;
  alert.style = toolbox::AlertStyle::kInformational;
  alert.message = message;
  alert.informative = explanation;
  alert.parent = window_;
  toolbox::GetPresenter().RunAlert(alert);
}

void AddFilesController::UpdateButtons() {
  if (!window_) return;
  // Start is enabled only while idle, and the other button reads "Stop" or "Close".
  if (toolbox::Control* start = FindAppControl(*window_, kAddFilesStartButton)) start->SetEnabled(!working_);
  if (toolbox::Control* stop = FindAppControl(*window_, kAddFilesStopButton))
    stop->SetText(values::Localized(working_ ? "Stop" : "Close"));
}

std::shared_ptr<AddFilesController> AddFilesControllerOfWindow(const toolbox::Window& window) {
  const WindowState* state = StateOf(window);
  // Null for a window that isn't an open add-files window.
  return state ? state->controller : nullptr;
}

void AddFilesWindowShowAlert(AddFilesController& controller, const std::string& message,
                             const std::string& explanation) {
  controller.ShowAlert(message, explanation);
}
void AddFilesWindowAppendStatus(AddFilesController& controller, const std::string& text) {
  controller.AppendStatus(text);
}
void AddFilesWindowCleanUp(AddFilesController& controller, const std::string& crawlID) {
  controller.Cleanup(crawlID);
}

toolbox::Window* OpenAddFilesFromURLWindow() {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDocument;
  desc.title = values::Localized("Add Files from URL");
  // Height of 370 with the advanced options hidden. SetAdvancedOpen adds 160 to it.
  desc.content = {0, 0, kWidth, kAdvancedTop + 204};
  auto window = toolbox::Window::Create(desc);
  toolbox::Window& w = *window;

  Label(w, 30, {16, 16, 84, 20}, "Address:");
  Field(w, ControlKind::kEditText, kAddFilesURLField, {100, 12, 306, 24});
  PopUp(w, kAddFilesRecentURLsPopUp, {412, 12, 92, 24}, {"Recent"});
  Label(w, 31, {16, 48, 84, 20}, "Referer:");
  Field(w, ControlKind::kEditText, kAddFilesRefererField, {100, 44, 404, 24});
  Box(w, kAddFilesUseExtensionsBox, {16, 78, 190, 22},
      "Extensions:", util::ReadSetting(util::kAddFilesUseExtensionsKey));
  Field(w, ControlKind::kEditText, kAddFilesExtensionsField, {210, 76, 196, 24});
  PopUp(w, kAddFilesRecentExtensionsPopUp, {412, 76, 92, 24}, {"Recent"});
  Box(w, kAddFilesImagesBox, {16, 108, 200, 22}, "Also take images", false);
  Box(w, kAddFilesFollowLinksBox, {220, 108, 284, 22}, "Follow other hosts and folders",
      util::ReadSetting(util::kFollowLinksKey));
  w.AddControl({.kind = ControlKind::kDisclosure,
                .id = {kApplicationSignature, kAddFilesDisclosure},
                .bounds = {16, 136, 300, 22},
                .text = values::Localized("Advanced options")});

  // The advanced options, hidden until the triangle opens them.
  const double a = kAdvancedTop;
  Label(w, 100, {32, a + 4, 126, 20}, "Connections:");
  Field(w, ControlKind::kNumberText, kAddFilesConnectionsField, {160, a, 50, 24}, "3");
  Box(w, kAddFilesUseLevelsBox, {220, a + 2, 126, 22},
      "Scan levels:", util::ReadSetting(util::kUseScanLevelsKey));
  Field(w, ControlKind::kNumberText, kAddFilesLevelsField, {348, a, 50, 24}, "2");
  Label(w, 101, {32, a + 36, 126, 20}, "User:");
  Field(w, ControlKind::kEditText, kAddFilesUserField, {160, a + 32, 110, 24});
  Label(w, 102, {276, a + 36, 88, 20}, "Password:");
  Field(w, ControlKind::kPasswordText, kAddFilesPasswordField, {366, a + 32, 138, 24});
  Label(w, 103, {32, a + 68, 126, 20}, "Minimum size:");
  Field(w, ControlKind::kNumberText, kAddFilesSizeField, {160, a + 64, 70, 24}, "0");
  PopUp(w, kAddFilesUnitPopUp, {232, a + 64, 90, 24}, {"bytes", "KB", "MB", "GB"});
  Label(w, 104, {32, a + 100, 126, 20}, "Names:");
  PopUp(w, kAddFilesRegexBehaviourPopUp, {160, a + 96, 118, 24}, {"Matching", "Not matching"});
  Field(w, ControlKind::kEditText, kAddFilesRegexField, {282, a + 96, 124, 24});
  PopUp(w, kAddFilesRecentRegexesPopUp, {412, a + 96, 92, 24}, {"Recent"});
  Box(w, kAddFilesPreserveBox, {32, a + 130, 300, 22}, "Keep the folder structure", false);

  // Below the advanced options: they move down when the options open.
  Label(w, 32, {16, a + 4, 84, 20}, "Save to:");
  PopUp(w, kAddFilesFolderPopUp, {100, a, 250, 24}, {""});
  w.AddControl(
      {.kind = ControlKind::kTextView,
       .id = {kApplicationSignature, kAddFilesStatusView},
       .bounds = {16, a + 34, 488, 120},
       .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight | toolbox::kBindBottom});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kAddFilesStopButton},
                .bounds = {318, a + 166, 90, 28},
                .text = values::Localized("Close"),
                .command = kAddFilesStopCommand,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kAddFilesStartButton},
                .bounds = {414, a + 166, 90, 28},
                .text = values::Localized("Start"),
                .command = kAddFilesStartCommand,
                .is_default = true});
  // Hides the advanced block with the same test SetAdvancedOpen uses, so the two stay in step.
  for (toolbox::Control* c : w.Controls()) {
    const std::int32_t id = c->id().id;
    if ((id >= kAddFilesConnectionsField && id <= kAddFilesPreserveBox) ||
        id == kAddFilesRecentRegexesPopUp || (id >= 100 && id < 110))
      c->SetVisible(false);
  }

  WindowState state;
  state.controller = std::make_shared<AddFilesController>();
  state.controller->AttachWindow(&w);
  files::FileRef folder;
  // The default download folder is used when one is set, and the home folder otherwise.
  state.folder = util::GetDefaultDownloadFolder(folder) ? folder.Path() : HomeFolder();
  // The state must be in the map before the calls below, which look it up by serial.
  Windows()[w.serial()] = state;

  FillRecentPopUp(w, kAddFilesRecentURLsPopUp, util::kLastURLsKey);
  FillRecentPopUp(w, kAddFilesRecentExtensionsPopUp, util::kLastExtensionsKey);
  FillRecentPopUp(w, kAddFilesRecentRegexesPopUp, util::kLastRegexesKey);
  ConnectRecent(w, kAddFilesRecentURLsPopUp, kAddFilesURLField);
  ConnectRecent(w, kAddFilesRecentExtensionsPopUp, kAddFilesExtensionsField);
  ConnectRecent(w, kAddFilesRecentRegexesPopUp, kAddFilesRegexField);
  RefreshFolderPopUp(w, Windows()[w.serial()]);
  toolbox::Window* raw = &w;
  FindAppControl(w, kAddFilesFolderPopUp)->SetValueChangedHandler([raw](toolbox::Control& c) {
    // Any item other than the folder's name, that is "Other...", opens the folder chooser.
    if (c.Value() != 1) ChangeLocation(*raw);
  });
  FindAppControl(w, kAddFilesDisclosure)->SetValueChangedHandler([raw](toolbox::Control& c) {
    SetAdvancedOpen(*raw, c.Value() != 0);
  });
  SavePreferenceOnChange(w, kAddFilesUseExtensionsBox, util::kAddFilesUseExtensionsKey, true);
  SavePreferenceOnChange(w, kAddFilesFollowLinksBox, util::kFollowLinksKey, false);
  SavePreferenceOnChange(w, kAddFilesUseLevelsBox, util::kUseScanLevelsKey, false);

  // A single handler covers the command, close and dispose events. Dispose removes the state,
  // after which the handler returns not handled.
  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowClose},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                   [raw](runtime::HandlerCall&, runtime::Event& event) {
                     return AddFilesWindowEventHandler(event, *raw);
                   });
  // Opens the advanced options only after every control exists, so the shift moves them all.
  if (util::ReadSetting(util::kAddFilesDisclosureKey)) SetAdvancedOpen(w, true);
  w.SetInWindowMenu(true);
  // The window is centered only when SetFrameAutosaveKey returns false.
  if (!w.SetFrameAutosaveKey("caddfiles", true)) w.Center();
  w.Select();
  // Focus starts in the address field.
  if (toolbox::Control* url = FindAppControl(w, kAddFilesURLField)) url->SetFocus();
  return raw;
}

}  // namespace ui
