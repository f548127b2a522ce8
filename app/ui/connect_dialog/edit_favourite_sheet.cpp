#include "app/ui/connect_dialog/edit_favourite_sheet.h"

#include <map>

#include "app/browser/hosts/host_list.h"
#include "app/browser/services/remote_rows.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/view_ids.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/services/application_windows_service.h"
#include "app/ui/services/folder_dialog_service.h"
#include "app/ui/services/ui_services.h"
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
std::map<const toolbox::Window*, std::shared_ptr<EditFavouriteController>>& Controllers() {
  static std::map<const toolbox::Window*, std::shared_ptr<EditFavouriteController>> controllers;
  return controllers;
}

toolbox::Control* Find(toolbox::Window* window, std::int32_t id) {
  return window ? window->FindControl(kApplicationSignature, id) : nullptr;
}

std::string TextOf(toolbox::Window* window, std::int32_t id) {
  const toolbox::Control* c = Find(window, id);
  return c ? c->Text() : std::string();
}

void SetText(toolbox::Window* window, std::int32_t id, const std::string& text) {
  if (toolbox::Control* c = Find(window, id)) c->SetText(text);
}

void Enable(toolbox::Window* window, std::int32_t id, bool enabled) {
  if (toolbox::Control* c = Find(window, id)) c->SetEnabled(enabled);
}

void AddLabel(toolbox::Window& w, std::int32_t id, double top, const std::string& text) {
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, id},
                .bounds = {16, top + 3, 110, 20},
                .text = text});
}

void AddField(toolbox::Window& w, ControlKind kind, std::int32_t id, double top, double width = 330) {
  w.AddControl({.kind = kind, .id = {kApplicationSignature, id}, .bounds = {132, top, width, 24}});
}

}  // namespace

browser::FavouriteEditForm EditFavouriteController::Form() const {
  browser::FavouriteEditForm form;
  toolbox::Window* w = window_.get();
  const toolbox::Control* protocol = Find(w, kEditFavouriteProtocolPopup);
  form.tag = protocol ? protocol->Value() : 1;
  form.name = TextOf(w, kEditFavouriteNameBox);
  form.host = TextOf(w, kEditFavouriteHostBox);
  form.user = TextOf(w, kEditFavouriteUserBox);
  form.password = TextOf(w, kEditFavouritePasswordField);
  form.path = TextOf(w, kEditFavouritePathBox);
  form.localPath = TextOf(w, kEditFavouriteLocalPathBox);
  return form;
}

void EditFavouriteController::MakeWindow() {
  window_ = toolbox::Window::Create(
      {.kind = toolbox::WindowKind::kDialog, .title = favourite_->name(), .content = {0, 0, 480, 306}});
  toolbox::Window& w = *window_;
  AddLabel(w, 40, 16, L("Name:"));
  AddField(w, ControlKind::kEditText, kEditFavouriteNameBox, 16);
  AddLabel(w, 41, 50, L("Protocol:"));
  toolbox::MenuRef protocols = toolbox::Menu::Create(0);
  for (const char* name : {"Truvane", "FTP", "FTP-SSL", "iDisk", "Public iDisk", "WebDAV", "WebDAV over SSL"})
    protocols->AppendItem(L(name));
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = {kApplicationSignature, kEditFavouriteProtocolPopup},
                .bounds = {132, 48, 330, 26},
                .value = 1,
                .minimum = 1,
                .maximum = protocols->CountItems(),
                .menu = protocols});
  AddLabel(w, kEditFavouriteServerLabel, 86, L("Server:"));
  AddField(w, ControlKind::kEditText, kEditFavouriteHostBox, 86);
  AddLabel(w, kEditFavouriteUserLabel, 118, L("User Name:"));
  AddField(w, ControlKind::kEditText, kEditFavouriteUserBox, 118);
  AddLabel(w, 42, 150, L("Password:"));
  AddField(w, ControlKind::kPasswordText, kEditFavouritePasswordField, 150);
  AddLabel(w, kEditFavouritePathLabel, 182, L("Path:"));
  AddField(w, ControlKind::kEditText, kEditFavouritePathBox, 182);
  AddLabel(w, 43, 214, L("Local Folder:"));
  AddField(w, ControlKind::kEditText, kEditFavouriteLocalPathBox, 214, 212);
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
  const browser::FavouriteEditForm form = browser::FavouriteEditFormFor(*favourite_);
  toolbox::Window* w = window_.get();
  SetText(w, kEditFavouriteHostBox, form.host);
  SetText(w, kEditFavouritePathBox, form.path);
  if (toolbox::Control* p = Find(w, kEditFavouriteProtocolPopup)) p->SetValue(form.tag);
  adjustForProtocolType(form.tag);
  SetText(w, kEditFavouriteLocalPathBox, form.localPath);
  SetText(w, kEditFavouriteNameBox, form.name);
  if (favourite_->hostType() != browser::kHostIDisk) SetText(w, kEditFavouriteUserBox, form.user);
  SetText(w, kEditFavouritePasswordField, form.password);
}

void EditFavouriteController::adjustForProtocolType(int tag) {
  const auto layout = browser::AdjustForProtocolTag(tag);
  if (!layout) return;
  toolbox::Window* w = window_.get();
  SetText(w, kEditFavouriteServerLabel, L(layout->serverLabel.c_str()));
  Enable(w, kEditFavouriteUserBox, layout->userEnabled);
  if (layout->userEmptied) SetText(w, kEditFavouriteUserBox, "");
  Enable(w, kEditFavouritePasswordField, layout->passwordEnabled);
  if (layout->passwordEmptied) SetText(w, kEditFavouritePasswordField, "");
  Enable(w, kEditFavouritePathBox, layout->pathEnabled);
  if (layout->pathEmptied) SetText(w, kEditFavouritePathBox, "");
  Enable(w, kEditFavouriteUserLabel, !layout->userLabelDimmed);
  Enable(w, kEditFavouritePathLabel, !layout->pathLabelDimmed);
  imageName_ = layout->image;
}

void EditFavouriteController::protocolTypeChanged() {
  const toolbox::Control* protocol = Find(window_.get(), kEditFavouriteProtocolPopup);
  adjustForProtocolType(protocol ? protocol->Value() : 1);
}

void EditFavouriteController::chooseLocalPath() {
  const ChooseFolderAnswer answer = FolderDialogServiceSlot::Get().ChooseFolder(
      TextOf(window_.get(), kEditFavouriteLocalPathBox), values::FourCC("EdLP"));
  if (answer.kind == ChooseFolderAnswer::Kind::kChosen)
    SetText(window_.get(), kEditFavouriteLocalPathBox, answer.folder);
}

void EditFavouriteController::ok() {
  if (!browser::ApplyFavouriteEdit(favourite_, Form())) {
    // The window stays open with what was typed; the person learns why it did not close.
    UiServicesSlot::Get().RunStandardAlert(AlertType::kNote,
                                           L("There is already a favourite with that name."), std::nullopt);
    return;
  }
  if (queue::IsViewDisplayed(queue::kMyServersViewID)) ui::RefillMainList();
  // A connection opened from the favourite is labelled by its name.
  browser::UpdateHostRows();
  cancel();
}

void EditFavouriteController::cancel() {
  if (!window_) return;
  auto keep = shared_from_this();
  Controllers().erase(window_.get());
  std::exchange(window_, nullptr)->Release();
}

std::shared_ptr<EditFavouriteController> EditFavouriteControllerFor(const toolbox::Window& window) {
  const auto it = Controllers().find(&window);
  return it == Controllers().end() ? nullptr : it->second;
}

toolbox::Window* ShowEditFavouriteSheet(const browser::FavouriteRef& favourite) {
  if (!favourite) return nullptr;
  for (const auto& [window, controller] : Controllers()) {
    if (controller->favourite() != favourite) continue;
    controller->window()->Select();
    return controller->window();
  }
  auto c = std::shared_ptr<EditFavouriteController>(new EditFavouriteController());
  c->favourite_ = favourite;
  c->MakeWindow();
  toolbox::Window* w = c->window_.get();
  Controllers()[w] = c;
  std::weak_ptr<EditFavouriteController> self = c;
  w->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                     {toolbox::kEventClassWindow, toolbox::kEventWindowClose}},
                    [self](runtime::HandlerCall&, runtime::Event& event) {
                      auto controller = self.lock();
                      if (!controller) return runtime::kEventNotHandledErr;
                      if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose))
                        return controller->cancel(), runtime::kNoErr;
                      const auto command = toolbox::GetCommand(event).id;
                      if (command == toolbox::kCommandOK) return controller->ok(), runtime::kNoErr;
                      if (command == toolbox::kCommandCancel) return controller->cancel(), runtime::kNoErr;
                      return runtime::kEventNotHandledErr;
                    });
  Find(w, kEditFavouriteProtocolPopup)->SetValueChangedHandler([self](toolbox::Control&) {
    if (auto controller = self.lock()) controller->protocolTypeChanged();
  });
  Find(w, kEditFavouriteChooseButton)->SetValueChangedHandler([self](toolbox::Control&) {
    if (auto controller = self.lock()) controller->chooseLocalPath();
  });
  c->AwakeFromNib();
  w->Center();
  ApplicationWindowsServiceSlot::Get().BringApplicationToFront();
  w->Select();
  if (toolbox::Control* name = Find(w, kEditFavouriteNameBox)) name->SetFocus();
  return w;
}

browser::FavouriteRef FavouriteOfHostRow(std::uint32_t viewID) {
  const std::optional<std::string> name = browser::HostCopyFavouriteName(browser::HostForViewID(viewID));
  return name ? browser::FavouriteFindByName(*name) : nullptr;
}

}  // namespace ui
