#include "app/sharing/crypto/server_key.h"

#include <mutex>

#include "app/engine/log/transfer_log.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/main_thread.h"

namespace sharing {
namespace {

struct ServerKeyState {
  std::recursive_mutex region;
  std::shared_ptr<const RSAKey> key;
  // Set once a key made in this run could not be kept; never cleared in the run, since
  // the key the peers met stays the one they will not meet again.
  std::string notKept;
};
ServerKeyState& State() {
  static ServerKeyState state;
  return state;
}

}  // namespace

bool LoadServerKey() {
  auto& s = State();
  std::lock_guard lock(s.region);
  s.key.reset();
  const auto stored = util::ReadStoredSetting(util::kServerKeyKey);
  if (!stored) return false;
  const auto archive = util::DecryptStoredPassword(*stored);
  if (!archive) return false;
  auto key = RSAKey::UnarchiveData(*archive);
  if (!key || !key->IsValidPrivateKey()) return false;
  s.key = std::move(key);
  return true;
}

namespace {

// Whether the key in memory is now the stored one.
bool StoreServerKey(ServerKeyState& s) {
  if (!s.key) return false;
  const auto enciphered = util::EncryptStoredPassword(s.key->ArchiveData());
  if (!enciphered) return false;
  util::WriteSetting(util::kServerKeyKey, *enciphered);
  util::SynchronizeSettings();
  return true;
}

}  // namespace

void SaveServerKey() {
  auto& s = State();
  std::lock_guard lock(s.region);
  (void)StoreServerKey(s);
}

std::shared_ptr<const RSAKey> CopyOrCreateServerKey() {
  auto& s = State();
  std::lock_guard lock(s.region);
  if (s.key || LoadServerKey()) return s.key;
  s.key = RSAKey::Generate();
  if (s.key && !StoreServerKey(s) && s.notKept.empty()) {
    // Every peer that trusts this copy will be told at its next start that it may be an
    // impostor; the person must learn why from this copy, once.
    s.notKept = kServerKeyNotKept;
    runtime::PerformOnMainThread([] { engine::LogMessageToGlobalLog(false, "%@\r", {kServerKeyNotKept}); });
  }
  return s.key;
}

std::string ServerKeyNotKeptReason() {
  auto& s = State();
  std::lock_guard lock(s.region);
  return s.notKept;
}

std::unique_ptr<RSAKey> CopyServerKey() {
  auto key = CopyOrCreateServerKey();
  return key ? key->Copy() : nullptr;
}

std::string CopyServerPublicKeyString() {
  auto key = CopyOrCreateServerKey();
  return key ? key->PublicKeyString() : std::string();
}

std::string CopyServerKeyFingerprint() {
  auto key = CopyOrCreateServerKey();
  return key ? key->Fingerprint() : std::string();
}

void ForgetServerKey() {
  auto& s = State();
  std::lock_guard lock(s.region);
  s.key.reset();
  s.notKept.clear();
}

}  // namespace sharing
