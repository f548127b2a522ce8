#include "app/ui/connect_dialog/ftp_bookmark_import.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/favourites/bookmark_import.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/view_ids.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/services/ui_handles.h"
#include "app/ui/sharing_windows/peer_row_selection.h"
#include "app/util/credentials/keychain_worker.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/values/text/counted_text.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

std::string L(std::string_view key) {
  return values::Localized(key);
}

}  // namespace

void ImportFTPBookmarks(bool askForFile) {
  // The other program never ran here: the person names a shortcuts file it saved.
  std::optional<std::string> shortcutsFile;
  if (askForFile && !std::filesystem::exists(browser::OtherProgramPreferencesFile())) {
    toolbox::FileDialogRequest request;
    request.title = L("Import FTP Bookmarks");
    request.message = L("Choose a file of FTP bookmarks to import.");
    request.filter = L(browser::kShortcutsFileFilter);
    const std::vector<std::string> chosen = toolbox::GetPresenter().ChooseFiles(request, false);
    if (chosen.empty()) return;
    shortcutsFile = chosen.front();
  }
  // Told once the keychain has been read, which a locked keyring may hold for long.
  browser::ImportAllFTPBookmarks(shortcutsFile, [](int total, const std::string& problem) {
    util::StandardAlertSlot::Get().RunStandardAlert(
        AlertType::kNote,
        values::Format(values::LocalizedCount(browser::kBookmarksImportedMessage, total),
                       {static_cast<std::int64_t>(total)}),
        problem.empty() ? std::nullopt : std::optional<std::string>(problem));
    if (queue::IsViewDisplayed(queue::kMyServersViewID)) ui::RefillMainList();
    SelectSourceListRow(queue::kMyServersViewID);
  });
}

void AskImportFTPBookmarks() {
  toolbox::AlertRequest alert;
  alert.style = toolbox::AlertStyle::kInformational;
  alert.message = L("Would you like to import bookmarks from other FTP applications?");
  alert.informative =
      L("You can perform this at any time by selecting the \"Import FTP Bookmarks\" menu item from the File "
        "menu");
  alert.buttons = {{L("OK"), true, false}, {L("Cancel"), false, true}};
  // Asked because the keychain holds logins: those are what it imports.
  if (toolbox::GetPresenter().RunAlert(alert) == 0) ImportFTPBookmarks(false);
}

bool FTPBookmarksToImport() {
  if (!browser::ReadOtherProgramShortcuts().shortcuts.empty()) return true;
  auto k = util::GetCredentialsKeychain();
  if (!k) return false;
  for (const auto protocol :
       {keychain::kProtocolFTPAccount, keychain::kProtocolFTP, keychain::kProtocolFTPS}) {
    std::vector<keychain::InternetPassword> items;
    if (k->FindInternetPasswords({.protocol = protocol}, items) == keychain::kNoErr && !items.empty())
      return true;
  }
  return false;
}

void AskImportFTPBookmarksAtFirstLaunch() {
  if (util::ReadSetting(util::kAskedFTPImportKey)) return;
  // A run without a screen has nobody to answer.
  if (!toolbox::Application::Exists() || toolbox::Application::Shared().IsOffscreen()) return;
  const auto ask = [](bool found) {
    if (!found || util::ReadSetting(util::kAskedFTPImportKey)) return;
    util::WriteSetting(util::kAskedFTPImportKey, true);
    AskImportFTPBookmarks();
  };
  // Whether the keychain holds FTP logins is asked on the keychain's thread: a locked
  // keyring's prompt must not hold up the first window.
  if (util::MustNotWaitOnKeychain()) {
    util::RunKeychainJob([ask] {
      const bool found = FTPBookmarksToImport();
      runtime::PerformOnMainThread([ask, found] { ask(found); });
    });
    return;
  }
  ask(FTPBookmarksToImport());
}

}  // namespace ui
