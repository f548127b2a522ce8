#pragma once
// The keychain on the desktop's Secret Service (gnome-keyring, KWallet...) through
// libsecret.
//
// Generic passwords use a schema of our own ({service, account}, the data stored as
// binary secrets). Internet passwords use the network-password schema that other Linux
// programs write, so proxy and FTP passwords the user keeps for them are found too; the
// four-character protocol codes map to that schema's protocol names.
//
// Results of a search come in creation order, oldest first.
//
// An item of a locked collection is unlocked through the service's own prompt where a
// person can answer it (desktop::Workspace::HasDisplay); otherwise, or when the prompt is
// dismissed, the call answers kLocked and nothing is written.

#include <memory>
#include <mutex>

#include "platform/keychain/keychain.h"

namespace keychain {

class SecretServiceKeychain : public Keychain {
 public:
  // Null when no Secret Service runs on the session bus or can be started there, or when
  // it does not answer within kConnectLimitMs; `whyNot` then says which, for the log.
  static std::unique_ptr<SecretServiceKeychain> Connect(std::string* whyNot = nullptr);
  // Every call to the bus while connecting is bounded by this: a service that holds its
  // name and never answers would otherwise hold each call for the bus's own 25 s.
  static constexpr int kConnectLimitMs = 3000;

  Status AddGenericPassword(const std::string& service, const std::string& account,
                            const values::Bytes& data) override;
  Status FindGenericPassword(const std::string& service, const std::string& account,
                             values::Bytes& data) override;
  Status ReplaceGenericPassword(const std::string& service, const std::string& account,
                                const values::Bytes& data) override;
  Status DeleteGenericPassword(const std::string& service, const std::string& account) override;
  Status AddInternetPassword(const InternetPassword& item) override;
  Status FindInternetPasswords(const InternetQuery& query, std::vector<InternetPassword>& found) override;
  std::string Name() const override { return "Secret Service"; }

  // The network-password schema's protocol name for a code ("ftp", "http-proxy"...) and back.
  static std::string ProtocolName(values::FourCharCode protocol);
  static values::FourCharCode ProtocolCode(const std::string& name);

 private:
  SecretServiceKeychain() = default;

  std::mutex mutex_;
};

}  // namespace keychain
