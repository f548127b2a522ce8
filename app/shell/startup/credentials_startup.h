#pragma once
// Start-up's part for the credentials: the credential look-ups the engine, the settings
// and the queue use, and the transfer log for what the stored-password cipher has to say.
// The keychains themselves (the Secret Service when the session has one, and the file
// store) are opened by the cipher when a secret is first wanted.

namespace shell {

// Before the preferences are read: the proxy credentials come from the keychain (opened
// when a secret is first wanted, never by start-up itself).
void InstallCredentialServices();
// After the queue file: the authorisation list, read when first wanted.
void LoadCredentials();

}  // namespace shell
