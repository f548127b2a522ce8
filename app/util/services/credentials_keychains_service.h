#pragma once
// The keychains the credentials store and the stored-password cipher use: the first holds
// the credentials, and all of them are searched for the cipher's key.
//
// The default is the user's own (keychain::OpenUserKeychains), opened when a secret is
// first wanted and not before: reaching the desktop's keyring may wait on its own prompt
// (a keyring not made yet, a locked one), or on a service that does not answer, and
// start-up must not wait with it. Tests install keychains of their own (a file store in a
// temporary folder, a locked one).
//
// Any thread may ask; the first caller opens them, and the others wait for that one.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/keychain/keychain.h"
#include "platform/runtime/seams/service_slot.h"

namespace util {

class CredentialsKeychainsService {
 public:
  virtual ~CredentialsKeychainsService() = default;
  // The same keychains on every call (the cipher keeps its key for these), none null; none
  // at all: no keychain, so no key.
  virtual std::vector<std::shared_ptr<keychain::Keychain>> Keychains() = 0;
};

class UserKeychains : public CredentialsKeychainsService {
 public:
  std::vector<std::shared_ptr<keychain::Keychain>> Keychains() override;

 private:
  std::once_flag opened_;
  std::vector<std::shared_ptr<keychain::Keychain>> keychains_;
};

using CredentialsKeychainsSlot = runtime::ServiceSlot<CredentialsKeychainsService, UserKeychains>;

}  // namespace util
