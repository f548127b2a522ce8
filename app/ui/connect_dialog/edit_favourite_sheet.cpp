/*
 * Builds, fills and closes the edit window of one favourite. ShowEditFavouriteSheet brings an
 * already open window for the same favourite to the front, or else makes a controller, builds its
 * window, registers the pair and wires the window's commands and controls. It then fills the boxes
 * from the favourite and shows the window. OK reads the boxes back through Form and applies them
 * to the favourite. Cancel, and OK once the edit is applied, take the controller out of the
 * registry and release the window.
 */
#include "app/ui/connect_dialog/edit_favourite_sheet.h"

#include "app/browser/hosts/host_list.h"
#include "app/browser/services/remote_rows.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/view_ids.h"
#include "app/ui/forms/dialog_controllers.h"
#include "app/ui/forms/server_form.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/services/ui_handles.h"
#include "app/util/services/folder_dialog_service.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

std::string L(const char* text) {
  return values::Localized(text);
}

// Every open edit window's controller: it goes when its window closes.
DialogControllers<EditFavouriteController>& Controllers() {
  // The registry is keyed by window. ShowEditFavouriteSheet adds to it, cancel removes from it,
  // and EditFavouriteControllerFor looks a window up in it.
  return OpenDialogs<EditFavouriteController>();
}

// The sheet's server form; its protocol and password labels are named by no rule.
// The form's columns, which the window's other rows share.
constexpr ServerFormPlacement kFormPlacement{};

// The protocol and password labels take the numbers 41 and 42, and MakeWindow gives the name and
// local folder labels 40 and 43, so no label clashes with the window's control constants, which
// run from 1 to 13.
constexpr ServerFormControls kServerForm{.protocolLabel = 41,
                                         .protocolPopup = kEditFavouriteProtocolPopup,
                                         .serverLabel = kEditFavouriteServerLabel,
                                         .hostBox = kEditFavouriteHostBox,
                                         .userLabel = kEditFavouriteUserLabel,
                                         .userBox = kEditFavouriteUserBox,
                                         .passwordLabel = 42,
                                         .passwordField = kEditFavouritePasswordField,
                                         .pathLabel = kEditFavouritePathLabel,
                                         .pathBox = kEditFavouritePathBox};

}  // namespace

browser::FavouriteEditForm EditFavouriteController::Form() const {
  browser::FavouriteEditForm form;
  toolbox::Window* w = window_.get();
  const toolbox::Control* protocol = FindAppControl(w, kEditFavouriteProtocolPopup);
  // With no protocol pop-up found, the tag falls back to 1, the same default protocolTypeChanged
  // uses.
  form.tag = protocol ? protocol->Value() : 1;
  form.name = ControlText(w, kEditFavouriteNameBox);
  form.host = ControlText(w, kEditFavouriteHostBox);
  form.user = ControlText(w, kEditFavouriteUserBox);
  form.password = ControlText(w, kEditFavouritePasswordField);
  form.path = ControlText(w, kEditFavouritePathBox);
  form.localPath = ControlText(w, kEditFavouriteLocalPathBox);
  return form;
}

// The name row sits at y 16 and the local folder row at y 214, with the server form between them.
// All rows use the same columns, and the Cancel and OK buttons share the bottom row at y 262.
void EditFavouriteController::MakeWindow() {
  window_ = toolbox::Window::Create(
      {.kind = toolbox::WindowKind::kDialog, .title = favourite_->name(), .content = {0, 0, 480, 306}});
  toolbox::Window& w = *window_;
  AddFormLabel(w, kFormPlacement, 40, 16, L("Name:"));
  AddFormField(w, kFormPlacement, ControlKind::kEditText, kEditFavouriteNameBox, 16);
  AddServerForm(w, kServerForm, kFormPlacement);
  AddFormLabel(w, kFormPlacement, 43, 214, L("Local Folder:"));
  AddFormField(w, kFormPlacement, ControlKind::kEditText, kEditFavouriteLocalPathBox, 214, 212);
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kEditFavouriteChooseButton},
                .bounds = {350, 213, 112, 26},
                .text = L("Choose...")});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kEditFavouriteCancelButton},
                .bounds = {272, 262, 92, 26},
                .text = L("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kEditFavouriteOKButton},
                .bounds = {370, 262, 92, 26},
                .text = L("OK"),
                .command = toolbox::kCommandOK,
                .is_default = true});
}

void EditFavouriteController::AwakeFromNib() {
  // The host and path are filled, the pop-up is set and the tag's layout is shown before the
  // remaining boxes are filled. The user box is left empty for an iDisk favourite, whatever
  // form.user holds.
  const browser::FavouriteEditForm form = browser::FavouriteEditFormFor(*favourite_);
  toolbox::Window* w = window_.get();
  SetControlText(w, kEditFavouriteHostBox, form.host);
  SetControlText(w, kEditFavouritePathBox, form.path);
  if (toolbox::Control* p = FindAppControl(w, kEditFavouriteProtocolPopup)) p->SetValue(form.tag);
  adjustForProtocolType(form.tag);
  SetControlText(w, kEditFavouriteLocalPathBox, form.localPath);
  SetControlText(w, kEditFavouriteNameBox, form.name);
  if (favourite_->hostType() != browser::kHostIDisk) SetControlText(w, kEditFavouriteUserBox, form.user);
  SetControlText(w, kEditFavouritePasswordField, form.password);
}

void EditFavouriteController::adjustForProtocolType(int tag) {
  const auto layout = browser::AdjustForProtocolTag(tag);
  // A tag with no layout changes nothing: the controls stay as shown and imageName_ keeps its old
  // value.
  if (!layout) return;
  ShowProtocolLayout(window_.get(), kServerForm, *layout);
  imageName_ = layout->image;
}

void EditFavouriteController::protocolTypeChanged() {
  const toolbox::Control* protocol = FindAppControl(window_.get(), kEditFavouriteProtocolPopup);
  adjustForProtocolType(protocol ? protocol->Value() : 1);
}

void EditFavouriteController::chooseLocalPath() {
  const util::ChooseFolderAnswer answer = util::FolderDialogServiceSlot::Get().ChooseFolder(
      ControlText(window_.get(), kEditFavouriteLocalPathBox), values::FourCC("EdLP"));
  if (answer.kind == util::ChooseFolderAnswer::Kind::kChosen)
    SetControlText(window_.get(), kEditFavouriteLocalPathBox, answer.folder);
}

void EditFavouriteController::ok() {
  // When the edit is not applied, the note alert names a clashing name and the window stays open.
  if (!browser::ApplyFavouriteEdit(favourite_, Form())) {
    // The window stays open with what was typed; the person learns why it did not close.
    util::StandardAlertSlot::Get().RunStandardAlert(
        AlertType::kNote, L("There is already a favourite with that name."), std::nullopt);
    return;
  }
  // The main list is refilled only while My Servers is the view displayed.
  if (queue::IsViewDisplayed(queue::kMyServersViewID)) ui::RefillMainList();
  // A connection opened from the favourite is labelled by its name.
  browser::UpdateHostRows();
  // A successful OK closes the window through the same path as Cancel.
  cancel();
}

void EditFavouriteController::cancel() {
  if (!window_) return;
  // Removing the entry may drop the last other reference to the controller while this method is
  // still running, so keep holds it until the method returns. window_ is cleared before Release,
  // so a second call returns at the check above.
  auto keep = shared_from_this();
  Controllers().Remove(window_.get());
  std::exchange(window_, nullptr)->Release();
}

std::shared_ptr<EditFavouriteController> EditFavouriteControllerFor(const toolbox::Window& window) {
  return Controllers().For(window);
}

toolbox::Window* ShowEditFavouriteSheet(const browser::FavouriteRef& favourite) {
  if (!favourite) return nullptr;
  // FavouriteRef values are compared, so a second request for the same favourite selects its open
  // window instead of making another.
  for (const auto& [window, controller] : Controllers().open()) {
    if (controller->favourite() != favourite) continue;
    controller->window()->Select();
    return controller->window();
  }
  auto c = std::shared_ptr<EditFavouriteController>(new EditFavouriteController());
  c->favourite_ = favourite;
  c->MakeWindow();
  toolbox::Window* w = c->window_.get();
  Controllers().Add(w, c);
  // The handlers hold only a weak reference, so after cancel they cannot keep the controller
  // alive.
  std::weak_ptr<EditFavouriteController> self = c;
  InstallDialogCommands<EditFavouriteController>(*w, self, &EditFavouriteController::cancel,
                                                 {{toolbox::kCommandOK, &EditFavouriteController::ok}});
  OnControlChange(w, kEditFavouriteProtocolPopup, self, &EditFavouriteController::protocolTypeChanged);
  OnControlChange(w, kEditFavouriteChooseButton, self, &EditFavouriteController::chooseLocalPath);
  // The boxes are filled after the handlers are installed and before the window is shown; the name
  // box then takes the focus.
  c->AwakeFromNib();
  PresentDialog(*w);
  if (toolbox::Control* name = FindAppControl(w, kEditFavouriteNameBox)) name->SetFocus();
  return w;
}

browser::FavouriteRef FavouriteOfHostRow(std::uint32_t viewID) {
  // The result is null when the row's host has no favourite name, or when no favourite has that
  // name any more.
  const std::optional<std::string> name = browser::HostCopyFavouriteName(browser::HostForViewID(viewID));
  return name ? browser::FavouriteFindByName(*name) : nullptr;
}

}  // namespace ui
