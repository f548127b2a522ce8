#pragma once
// Keychains of a test's own for the stored-password cipher and the credentials store, in
// the states a run meets them: holding the cipher's key, empty (the key lost: another
// back end, a keychain made anew), holding another key, locked. They are file stores in a
// fresh temporary folder, the back end of a run without a Secret Service, so that the
// cipher under test is the program's own.
//
// While the fixture lives, util::CredentialsKeychainsSlot answers its keychains. Each
// change of keychains is a new run for the cipher: its cached key forgotten and nothing
// yet found out of reach. The slot's previous keychains come back when it goes.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/services/credentials_keychains_service.h"
#include "platform/keychain/file_keychain.h"
#include "tests/support/temp_home.h"

namespace testsupport {

// A keychain that answers nothing but "not available" (locked, refused), counting what
// it was asked.
class LockedKeychain : public keychain::Keychain {
 public:
  keychain::Status AddGenericPassword(const std::string&, const std::string&, const values::Bytes&) override {
    ++writes;
    return keychain::kNotAvailable;
  }
  keychain::Status FindGenericPassword(const std::string&, const std::string&, values::Bytes&) override {
    ++finds;
    return keychain::kNotAvailable;
  }
  keychain::Status ReplaceGenericPassword(const std::string&, const std::string&,
                                          const values::Bytes&) override {
    ++writes;
    return keychain::kNotAvailable;
  }
  keychain::Status DeleteGenericPassword(const std::string&, const std::string&) override {
    ++writes;
    return keychain::kNotAvailable;
  }
  keychain::Status AddInternetPassword(const keychain::InternetPassword&) override {
    ++writes;
    return keychain::kNotAvailable;
  }
  keychain::Status FindInternetPasswords(const keychain::InternetQuery&,
                                         std::vector<keychain::InternetPassword>&) override {
    return keychain::kNotAvailable;
  }
  std::string Name() const override { return "locked"; }
  int finds = 0;
  int writes = 0;
};

// A keychain that answers and keeps nothing, as a desktop keyring with no collection to
// write to (no login keyring, nobody to make one) or a locked one: every search finds
// nothing, every write is refused with `refusal`.
class RefusingKeychain : public keychain::Keychain {
 public:
  explicit RefusingKeychain(keychain::Status refusal) : refusal_(refusal) {}
  keychain::Status AddGenericPassword(const std::string&, const std::string&, const values::Bytes&) override {
    ++writes;
    return refusal_;
  }
  keychain::Status FindGenericPassword(const std::string&, const std::string&, values::Bytes&) override {
    return keychain::kItemNotFound;
  }
  keychain::Status ReplaceGenericPassword(const std::string&, const std::string&,
                                          const values::Bytes&) override {
    return keychain::kItemNotFound;
  }
  keychain::Status DeleteGenericPassword(const std::string&, const std::string&) override {
    return keychain::kItemNotFound;
  }
  keychain::Status AddInternetPassword(const keychain::InternetPassword&) override { return refusal_; }
  keychain::Status FindInternetPasswords(const keychain::InternetQuery&,
                                         std::vector<keychain::InternetPassword>&) override {
    return keychain::kItemNotFound;
  }
  std::string Name() const override { return "refusing"; }
  int writes = 0;

 private:
  keychain::Status refusal_;
};

// A keychain that holds every call until the test lets it go, as a desktop keyring holds
// one while its prompt stands (or for good, when it has stopped answering). A call is held
// no longer than `limit`: code that waits on it on the test's own thread then fails the
// test instead of hanging it.
class HeldKeychain : public keychain::Keychain {
 public:
  explicit HeldKeychain(std::shared_ptr<keychain::Keychain> inner,
                        std::chrono::seconds limit = std::chrono::seconds(20))
      : inner_(std::move(inner)), limit_(limit) {}
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    go_.notify_all();
  }
  keychain::Status AddGenericPassword(const std::string& s, const std::string& a,
                                      const values::Bytes& d) override {
    Wait();
    return inner_->AddGenericPassword(s, a, d);
  }
  keychain::Status FindGenericPassword(const std::string& s, const std::string& a,
                                       values::Bytes& d) override {
    Wait();
    return inner_->FindGenericPassword(s, a, d);
  }
  keychain::Status ReplaceGenericPassword(const std::string& s, const std::string& a,
                                          const values::Bytes& d) override {
    Wait();
    return inner_->ReplaceGenericPassword(s, a, d);
  }
  keychain::Status DeleteGenericPassword(const std::string& s, const std::string& a) override {
    Wait();
    return inner_->DeleteGenericPassword(s, a);
  }
  keychain::Status AddInternetPassword(const keychain::InternetPassword& item) override {
    Wait();
    return inner_->AddInternetPassword(item);
  }
  keychain::Status FindInternetPasswords(const keychain::InternetQuery& q,
                                         std::vector<keychain::InternetPassword>& found) override {
    Wait();
    return inner_->FindInternetPasswords(q, found);
  }
  std::string Name() const override { return "held"; }

 private:
  void Wait() {
    std::unique_lock lock(mutex_);
    go_.wait_for(lock, limit_, [this] { return released_; });
  }
  std::shared_ptr<keychain::Keychain> inner_;
  std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable go_;
  bool released_ = false;
};

class TestKeychains {
 public:
  // One empty file keychain: the first value enciphered makes the cipher's key in it.
  TestKeychains() : dir_(MakeTempDir("keychains")), home_(MakeFileKeychain()) {
    wasDefault_ = util::CredentialsKeychainsSlot::IsDefault();
    previous_ = util::CredentialsKeychainsSlot::Set(std::make_unique<Fixed>(list_));
    Use({home_});
  }
  ~TestKeychains() {
    util::CredentialsKeychainsSlot::Set(wasDefault_ ? nullptr : std::move(previous_));
    NextRun();
  }
  TestKeychains(const TestKeychains&) = delete;
  TestKeychains& operator=(const TestKeychains&) = delete;

  // An empty file keychain of its own, not yet searched.
  std::shared_ptr<keychain::FileKeychain> MakeFileKeychain() {
    const std::string name = dir_ + "/" + std::to_string(++made_);
    return std::make_shared<keychain::FileKeychain>(name, name + ".key");
  }

  // The keychains the cipher searches from now on, the credentials keychain first.
  void Use(std::vector<std::shared_ptr<keychain::Keychain>> keychains) {
    *list_ = std::move(keychains);
    NextRun();
  }
  // A new run with the same keychains.
  static void NextRun() {
    util::ForgetStoredPasswordKey();
    util::gStoredPasswordKeyOutOfReach = false;
  }

  // The keychain the fixture started with, which holds the key once one is made.
  const std::shared_ptr<keychain::FileKeychain>& home() const { return home_; }
  // The key in it, made now when there is none.
  util::StoredPasswordKey Key() {
    auto key = util::GetStoredPasswordKey(false);
    EXPECT_TRUE(key) << "no key could be made";
    return key.value_or(util::StoredPasswordKey{});
  }

  // A run whose only keychain is empty: what was enciphered before cannot be read.
  void LoseKey() { Use({MakeFileKeychain()}); }
  // A run whose only keychain holds a key other than the one in home().
  void HoldOtherKey() {
    auto other = MakeFileKeychain();
    Use({other});
    ASSERT_TRUE(util::GetStoredPasswordKey(false));
    NextRun();
  }
  // A run whose only keychain is locked: no key can be had, and none is made.
  std::shared_ptr<LockedKeychain> Lock() {
    auto locked = std::make_shared<LockedKeychain>();
    Use({locked});
    return locked;
  }
  // A run that reaches home() again (the key back).
  void Restore() { Use({home_}); }

 private:
  using List = std::vector<std::shared_ptr<keychain::Keychain>>;
  class Fixed : public util::CredentialsKeychainsService {
   public:
    explicit Fixed(std::shared_ptr<List> list) : list_(std::move(list)) {}
    List Keychains() override { return *list_; }

   private:
    std::shared_ptr<List> list_;
  };

  std::string dir_;
  int made_ = 0;
  std::shared_ptr<List> list_ = std::make_shared<List>();
  std::shared_ptr<keychain::FileKeychain> home_;
  std::unique_ptr<util::CredentialsKeychainsService> previous_;
  bool wasDefault_ = true;
};

}  // namespace testsupport
