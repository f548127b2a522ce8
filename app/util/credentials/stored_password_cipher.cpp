#include "app/util/credentials/stored_password_cipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/util/credentials/keychain_worker.h"
#include "app/util/services/credentials_keychains_service.h"
#include "platform/keychain/keychain.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/values/base64.h"

namespace util {

std::atomic<bool> gStoredPasswordKeyOutOfReach{false};

namespace {

constexpr std::uint8_t kCheckBlock[8] = {0x64, 0xFE, 0x93, 0xCA, 0xB0, 0x71, 0x82, 0xD5};
constexpr std::size_t kBlock = 8;

struct KeyState {
  std::mutex mutex;
  std::optional<StoredPasswordKey> key;
  // Keys of the same name found in other keychains: values enciphered under them are
  // still read.
  std::vector<StoredPasswordKey> otherKeys;
  // The keychains the key was looked for in, the credentials keychain first; held, so that
  // others installed in their place are never taken for them.
  std::vector<std::shared_ptr<keychain::Keychain>> keychains;
  bool outOfReachLogged = false;
  // A value met the want of a key while a keychain did not answer: its key may be there.
  bool valueWaits = false;
  std::set<std::string> problemsLogged;
};
// Never destroyed: the keychain's thread may be searching under the lock while the
// process ends.
KeyState& State() {
  static KeyState* state = new KeyState;
  return *state;
}

// Searches the keychain's thread runs for the main thread: bit 1 for a reader, bit 2 for
// a writer (which may make a key).
std::atomic<int> gSettling{0};
// How many searches were started for the main thread.
std::atomic<int> gSearchesStarted{0};
// The searches for the main thread that found no key, by the bits above: the main thread
// starts no other of that kind (a writer may still make the key a reader did not find).
std::atomic<int> gSettleFailed{0};

// Blowfish is in OpenSSL 3's legacy provider. Loading any provider by hand stops the
// default one from loading by itself, so both are loaded, once, for the whole process.
// The handles are kept for the whole process too: OpenSSL's clean-up at exit frees its
// own list of providers but not those still loaded, which only these handles then reach.
std::atomic<OSSL_PROVIDER*> gLegacyProvider{nullptr};
std::atomic<OSSL_PROVIDER*> gDefaultProvider{nullptr};

bool LoadBlowfishProviders() {
  static const bool loaded = [] {
    gLegacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    gDefaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    return gLegacyProvider.load() != nullptr && gDefaultProvider.load() != nullptr;
  }();
  return loaded;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};

// One Blowfish-CFB64 run over `in` (a stream mode: output as long as input).
std::optional<values::Bytes> Blowfish(const values::Bytes& in, const StoredPasswordKey& key,
                                      const std::uint8_t* iv, bool encrypt) {
  if (!LoadBlowfishProviders()) return std::nullopt;
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "BF-CFB", nullptr));
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) return std::nullopt;
  // The key length is set before the key: Blowfish's default is 16 bytes.
  if (EVP_CipherInit_ex(ctx.get(), cipher.get(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1)
    return std::nullopt;
  values::Bytes out(in.size() + kBlock);
  int len = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1)
    return std::nullopt;
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + len, &tail) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(len + tail));
  return out;
}

std::optional<values::Bytes> OpenWithIV(const std::uint8_t* iv, const values::Bytes& enciphered,
                                        const StoredPasswordKey& key) {
  auto plain = Blowfish(enciphered, key, iv, false);
  if (!plain || plain->size() < kBlock || std::memcmp(plain->data(), kCheckBlock, kBlock) != 0)
    return std::nullopt;
  return values::Bytes(plain->begin() + kBlock, plain->end());
}

std::optional<StoredPasswordKey> DecodeKey(const values::Bytes& text) {
  auto bytes =
      values::DecodeBase64(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  if (!bytes || bytes->size() != StoredPasswordKey{}.size()) return std::nullopt;
  StoredPasswordKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// Called with the lock held: the keychains to search now. Other keychains than the last
// search's (a test's own) start afresh: the key, and what was said about the old ones.
void TakeCurrentKeychains(KeyState& s) {
  auto keychains = CredentialsKeychainsSlot::Get().Keychains();
  std::erase(keychains, nullptr);
  if (keychains == s.keychains) return;
  s.keychains = std::move(keychains);
  s.key.reset();
  s.otherKeys.clear();
  s.outOfReachLogged = false;
  s.valueWaits = false;
  s.problemsLogged.clear();
}

}  // namespace

std::vector<std::shared_ptr<keychain::Keychain>> UserKeychains::Keychains() {
  std::call_once(opened_, [this] {
    // Said once a run: which keychain holds the passwords is the first thing to know when
    // one is missing.
    std::string choice;
    for (auto& k : keychain::OpenUserKeychains(&choice)) {
      if (k) keychains_.push_back(std::move(k));
    }
    LogKeychainNote(std::move(choice));
  });
  return keychains_;
}

std::shared_ptr<keychain::Keychain> GetCredentialsKeychain() {
  auto keychains = GetCredentialsKeychains();
  return keychains.empty() ? nullptr : keychains.front();
}

std::vector<std::shared_ptr<keychain::Keychain>> GetCredentialsKeychains() {
  auto keychains = CredentialsKeychainsSlot::Get().Keychains();
  std::erase(keychains, nullptr);
  return keychains;
}

void ForgetStoredPasswordKey() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.key.reset();
  s.otherKeys.clear();
  s.valueWaits = false;
  gSettleFailed = 0;
}

namespace {

// Said on the main thread (the transfer log is the main thread's); at once when already
// there, so that start-up's own readers report before the log is made.
void TellLog(std::function<void(const std::string&)> StoredPasswordHooks::*member, std::string text) {
  if (runtime::IsMainThread()) {
    runtime::CallHook(StoredPasswordHooksSlot::Get().*member, text);
  } else {
    runtime::PerformOnMainThread([member, text = std::move(text)] {
      runtime::CallHook(StoredPasswordHooksSlot::Get().*member, text);
    });
  }
}

}  // namespace

void LogStoredPasswordProblem(std::string text) {
  TellLog(&StoredPasswordHooks::logError, std::move(text));
}

void LogKeychainNote(std::string text) {
  TellLog(&StoredPasswordHooks::logNote, std::move(text));
}

// The key is looked for in every keychain, the credentials keychain first. One found
// anywhere is copied to those that answer that they lack it, so that a later run with
// another back end (a desktop session, then none) finds it where it looks. A key is
// made only when no keychain that answered holds one, and no enciphered value has met the
// want of one in this run: a new key would leave such a value unreadable for good, where
// the old key may yet come back. It is kept in the first that answered it lacks one, at
// whatever moment of the run it is first wanted: a desktop keyring that quit under the
// run, or is locked, keeps what it holds, found again beside the new key.
namespace {

// The main thread's view: the cached key, or nothing while the keychain's thread looks.
std::optional<StoredPasswordKey> KeyWithoutWaiting(bool forDecrypt) {
  auto& s = State();
  {
    // The lock is held through a search; busy means a search is on.
    std::unique_lock lock(s.mutex, std::try_to_lock);
    if (lock && s.key) return s.key;
  }
  const int bit = forDecrypt ? 1 : 2;
  if ((forDecrypt && gStoredPasswordKeyOutOfReach) || (gSettleFailed.load() & bit) != 0) return std::nullopt;
  if ((gSettling.fetch_or(bit) & bit) != 0) return std::nullopt;
  ++gSearchesStarted;
  RunKeychainJob([forDecrypt, bit] {
    const bool found = GetStoredPasswordKey(forDecrypt).has_value();
    if (!found) gSettleFailed.fetch_or(bit);
    gSettling.fetch_and(~bit);
    runtime::PerformOnMainThread(
        [found] { runtime::CallHook(StoredPasswordHooksSlot::Get().keySettled, found); });
  });
  return std::nullopt;
}

}  // namespace

bool StoredPasswordKeyAtHand() {
  auto& s = State();
  std::unique_lock lock(s.mutex, std::try_to_lock);
  return lock && s.key.has_value();
}

int StoredPasswordKeySearchesStarted() {
  return gSearchesStarted.load();
}

bool StoredPasswordKeyPending() {
  return gSettling.load() != 0;
}

std::optional<StoredPasswordKey> GetStoredPasswordKey(bool forDecrypt) {
  if (MustNotWaitOnKeychain()) return KeyWithoutWaiting(forDecrypt);
  auto& s = State();
  std::lock_guard lock(s.mutex);
  TakeCurrentKeychains(s);
  if (s.key) return s.key;
  if (s.keychains.empty()) return std::nullopt;
  std::optional<StoredPasswordKey> found;
  std::vector<keychain::Keychain*> lacking;  // answered that they hold none
  std::vector<keychain::Keychain*> replace;  // hold something that is no key
  std::vector<std::string> searched;
  bool unsure = false;  // a keychain that did not answer may hold it
  for (const auto& k : s.keychains) {
    values::Bytes stored;
    const keychain::Status status = k->FindGenericPassword(kStoredPasswordKeyService, "", stored);
    searched.push_back(k->Description());
    if (status == keychain::kNoErr) {
      if (auto key = DecodeKey(stored)) {
        if (!found) {
          found = key;
        } else if (*key != *found &&
                   std::find(s.otherKeys.begin(), s.otherKeys.end(), *key) == s.otherKeys.end()) {
          s.otherKeys.push_back(*key);
        }
      } else {
        replace.push_back(k.get());
      }
    } else if (status == keychain::kItemNotFound) {
      lacking.push_back(k.get());
    } else {
      unsure = true;
      const std::string problem = k->Problem();
      if (!problem.empty() && s.problemsLogged.insert(problem).second) LogStoredPasswordProblem(problem);
    }
  }
  const auto storeIn = [](keychain::Keychain& k, const StoredPasswordKey& key) {
    const std::string text = values::EncodeBase64(std::span<const std::uint8_t>(key.data(), key.size()));
    return k.AddGenericPassword(kStoredPasswordKeyService, "", values::Bytes(text.begin(), text.end())) ==
           keychain::kNoErr;
  };
  if (found) {
    for (keychain::Keychain* k : lacking) (void)storeIn(*k, *found);
    s.key = found;
    return s.key;
  }
  // No key anywhere this run can see.
  if (forDecrypt && !unsure) {
    gStoredPasswordKeyOutOfReach = true;
    if (!s.outOfReachLogged) {
      s.outOfReachLogged = true;
      std::string where;
      for (const auto& name : searched) where += (where.empty() ? "" : ", ") + name;
      LogStoredPasswordProblem(
          "Stored passwords could not be deciphered: their key \"" + std::string(kStoredPasswordKeyService) +
          "\" is in none of the keychains searched (" + where +
          "). They are kept as they are stored, and read again once that key can be found.");
    }
  }
  if (forDecrypt) s.valueWaits = true;
  // A keychain that did not answer (locked, gone, damaged) may hold the key: it is left as
  // it is, and a key made now is kept in one that answered it lacks one, so both keys are
  // found by later runs and what either enciphered is read. Not while a value of this run
  // waits for the key that keychain may hold, nor with no keychain that would keep it.
  if (forDecrypt || gStoredPasswordKeyOutOfReach ||
      (unsure && (s.valueWaits || (lacking.empty() && replace.empty()))))
    return std::nullopt;
  StoredPasswordKey key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
  keychain::Keychain& first = *s.keychains.front();
  const bool firstHadJunk = std::find(replace.begin(), replace.end(), &first) != replace.end();
  if (firstHadJunk && first.DeleteGenericPassword(kStoredPasswordKeyService, "") != keychain::kNoErr)
    return std::nullopt;
  // Handed out only once a keychain holds it, and every run searches them all. The
  // credentials keychain first; when it answers but keeps nothing (a desktop keyring with no
  // collection to write to and nobody to make one), the next that takes it: a key kept
  // nowhere would be made anew at every start, and with it everything enciphered under it.
  bool kept = false;
  for (const auto& k : s.keychains) {
    const bool free = (k.get() == &first && firstHadJunk) ||
                      std::find(lacking.begin(), lacking.end(), k.get()) != lacking.end();
    if (free && storeIn(*k, key)) kept = true;
  }
  if (!kept) return std::nullopt;
  s.key = key;
  return s.key;
}

std::optional<values::Bytes> EncryptDataWithKey(const values::Bytes& plain, const StoredPasswordKey& key) {
  std::uint8_t iv[kBlock];
  if (RAND_bytes(iv, kBlock) != 1) return std::nullopt;
  values::Bytes clear(kCheckBlock, kCheckBlock + kBlock);
  clear.insert(clear.end(), plain.begin(), plain.end());
  auto body = Blowfish(clear, key, iv, true);
  if (!body) return std::nullopt;
  values::Bytes out(iv, iv + kBlock);
  out.insert(out.end(), body->begin(), body->end());
  return out;
}

std::optional<values::Bytes> DecryptDataWithKey(const values::Bytes& enciphered,
                                                const StoredPasswordKey& key) {
  static constexpr std::uint8_t kZeroIV[kBlock] = {};
  if (auto plain = OpenWithIV(kZeroIV, enciphered, key)) return plain;
  if (enciphered.size() < 2 * kBlock) return std::nullopt;
  return OpenWithIV(enciphered.data(), values::Bytes(enciphered.begin() + kBlock, enciphered.end()), key);
}

std::optional<values::Bytes> EncryptStoredPassword(const values::Bytes& plain) {
  auto key = GetStoredPasswordKey(false);
  if (!key) return std::nullopt;
  return EncryptDataWithKey(plain, *key);
}

bool StoredPasswordKeyFailed() {
  if (gStoredPasswordKeyOutOfReach) return true;
  if (MustNotWaitOnKeychain()) return !KeyWithoutWaiting(true) && !StoredPasswordKeyPending();
  return !GetStoredPasswordKey(true);
}

std::optional<values::Bytes> DecryptStoredPassword(const values::Bytes& enciphered) {
  // Searching every keychain again for each value would find nothing new, and may wait on
  // the desktop's keyring each time.
  if (gStoredPasswordKeyOutOfReach) return std::nullopt;
  auto key = GetStoredPasswordKey(true);
  if (!key) return std::nullopt;
  if (auto plain = DecryptDataWithKey(enciphered, *key)) return plain;
  std::vector<StoredPasswordKey> others;
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    others = s.otherKeys;
  }
  for (const auto& other : others) {
    if (auto plain = DecryptDataWithKey(enciphered, other)) return plain;
  }
  return std::nullopt;
}

}  // namespace util
