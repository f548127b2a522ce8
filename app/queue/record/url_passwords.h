#pragma once
// Passwords typed inside a URL (ftp://user:password@host/...) in the files the queue
// writes: the queue file's "url data" and the partial package's "URL data".
//
// With "encrypt queue" on, no such file holds the password in clear: the entry keeps the
// URL without it ("ftp://user@host/...") and the password, enciphered with the
// stored-password cipher, beside it under "EurlPassword". Reading puts it back into the
// URL in memory only. Without the cipher's key the password is not written at all (the
// entries in memory keep it, so this run's downloads still log in). One read that this run could not
// decipher is written back as it was read.
//
// With "encrypt queue" off the URL is written as it stands, as the user chose.

#include "platform/values/value.h"

namespace queue {

inline constexpr const char kEntryEncipheredURLPassword[] = "EurlPassword";

// The entries as they are to be written. `withheld` is set when a password was left out
// for want of the cipher's key.
values::Array URLListForStoring(const values::Array& entries, bool* withheld = nullptr);
// The entries as read, passwords put back where they decipher. `undecipherable` is set
// when one does not (no key, another key, damaged data): that URL stays without it, and
// its entry keeps the enciphered password as stored, so that storing the entry again
// writes it back rather than lose it.
values::Array URLListFromStored(const values::Array& entries, bool* undecipherable = nullptr);
// The same, reusing the entries given (a load reads each record once); without
// `tryDecipher` (the key already failed in this load) every password is kept as stored.
values::Array URLListFromStored(values::Array&& entries, bool* undecipherable = nullptr,
                                bool tryDecipher = true);

}  // namespace queue
