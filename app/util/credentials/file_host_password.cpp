/*
 * Reads and stores the file-host password in the settings in one of three forms: an enciphered
 * setting, a copy kept in memory for this run when enciphering failed, or an older clear setting,
 * with the read taking them in that order. The in-memory copy is one process-wide optional guarded
 * by its own mutex. Storing empties it first and fills it again only when enciphering fails.
 * StoreFileHostPasswordKeptUnstored retries that copy and then moves any clear value.
 */
#include "app/util/credentials/file_host_password.h"

#include <mutex>
#include <optional>

#include "app/util/credentials/stored_password_cipher.h"

namespace util {

namespace {

std::mutex& UnstoredLock() {
  static std::mutex lock;
  return lock;
}

// A password given in this run that no key could encipher.
std::optional<std::string>& Unstored() {
  static std::optional<std::string> password;
  return password;
}

}  // namespace

// A stored value that does not decrypt falls through to the next source instead of returning "".
std::string ReadFileHostPassword() {
  if (auto stored = ReadStoredSetting(kFileHostPasswordDataKey)) {
    if (auto plain = DecryptStoredPassword(*stored)) return std::string(plain->begin(), plain->end());
  }
  {
    const std::scoped_lock hold(UnstoredLock());
    if (Unstored()) return *Unstored();
  }
  return ReadStoredSetting(kFileHostPasswordKey).value_or("");
}

bool StoreFileHostPassword(const std::string& password) {
  {
    const std::scoped_lock hold(UnstoredLock());
    // Emptied first so that a successful store leaves no stale copy to shadow it.
    Unstored().reset();
  }
  // Whatever happens, the clear form is not kept: it is this password's or an older one.
  RemoveSetting(kFileHostPasswordKey);
  if (password.empty()) {
    RemoveSetting(kFileHostPasswordDataKey);
    return true;
  }
  if (auto enciphered = EncryptStoredPassword(values::Bytes(password.begin(), password.end()))) {
    WriteSetting(kFileHostPasswordDataKey, *enciphered);
    return true;
  }
  // The older enciphered value goes too, or ReadFileHostPassword would return it ahead of the copy
  // kept below.
  RemoveSetting(kFileHostPasswordDataKey);
  const std::scoped_lock hold(UnstoredLock());
  Unstored() = password;
  return false;
}

void MoveClearFileHostPassword() {
  const auto clear = ReadStoredSetting(kFileHostPasswordKey);
  if (!clear) return;
  if (clear->empty()) {
    RemoveSetting(kFileHostPasswordKey);
  } else if (auto enciphered = EncryptStoredPassword(values::Bytes(clear->begin(), clear->end()))) {
    WriteSetting(kFileHostPasswordDataKey, *enciphered);
    RemoveSetting(kFileHostPasswordKey);
  } else {
    // A clear value that cannot be enciphered stays in place, and nothing is synchronised.
    return;
  }
  SynchronizeSettings();
}

void StoreFileHostPasswordKeptUnstored() {
  std::optional<std::string> unstored;
  {
    const std::scoped_lock hold(UnstoredLock());
    // Copied out under the lock and stored without it, because StoreFileHostPassword takes this
    // same non-recursive mutex.
    unstored = Unstored();
  }
  if (unstored) {
    StoreFileHostPassword(*unstored);
    SynchronizeSettings();
  }
  MoveClearFileHostPassword();
}

}  // namespace util
