/*
 * Builds and runs the "Connect to Server" dialog: a main form (protocol, server, user, password,
 * path, local folder) and, for a Bonjour login, a second, smaller window with only user and
 * password. Each dialog's controller is shared by the `Controllers()` map under each of its
 * windows and any naming sheet; every event handler holds only a weak pointer, so the map is what
 * keeps it alive until `CloseAll` removes it. `OpenConnectDialog` builds the windows, registers
 * them, wires handlers, runs `AwakeFromNib`, then fills the favourites menu and focus. Text,
 * protocol and favourite changes keep Connect and the save button in step, and saving goes through
 * a naming sheet or updates the chosen favourite in place. `ok` defers while a stored password is
 * still being read, then opens an FTP, iDisk, WebDAV or sharing-peer connection, closes, and
 * selects the new host's row.
 */
#include "app/ui/connect_dialog/connect_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/browser/favourites/favourite_editing.h"
#include "app/browser/favourites/favourites.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/services/remote_rows.h"
#include "app/browser/webdav/dotmac_connection.h"
#include "app/browser/webdav/dotmac_node.h"
#include "app/ui/forms/add_server_sheet.h"
#include "app/ui/forms/server_form.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/main_window/main_window_services.h"
#include "app/ui/services/application_windows_service.h"
#include "app/ui/services/ui_handles.h"
#include "app/ui/sharing_windows/peer_connect_window.h"
#include "app/ui/sharing_windows/peer_row_selection.h"
#include "app/ui/views/resource_images.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/services/folder_dialog_service.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/first_empty_field.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using browser::ConnectFavourite;
using browser::ConnectForm;
using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Every visible string in the dialog passes through here so it appears in the user's language.
std::string L(const char* text) {
  return values::Localized(text);
}

// Every open dialog's controller, by each of its windows: the controller goes when its
// windows close.
std::map<const toolbox::Window*, std::shared_ptr<ConnectionController>>& Controllers() {
  // Built on first use and never destroyed before exit; an entry's shared pointer is the
  // controller's owning reference, so erasing a controller's last entry can end its life.
  static std::map<const toolbox::Window*, std::shared_ptr<ConnectionController>> controllers;
  return controllers;
}

// The local folder box starts at the home directory; when HOME is unset it is left empty rather
// than failing.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

// The dialog's server form; its protocol and password labels are named by no rule.
// The form's columns, which the window's other rows share.
constexpr ServerFormPlacement kFormPlacement{};

// The same id set is read by AddServerForm when building and by ShowProtocolLayout when the
// protocol changes, so the ids here must match the ones looked up elsewhere in this file.
constexpr ServerFormControls kServerForm{.protocolLabel = 41,
                                         .protocolPopup = kConnectProtocolPopup,
                                         .serverLabel = kConnectServerLabel,
                                         .hostBox = kConnectHostBox,
                                         .userLabel = kConnectUserLabel,
                                         .userBox = kConnectUserBox,
                                         .passwordLabel = 42,
                                         .passwordField = kConnectPasswordField,
                                         .pathLabel = kConnectPathLabel,
                                         .pathBox = kConnectPathBox};

// Item 1 is always "None"; favourites are appended after it, so the favourite at index i of
// favourites_ is menu item i + 2 (the first favourite is item 2).
toolbox::MenuRef FavouritesMenu() {
  toolbox::MenuRef menu = toolbox::Menu::Create(0);
  menu->AppendItem(L("None"));
  return menu;
}

}  // namespace

ConnectionController::~ConnectionController() = default;

// Controls that exist on both forms are looked up in whichever window the person actually sees;
// the main window stays the answer when no alternate window was built.
toolbox::Window& ConnectionController::FormWindow() const {
  return bonjourForm() && alternateWindow_ ? *alternateWindow_ : *window_;
}

toolbox::Control* ConnectionController::FormControl(std::int32_t id) const {
  return FindAppControl(&FormWindow(), id);
}

toolbox::Control* ConnectionController::FormFavouriteMenu() const {
  return FormControl(bonjourForm() ? kConnectAlternateFavouriteMenu : kConnectFavouriteMenu);
}

toolbox::Control* ConnectionController::FormSaveButton() const {
  return FormControl(bonjourForm() ? kConnectAlternateAddToFavouritesButton : kConnectAddToFavouritesButton);
}

// Reads only the main window; when the protocol pop-up cannot be found the tag falls back to 1,
// the same default AwakeFromNib selects.
ConnectForm ConnectionController::Form() const {
  ConnectForm form;
  toolbox::Window* w = window_.get();
  const toolbox::Control* protocol = FindAppControl(w, kConnectProtocolPopup);
  form.tag = protocol ? protocol->Value() : 1;
  form.host = ControlText(w, kConnectHostBox);
  form.path = ControlText(w, kConnectPathBox);
  form.user = ControlText(w, kConnectUserBox);
  form.password = ControlText(w, kConnectPasswordField);
  form.localPath = ControlText(w, kConnectLocalPathBox);
  return form;
}

// The favourites pop-up is created with just "None" (maximum 1); OpenConnectDialog appends
// favourites later through AddFavouriteItem.
void ConnectionController::MakeMainWindow() {
  window_ = toolbox::Window::Create(
      {.kind = toolbox::WindowKind::kDialog, .title = L("Connect to Server"), .content = {0, 0, 480, 306}});
  toolbox::Window& w = *window_;
  AddFormLabel(w, kFormPlacement, 40, 16, L("My Servers:"));
  toolbox::MenuRef favourites = FavouritesMenu();
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = {kApplicationSignature, kConnectFavouriteMenu},
                .bounds = {132, 14, 330, 26},
                .value = 1,
                .minimum = 1,
                .maximum = favourites->CountItems(),
                .menu = favourites});
  AddServerForm(w, kServerForm, kFormPlacement);
  // In the label column, right of the "Protocol:" label's text.
  w.AddControl({.kind = ControlKind::kImageView,
                .id = {kApplicationSignature, kConnectProtocolImage},
                .bounds = {kFormPlacement.fieldLeft - 24, kFormPlacement.protocolTop + 5, 16, 16}});
  AddFormLabel(w, kFormPlacement, 43, 214, L("Local Folder:"));
  AddFormField(w, kFormPlacement, ControlKind::kEditText, kConnectLocalPathBox, 214, 232);
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kConnectChooseLocalPathButton},
                .bounds = {370, 213, 92, 26},
                .text = L("Choose...")});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kConnectAddToFavouritesButton},
                .bounds = {16, 262, 180, 26},
                .text = L("Add to My Servers")});
  // The cancel and connect buttons only send standard commands; the window handler installed in
  // OpenConnectDialog turns kCommandCancel into CloseAll and kCommandOK into ok().
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kConnectCancelButton},
                .bounds = {272, 262, 92, 26},
                .text = L("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kConnectOKButton},
                .bounds = {370, 262, 92, 26},
                .text = L("Connect"),
                .command = toolbox::kCommandOK,
                .is_default = true});
}

// The title line dereferences rendezvousName_, so this must only run once that name is set;
// OpenConnectDialog calls it only for the Bonjour form, after copying the request's service name.
void ConnectionController::MakeAlternateWindow() {
  alternateWindow_ = toolbox::Window::Create(
      {.kind = toolbox::WindowKind::kDialog, .title = L("Connect to Server"), .content = {0, 0, 480, 196}});
  toolbox::Window& w = *alternateWindow_;
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, 50},
                .bounds = {16, 14, 446, 20},
                .text = values::Format(L("Log in to %@:"), {*rendezvousName_}),
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  AddFormLabel(w, kFormPlacement, 51, 46, L("My Servers:"));
  toolbox::MenuRef favourites = FavouritesMenu();
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = {kApplicationSignature, kConnectAlternateFavouriteMenu},
                .bounds = {132, 44, 330, 26},
                .value = 1,
                .minimum = 1,
                .maximum = favourites->CountItems(),
                .menu = favourites});
  AddFormLabel(w, kFormPlacement, 52, 80, L("User Name:"));
  AddFormField(w, kFormPlacement, ControlKind::kEditText, kConnectAlternateUserBox, 80);
  AddFormLabel(w, kFormPlacement, 53, 112, L("Password:"));
  AddFormField(w, kFormPlacement, ControlKind::kPasswordText, kConnectAlternatePasswordField, 112);
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kConnectAlternateAddToFavouritesButton},
                .bounds = {16, 154, 180, 26},
                .text = L("Add to My Servers")});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, 54},
                .bounds = {272, 154, 92, 26},
                .text = L("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kConnectAlternateOKButton},
                .bounds = {370, 154, 92, 26},
                .text = L("Connect"),
                .command = toolbox::kCommandOK,
                .is_default = true});
}

// For the Bonjour form the main window is never shown, so only the alternate window is centred and
// brought forward. For the main form, Connect and the save button start disabled and are turned on
// only when the host box has text; the local folder is then set to the home folder in both cases.
void ConnectionController::AwakeFromNib() {
  if (bonjourForm()) {
    alternateWindow_->Center();
    alternateWindow_->Select();
    return;
  }
  window_->Center();
  EnableControl(window_.get(), kConnectOKButton, false);
  EnableControl(window_.get(), kConnectAddToFavouritesButton, false);
  if (!preFill_) {
    if (toolbox::Control* p = FindAppControl(window_.get(), kConnectProtocolPopup)) p->SetValue(1);
    adjustForProtocolType(1);
  } else {
    // A pre-fill supplies host, path and protocol; user and password are not taken from it here
    // (OpenConnectDialog may fill them later from the request).
    const ConnectForm form = browser::ParseConnectPreFill(*preFill_);
    SetControlText(window_.get(), kConnectHostBox, form.host);
    SetControlText(window_.get(), kConnectPathBox, form.path);
    if (toolbox::Control* p = FindAppControl(window_.get(), kConnectProtocolPopup)) p->SetValue(form.tag);
    adjustForProtocolType(form.tag);
    if (browser::HasConnectText(ControlText(window_.get(), kConnectHostBox))) {
      EnableControl(window_.get(), kConnectOKButton, true);
      EnableControl(window_.get(), kConnectAddToFavouritesButton, !matchesFavourite());
    }
  }
  SetControlText(window_.get(), kConnectLocalPathBox, HomeFolder());
}

// previousProtocol_ is recorded before the layout check, so an unknown tag with no layout still
// counts as the current protocol and the form keeps its earlier layout and image.
void ConnectionController::adjustForProtocolType(int tag) {
  previousProtocol_ = tag;
  const auto layout = browser::AdjustForProtocolTag(tag);
  if (!layout) return;
  ShowProtocolLayout(window_.get(), kServerForm, *layout);
  imageName_ = layout->image;
  if (toolbox::Control* picture = FindAppControl(window_.get(), kConnectProtocolImage))
    if (const auto image = CreateImageFromResource(imageName_)) picture->SetImage(*image);
}

// Switching to a different protocol abandons the chosen favourite: the menu returns to "None", the
// save button to its add label, and the host box is re-run through controlTextDidChange so Connect
// and save follow the current text. Choosing the same protocol only redoes the layout.
void ConnectionController::protocolTypeChanged() {
  const toolbox::Control* protocol = FindAppControl(window_.get(), kConnectProtocolPopup);
  const int tag = protocol ? protocol->Value() : 1;
  if (tag != previousProtocol_) {
    selectedFavourite_.reset();
    SetControlText(window_.get(), kConnectAddToFavouritesButton, L("Add to My Servers"));
    if (toolbox::Control* menu = FindAppControl(window_.get(), kConnectFavouriteMenu)) menu->SetValue(1);
    if (toolbox::Control* host = FindAppControl(window_.get(), kConnectHostBox)) controlTextDidChange(*host);
  }
  adjustForProtocolType(tag);
}

// Item 1 or an item past the list clears the selection; e.g. with three favourites, items 2 to 4
// are valid and item 5 gives 5 - 1 = 4 > 3, which is rejected.
void ConnectionController::favouriteChanged(toolbox::Control& popUp) {
  const int item = popUp.Value();
  const bool alternate = popUp.id().id == kConnectAlternateFavouriteMenu;
  toolbox::Control* save = FindAppControl(
      &popUp.window(), alternate ? kConnectAlternateAddToFavouritesButton : kConnectAddToFavouritesButton);
  if (item <= 1 || static_cast<std::size_t>(item - 1) > favourites_.size()) {
    if (save) save->SetText(L("Add to My Servers"));
    selectedFavourite_.reset();
    return;
  }
  // The password as the store has it now: it may have been read since the dialog opened.
  ConnectFavourite f = favourites_[static_cast<std::size_t>(item - 2)];
  if (const browser::FavouriteRef stored = browser::FavouriteFindByName(f.name))
    f.password = stored->password();
  // The Bonjour form has only user and password boxes, so only those are filled; the address is
  // the peer's own.
  if (alternate) {
    SetControlText(alternateWindow_.get(), kConnectAlternateUserBox, f.user);
    SetControlText(alternateWindow_.get(), kConnectAlternatePasswordField, f.password);
  } else {
    const ConnectForm form = browser::ConnectFormForFavourite(f);
    SetControlText(window_.get(), kConnectHostBox, form.host);
    SetControlText(window_.get(), kConnectPathBox, form.path);
    if (toolbox::Control* p = FindAppControl(window_.get(), kConnectProtocolPopup)) p->SetValue(form.tag);
    adjustForProtocolType(form.tag);
    // An iDisk favourite leaves the user box as it is; a favourite without a local path keeps
    // whatever folder the box already shows.
    if (f.hostType != browser::kHostIDisk) SetControlText(window_.get(), kConnectUserBox, form.user);
    if (!f.localPath.empty()) SetControlText(window_.get(), kConnectLocalPathBox, f.localPath);
    SetControlText(window_.get(), kConnectPasswordField, f.password);
    EnableControl(window_.get(), kConnectOKButton, true);
  }
  // The form now equals the favourite, so the button becomes "Save" and stays disabled until
  // something is edited.
  if (save) {
    save->SetText(L("Save"));
    save->SetEnabled(false);
  }
  selectedFavourite_ = f;
}

// Without a chosen favourite nothing matches, which keeps the save button available. The Bonjour
// form compares the trimmed user name and the password exactly as typed; the main form leaves the
// comparison to browser::MatchesFavourite.
bool ConnectionController::matchesFavourite() const {
  if (!selectedFavourite_) return false;
  if (bonjourForm()) {
    return browser::TrimConnectField(ControlText(alternateWindow_.get(), kConnectAlternateUserBox)) ==
               selectedFavourite_->user &&
           ControlText(alternateWindow_.get(), kConnectAlternatePasswordField) ==
               selectedFavourite_->password;
  }
  return browser::MatchesFavourite(Form(), *selectedFavourite_);
}

// In the main form saving follows the Connect button (a server must be typed); the Bonjour form
// always allows it. In both, an unchanged favourite cannot be saved again, and with a favourite
// chosen the label reads "Save" rather than "Add to My Servers".
void ConnectionController::UpdateSaveButton() {
  toolbox::Control* save = FormSaveButton();
  if (!save) return;
  const bool connectEnabled =
      bonjourForm() ? true : FindAppControl(window_.get(), kConnectOKButton)->IsEnabled();
  save->SetEnabled(connectEnabled && !matchesFavourite());
  if (selectedFavourite_) save->SetText(L("Save"));
}

// Text typed in the naming sheet goes only to the sheet's own check. Only the host box decides
// whether Connect is enabled; every other box affects just the save button.
void ConnectionController::controlTextDidChange(toolbox::Control& field) {
  if (sheet_ && &field.window() == sheet_.get()) {
    AddServerSheetNameChanged(field);
    return;
  }
  if (field.id().id == kConnectHostBox)
    EnableControl(window_.get(), kConnectOKButton, browser::HasConnectText(field.Text()));
  UpdateSaveButton();
}

// With a chosen favourite the save button writes straight back: it updates the stored entry, or
// adds it again under the same name when it has left the store. With no favourite, a naming sheet
// opens on the visible form and is registered in Controllers so the sheet window leads back to
// this controller.
void ConnectionController::saveFavourite() {
  if (selectedFavourite_) {
    if (browser::FavouriteFindByName(selectedFavourite_->name)) {
      UpdateSelectedFavourite();
    } else {
      SaveToFavouriteWithName(selectedFavourite_->name);
    }
    if (toolbox::Control* save = FormSaveButton()) save->SetEnabled(false);
    return;
  }
  sheet_ = MakeAddServerSheet(FormWindow());
  Controllers()[sheet_.get()] = shared_from_this();
  ShowAddServerSheet<ConnectionController>(*sheet_, weak_from_this(), &ConnectionController::okSaveFavourite,
                                           &ConnectionController::cancelSaveFavourite);
}

// With no name from the sheet, it stays open. Otherwise SaveToFavouriteWithName closes it.
void ConnectionController::okSaveFavourite() {
  if (!sheet_) return;
  const std::optional<std::string> name = AddServerSheetName(*sheet_);
  if (!name) return;
  SaveToFavouriteWithName(*name);
  if (toolbox::Control* save = FormSaveButton()) save->SetText(L("Save"));
  EnableControl(window_.get(), kConnectAddToFavouritesButton, false);
}

// The sheet is unregistered and sheet_ emptied before Release, so a second call
// (SaveToFavouriteWithName and CloseAll both call this) finds no sheet and returns.
void ConnectionController::cancelSaveFavourite() {
  if (!sheet_) return;
  Controllers().erase(sheet_.get());
  auto sheet = std::move(sheet_);
  sheet->Release();
}

void ConnectionController::SaveToFavouriteWithName(const std::string& name) {
  std::string address, user, password, localPath;
  // The Bonjour-peer type is only the starting value: the main form replaces it with the host type
  // worked out from the form's address.
  std::int32_t type = browser::kHostBonjourPeer;
  if (bonjourForm()) {
    address = *rendezvousName_;
    user = browser::TrimConnectField(ControlText(alternateWindow_.get(), kConnectAlternateUserBox));
    password = ControlText(alternateWindow_.get(), kConnectAlternatePasswordField);
  } else {
    const ConnectForm form = Form();
    const browser::StoredFavouriteAddress stored = browser::StoredAddressForConnectForm(form);
    address = stored.address;
    user = stored.user;
    type = stored.hostType;
    password = form.password;
    localPath = form.localPath;
  }
  // On success the new favourite becomes the chosen one and its item, being the last appended, is
  // selected through the menu's maximum. The sheet is closed whether or not the store accepted the
  // name.
  const browser::FavouriteRef f = browser::AddFavourite(name, address, user, password, type, localPath);
  if (f) {
    const ConnectFavourite entry = browser::ConnectFavouriteFor(*f);
    selectedFavourite_ = entry;
    AddFavouriteItem(entry);
    if (toolbox::Control* menu = FormFavouriteMenu()) menu->SetValue(menu->Maximum());
  }
  cancelSaveFavourite();
  EnableControl(window_.get(), kConnectAddToFavouritesButton, false);
}

// Expects selectedFavourite_ to hold a value; it is dereferenced at once. A name no longer in the
// store changes nothing.
void ConnectionController::UpdateSelectedFavourite() {
  const browser::FavouriteRef f = browser::FavouriteFindByName(selectedFavourite_->name);
  if (!f) return;
  if (bonjourForm()) {
    f->setUser(browser::TrimConnectField(ControlText(alternateWindow_.get(), kConnectAlternateUserBox)));
    f->setPassword(ControlText(alternateWindow_.get(), kConnectAlternatePasswordField));
  } else {
    const ConnectForm form = Form();
    const browser::StoredFavouriteAddress stored = browser::StoredAddressForConnectForm(form);
    f->setAddress(stored.address);
    f->setHostType(stored.hostType);
    f->setUser(stored.user);
    f->setPassword(form.password);
    f->setLocalPath(form.localPath);
  }
  const ConnectFavourite updated = browser::ConnectFavouriteFor(*f);
  // Every cached entry with the same name is refreshed so a later menu choice shows the saved
  // values, and the source list rows are redrawn to show the edited host.
  for (ConnectFavourite& entry : favourites_) {
    if (entry.name == updated.name) entry = updated;
  }
  selectedFavourite_ = updated;
  browser::MarkFavouritesChanged();
  UpdateSourceListHostRows();
}

// favourites_ grows even when the menu is missing; only with a menu does item i + 2 keep matching
// index i.
void ConnectionController::AddFavouriteItem(const ConnectFavourite& favourite) {
  favourites_.push_back(favourite);
  toolbox::Control* menu = FormFavouriteMenu();
  if (!menu || !menu->PopUpMenu()) return;
  menu->PopUpMenu()->AppendItem(favourite.name);
  menu->RefreshMenu();
}

// The folder dialog starts at the folder already in the box. Cancelling changes nothing; a chosen
// folder is written in and passed through controlTextDidChange so the save button reflects the new
// path.
void ConnectionController::chooseLocalPath() {
  const util::ChooseFolderAnswer answer = util::FolderDialogServiceSlot::Get().ChooseFolder(
      ControlText(window_.get(), kConnectLocalPathBox), values::FourCC("CoLP"));
  if (answer.kind != util::ChooseFolderAnswer::Kind::kChosen) return;
  SetControlText(window_.get(), kConnectLocalPathBox, answer.folder);
  if (toolbox::Control* box = FindAppControl(window_.get(), kConnectLocalPathBox)) controlTextDidChange(*box);
}

namespace {

// A favourite's password still waiting for its key would be sent as none, and the server
// refuse the login: the Connect waits until the key search is over.
bool PasswordStillBeingRead(const std::optional<ConnectFavourite>& chosen, const std::string& typed) {
  // A password typed by the person, or no chosen favourite, never blocks Connect; only an empty
  // box for a favourite whose password is kept while the key search is pending does.
  if (!chosen || !typed.empty()) return false;
  const browser::FavouriteRef stored = browser::FavouriteFindByName(chosen->name);
  return stored && stored->passwordKept() && util::StoredPasswordKeyPending();
}

}  // namespace

// Runs once the stored passwords can be read: refreshes every cached favourite, fills the chosen
// favourite's empty password box, then finishes a Connect that ok() deferred.
void ConnectionController::favouritePasswordsRead() {
  for (ConnectFavourite& entry : favourites_) {
    if (const browser::FavouriteRef stored = browser::FavouriteFindByName(entry.name))
      entry.password = stored->password();
  }
  if (selectedFavourite_) {
    if (const browser::FavouriteRef stored = browser::FavouriteFindByName(selectedFavourite_->name)) {
      const std::string password = stored->password();
      toolbox::Window* form = bonjourForm() ? alternateWindow_.get() : window_.get();
      const std::int32_t box = bonjourForm() ? kConnectAlternatePasswordField : kConnectPasswordField;
      // Only a box nobody typed in: what a person typed stands.
      if (form && ControlText(form, box).empty() && selectedFavourite_->password.empty()) {
        SetControlText(form, box, password);
        selectedFavourite_->password = password;
      }
    }
  }
  // A Connect pressed while passwords were pending resumes here; Connect is enabled again first
  // because ok() disabled it while waiting. A closing dialog does not resume.
  if (!connectWhenPasswordRead_ || closing_) return;
  connectWhenPasswordRead_ = false;
  EnableControl(&FormWindow(), bonjourForm() ? kConnectAlternateOKButton : kConnectOKButton, true);
  ok();
}

// When the password is still being read, Connect is remembered and its button disabled until
// favouritePasswordsRead calls this again.
void ConnectionController::ok() {
  const std::string typed = bonjourForm()
                                ? ControlText(alternateWindow_.get(), kConnectAlternatePasswordField)
                                : ControlText(window_.get(), kConnectPasswordField);
  if (PasswordStillBeingRead(selectedFavourite_, typed)) {
    connectWhenPasswordRead_ = true;
    EnableControl(&FormWindow(), bonjourForm() ? kConnectAlternateOKButton : kConnectOKButton, false);
    return;
  }
  const std::optional<std::string> favourite =
      selectedFavourite_ ? std::optional<std::string>(selectedFavourite_->name) : std::nullopt;
  if (bonjourForm()) {
    // The Bonjour form connects only when the request named a host; without one, Connect does
    // nothing and the dialog stays open.
    const std::string host = rendezvousHostName_.value_or("");
    if (host.empty()) return;
    // Through the sharing windows: the progress sheet, the peer's rows and the login asked
    // again after a refusal follow the connection.
    ConnectToSharingPeer(
        host, browser::TrimConnectField(ControlText(alternateWindow_.get(), kConnectAlternateUserBox)),
        ControlText(alternateWindow_.get(), kConnectAlternatePasswordField), favourite, rendezvousName_);
    CloseAll();
    return;
  }
  const ConnectForm form = Form();
  const std::optional<browser::ConnectRequest> r = browser::ConnectRequestForForm(form);
  if (!r) return;
  std::optional<std::uint32_t> connected;
  bool dotMac = false;
  int shownHost = -1;  // the Host whose row the main window shows once connected
  // Tags 2 and 3 connect over FTP (3 passes secure = true), 4 and 5 to iDisk, 6 and 7 to WebDAV (7
  // passes the flag), and any other tag to a sharing peer.
  switch (r->tag) {
    case 2:
    case 3: {
      const bool secure = r->tag == 3;
      // The address given to the FTP connection drops a leading prefix of the request's host:
      // seven characters for tag 3, six for tag 2.
      const std::string address = r->host.substr(secure ? 7 : 6);
      auto root = browser::ConnectFTPServer(address, r->user, r->password, favourite, secure);
      // A refused FTP address shows a caution alert and returns before CloseAll, so the dialog
      // stays open for correction.
      if (!root) {
        util::StandardAlertSlot::Get().RunStandardAlert(
            AlertType::kCaution, L("The server or remote path is invalid."),
            L("The server may not contain spaces or special characters."));
        return;
      }
      // The local folder is stored on the host's row; an index of -1 (host not found) skips it and
      // leaves nothing to select afterwards.
      const int index = browser::FindFTPHostIndex(root->ftpHostID());
      if (index >= 0)
        browser::HostSetLocalFolderPath(browser::GetHostAtIndex(static_cast<std::size_t>(index)),
                                        form.localPath);
      shownHost = index;
      break;
    }
    case 4:
    case 5: {
      dotMac = true;
      auto root = browser::DotMacNode::connectToIdisk(r->host, r->user, r->password, r->path, favourite);
      if (root && root->connection()) connected = root->connection()->hostID();
      break;
    }
    case 6:
    case 7: {
      dotMac = true;
      auto root = browser::DotMacNode::connectToWebDAVServer(r->host, r->user, r->password, r->path,
                                                             favourite, r->tag == 7);
      if (root && root->connection()) connected = root->connection()->hostID();
      break;
    }
    default:
      // Sharing peers go through the sharing windows, which show the peer themselves, so shownHost
      // stays -1 and the source list is left as it is.
      ConnectToSharingPeer(r->host, r->user, r->password, favourite, std::nullopt, false, form.localPath);
      break;
  }
  // An iDisk or WebDAV connection is recorded only when the node came back with a connection;
  // otherwise nothing is selected but the dialog still closes.
  if (dotMac && connected) {
    const int index = browser::FindDotMacHostIndex(*connected);
    if (index >= 0)
      browser::HostSetLocalFolderPath(browser::GetHostAtIndex(static_cast<std::size_t>(index)),
                                      form.localPath);
    shownHost = index;
  }
  // Clearing the name before CloseAll keeps it from reporting a Bonjour login closed; only the
  // Bonjour branch above, which returns before this, reports it.
  rendezvousName_.reset();
  CloseAll();
  // The person asked for this server: the main window shows it (a copy of the program
  // shows itself once its login is through).
  if (shownHost >= 0) {
    browser::UpdateHostRows();
    OpenShutSourcePane();
    // Host rows start at kFirstHostViewID, so the host at index 3 is row kFirstHostViewID + 3.
    SelectSourceListRow(browser::kFirstHostViewID + static_cast<std::uint32_t>(shownHost));
  }
}

// closing_ makes any later call a no-op, including the window-close event that releasing a window
// can raise. `keep` holds the controller while its map entries are erased, since those entries may
// be its last owners. The sheet is closed first, then the windows are released, then a Bonjour
// login is reported closed.
void ConnectionController::CloseAll() {
  if (closing_) return;
  closing_ = true;
  auto keep = shared_from_this();
  cancelSaveFavourite();
  for (auto* w : {window_.get(), alternateWindow_.get()}) {
    if (w) Controllers().erase(w);
  }
  if (window_) std::exchange(window_, nullptr)->Release();
  if (alternateWindow_) std::exchange(alternateWindow_, nullptr)->Release();
  if (rendezvousName_) BonjourLoginClosed(*rendezvousName_);
}

void ConnectionController::WindowWillClose() {
  CloseAll();
}

void ConnectDialogsFavouritePasswordsRead() {
  // Each controller once, though it is listed under each of its windows; one that closes
  // on the way (its Connect went on) leaves the list.
  std::vector<std::shared_ptr<ConnectionController>> open;
  // The list is copied first because favouritePasswordsRead may call ok() and CloseAll, which
  // erases from the map being walked.
  for (const auto& [window, controller] : Controllers()) {
    if (std::find(open.begin(), open.end(), controller) == open.end()) open.push_back(controller);
  }
  for (const auto& controller : open) controller->favouritePasswordsRead();
}

// Also finds a controller through its naming sheet, which saveFavourite registers.
std::shared_ptr<ConnectionController> ConnectionControllerFor(const toolbox::Window& window) {
  const auto it = Controllers().find(&window);
  return it == Controllers().end() ? nullptr : it->second;
}

// The controller is created and registered before any window is shown; the windows' handlers and
// control callbacks capture a weak pointer, so after CloseAll empties the map they do nothing and
// return not handled.
toolbox::Window* OpenConnectDialog(const browser::ConnectDialogRequest& request) {
  auto c = std::shared_ptr<ConnectionController>(new ConnectionController());
  if (request.serviceName) {
    c->rendezvousName_ = request.serviceName;
    c->rendezvousHostName_ = request.bonjourHost;
  }
  if (request.preFill) c->preFill_ = request.preFill;
  // Both forms are made; the Bonjour form shows only its own window, and the main window
  // holds the boxes the main form's rules read.
  c->MakeMainWindow();
  if (c->bonjourForm()) c->MakeAlternateWindow();
  std::weak_ptr<ConnectionController> self = c;
  // Each built window is keyed to the controller and given one handler: a close runs
  // WindowWillClose, OK runs ok(), Cancel runs CloseAll, and other commands pass on.
  for (toolbox::Window* w : {c->window_.get(), c->alternateWindow_.get()}) {
    if (!w) continue;
    Controllers()[w] = c;
    w->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                       {toolbox::kEventClassWindow, toolbox::kEventWindowClose}},
                      [self](runtime::HandlerCall&, runtime::Event& event) {
                        auto controller = self.lock();
                        if (!controller) return runtime::kEventNotHandledErr;
                        if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
                          controller->WindowWillClose();
                          return runtime::kNoErr;
                        }
                        const auto command = toolbox::GetCommand(event).id;
                        if (command == toolbox::kCommandOK) return controller->ok(), runtime::kNoErr;
                        if (command == toolbox::kCommandCancel)
                          return controller->CloseAll(), runtime::kNoErr;
                        return runtime::kEventNotHandledErr;
                      });
  }
  toolbox::Window* main = c->window_.get();
  auto onText = [self](toolbox::Control& field) {
    if (auto controller = self.lock()) controller->controlTextDidChange(field);
  };
  for (std::int32_t id :
       {kConnectHostBox, kConnectUserBox, kConnectPathBox, kConnectPasswordField, kConnectLocalPathBox})
    FindAppControl(main, id)->SetValueChangedHandler(onText);
  FindAppControl(main, kConnectProtocolPopup)->SetValueChangedHandler([self](toolbox::Control&) {
    if (auto controller = self.lock()) controller->protocolTypeChanged();
  });
  auto onFavourite = [self](toolbox::Control& popUp) {
    if (auto controller = self.lock()) controller->favouriteChanged(popUp);
  };
  auto onSave = [self](toolbox::Control&) {
    if (auto controller = self.lock()) controller->saveFavourite();
  };
  FindAppControl(main, kConnectFavouriteMenu)->SetValueChangedHandler(onFavourite);
  FindAppControl(main, kConnectAddToFavouritesButton)->SetValueChangedHandler(onSave);
  FindAppControl(main, kConnectChooseLocalPathButton)->SetValueChangedHandler([self](toolbox::Control&) {
    if (auto controller = self.lock()) controller->chooseLocalPath();
  });
  if (toolbox::Window* alt = c->alternateWindow_.get()) {
    for (std::int32_t id : {kConnectAlternateUserBox, kConnectAlternatePasswordField})
      FindAppControl(alt, id)->SetValueChangedHandler(onText);
    FindAppControl(alt, kConnectAlternateFavouriteMenu)->SetValueChangedHandler(onFavourite);
    FindAppControl(alt, kConnectAlternateAddToFavouritesButton)->SetValueChangedHandler(onSave);
  }
  // AwakeFromNib runs before the favourites are added, so its protocol and host checks see the
  // menu still at "None".
  c->AwakeFromNib();

  // The favourites in name order: a Bonjour login offers those of copies found by Bonjour,
  // the main form every other kind.
  std::vector<browser::FavouriteRef> sorted = browser::CopyFavouritesInStore();
  std::sort(sorted.begin(), sorted.end(), [](const browser::FavouriteRef& a, const browser::FavouriteRef& b) {
    return a->name() < b->name();
  });
  // Only favourites of the form's kind are listed. A remembered name's item is the list size after
  // its push plus one: the third listed favourite gives size 3, item 4, and index 4 - 2 = 2.
  int remembered = 0;
  for (const browser::FavouriteRef& f : sorted) {
    if ((f->hostType() == browser::kHostBonjourPeer) != c->bonjourForm()) continue;
    c->AddFavouriteItem(browser::ConnectFavouriteFor(*f));
    if (request.favouriteName && f->name() == *request.favouriteName)
      remembered = static_cast<int>(c->favourites_.size()) + 1;
  }
  // A remembered favourite is selected without running favouriteChanged, so its values are not
  // written into the form; only the selection and a disabled "Save" button are set.
  if (remembered > 0) {
    toolbox::Control* menu = c->FormFavouriteMenu();
    menu->SetValue(remembered);
    c->selectedFavourite_ = c->favourites_[static_cast<std::size_t>(remembered - 2)];
    if (toolbox::Control* save = c->FormSaveButton()) {
      save->SetText(L("Save"));
      save->SetEnabled(false);
    }
  } else if (toolbox::Control* menu = FindAppControl(main, kConnectFavouriteMenu)) {
    menu->SetValue(1);
  }
  // The application comes forward first, so that the dialog ends up in front of its windows.
  ApplicationWindowsServiceSlot::Get().BringApplicationToFront();
  if (c->bonjourForm()) {
    c->alternateWindow_->Select();
    // A copy's login asks for its user name first (its password when the name is known).
    toolbox::FocusFirstEmptyField(*c->alternateWindow_);
  } else {
    // A request's user name fills the box only when it is not "anonymous" and the box is enabled
    // for the current protocol; its password is filled unless the user is "anonymous", including
    // when no user was given.
    if (request.user && *request.user != "anonymous" && FindAppControl(main, kConnectUserBox)->IsEnabled())
      SetControlText(main, kConnectUserBox, *request.user);
    if (request.password && request.user.value_or("") != "anonymous")
      SetControlText(main, kConnectPasswordField, *request.password);
    main->Select();
    // The server is what a person types first; one filled in already, what is still missing.
    toolbox::FocusFirstEmptyField(*main);
  }
  // The caller gets the window actually shown: the alternate window for a Bonjour login, else the
  // main one.
  return c->bonjourForm() ? c->alternateWindow_.get() : main;
}

}  // namespace ui
