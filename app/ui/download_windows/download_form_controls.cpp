/*
 * Builds and reads the controls the add and edit download windows have in common, and keeps
 * per-window state in window properties. AddSharedDownloadControls lays out the credentials,
 * schedule, when-done and folder rows. It also wires the folder pop-up's "Other..." item to the
 * choose-folder command, which HandleSharedFormEvent defers to a timer before ChooseDownloadFolder
 * runs. The when-done pop-up is filled from the scripts folder and read back by item number; the
 * folder pop-up shows the folder stored by SetWindowFolder. FolderDropView lies beneath the
 * controls and passes the first dropped file path to the callback given to AcceptFolderDrops.
 */
#include "app/ui/download_windows/download_form_controls.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/queue/events/post_download_actions.h"
#include "app/queue/record/download_files.h"
#include "app/ui/download_windows/add_download_window.h"
#include "app/ui/download_windows/download_form_rules.h"
#include "app/ui/forms/window_controls.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/files/refs/file_ref.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/toolbox/views/view.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// The texts of the fixed "when done" items, in the order of their completion types.
constexpr const char* kWhenDoneTexts[kWhenDoneFixedItems] = {
    "Do nothing", "Start the queue", "Stop the queue", "Shut down", "Sleep", "Log out", "Quit Truvane"};

// The label column's width and the x where fields begin, so the shared rows line up with each
// window's own labelled fields.
constexpr double kLabelWidth = 124;
constexpr double kFieldLeft = 144;

// Plain localized text with no id, since nothing looks labels up later.
void Label(toolbox::Window& w, toolbox::Rect bounds, const char* text) {
  w.AddControl({.kind = ControlKind::kStaticText, .bounds = bounds, .text = values::Localized(text)});
}

// The window's content behind its controls: a file or folder dragged there chooses the
// destination folder.
class FolderDropView : public toolbox::View {
 public:
  explicit FolderDropView(std::function<void(toolbox::Window&, const std::string&)> dropped)
      : dropped_(std::move(dropped)) {}
  int HitTest(toolbox::Point) override { return 0; }
  // Draws nothing unless a drag is over the view. The outline is inset by half its line width, so
  // the 3-point stroke stays inside the view's bounds.
  void Draw(toolbox::DrawingContext& ctx, const toolbox::Rect&) override {
    if (!IsDragInside()) return;
    const toolbox::Size size = GetSize();
    ctx.SetStrokeColor({0.23, 0.47, 0.85, 1});
    ctx.SetLineWidth(3);
    ctx.StrokeRect({1.5, 1.5, size.width - 3, size.height - 3});
  }
  // A drag is accepted, as a copy, only when one of its items yields a local file path; the drop
  // itself uses the same test.
  unsigned OnDragEnter(const toolbox::Drag& drag) override {
    return FirstPath(drag) ? toolbox::kDragActionCopy : toolbox::kDragActionNone;
  }
  // Redraws to remove the outline drawn while the drag was inside.
  void OnDragLeave() override { Invalidate(); }
  // Invalidates first, so the outline goes away whether or not the drop is taken. Returns false
  // when there is no usable path or no window, so the drop is refused.
  bool OnDrop(const toolbox::Drag& drag) override {
    Invalidate();
    auto path = FirstPath(drag);
    if (!path || !window()) return false;
    dropped_(*window(), *path);
    return true;
  }

 private:
  // Returns the path of the first item whose file-URL flavor parses to a path. Items without that
  // flavor, with flavor text over 8192 bytes, or with a URL that is not a file URL are passed
  // over.
  static std::optional<std::string> FirstPath(const toolbox::Drag& drag) {
    for (const toolbox::DragItem& item : drag.items) {
      auto text = item.Flavor(toolbox::kFlavorFileURL);
      if (!text || text->size() > 8192) continue;
      auto url = values::Url::Create(*text);
      if (!url) continue;
      if (auto path = values::PathFromFileUrl(*url)) return path;
    }
    return std::nullopt;
  }
  std::function<void(toolbox::Window&, const std::string&)> dropped_;
};

// Falls back to the root folder when HOME is unset or empty.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

// A missing or non-string property reads as an empty string, so an unset folder or name looks the
// same as an empty one.
std::string StringProperty(const toolbox::Window& window, values::FourCharCode tag) {
  const values::Value* v = window.Property(kApplicationSignature, tag);
  return v && v->IsString() ? *v->AsString() : std::string();
}

}  // namespace

// Returns an empty list when there is no scripts folder. Listing stops quietly at the first
// directory error, keeping the names already found. Subdirectories, and files this process may not
// execute, are left out. Sorting keeps the pop-up order, and so the item numbers the rules map
// back to scripts, stable between calls.
std::vector<std::string> ListWhenDoneScripts() {
  std::vector<std::string> names;
  const files::FileRef folder = queue::ScriptsFolder();
  if (folder.empty()) return names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.Path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    if (::access(it->path().c_str(), X_OK) != 0) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Rebuilds the whole menu, so calling it again adds no duplicates. Items 1 to kWhenDoneFixedItems
// are the fixed choices and the scripts follow in order, which is the numbering
// CompletionForWhenDoneItem and WhenDoneItemForCompletion assume. The selection resets to item 1.
void FillWhenDonePopUp(toolbox::Control& popup, const std::vector<std::string>& scripts) {
  toolbox::MenuRef menu = popup.PopUpMenu();
  if (!menu) return;
  while (menu->CountItems() > 0) menu->DeleteItem(menu->CountItems());
  for (const char* text : kWhenDoneTexts) menu->AppendItem(values::Localized(text));
  for (const std::string& script : scripts) menu->AppendItem(script);
  popup.RefreshMenu();
  popup.SetMinimum(1);
  // The range is set after filling, so every item, the script items included, can be selected.
  popup.SetMaximum(menu->CountItems());
  popup.SetValue(1);
}

// Reads items kWhenDoneFixedItems + 1 through the last, counting from 1; a pop-up without a menu
// gives no scripts.
std::vector<std::string> WhenDonePopUpScripts(const toolbox::Control& popup) {
  std::vector<std::string> scripts;
  toolbox::MenuRef menu = popup.PopUpMenu();
  if (!menu) return scripts;
  for (int i = kWhenDoneFixedItems + 1; i <= menu->CountItems(); ++i) scripts.push_back(menu->Item(i)->text);
  return scripts;
}

// Ignores an empty path or one that is not an existing directory. The first call builds the menu
// as folder, separator, "Other..."; later calls replace only the folder item and keep the rest.
// The selection always returns to the folder item.
void SetFolderPopupItem(toolbox::Control& popup, const std::string& folderPath) {
  toolbox::MenuRef menu = popup.PopUpMenu();
  if (!menu || folderPath.empty()) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(folderPath, ec)) return;
  std::string name = folderPath;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos && name.size() > 1) {
    name = name.substr(slash + 1);
  }
  toolbox::MenuItem item;
  item.text = name;
  item.icon = toolbox::IconForFolder(16);
  if (menu->CountItems() == 0) {
    menu->AppendItem(item);
    toolbox::MenuItem separator;
    separator.separator = true;
    menu->AppendItem(separator);
    toolbox::MenuItem other;
    other.text = values::Localized("Other...");
    menu->AppendItem(other);
  } else {
    menu->DeleteItem(1);
    menu->InsertItem(0, item);
  }
  popup.RefreshMenu();
  popup.SetMinimum(1);
  popup.SetMaximum(menu->CountItems());
  popup.SetValue(1);
}

std::string WindowFolder(const toolbox::Window& window) {
  return StringProperty(window, kDownloadFolderProperty);
}
void SetWindowFolder(toolbox::Window& window, const std::string& folderPath) {
  window.SetProperty(kApplicationSignature, kDownloadFolderProperty, values::Value(folderPath));
}
std::string WindowFileName(const toolbox::Window& window) {
  return StringProperty(window, kDownloadNameProperty);
}
void SetWindowFileName(toolbox::Window& window, const std::string& name) {
  window.SetProperty(kApplicationSignature, kDownloadNameProperty, values::Value(name));
}

// GetDefaultDownloadFolder fills the ref and reports success; when it fails, the home folder is
// used.
std::string DefaultDownloadFolderPath() {
  files::FileRef folder;
  return util::GetDefaultDownloadFolder(folder) ? folder.Path() : HomeFolder();
}

// An empty path gives no alias.
std::optional<values::Bytes> DestinationAliasFor(const std::string& folderPath) {
  if (folderPath.empty()) return std::nullopt;
  std::error_code ec;
  // Both paths are canonicalized, so the default folder written differently, for example with a
  // trailing slash or through a symlink, still compares equal.
  const auto chosen = std::filesystem::weakly_canonical(folderPath, ec);
  const auto standard = std::filesystem::weakly_canonical(DefaultDownloadFolderPath(), ec);
  if (chosen == standard) return std::nullopt;
  return queue::MakeAliasBytes(files::FileRef(folderPath));
}

// Lays the rows out top to bottom from `top`, advancing y by each row's height. Widths come from
// the window's current content width, so the window needs its final width before this is called.
double AddSharedDownloadControls(toolbox::Window& w, double top, bool withSave) {
  const toolbox::Rect content = w.ContentBounds();
  const double right = content.width - 16;
  double y = top;

  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = {kApplicationSignature, kDownloadUseAuthBox},
                .bounds = {16, y, 260, 26},
                .text = values::Localized("Use authentication"),
                .command = kDownloadAuthCommand});
  if (withSave) {
    w.AddControl({.kind = ControlKind::kCheckBox,
                  .id = {kApplicationSignature, kDownloadSaveCredentialsBox},
                  .bounds = {280, y, right - 280, 26},
                  .text = values::Localized("Save the password")});
  }
  y += 28;
  Label(w, {32, y + 4, 100, 20}, "User:");
  w.AddControl({.kind = ControlKind::kEditText,
                .id = {kApplicationSignature, kDownloadUserField},
                .bounds = {kFieldLeft, y, 150, 24}});
  Label(w, {304, y + 4, 100, 20}, "Password:");
  w.AddControl({.kind = ControlKind::kPasswordText,
                .id = {kApplicationSignature, kDownloadPasswordField},
                .bounds = {406, y, right - 406, 24}});
  y += 36;

  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = {kApplicationSignature, kDownloadScheduleBox},
                .bounds = {16, y - 1, kLabelWidth, 26},
                .text = values::Localized("Schedule:"),
                .command = kDownloadScheduleCommand});
  w.AddControl({.kind = ControlKind::kDateTime,
                .id = {kApplicationSignature, kDownloadScheduleDate},
                .bounds = {kFieldLeft, y, 230, 24}});
  y += 36;

  Label(w, {16, y + 4, kLabelWidth, 20}, "When done:");
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = {kApplicationSignature, kDownloadWhenDonePopUp},
                .bounds = {kFieldLeft, y, 220, 24},
                .value = 1,
                .minimum = 1,
                .maximum = 1,
                .menu = toolbox::Menu::Create(0)});
  y += 36;

  Label(w, {16, y + 4, kLabelWidth, 20}, "Save to:");
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = {kApplicationSignature, kDownloadFolderPopUp},
                .bounds = {kFieldLeft, y, 240, 24},
                .value = 1,
                .minimum = 1,
                .maximum = 1,
                .menu = toolbox::Menu::Create(0)});
  y += 28;
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, kDownloadPathText},
                .bounds = {kFieldLeft, y, right - kFieldLeft, 20}});
  y += 24;

  toolbox::Window* raw = &w;
  if (toolbox::Control* folder = FindAppControl(w, kDownloadFolderPopUp)) {
    // Choosing "Other..." asks for a folder; the pop-up then shows the folder again.
    folder->SetValueChangedHandler([raw](toolbox::Control& c) {
      // Value 1 is the folder itself. Any other item, the separator or "Other...", is snapped back
      // to 1 before the command is sent, so the pop-up shows the folder even if the dialog is
      // cancelled.
      if (c.Value() == 1) return;
      c.SetValue(1);
      raw->ProcessCommand(kDownloadChooseFolderCommand);
    });
  }
  if (toolbox::Control* popup = FindAppControl(w, kDownloadWhenDonePopUp)) {
    // Filled after creation, because the pop-up starts with an empty menu and a range of 1 to 1.
    FillWhenDonePopUp(*popup, ListWhenDoneScripts());
  }
  // y ends 24 points below the path line's top, so the returned height includes that line.
  return y - top;
}

// The save-password box exists only when the rows were added with `withSave`; controls that are
// missing are skipped.
void UpdateCredentialsEnabled(toolbox::Window& window) {
  const bool on = ControlIsOn(window, kDownloadUseAuthBox);
  for (std::int32_t id : {kDownloadUserField, kDownloadPasswordField, kDownloadSaveCredentialsBox}) {
    if (toolbox::Control* c = FindAppControl(window, id)) c->SetEnabled(on);
  }
}

void UpdateScheduleEnabled(toolbox::Window& window) {
  if (toolbox::Control* c = FindAppControl(window, kDownloadScheduleDate)) {
    c->SetEnabled(ControlIsOn(window, kDownloadScheduleBox));
  }
}

// Without the date control the time reads as 0, while `schedule` still reflects the box.
double ReadScheduleControls(const toolbox::Window& window, bool& schedule) {
  schedule = ControlIsOn(window, kDownloadScheduleBox);
  const toolbox::Control* date = FindAppControl(window, kDownloadScheduleDate);
  if (!date) return 0;
  // The double modulo rounds down even for negative values: 125 gives 120 and -5 gives -60, where
  // a plain % would give 0 for -5.
  const std::int64_t seconds = date->Value();
  // A schedule is to the minute: the seconds shown are dropped.
  return static_cast<double>(seconds - ((seconds % 60) + 60) % 60);
}

void SetScheduleTime(toolbox::Window& window, double absoluteTime) {
  if (toolbox::Control* c = FindAppControl(window, kDownloadScheduleDate)) {
    const auto seconds = static_cast<std::int64_t>(absoluteTime);
    // Rounds down to the minute in the same way as ReadScheduleControls, so a time that is set and
    // then read back compares equal.
    c->SetValue(static_cast<std::int32_t>(seconds - ((seconds % 60) + 60) % 60));
  }
}

// The view spans the content and is bound to all four edges, so it keeps covering the window as
// the window is resized.
void AcceptFolderDrops(toolbox::Window& window,
                       std::function<void(toolbox::Window&, const std::string&)> dropped) {
  const toolbox::Rect content = window.ContentBounds();
  window.AddView(
      {.kind = ControlKind::kUserPane,
       .bounds = {0, 0, content.width, content.height},
       .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight | toolbox::kBindBottom},
      std::make_shared<FolderDropView>(std::move(dropped)));
}

// A path that is not an existing directory, including one that does not exist at all, is taken as
// a file and maps to its parent. A bare name without a slash gives an empty string, which the drop
// handlers ignore.
std::string FolderForDroppedPath(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return path;
  return std::filesystem::path(path).parent_path().string();
}

void AddLabelledField(toolbox::Window& w, const toolbox::Rect& labelBounds, const char* label,
                      const toolbox::ControlSpec& field) {
  w.AddControl({.kind = ControlKind::kStaticText, .bounds = labelBounds, .text = values::Localized(label)});
  w.AddControl(field);
}

// Both buttons are aligned against the right edge of the content: Cancel starts 212 points from it
// and OK 112, each 96 wide. Cancel takes the fixed id 2.
void AddCancelAndOKButtons(toolbox::Window& w, double top) {
  const double width = w.ContentBounds().width;
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, 2},
                .bounds = {width - 212, top, 96, 28},
                .text = values::Localized("Cancel"),
                .command = kDownloadCancelCommand,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kDownloadOKButton},
                .bounds = {width - 112, top, 96, 28},
                .text = values::Localized("OK"),
                .command = kDownloadOKCommand,
                .is_default = true});
}

void ShowFormAlert(toolbox::Window& window, const FormAlert& alert) {
  toolbox::AlertRequest request;
  request.style = toolbox::AlertStyle::kInformational;
  request.message = values::Localized(alert.text);
  // With messageWindow set, the alert gets no parent and is shown on its own rather than attached
  // to the form window.
  request.parent = alert.messageWindow ? nullptr : &window;
  toolbox::GetPresenter().RunAlert(request);
}

// Status requests enable the four text commands and close, and leave every other command
// unhandled. Process requests handle Cancel, close, the schedule and credentials boxes and
// choose-folder. Any other command returns kEventNotHandledErr, so the calling window's handler
// can pass it on.
runtime::Status HandleSharedFormEvent(runtime::Event& event, toolbox::Window& window) {
  if (event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus)) {
    const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
    for (values::FourCharCode code : {toolbox::kCommandCopy, toolbox::kCommandClear, toolbox::kCommandCut,
                                      toolbox::kCommandPaste, toolbox::kCommandClose}) {
      // Enables the command and reports the event as handled, by way of the comma operator.
      if (command == code) return toolbox::SetCommandEnabled(event, true), runtime::kNoErr;
    }
    return runtime::kEventNotHandledErr;
  }
  if (!event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess))
    return runtime::kEventNotHandledErr;
  const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
  if (command == kDownloadCancelCommand || command == kDownloadCloseCommand) {
    window.Release();
  } else if (command == kDownloadScheduleCommand) {
    UpdateScheduleEnabled(window);
  } else if (command == kDownloadAuthCommand) {
    UpdateCredentialsEnabled(window);
  } else if (command == kDownloadChooseFolderCommand) {
    // The dialog runs once this command's event has returned.
    std::weak_ptr<toolbox::Window> weak = window.weak_from_this();
    // A zero delay, so the timer fires on a later pass of the main run loop.
    auto timer =
        runtime::Timer::Create(runtime::Nanoseconds(0), runtime::Nanoseconds(0), [weak](runtime::Timer& t) {
          // Invalidated at once, so the timer fires only one time.
          t.Invalidate();
          // The weak reference and the released check skip the dialog when the window has closed
          // before the timer fires.
          if (auto w = weak.lock(); w && !w->IsReleased()) ChooseDownloadFolder(*w);
        });
    runtime::RunLoop::Main()->AddTimer(timer);
  } else {
    return runtime::kEventNotHandledErr;
  }
  return runtime::kNoErr;
}

}  // namespace ui
