/*
 * Looks up internet passwords in the credentials keychain and returns the account and password of
 * the first item found. A missing keychain, a failed query or no match gives nothing (nullopt or
 * ""). The FTP look-up takes the protocol from the location's scheme and splits off any port. It
 * then queries by server, account, port and default authentication.
 */
#include "app/util/credentials/internet_passwords.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/util/credentials/stored_password_cipher.h"
#include "platform/keychain/keychain.h"
#include "platform/values/text/decimal_digits.h"

namespace util {

std::optional<InternetPassword> FindKeychainInternetPasswordForServer(std::string_view server,
                                                                      values::FourCharCode protocol) {
  auto k = GetCredentialsKeychain();
  if (!k) return std::nullopt;
  std::vector<keychain::InternetPassword> found;
  keychain::InternetQuery query;
  // Only the host is searched: "proxy:8080" is queried as "proxy", and a server without a colon is
  // used whole.
  query.server = std::string(server.substr(0, server.find(':')));
  query.protocol = protocol;
  if (k->FindInternetPasswords(query, found) != keychain::kNoErr || found.empty()) return std::nullopt;
  return InternetPassword{found.front().account, found.front().password};
}

std::string CopyKeychainPasswordForFTPLocation(std::string_view location, std::string_view account,
                                               std::string* outAccount) {
  auto k = GetCredentialsKeychain();
  if (!k) return {};
  keychain::InternetQuery query;
  std::string_view server = location;
  if (location.starts_with("ftp://")) {
    query.protocol = keychain::kProtocolFTP;
    server.remove_prefix(6);
  } else if (location.starts_with("ftps://")) {
    query.protocol = keychain::kProtocolFTPS;
    server.remove_prefix(7);
  } else {
    query.protocol = values::FourCC("TRFa");
  }
  std::uint16_t port = 0;
  if (const auto colon = server.find(':'); colon != std::string_view::npos) {
    // A port past what one holds, or a colon without digits, names no port: the location
    // is looked up as one written without it.
    std::string_view digits = server.substr(colon + 1);
    port = values::TakeDecimal<std::uint16_t>(digits).value_or(0);
    server = server.substr(0, colon);
  }
  query.server = std::string(server);
  query.account = std::string(account);
  query.port = port;
  query.authenticationType = keychain::kAuthenticationDefault;
  std::vector<keychain::InternetPassword> found;
  if (k->FindInternetPasswords(query, found) != keychain::kNoErr || found.empty()) return {};
  // A null `outAccount` skips handing back the account; the password is returned either way.
  if (outAccount) *outAccount = found.front().account;
  return found.front().password;
}

}  // namespace util
