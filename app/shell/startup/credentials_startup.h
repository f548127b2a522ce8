#pragma once
// Start-up's part for the credentials: the user's keychain (the Secret Service when the
// session has one, else the file store), the stored-password cipher and the credential
// look-ups the engine, the settings and the queue use.

namespace shell {

// Before the preferences are read: the proxy credentials come from the keychain (opened
// when a secret is first wanted, never by start-up itself).
void InstallCredentialServices();
// After the queue file: the authorisation list, read when first wanted.
void LoadCredentials();

}  // namespace shell
