/*
 * Builds online-disk connections as ordinary WebDAV connections. The service address comes from a
 * stored setting or the built-in default, and the disk name becomes the connection's root path. A
 * separate helper opens a sign-up page taken from settings.
 */
#include "app/browser/webdav/online_disk.h"

#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/workspace.h"

namespace browser {

std::string OnlineDiskServiceAddress() {
  auto value = util::ReadStoredSetting(util::kOnlineDiskServiceKey);
  // An unset or empty setting falls back to the default, and trailing slashes are stripped so that
  // later joins get no doubled slash: "host//" becomes "host".
  std::string address = value && !value->empty() ? *value : std::string(kDefaultOnlineDiskService);
  while (address.ends_with('/')) address.pop_back();
  return address;
}

std::shared_ptr<TRIDiskConnection> TRIDiskConnection::connectionWithName(const std::string& user,
                                                                         const std::string& password,
                                                                         const std::string& iDiskName) {
  // The name becomes the root path "/" + name, so an empty name or one with a slash would put the
  // root somewhere other than one level down; no connection is made then.
  if (iDiskName.empty() || iDiskName.find('/') != std::string::npos) return nullptr;
  std::string address = OnlineDiskServiceAddress();
  const bool secure = !address.starts_with("http://");
  if (address.starts_with("http://")) address.erase(0, 7);
  if (address.starts_with("https://")) address.erase(0, 8);
  // An address that was only a scheme leaves no host to connect to.
  if (address.empty()) return nullptr;
  // A public disk opened without a password goes without credentials, as the service's
  // account of an empty name and password did.
  const bool anonymous = password.empty();
  return std::make_shared<TRIDiskConnection>(address, secure, anonymous ? std::string() : user,
                                             anonymous ? std::string() : password, iDiskName);
}

TRIDiskConnection::TRIDiskConnection(std::string serviceHost, bool secure, std::string user,
                                     std::string password, std::string iDiskName)
    : TRWebDAVConnection(std::move(serviceHost), "/" + iDiskName, std::move(user), std::move(password),
                         secure),
      iDiskName_(std::move(iDiskName)) {}

void OpenIDiskSignUpPage() {
  auto page = util::ReadStoredSetting(util::kOnlineDiskSignUpKey);
  // With no page configured, nothing opens.
  if (!page || page->empty()) return;
  desktop::WorkspaceSlot::Get().OpenURL(*page);
}

}  // namespace browser
