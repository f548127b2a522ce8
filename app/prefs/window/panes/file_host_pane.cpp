/*
 * Builds the file-host controls: the account kind, login, password and the upload menu checkbox.
 * The constructor fills them from stored settings and the stored password, and remembers the
 * password it showed. Reset sets the factory values in the controls only. Store writes the account
 * kind, login and checkbox as settings. It passes the password to the credential store only when
 * its text differs from what was shown, and logs a failure there.
 */
#include "app/prefs/window/panes/file_host_pane.h"

#include <memory>

#include <cstdint>
#include <string>

#include "app/engine/log/transfer_log.h"
#include "app/util/credentials/file_host_password.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

using toolbox::ControlKind;

// Controls here share the application signature with the other panes, so their numbers must stay
// apart from the other panes' numbers.
toolbox::ControlID ID(std::int32_t n) {
  return {toolbox::kApplicationSignature, n};
}

// The kinds of account in the order of the pop-up, whose item number is the stored value:
// 2 logs in with its name, any other is known by its account number.
constexpr const char* kAccountTypes[] = {"Free account", "Premium account"};

// Labels take 24 to 174, and every field starts at 180.
void AddLabel(toolbox::Window& w, int id, double top, const char* title) {
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(id),
                .bounds = {24, top + 2, 150, 22},
                .text = values::Localized(title)});
}

}  // namespace

std::vector<int> FileHostPane::Controls() const {
  return {kFileHostAccountLabelID,  kFileHostAccountTypeID, kFileHostLoginLabelID, kFileHostLoginID,
          kFileHostPasswordLabelID, kFileHostPasswordID,    kFileHostUploadMenuID};
}

FileHostPane::FileHostPane(toolbox::Window& window, double top) : window_(window) {
  toolbox::Window& w = window;
  AddLabel(w, kFileHostAccountLabelID, top, "Account:");
  // The pop-up's maximum is the item count, 2, and it starts on item 1.
  toolbox::MenuRef types = toolbox::Menu::Create(0);
  for (const char* item : kAccountTypes) types->AppendItem(values::Localized(item));
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = ID(kFileHostAccountTypeID),
                .bounds = {180, top, 200, 24},
                .value = 1,
                .minimum = 1,
                .maximum = types->CountItems(),
                .menu = types});
  AddLabel(w, kFileHostLoginLabelID, top += 34, "Login:");
  w.AddControl({.kind = ControlKind::kEditText, .id = ID(kFileHostLoginID), .bounds = {180, top, 260, 24}});
  AddLabel(w, kFileHostPasswordLabelID, top += 32, "Password:");
  w.AddControl(
      {.kind = ControlKind::kPasswordText, .id = ID(kFileHostPasswordID), .bounds = {180, top, 260, 24}});
  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = ID(kFileHostUploadMenuID),
                .bounds = {24, top += 42, 512, 24},
                .text = values::Localized("Offer the upload in the file manager's menu")});

  // A missing value reads as 1, and any value other than 2 shows as item 1; a stored 5 shows "Free
  // account".
  const std::int64_t type = util::ReadStoredSetting(util::kFileHostAccountTypeKey).value_or(1);
  w.FindControl(ID(kFileHostAccountTypeID))->SetValue(type == 2 ? 2 : 1);
  w.FindControl(ID(kFileHostLoginID))->SetText(util::ReadSetting(util::kFileHostLoginKey));
  // Kept so Store can tell whether the password field was edited.
  shownPassword_ = util::ReadFileHostPassword();
  w.FindControl(ID(kFileHostPasswordID))->SetText(shownPassword_);
  w.FindControl(ID(kFileHostUploadMenuID))->SetValue(util::ReadSetting(util::kShowUploadMenuKey) ? 1 : 0);
}

// After a reset the blank password differs from the one shown, so Store passes "" to
// StoreFileHostPassword.
void FileHostPane::Reset() {
  window_.FindControl(ID(kFileHostAccountTypeID))->SetValue(1);
  window_.FindControl(ID(kFileHostLoginID))->SetText("");
  window_.FindControl(ID(kFileHostPasswordID))->SetText("");
  window_.FindControl(ID(kFileHostUploadMenuID))->SetValue(1);
}

// Item 2 is stored as 2 and any other item as 1, the same mapping the constructor reads back.
void FileHostPane::Store() {
  util::WriteSetting(util::kFileHostAccountTypeKey,
                     std::int64_t{window_.FindControl(ID(kFileHostAccountTypeID))->Value() == 2 ? 2 : 1});
  util::WriteSetting(util::kFileHostLoginKey, window_.FindControl(ID(kFileHostLoginID))->Text());
  const std::string password = window_.FindControl(ID(kFileHostPasswordID))->Text();
  // StoreFileHostPassword runs only for changed text. When it fails, the failure goes to the
  // global log and Store goes on to the last setting.
  if (password != shownPassword_ && !util::StoreFileHostPassword(password)) {
    engine::LogMessageToGlobalLog(
        true, "%@", {"The file host password could not be enciphered: it is kept until the program quits."});
  }
  // The checkbox is stored as a bool: any nonzero value counts as on.
  util::WriteSetting(util::kShowUploadMenuKey, window_.FindControl(ID(kFileHostUploadMenuID))->Value() != 0);
}

std::unique_ptr<PreferencesPane> MakeFileHostPane(toolbox::Window& window, double top) {
  return std::make_unique<FileHostPane>(window, top);
}

}  // namespace prefs_window
