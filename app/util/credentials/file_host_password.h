#pragma once
// The password of the file-hosting service's account, which the preferences window's File
// Host pane edits and the uploads to the service send.
//
// It is kept in the preferences as the other stored passwords are kept: enciphered with the
// stored-password cipher, under kFileHostPasswordDataKey, never in clear text. A password
// that cannot be enciphered (no key can be had in this run) is kept in memory for this run
// only. A clear value an older version left under "rapidsharePassword" is moved over at
// start; when it cannot be enciphered yet it is left where it is, untouched, for a later
// start, so that the password is not lost.
//
// Any thread.

#include <string>

#include "app/util/settings/keys/setting_keys.h"

namespace util {

// The password: the enciphered one, else one given in this run that could not be
// enciphered, else an older clear one not moved yet; "" when none.
std::string ReadFileHostPassword();
// Stores `password` enciphered ("" removes it). False when it could not be enciphered: it
// is then kept in memory for this run only.
bool StoreFileHostPassword(const std::string& password);
// At start, after the settings are loaded: an older clear value is enciphered and removed.
void MoveClearFileHostPassword();
// Once the stored-password key is at hand: a password kept in memory for want of it, or an
// older clear one, is stored enciphered.
void StoreFileHostPasswordKeptUnstored();

}  // namespace util
