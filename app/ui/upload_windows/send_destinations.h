#pragma once
// What the send-files window offers and what it queues, without its window: the known
// places as a tree of destinations (copies of the program found by Bonjour or reached by
// address, the FTP servers and WebDAV or online disks open in the remote browser with their
// folders, the file-hosting service), the destination a chosen entry or the manual-entry
// form stands for, and the port rule of a copy of the program reached by address.
//
// Protocol tags of the manual entry: 1 copy reached by address, 2 FTP, 3 FTPS, 4 online
// disk, 5 its public folder, 6 WebDAV, 7 secure WebDAV. Host types: upload_item.h.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/upload/interface/send_to_menu.h"

namespace ui {

// One entry of the destination tree: a server or a folder to send to. An entry without a
// host type cannot be chosen.
struct SendDestination {
  std::string hostName{};  // the name shown
  std::string address{};   // the host uploaded to
  std::string user{};
  std::string password{};
  std::optional<std::string> domain{};  // Bonjour peers only
  std::string path{};                   // the destination folder of a node
  std::optional<std::int32_t> hostType{};
  std::uint32_t ftpHostID = 0;
  std::uint32_t dotMacHostID = 0;
  std::vector<SendDestination> children{};
  bool selectable() const { return hostType.has_value(); }
  bool operator==(const SendDestination&) const = default;
};

// Where the files go: one upload per file with these values.
struct SendTarget {
  std::string address{};
  std::optional<std::string> domain{};
  std::string user{};
  std::string password{};
  std::string path{};
  std::int32_t hostType = 0;
  bool operator==(const SendTarget&) const = default;
};

// A remote folder's listing as the tree is built from it.
struct RemoteFolderItem {
  std::string name{};
  std::string path{};  // the folder's path; "" for a file
  bool folder = false;
  std::vector<RemoteFolderItem> items{};
};

// The children of a remote folder: a sub-folder gives an entry shaped like `parent` (its
// host type, ids, address and login) with its own name, path and children; a file is no
// destination and is left out. With `hideHidden`, names that begin with "." are left out, a
// folder with everything in it.
std::vector<SendDestination> RemoteFolderChildren(const std::vector<RemoteFolderItem>& items,
                                                  const SendDestination& parent, bool hideHidden);

// The file-hosting service's entry ("File Host", its API host, no login, type 8).
SendDestination FileHostDestination(const std::string& serviceHost);

// The tree as the window shows it now, from the peers, the remote browser's open
// connections and, with `withFileHost`, the file-hosting service (last).
std::vector<SendDestination> CollectSendDestinations(bool withFileHost);

// The remote-server list as the send-to menu offers it, in the list's sorted order: for each
// connection still open, its name and where and as whom the files go. A copy found by
// Bonjour that is gone from the peer table, or a connection whose root has closed, is left
// out.
std::vector<upload::SendToHost> SendToMenuHosts();

// The address a copy of the program reached by address receives files at, from what the
// person typed: the typed port is the copy's sharing port, so the file-transfer port is the
// next one; without a port ":2551". An IPv6 literal is written in brackets ("[::1]:2551").
// "" when the text holds no host or the port is not a number in 1-65534.
std::string PeerFileTransferAddress(const std::string& typed);
// The other way: the address as the person types it (the sharing port), for showing a
// stored file-transfer address in a form; ":2551" is dropped.
std::string PeerSharingAddressOf(const std::string& stored);

// The manual-entry form of the window.
struct ManualSendForm {
  int tag = 2;
  std::string server{};
  std::string user{};
  std::string password{};
  std::string path{};
};
// The destination the form stands for; nothing when the server is empty (or, for a copy
// of the program, not a usable address). Server, user and path are trimmed (the password
// is not), a scheme typed in front of the server ("ftp://", "ftps://", "http://",
// "https://") is cut, the path starts with "/". `onlineDiskService` is the online disk's
// base address.
std::optional<SendTarget> ManualSendTarget(const ManualSendForm& form, const std::string& onlineDiskService);

// The destination a chosen entry of the list stands for.
SendTarget SendTargetForEntry(const SendDestination& entry);

// `value` put at the front of `list`, any other copy of it removed (an empty value leaves
// the list as it is).
std::vector<std::string> RememberRecent(std::vector<std::string> list, const std::string& value);

}  // namespace ui
