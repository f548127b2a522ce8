#include "app/shell/startup/credentials_startup.h"

#include <string>

#include "app/browser/favourites/favourites.h"
#include "app/engine/log/transfer_log.h"
#include "app/queue/adding/start_download.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/credentials/file_host_password.h"
#include "app/util/credentials/stored_password_cipher.h"

namespace shell {

void InstallCredentialServices() {
  // The text goes in as an argument: a keychain's problem names a file, which is no format.
  util::StoredPasswordHooksSlot::Get().logError = [](const std::string& text) {
    engine::LogMessageToGlobalLog(true, "%@", {text});
  };
  util::StoredPasswordHooksSlot::Get().logNote = [](const std::string& text) {
    engine::LogMessageToGlobalLog(false, "%@", {text});
  };
  // What was read while the key was still being looked for is read again once it is found.
  util::StoredPasswordHooksSlot::Get().keySettled = [](bool found) {
    if (found) {
      // Read what was kept as stored, and write what a save withheld for want of the key.
      browser::DecipherKeptFavouritePasswords();
      browser::SaveFavourites();
      upload::DecipherKeptUploadPasswords();
      // At once, not at the next autosave: the save of an upload's start withheld its
      // password, and a run that ends without a word before then resumes it without one.
      if (upload::UploadPasswordsLeftUnenciphered()) upload::SaveUploadQueue();
      util::StoreFileHostPasswordKeptUnstored();
    }
    queue::StoredPasswordKeySettled(found);
    upload::StartUploadsWaitingForKey();
    // An open Connect dialog offers the passwords just read; a Connect that waited for one
    // goes on, without it when the key was not found (the server then says why).
    ui::ConnectDialogsFavouritePasswordsRead();
  };
}

void LoadCredentials() {
  // Nothing here reaches the keychain: the list is read, and the cipher's key found or
  // made, by the first caller that needs them (a saved password, a log-in, a save of the
  // queue with a password in it).
  util::LoadAuthItemsOnFirstUse();
}

}  // namespace shell
