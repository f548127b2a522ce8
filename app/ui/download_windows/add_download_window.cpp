/*
 * Builds the add-download window, reads its controls back into an AddDownloadForm on OK, and hands
 * that form to PlanAddDownloads and then AddPlannedDownloads. The destination folder and the
 * chosen file name live in the window's properties, so the save dialog, a dropped folder and OK
 * all read and write one place. ChooseDownloadFolder and DropFolderOnDownloadWindow also serve the
 * edit window, and they branch on whether EditContextOfWindow finds an edit context.
 * ShowAddDownloadWindow lays out the rows, fills in the defaults and installs one handler. That
 * handler takes close and OK itself and passes every other event to HandleSharedFormEvent.
 */
#include "app/ui/download_windows/add_download_window.h"

#include <filesystem>

#include "app/engine/urls/url_list.h"
#include "app/queue/record/queue_tables.h"
#include "app/ui/download_windows/download_form_controls.h"
#include "app/ui/download_windows/download_form_rules.h"
#include "app/ui/download_windows/edit_download_context.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/small_windows/text_context_menu.h"
#include "app/ui/ui_helpers.h"
#include "app/util/files/file_names.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/enter_key.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Content width in points; the full-width rows here and the shared rows, which read the content
// bounds, all size themselves from it.
constexpr double kWidth = 540;

// Reads each control as raw text or state; parsing, ranges and defaults are left to
// PlanAddDownloads. When an optional control such as the referer field or the when-done pop-up is
// absent, its form member keeps the struct's default.
AddDownloadForm ReadAddForm(const toolbox::Window& w) {
  AddDownloadForm form;
  form.urls = ControlText(w, kDownloadURLField);
  form.connections = ControlText(w, kDownloadConnectionsField);
  if (const toolbox::Control* popup = FindAppControl(w, kDownloadWhenDonePopUp)) {
    form.whenDoneItem = popup->Value();
  }
  if (FindAppControl(w, kDownloadRefererField)) form.referer = ControlText(w, kDownloadRefererField);
  form.separateDownloads = ControlIsOn(w, kDownloadSeparateBox);
  form.queuePosition = ControlText(w, kAddPositionField);
  form.useAuth = ControlIsOn(w, kDownloadUseAuthBox);
  form.saveCredentials = ControlIsOn(w, kDownloadSaveCredentialsBox);
  form.user = ControlText(w, kDownloadUserField);
  form.password = ControlText(w, kDownloadPasswordField);
  // Sets form.schedule through the out parameter and returns the shown time rounded down to the
  // minute.
  form.scheduleTime = ReadScheduleControls(w, form.schedule);
  form.chosenName = WindowFileName(w);
  form.destination = DestinationAliasFor(WindowFolder(w));
  return form;
}

// OK: the downloads are added and the window goes, or an alert says why not.
void AddFromWindow(toolbox::Window& window) {
  // The context carries the values the rules need from outside the form, so PlanAddDownloads reads
  // no global state itself.
  AddFormContext context;
  context.now = values::Now();
  // Used only when the typed connection count falls outside 1 to 32.
  context.defaultConnections = util::CurrentSettings()->defaultPorts;
  // Lets the rules recognise queued count + 1 as the end of the queue rather than a real place.
  context.queuedCount = queue::gQueuedCount;
  if (const toolbox::Control* popup = FindAppControl(window, kDownloadWhenDonePopUp)) {
    // The script names are read back from the pop-up itself, so the chosen item number maps onto
    // the list the user actually saw, even if the scripts folder has changed since.
    context.scripts = WhenDonePopUpScripts(*popup);
  }
  // A new batch identifier for each press of OK, shared by every download that press adds.
  context.batchID = util::CreateUUIDString();
  auto planned = PlanAddDownloads(ReadAddForm(window), context);
  if (auto* alert = std::get_if<FormAlert>(&planned)) {
    ShowFormAlert(window, *alert);
    return;
  }
  const auto added = AddPlannedDownloads(std::get<AddDownloadPlan>(planned));
  // The window stays open when nothing was added, for instance when the first AddDownload returns
  // 0; no alert is shown in that case.
  if (!added.empty()) window.Release();
}

// The name the save dialog proposes: the one chosen before, else the first URL's file name.
std::string ProposedName(const toolbox::Window& window) {
  // A name chosen earlier in the save dialog wins over anything derived from the URLs.
  std::string name = WindowFileName(window);
  if (!name.empty()) return name;
  // Only the first entry of the parsed list is used; an unparsable list, or an entry without a
  // URL, gives an empty name.
  if (auto list = engine::ParseURLListText(ControlText(window, kDownloadURLField), std::nullopt)) {
    if (auto url = engine::EntryURL(list->front())) return util::CopyFileNameForURL(*url);
  }
  return {};
}

// Refreshes the folder pop-up's first item; a missing pop-up, or a path that is not a directory,
// leaves the pop-up as it was.
void ShowFolder(toolbox::Window& window, const std::string& folder) {
  if (toolbox::Control* popup = FindAppControl(window, kDownloadFolderPopUp)) {
    SetFolderPopupItem(*popup, folder);
  }
}

// Close and OK belong to this window; everything else, including Cancel and the text-command
// status requests, goes to the shared handler.
runtime::Status AddDownloadWindowHandler(runtime::Event& event, toolbox::Window& window) {
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
    window.Release();
    return runtime::kNoErr;
  }
  if (event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess) &&
      toolbox::GetCommand(event).id == kDownloadOKCommand) {
    AddFromWindow(window);
    return runtime::kNoErr;
  }
  return HandleSharedFormEvent(event, window);
}

}  // namespace

// Shared with the edit window: with an edit context, the chosen folder and name go into that
// context; otherwise they go into the window's properties.
void ChooseDownloadFolder(toolbox::Window& window) {
  EditDownloadContext* edit = EditContextOfWindow(window);
  toolbox::FileDialogRequest request;
  request.parent = &window;
  request.directory = edit ? edit->folder : WindowFolder(window);
  // With more than one download being edited there is no single file name, so only a folder is
  // asked for.
  const bool severalEdited = edit && edit->items.size() > 1;
  std::optional<std::string> chosen;
  if (severalEdited) {
    request.title = values::Localized("Choose a Folder");
    chosen = toolbox::GetPresenter().ChooseFolder(request);
    if (chosen) edit->folder = *chosen;
  } else {
    request.title = values::Localized("Save As");
    // The save panel starts from the edited download's name, or, in the add window, from
    // ProposedName.
    request.file_name = edit ? edit->name : ProposedName(window);
    chosen = toolbox::GetPresenter().PutFile(request);
    if (chosen) {
      // The panel returns a full path, which is split so that the folder and the name are stored
      // apart: /a/b/file.zip gives the folder /a/b and the name file.zip.
      const std::filesystem::path path(*chosen);
      const std::string folder = path.parent_path().string();
      const std::string name = path.filename().string();
      if (edit) {
        edit->folder = folder;
        // An empty name part leaves the current name unchanged.
        if (!name.empty()) ChooseEditedFileName(window, name);
      } else {
        SetWindowFolder(window, folder);
        if (!name.empty()) SetWindowFileName(window, name);
      }
    }
  }
  // Runs only when the dialog was not cancelled; the pop-up then shows the folder just chosen.
  if (chosen) ShowFolder(window, edit ? edit->folder : WindowFolder(window));
}

// A path that yields no folder, that is an empty result, is ignored.
void DropFolderOnDownloadWindow(toolbox::Window& window, const std::string& path) {
  const std::string folder = FolderForDroppedPath(path);
  if (folder.empty()) return;
  toolbox::Control* line = FindAppControl(window, kDownloadPathText);
  if (EditDownloadContext* edit = EditContextOfWindow(window)) {
    edit->folder = folder;
    // In the edit window the path line shows the full target, the folder joined with the
    // download's name; in the add window it shows just the folder.
    if (line) line->SetText((std::filesystem::path(folder) / edit->name).string());
    return;
  }
  SetWindowFolder(window, folder);
  if (line) line->SetText(folder);
}

// The height 520 is provisional; SizeContent sets the final one once the shared rows report
// theirs. The width is final because the drop view and the shared rows take it from the content
// bounds.
toolbox::Window* ShowAddDownloadWindow(const std::optional<std::string>& initialText) {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDocument;
  desc.title = values::Localized(kAddDownloadWindowTitle);
  desc.content = {0, 0, kWidth, 520};
  auto made = toolbox::Window::Create(desc);
  toolbox::Window& w = *made;
  AcceptFolderDrops(w, DropFolderOnDownloadWindow);
  // Clears the name property, so ProposedName falls back to the URLs until a name is chosen.
  SetWindowFileName(w, "");

  w.AddControl(
      {.kind = ControlKind::kStaticText, .bounds = {16, 12, 300, 20}, .text = values::Localized("URLs:")});
  toolbox::Control* urls = w.AddControl({.kind = ControlKind::kMultilineText,
                                         .id = {kApplicationSignature, kDownloadURLField},
                                         .bounds = {16, 34, kWidth - 32, 96}});
  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = {kApplicationSignature, kDownloadSeparateBox},
                .bounds = {16, 134, kWidth - 32, 26},
                .text = values::Localized("Separate downloads for each URL"),
                .value = 1});
  AddLabelledField(w, {16, 170, 124, 20}, "Referer:",
                   {.kind = ControlKind::kEditText,
                    .id = {kApplicationSignature, kDownloadRefererField},
                    .bounds = {144, 166, kWidth - 160, 24}});
  AddLabelledField(w, {16, 204, 124, 20}, "Connections:",
                   {.kind = ControlKind::kNumberText,
                    .id = {kApplicationSignature, kDownloadConnectionsField},
                    .bounds = {144, 200, 60, 24}});
  AddLabelledField(w, {236, 204, 150, 20}, "Queue position:",
                   {.kind = ControlKind::kNumberText,
                    .id = {kApplicationSignature, kAddPositionField},
                    .bounds = {390, 200, 60, 24}});
  // The shared rows begin at 236, under the connections row, and return the height they used. The
  // buttons sit 12 points below them, and the content ends 44 points below the buttons' top.
  const double shared = AddSharedDownloadControls(w, 236, true);
  const double buttons = 236 + shared + 12;
  AddCancelAndOKButtons(w, buttons);
  w.SizeContent(kWidth, buttons + 44);

  SetScheduleTime(w, values::Now());
  UpdateScheduleEnabled(w);
  UpdateCredentialsEnabled(w);
  // OK starts disabled and is re-enabled below once the initial URL text has been set.
  if (toolbox::Control* ok = FindAppControl(w, kDownloadOKButton)) ok->SetEnabled(false);
  if (toolbox::Control* c = FindAppControl(w, kDownloadConnectionsField)) {
    c->SetValue(util::CurrentSettings()->defaultPorts);
  }
  if (initialText) urls->SetText(*initialText);
  InstallTextContextMenu(*urls);
  // Defaults to the end of the queue; PlanAddDownloads treats queued count + 1 as no particular
  // place.
  if (toolbox::Control* c = FindAppControl(w, kAddPositionField)) c->SetValue(queue::gQueuedCount + 1);
  const std::string folder = DefaultDownloadFolderPath();
  SetWindowFolder(w, folder);
  ShowFolder(w, folder);

  toolbox::Window* raw = &w;
  toolbox::PressDefaultButtonOnEnter(*urls);
  // OK only tracks whether the URL field is empty; whether the URLs are valid is judged when OK is
  // pressed.
  urls->SetValueChangedHandler([raw](toolbox::Control& c) {
    if (toolbox::Control* ok = FindAppControl(*raw, kDownloadOKButton)) ok->SetEnabled(!c.Text().empty());
  });
  if (toolbox::Control* ok = FindAppControl(w, kDownloadOKButton)) ok->SetEnabled(!urls->Text().empty());
  // The status events reach HandleSharedFormEvent through the fallthrough at the end of
  // AddDownloadWindowHandler.
  w.InstallHandler(
      {{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
       {toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus},
       {toolbox::kEventClassWindow, toolbox::kEventWindowClose}},
      [raw](runtime::HandlerCall&, runtime::Event& event) { return AddDownloadWindowHandler(event, *raw); });
  w.SetInWindowMenu(true);
  // The window is centered only when no saved frame could be applied.
  if (!w.SetFrameAutosaveKey(kAddDownloadFrameKey, true)) w.Center();
  w.Select();
  urls->SetFocus();
  ui::RequestUserAttention();
  return raw;
}

}  // namespace ui
