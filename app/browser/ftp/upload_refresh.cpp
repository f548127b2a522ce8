/*
 * After an upload, finds each browser folder that shows the upload's destination, refreshes it,
 * and returns how many were refreshed. RefreshBrowsersAfterUpload takes either the
 * WebDAV/online-disk path or the FTP path, by host type. Each path walks the host list and matches
 * an open root's server against the upload's host, ignoring case. Both the root's path and the
 * upload path are turned into components by UploadPathComponents. The root's components must be a
 * prefix of the upload's, and every folder in between must already be in the last listings;
 * otherwise that host is skipped.
 */
#include "app/browser/ftp/upload_refresh.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "app/browser/ftp/ftp_node.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/webdav/dotmac_node.h"
#include "app/engine/ftp/ftp_path.h"

namespace browser {
namespace {

constexpr std::int32_t kFTPHostType = 1;
constexpr std::int32_t kFTPSHostType = 4;
constexpr std::int32_t kIDiskHostType = 5;
constexpr std::int32_t kWebDAVHostType = 6;
constexpr std::int32_t kSecureWebDAVHostType = 7;

// Compares byte by byte after tolower; strings of different lengths never match.
bool SameHostIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Only the first scheme that starts the string is removed, and that match is case-sensitive.
std::string WithoutScheme(const std::string& host, std::initializer_list<const char*> schemes) {
  for (const char* scheme : schemes)
    if (host.rfind(scheme, 0) == 0) return host.substr(std::string(scheme).size());
  return host;
}

std::string WithoutTrailingSlashes(std::string s) {
  while (s.ends_with('/')) s.pop_back();
  return s;
}

// The child folder of that name in a WebDAV folder's last listing.
DotMacNodeRef ChildFolder(const DotMacNode& node, const std::string& name) {
  if (!node.items()) return nullptr;
  for (const DotMacNodeRef& child : *node.items())
    if (child && child->isDirectory() && child->name() == name) return child;
  return nullptr;
}

// The WebDAV or online-disk tree's folder that shows the upload's folder, when its root is
// listed and every folder down to it is.
DotMacNodeRef DAVFolderOfUpload(DotMacNodeRef node, const std::vector<std::string>& target) {
  if (!node || !node->items()) return nullptr;
  const std::vector<std::string> start = UploadPathComponents(node->path());
  // The root's own folder must be a leading part of the upload's folder. A root at "/" has
  // components {""}, which is a prefix of every path.
  if (start.size() > target.size() || !std::equal(start.begin(), start.end(), target.begin())) return nullptr;
  // Stops with null as soon as a folder on the way is missing from its parent's listing.
  for (std::size_t c = start.size(); c < target.size() && node; ++c) node = ChildFolder(*node, target[c]);
  return node;
}

int RefreshDAVBrowsersAfterUpload(std::int32_t hostType, const std::string& host,
                                  const std::string& uploadPath) {
  const std::vector<std::string> target = UploadPathComponents(uploadPath);
  // An online-disk host is compared with its connection's URL for the empty path, scheme kept.
  // Other WebDAV hosts are compared bare: the scheme and trailing slashes are removed from the
  // upload's host only.
  const std::string server = hostType == kIDiskHostType
                                 ? WithoutTrailingSlashes(host)
                                 : WithoutTrailingSlashes(WithoutScheme(host, {"http://", "https://"}));
  int refreshed = 0;
  for (std::size_t i = 0; i < GetHostCount(); ++i) {
    const HostRef h = GetHostAtIndex(i);
    if (!h || h->type != hostType) continue;
    DotMacNodeRef root = DotMacNode::dotMacNodeForDotMacHostID(h->dotMacHostID);
    if (!root || !root->connection()) continue;
    const std::string rootServer = hostType == kIDiskHostType
                                       ? WithoutTrailingSlashes(root->connection()->urlForPath(""))
                                       : root->connection()->host();
    if (!SameHostIgnoringCase(rootServer, server)) continue;
    if (DotMacNodeRef folder = DAVFolderOfUpload(root, target)) {
      folder->refresh();
      ++refreshed;
    }
  }
  return refreshed;
}

FTPNodeRef RootOfHost(std::uint32_t ftpHostID) {
  for (const FTPNodeRef& root : CopyFTPRootNodes())
    if (root->ftpHostID() == ftpHostID) return root;
  return nullptr;
}

// The child folder of that name in the node's last listing.
FTPNodeRef ChildFolder(const FTPNode& node, const std::string& name) {
  if (!node.items()) return nullptr;
  for (const FTPItem& item : *node.items())
    if (item.node && item.node->nameRef() == name) return item.node;
  return nullptr;
}

}  // namespace

// Example: "pub/x/" becomes "/pub/x/", then "/pub/x", then {"", "pub", "x"}. The leading empty
// component stands for the top folder, and "/" alone gives just {""}.
std::vector<std::string> UploadPathComponents(const std::string& path) {
  // The browser hands its uploads paths from the server's root with the top-folder mark.
  std::string p = engine::FTPPathStartsAtTop(path) ? "/" + std::string(engine::FTPPathRest(path)) : path;
  if (p.empty() || p.front() != '/') p = "/" + p;
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return {""};
  std::vector<std::string> components;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = p.find('/', start);
    components.push_back(p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return components;
}

int RefreshBrowsersAfterUpload(std::int32_t hostType, const std::string& host,
                               const std::string& uploadPath) {
  if (hostType == kIDiskHostType || hostType == kWebDAVHostType || hostType == kSecureWebDAVHostType)
    return RefreshDAVBrowsersAfterUpload(hostType, host, uploadPath);
  if (hostType != kFTPHostType && hostType != kFTPSHostType) return 0;
  const std::string server = WithoutScheme(host, {"ftp://", "ftps://"});
  int refreshed = 0;
  for (std::size_t i = 0; i < GetHostCount(); ++i) {
    const HostRef h = GetHostAtIndex(i);
    if (!h || h->type != hostType) continue;
    FTPNodeRef node = RootOfHost(h->ftpHostID);
    // A root with no listing yet cannot show any part of the upload, so it is passed over.
    if (!node || !node->items() || !SameHostIgnoringCase(node->host(), server)) continue;
    // The upload's folder is read as the upload read it: from the login folder unless it
    // starts at the top folder; only a connection whose login told it can say where that is.
    const engine::FTPConnectionParam* c = node->connection();
    std::string folder = uploadPath;
    if (!engine::FTPPathStartsAtTop(uploadPath)) {
      // A path read from the login folder is skipped for a connection whose login has not reported
      // that folder. Otherwise it is resolved against base_path into a path from the top.
      if (!c || !c->login_folder_known || !c->base_path) continue;
      folder = engine::FTPServerPath(uploadPath, *c->base_path);
    }
    const std::vector<std::string> target = UploadPathComponents(folder);
    const std::vector<std::string> start = UploadPathComponents(node->path());
    if (start.size() > target.size() || !std::equal(start.begin(), start.end(), target.begin())) continue;
    // Down through the listed folders towards the upload's folder; all of it must be there.
    bool found = true;
    for (std::size_t c = start.size(); c < target.size() && found; ++c) {
      FTPNodeRef child = ChildFolder(*node, target[c]);
      if (child)
        node = child;
      else
        found = false;
    }
    if (!found) continue;
    // The deepest folder reached is the upload's folder itself, and only it is refreshed, once for
    // each matching host.
    node->refresh();
    ++refreshed;
  }
  return refreshed;
}

}  // namespace browser
