#pragma once
// The keychain's internet passwords the program reads but never writes: those the user
// keeps for the proxies ('htpx' HTTP proxy, 'ftpx' FTP proxy) and for FTP servers (read
// when bookmarks are imported). They live in the credentials keychain
// (GetCredentialsKeychain); without one nothing is found.
//
// Any thread that may wait on the keychain (keychain_worker.h).

#include <optional>
#include <string>
#include <string_view>

#include "platform/values/fourcc.h"

namespace util {

struct InternetPassword {
  std::string account;
  std::string password;
  bool operator==(const InternetPassword&) const = default;
};

// The first internet password for the protocol ('htpx', 'ftpx') and the server, given as
// "host" or "host:port" and searched by its host.
std::optional<InternetPassword> FindKeychainInternetPasswordForServer(std::string_view server,
                                                                      values::FourCharCode protocol);
// The password of an FTP location ("ftp://host[:port]", "ftps://...", or another server
// name) for the account, "" when there is none; `outAccount` gets the item's account.
std::string CopyKeychainPasswordForFTPLocation(std::string_view location, std::string_view account,
                                               std::string* outAccount);

}  // namespace util
