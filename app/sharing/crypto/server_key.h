#pragma once
// The server key: one RSA key pair per user (1536 bits, exponent 65537) that this copy's
// sharing servers present to peers. Made on first need, then kept for good in the
// preference "server pub key" (despite the name, the whole private key: its archive,
// enciphered with the stored-password cipher).
//
// A stored value that does not decipher, unarchive or pass the key check is ignored and
// replaced by a new key at the next save. When no stored-password key can be had the key
// is used for this run only and nothing is written, so the private key never reaches the
// preferences in clear; the transfer log and the sharing pane then say so.
//
// Any thread; one lock guards the key and its stored copy.

#include <memory>
#include <string>

#include "app/sharing/crypto/rsa_key.h"

namespace sharing {

// Forgets the key in memory and reads the stored one; whether one was accepted.
bool LoadServerKey();
void SaveServerKey();
// The key in memory, else the stored one, else a new one (kept and saved). Null only when
// no key can be generated.
std::shared_ptr<const RSAKey> CopyOrCreateServerKey();
std::unique_ptr<RSAKey> CopyServerKey();
std::string CopyServerPublicKeyString();
std::string CopyServerKeyFingerprint();
// Drops the key in memory (tests; a new user).
void ForgetServerKey();

// What the transfer log and the sharing pane say when the key made in this run could not
// be kept: no keychain took the key of the stored-password cipher.
inline constexpr const char kServerKeyNotKept[] =
    "This copy's sharing key could not be kept in this run: no keychain would store the key that "
    "enciphers it (\"Truvane Preferences Encryption Key\"). Copies that trust this one will be told at "
    "its next start that its key changed.";
// That text once a key made in this run could not be kept (said once in the transfer log
// too); empty while the key is kept or none was made yet.
std::string ServerKeyNotKeptReason();

}  // namespace sharing
