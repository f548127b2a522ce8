/*
 * Runs the upload editor window for one upload item. ShowEditUploadWindow creates the controller,
 * builds the controls, registers the controller against its window, and wires commands and control
 * changes through weak pointers. It then fills the boxes from the upload and only after that fills
 * the saved-server menu. Form() reads the controls back into an UploadEditorForm, and the
 * functions in upload_editor_form translate it in both directions. Saving writes the fields onto
 * the shared upload item, marks the queue dirty, closes the window and notifies the upload list.
 * The registry holds the controller alive until Close removes it.
 */
#include "app/ui/upload_windows/upload_editor_window.h"

#include <algorithm>

#include "app/browser/favourites/favourites.h"
#include "app/browser/services/remote_rows.h"
#include "app/browser/webdav/online_disk.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/forms/dialog_controllers.h"
#include "app/ui/forms/server_form.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/upload_windows/send_destinations.h"
#include "app/ui/upload_windows/send_files_window.h"
#include "app/ui/views/resource_images.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/services/upload_list_notices.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Content width of the window. The form fields are 460 - 196 = 264 wide from x=180, so they end at
// 444 and leave a 16-point right margin.
constexpr double kWidth = 460;

std::string L(const char* text) {
  return values::Localized(text);
}

// Registry of open editors keyed by window. Its shared pointer is what keeps each controller alive
// until Close.
DialogControllers<EditUploadController>& Controllers() {
  return OpenDialogs<EditUploadController>();
}

constexpr ServerFormPlacement kFormPlacement{.labelLeft = 64, .fieldLeft = 180, .fieldWidth = kWidth - 196};

constexpr ServerFormControls kServerForm{.protocolLabel = kEditUploadProtocolLabel,
                                         .protocolPopup = kEditUploadProtocolPopup,
                                         .serverLabel = kEditUploadServerLabel,
                                         .hostBox = kEditUploadHostBox,
                                         .userLabel = kEditUploadUserLabel,
                                         .userBox = kEditUploadUserBox,
                                         .passwordLabel = kEditUploadPasswordLabel,
                                         .passwordField = kEditUploadPasswordField,
                                         .pathLabel = kEditUploadPathLabel,
                                         .pathBox = kEditUploadPathBox};

// The values must follow UploadDestinationFields' member order: host, user, password, uploadPath,
// hostType.
UploadDestinationFields FieldsOf(const upload::UploadItem& item) {
  return {item.hostName, item.userName, item.pass, item.uploadPath, item.type};
}

}  // namespace

EditUploadController::~EditUploadController() = default;

// The three buttons are 96 wide with 8-point gaps: Cancel at x=140, Start at 244 and Save at 348,
// which ends at 444 like the fields.
void EditUploadController::MakeWindow() {
  window_ = toolbox::Window::Create({.kind = toolbox::WindowKind::kDocument,
                                     .title = values::Format(L("Edit Upload: %@"), {editedItem_->name}),
                                     .content = {0, 0, kWidth, 290}});
  toolbox::Window& w = *window_;
  w.AddControl({.kind = ControlKind::kImageView,
                .id = {kApplicationSignature, kEditUploadImage},
                .bounds = {16, 16, 32, 32}});
  AddFormLabel(w, kFormPlacement, kEditUploadFavouriteLabel, 16, L("My Servers:"));
  // The menu starts with only "None" (item 1, maximum 1). ShowEditUploadWindow adds the saved
  // servers after the boxes have been filled.
  toolbox::MenuRef favourites = toolbox::Menu::Create(0);
  favourites->AppendItem(L("None"));
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = {kApplicationSignature, kEditUploadFavouriteMenu},
                .bounds = {180, 14, kWidth - 196, 26},
                .value = 1,
                .minimum = 1,
                .maximum = 1,
                .menu = favourites});
  // The file-hosting service is tag 8; an upload whose type has no tag is shown as FTP.
  AddServerForm(w, kServerForm, kFormPlacement, {"File Host"}, 2);
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kEditUploadCancelButton},
                .bounds = {kWidth - 320, 240, 96, 26},
                .text = L("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kEditUploadStartButton},
                .bounds = {kWidth - 216, 240, 96, 26},
                .text = L("Start"),
                .command = kEditUploadStartCommand});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kEditUploadOKButton},
                .bounds = {kWidth - 112, 240, 96, 26},
                .text = L("Save"),
                .command = toolbox::kCommandOK,
                .is_default = true});
}

UploadEditorForm EditUploadController::Form() const {
  UploadEditorForm form;
  toolbox::Window* w = window_.get();
  const toolbox::Control* protocol = FindAppControl(w, kEditUploadProtocolPopup);
  // The popup's item number is the protocol tag. A missing popup reads as tag 0, which saving
  // treats as a peer address.
  form.tag = protocol ? protocol->Value() : 0;
  form.host = ControlText(w, kEditUploadHostBox);
  form.user = ControlText(w, kEditUploadUserBox);
  form.password = ControlText(w, kEditUploadPasswordField);
  form.path = ControlText(w, kEditUploadPathBox);
  return form;
}

// A tag with no layout changes nothing, not even previousProtocol_. The picture changes only when
// the layout names one, so otherwise the previous picture stays.
void EditUploadController::adjustForProtocolType(int tag) {
  const auto layout = UploadEditorLayoutFor(tag);
  if (!layout) return;
  // Records the last tag actually laid out, so that protocolTypeChanged can tell a real change
  // from choosing the same item again.
  previousProtocol_ = tag;
  toolbox::Window* w = window_.get();
  ShowProtocolLayout(w, kServerForm, *layout);
  if (!layout->image.empty()) {
    imageName_ = layout->image;
    if (toolbox::Control* image = FindAppControl(w, kEditUploadImage))
      if (auto picture = CreateImageFromResource(layout->image)) image->SetImage(*picture);
  }
}

// Tag 0 leaves the popup at FTP as it was made. The layout is applied before the boxes are filled,
// because the user box is written only if that layout leaves it enabled. Empty values never
// overwrite a box. The popup and the user box are dereferenced without a check.
void EditUploadController::AwakeFromNib() {
  const UploadEditorForm form = UploadEditorFormFor(FieldsOf(*editedItem_));
  toolbox::Window* w = window_.get();
  if (form.tag != 0) {
    FindAppControl(w, kEditUploadProtocolPopup)->SetValue(form.tag);
    adjustForProtocolType(form.tag);
  }
  if (!form.host.empty()) SetControlText(w, kEditUploadHostBox, form.host);
  if (!form.password.empty()) SetControlText(w, kEditUploadPasswordField, form.password);
  if (!form.user.empty() && FindAppControl(w, kEditUploadUserBox)->IsEnabled())
    SetControlText(w, kEditUploadUserBox, form.user);
  if (!form.path.empty()) SetControlText(w, kEditUploadPathBox, form.path);
}

void EditUploadController::protocolTypeChanged() {
  const toolbox::Control* protocol = FindAppControl(window_.get(), kEditUploadProtocolPopup);
  const int tag = protocol ? protocol->Value() : 0;
  // A different protocol detaches the chosen saved server and puts the menu back on "None".
  // Choosing the same protocol again keeps the saved server.
  if (tag != previousProtocol_) {
    selectedFavourite_.reset();
    if (toolbox::Control* menu = FindAppControl(window_.get(), kEditUploadFavouriteMenu)) menu->SetValue(1);
  }
  adjustForProtocolType(tag);
}

void EditUploadController::favouriteChanged() {
  const toolbox::Control* menu = FindAppControl(window_.get(), kEditUploadFavouriteMenu);
  const int item = menu ? menu->Value() : 1;
  // Item 1 is "None", and item n maps to favourites_[n-2]. With 3 saved servers, item 4 reads
  // index 2, while item 5 fails because 5 - 1 > 3.
  if (item <= 1 || static_cast<std::size_t>(item - 1) > favourites_.size()) {
    selectedFavourite_.reset();
    return;
  }
  const browser::ConnectFavourite& f = favourites_[static_cast<std::size_t>(item - 2)];
  // The current boxes are passed so that, for an online-disk favourite, the typed user is kept.
  const UploadEditorForm form = UploadEditorFormForFavourite(f, Form());
  toolbox::Window* w = window_.get();
  FindAppControl(w, kEditUploadProtocolPopup)->SetValue(form.tag);
  adjustForProtocolType(form.tag);
  SetControlText(w, kEditUploadHostBox, form.host);
  SetControlText(w, kEditUploadPathBox, form.path);
  // The user box is left untouched for online-disk favourites, as UploadEditorFormForFavourite
  // leaves it.
  if (f.hostType != browser::kHostIDisk) SetControlText(w, kEditUploadUserBox, form.user);
  SetControlText(w, kEditUploadPasswordField, form.password);
  selectedFavourite_ = f;
}

bool EditUploadController::save() {
  // Both service addresses are read at save time, so a setting changed while the window is open is
  // still used.
  const auto fields = SaveUploadEditorForm(Form(), editedItem_->type, browser::OnlineDiskServiceAddress(),
                                           util::ReadSetting(util::kFileHostAPIHostKey));
  // Nothing is saved and the window stays open when the server box is empty or a peer address
  // cannot be converted.
  if (!fields) return false;
  upload::UploadItem& item = *editedItem_;
  item.hostName = fields->host;
  item.userName = fields->user;
  item.uploadPath = fields->uploadPath;
  item.pass = fields->password;
  item.keptPass.reset();
  item.type = fields->hostType;
  // Only a peer found by Bonjour keeps its domain; any other type drops it.
  if (item.type != upload::kHostTypeBonjourPeer) item.domain.reset();
  // The uploads file is written again at the next save, so the change survives a quit.
  upload::gUploadQueueDirty = true;
  // Holds the item so the notice still gets it after Close has let the controller go.
  auto keep = editedItem_;
  Close();
  upload::UploadListNoticesSlot::Get().UploadRowChanged(keep);
  return true;
}

void EditUploadController::start() {
  // Keeps the controller alive through save, which closes the window and drops the registry's
  // reference. The item is copied beforehand so that it can still be started afterwards.
  auto keep = shared_from_this();
  auto item = editedItem_;
  // A refused save starts nothing and leaves the editor open.
  if (!save()) return;
  upload::StartUpload(item);
}

void EditUploadController::cancel() {
  Close();
}

void EditUploadController::Close() {
  // Runs once; later calls return at once.
  if (closing_) return;
  closing_ = true;
  // Removing the controller from the registry may drop its last owner, so this reference keeps it
  // alive until the function ends.
  auto keep = shared_from_this();
  Controllers().Remove(window_.get());
  // window_ is nulled before Release, so window() returns null from then on.
  if (window_) std::exchange(window_, nullptr)->Release();
}

std::shared_ptr<EditUploadController> EditUploadControllerFor(const toolbox::Window& window) {
  return Controllers().For(window);
}

toolbox::Window* ShowEditUploadWindow(const upload::UploadItemRef& item) {
  // Refuses a null item or one that is uploading now, and returns null for both.
  if (!item || item->stateValue == upload::kUploadUploading) return nullptr;
  // The constructor is private, so make_shared cannot reach it.
  auto c = std::shared_ptr<EditUploadController>(new EditUploadController());
  c->editedItem_ = item;
  c->MakeWindow();
  toolbox::Window* w = c->window_.get();
  Controllers().Add(w, c);
  std::weak_ptr<EditUploadController> self = c;
  // Every handler captures a weak pointer, so the window never keeps its controller alive. The
  // registry alone does that.
  InstallDialogCommands<EditUploadController>(*w, self, &EditUploadController::cancel,
                                              {{toolbox::kCommandOK, &EditUploadController::save},
                                               {kEditUploadStartCommand, &EditUploadController::start}});
  OnControlChange(w, kEditUploadProtocolPopup, self, &EditUploadController::protocolTypeChanged);
  OnControlChange(w, kEditUploadFavouriteMenu, self, &EditUploadController::favouriteChanged);
  c->AwakeFromNib();
  // The menu is filled after AwakeFromNib, so the editor opens with "None" chosen and the boxes
  // taken from the upload.
  c->favourites_ = FillSavedServersMenu(*FindAppControl(w, kEditUploadFavouriteMenu));
  PresentDialog(*w);
  // The server is what is most often corrected.
  if (toolbox::Control* host = FindAppControl(w, kEditUploadHostBox); host && host->IsEnabled()) {
    host->SetFocus();
    host->SelectAllText();
  }
  return w;
}

void EditSelectedUploads() {
  // Running uploads get no window, because ShowEditUploadWindow returns null for them.
  for (const upload::UploadItemRef& item :
       upload::SelectedUploads(SelectedRecords<upload::UploadRow>(queue::RowKind::kUpload)))
    ShowEditUploadWindow(item);
}

void ShowUploadDestination(const upload::UploadItemRef& item) {
  if (!item) return;
  // A copy reached by address is shown as the person types it: its sharing port.
  const std::string host =
      item->type == upload::kHostTypePeerAddress ? PeerSharingAddressOf(item->hostName) : item->hostName;
  // The connect dialog gets the upload's own type, path, user and password, with only the host
  // adjusted.
  OpenConnectDialog(
      browser::ConnectDialogRequestForUpload(item->type, host, item->uploadPath, item->userName, item->pass));
}

}  // namespace ui
