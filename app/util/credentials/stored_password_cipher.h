#pragma once
// The stored-password cipher: how the program keeps a secret in its own files (the queue
// file, the uploads file, the favourites, the sharing server's private key).
//
// A value is Blowfish in CFB mode with 64-bit feedback under a 24-byte key that lives in
// the keychain item "Truvane Preferences Encryption Key" (as Base64 text). Its clear text
// is an 8-byte check block followed by the value, so a wrong key or damaged bytes are
// told from a real value.
//
// Two forms are read:
//   check block || value under an all-zero IV           8 + n bytes (older writers)
//   IV || (check block || value under that IV)          16 + n bytes (what we write)
// The first form starts every value with the same IV and the same first block, so the
// first 8 bytes of every secret were masked by one key-stream block: knowing one stored
// password gave away the start of all others. Writing a fresh random IV per value ends
// that; the older form is still read, and a value of the newer form passes the older
// form's check only by a 2^-64 chance.
//
// The key is settled once per process under its own lock and cached. It is looked for in
// every keychain the run can reach (CredentialsKeychainsSlot's: the desktop's Secret Service
// and the file store), and copied to those that lack it, so a run under another back end
// finds the same key. It is made anew only when no keychain that answered holds one and no
// enciphered value has met the want of one in this run. A keychain that cannot be reached
// (locked, refused, damaged, or a desktop keyring that quit under the run) is never
// written to: it keeps the key it may hold, which a later run finds beside the new one
// (values are read under either), and with no keychain that answered there is no key at
// all. A key is handed out only once a keychain has stored it: the credentials keychain,
// else the next that takes it, since a desktop keyring may answer every search and keep
// nothing written to it. Readers keep a value no key opens as
// it is stored, so that it is read again once its key is back.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain/keychain.h"
#include "platform/runtime/seams/hook_slot.h"
#include "platform/values/value.h"

namespace util {

using StoredPasswordKey = std::array<std::uint8_t, 24>;

inline constexpr const char kStoredPasswordKeyService[] = "Truvane Preferences Encryption Key";

// Where the cipher says why stored passwords cannot be read (a damaged keychain, the key
// in none of them), and the credentials store what it cannot keep: the transfer log, which
// start-up reaches for it. And who learns that
// the key a main-thread caller could not wait for has been looked for (`found` when it is
// now at hand): the values kept as stored meanwhile can be read, and those withheld from a
// save can be written. Called on the main thread.
struct StoredPasswordHooks {
  std::function<void(const std::string& text)> logError;
  std::function<void(bool found)> keySettled;
  // A line for the transfer log that is no failure: which keychain the run keeps its
  // passwords in, and why that one.
  std::function<void(const std::string& text)> logNote;
};
using StoredPasswordHooksSlot = runtime::HookSlot<StoredPasswordHooks>;

// Tells logError, on the main thread (posted there from any other).
void LogStoredPasswordProblem(std::string text);
// Tells logNote the same way.
void LogKeychainNote(std::string text);

// Set when a decrypting caller found the key in none of the keychains (and none was locked
// or damaged): whatever is enciphered cannot be read in this run, and no key is made.
extern std::atomic<bool> gStoredPasswordKeyOutOfReach;

// The keychain that holds the credentials: the first of CredentialsKeychainsSlot's. None
// when there is no keychain.
std::shared_ptr<keychain::Keychain> GetCredentialsKeychain();
// Every keychain the run reaches, the credentials keychain first: where a secret goes when
// the credentials keychain keeps nothing, and where it is looked for when it holds none.
std::vector<std::shared_ptr<keychain::Keychain>> GetCredentialsKeychains();

// The cached key, else the stored one, else (see above) a new one stored in the keychain.
// A decrypting caller never gets a new key: nothing, and gStoredPasswordKeyOutOfReach set.
// On a main thread that must not wait on the keychain (keychain_worker.h) only a cached key
// is handed out: otherwise the search starts on the keychain's thread, the answer is
// nothing for now, and keySettled tells when the search is over. Once such a search found
// no key, the main thread starts no other of its kind (reading, writing) in this run.
// The cache belongs to the keychains it was found in: other keychains installed, the key
// is looked for again.
std::optional<StoredPasswordKey> GetStoredPasswordKey(bool forDecrypt);
// Forgets the cached key (tests: the next run).
void ForgetStoredPasswordKey();
// Whether nothing stored can be deciphered in this run: the key is out of reach, or no
// keychain answers (a locked or damaged one). A reader of many values stops at the first
// such failure instead of meeting it for each value.
bool StoredPasswordKeyFailed();
// Whether the key is known in this run (a reader then never waits on the keychain).
bool StoredPasswordKeyAtHand();
// Whether a search for the key that the main thread could not wait for is still going on:
// values not read meanwhile are kept as they are stored, and are no failure.
bool StoredPasswordKeyPending();
// How many such searches were started in this run (a save that met none needs no second go).
int StoredPasswordKeySearchesStarted();

std::optional<values::Bytes> EncryptDataWithKey(const values::Bytes& plain, const StoredPasswordKey& key);
// Nothing when the check block does not match (wrong key, damaged bytes, too short).
std::optional<values::Bytes> DecryptDataWithKey(const values::Bytes& enciphered,
                                                const StoredPasswordKey& key);

// Nothing when no key can be had: the caller then keeps its secret in memory only and
// writes no clear text in its place.
std::optional<values::Bytes> EncryptStoredPassword(const values::Bytes& plain);
// Under the key, else under a different key of the same name another keychain holds.
// Nothing when no key can be had (without searching again once the key is known to be out
// of reach) or the value does not decipher.
std::optional<values::Bytes> DecryptStoredPassword(const values::Bytes& enciphered);

}  // namespace util
