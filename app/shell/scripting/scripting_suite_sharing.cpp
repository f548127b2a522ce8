// The events about sharing peers, server favourites, local folders and the transfer rate.

#include "app/browser/hosts/host_list.h"
#include "app/browser/services/favourite_connections_service.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/record/queue_tables.h"
#include "app/sharing/client/sharing_client.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/shell/scripting/scripting_suite_internal.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/services/application_windows_service.h"
#include "app/util/text/url_utilities.h"
#include "platform/values/text/format.h"
#include "platform/values/url/url.h"

namespace shell::scripting {
namespace {

using appleevents::AppleEvent;
using appleevents::Descriptor;
using appleevents::Status;
using values::FourCC;

// Bit 1 of a download's flags, handed to its task: the download fetches a peer's item.
constexpr std::int16_t kPeerItemFlag = 2;
// Both folder listings, the peer's (LRem) and the local one (LFol), skip any folder whose UID is
// below this value.
constexpr std::uint32_t kFirstListedFolderUID = 0x100000;

// Fixed answers that stand in place of a listing when its host or folder is not found; each
// handler that uses one also sets the reply's error, so a script reading only the text still sees
// the failure.
constexpr const char kNoHostForUID[] = "No host found for the UID supplied";
constexpr const char kNoHostForHostID[] = "No host found for the hostID supplied";
constexpr const char kNoFolderForUID[] = "No folder found for the UID supplied";

// Each call fetches the service from its slot, so whatever the slot holds when the event arrives
// answers it.
sharing::PeerHostsService& Peers() {
  return sharing::PeerHostsServiceSlot::Get();
}
browser::FavouriteConnectionsService& Favourites() {
  return browser::FavouriteConnectionsServiceSlot::Get();
}

std::string ItemLine(std::uint32_t hostID, std::uint32_t uid, const std::string& urls) {
  return values::Format("Host: %lu\t%lu\t%@\n",
                        {static_cast<unsigned long>(hostID), static_cast<unsigned long>(uid), urls});
}

// Same shape as ItemLine, but the UID carries an "id:" prefix so folder lines can be told from
// item lines: host 3, folder 2000000 and name Movies give "Host: 3\tid:2000000\tMovies".
std::string FolderLine(std::uint32_t hostID, std::uint32_t uid, const std::string& name) {
  return values::Format("Host: %lu\tid:%lu\t%@\n",
                        {static_cast<unsigned long>(hostID), static_cast<unsigned long>(uid), name});
}

// CopyElementURLList takes a whole queue element, so the item's URL data is wrapped in an
// otherwise empty element only to be formatted.
std::string URLsOf(const values::Array& urlData) {
  queue::DownloadQueueElement e;
  e.urlData = urlData;
  return queue::CopyElementURLList(e);
}

// One ItemLine for each item of the folder, in the folder's order; an empty folder gives an empty
// text.
std::string ItemLines(const sharing::SharedFolder& folder) {
  std::string text;
  for (const sharing::SharedItem& item : folder.items)
    text += ItemLine(item.hostID, item.uid, URLsOf(item.urlData));
  return text;
}

// Scripts read 0 for done and -1 for not done.
std::int32_t ResultCode(bool ok) {
  return ok ? 0 : -1;
}

std::string NoHostWithID(std::uint32_t id) {
  return "No connected sharing host has the ID " + std::to_string(id) + ".";
}

// The connected peer named by the parameter; nothing, with the reply's error saying why,
// when there is none.
std::optional<sharing::PeerHost> HostParam(const AppleEvent& event, appleevents::AEKeyword key,
                                           AppleEvent& reply) {
  // A missing or non-numeric ID is a parameter error, while an ID that names no connected peer is
  // errAENoSuchObject, so a script can tell the two apart by number.
  auto id = UInt32Param(event, key);
  if (!id) {
    ReplyFailure(reply, appleevents::kParamErr,
                 "No sharing host was named: its ID is missing or not a number.");
    return std::nullopt;
  }
  // The answer is a value the handler owns, so pointers into its folders (as FindSharedItem
  // returns) stay valid for the whole handler.
  std::optional<sharing::PeerHost> host = Peers().CopyPeerHost(*id);
  if (!host) ReplyFailure(reply, kNoSuchObject, NoHostWithID(*id));
  return host;
}

// The item or folder UID named by the parameter; nothing, with the reply's error saying
// why, when it is missing.
std::optional<std::uint32_t> UIDParam(const AppleEvent& event, appleevents::AEKeyword key, const char* what,
                                      AppleEvent& reply) {
  // Unlike HostParam there is no lookup here: the UID only has to be present and numeric, and
  // `what` names it in the reason, as in "No folder was named: ...".
  auto uid = UInt32Param(event, key);
  if (!uid) {
    ReplyFailure(reply, appleevents::kParamErr,
                 std::string("No ") + what + " was named: its UID is missing or not a number.");
  }
  return uid;
}

// An answer of -1 for a peer the event names: the reply's error says why.
std::int32_t HostResult(bool done, const std::optional<std::uint32_t>& id, AppleEvent& reply) {
  // Callers pass `done` as `id && action(*id)`. A false `done` with an ID, including one where the
  // action itself returned false, is reported as no connected host having that ID. A missing ID is
  // reported as a parameter error.
  if (!done) {
    ReplyFailure(reply, id ? kNoSuchObject : appleevents::kParamErr,
                 id ? NoHostWithID(*id) : "No sharing host was named: its ID is missing or not a number.");
  }
  return ResultCode(done);
}

// Always answers -1, so callers can use it as the result in one expression once errAENoSuchObject
// is set with the name in curly quotes.
std::int32_t NoFavouriteNamed(const std::string& name, AppleEvent& reply) {
  ReplyFailure(reply, kNoSuchObject, "No favourite is named \u201c" + name + "\u201d.");
  return -1;
}

// A peer's file-server URL for one of its items, with the peer's credentials escaped so
// that neither can end the user information or the host early.
std::optional<std::string> PeerItemURL(const sharing::PeerHost& host, std::uint32_t itemUID) {
  const std::string address =
      host.address.find(':') != std::string::npos ? "[" + host.address + "]" : host.address;
  const std::string plain =
      values::Format("http://%@:%d/%lu?dig", {address, host.port + 1, static_cast<unsigned long>(itemUID)});
  // The caller treats an empty answer as no URL and refuses the event.
  return util::CopyURLStringWithCredentials(plain, host.user, host.password);
}

Status HandleListSharingHostsEvent(const AppleEvent&, AppleEvent& reply) {
  std::string text;
  for (const sharing::PeerHost& h : Peers().CopyPeerHosts()) {
    text += "hostID = " + std::to_string(h.hostID) + ", ";
    if (!h.displayName.empty()) text += h.displayName + " @ ";
    text += h.address + ":" + std::to_string(h.port) + ", logged in as: " + h.user + "\r";
  }
  Reply(reply, Descriptor::Text(text));
  return appleevents::kNoErr;
}

Status HandleConnectSharingHostEvent(const AppleEvent& event, AppleEvent& reply) {
  const std::optional<std::string> address = TextParam(event, kDirect);
  // -1 goes in first so that every refusal below answers it; only a started connection puts 0
  // under the same key.
  Reply(reply, Descriptor::SInt32(-1));
  // This default reason stands when the address parameter is missing; otherwise ReadPeerAddress
  // gets it along with the address.
  std::string why = "No address \"host:port\" was given.";
  if (!address || !sharing::ReadPeerAddress(*address, why)) {
    ReplyFailure(reply, appleevents::kParamErr, why);
    return appleevents::kNoErr;
  }
  // A connection that cannot be made is refused here, with the reason: the session runs
  // silently, and would fail where the script cannot see it.
  std::optional<std::string> refused = Peers().PeerAddressRefusal(*address);
  // The connection is tried only when no refusal came back. A missing User or Pass is sent as
  // empty text, and a non-zero status becomes a refusal naming the address.
  if (!refused &&
      Peers().ConnectToSharingPeerSilently(*address, TextParam(event, FourCC("User")).value_or(""),
                                           TextParam(event, FourCC("Pass")).value_or("")) != 0)
    refused = "No connection to " + *address + " could be started.";
  // Refusals of a well-formed address answer kEventFailed; a malformed or missing address answered
  // kParamErr above.
  if (refused) {
    ReplyFailure(reply, kEventFailed, *refused);
    return appleevents::kNoErr;
  }
  Reply(reply, Descriptor::SInt32(0));
  return appleevents::kNoErr;
}

// The favourite the event names; none, and the reply says so, when it names none.
std::optional<std::string> FavouriteNameParam(const AppleEvent& event, AppleEvent& reply) {
  // Shared by connect and remove: a missing or non-text name sets a parameter error, and the
  // caller then skips the lookup.
  std::optional<std::string> name = TextParam(event, kDirect);
  if (!name) ReplyFailure(reply, appleevents::kParamErr, "No favourite name was given.");
  return name;
}

// Answers 0 when ConnectFavourite succeeds. Any failure is reported as no favourite of that name
// and answers -1, and so does a missing name.
Status HandleConnectFavouriteEvent(const AppleEvent& event, AppleEvent& reply) {
  const std::optional<std::string> name = FavouriteNameParam(event, reply);
  std::int32_t result = -1;
  if (name) {
    result = Favourites().ConnectFavourite(*name, true) ? 0 : NoFavouriteNamed(*name, reply);
  }
  Reply(reply, Descriptor::SInt32(result));
  return appleevents::kNoErr;
}

// Answers 0 when ClosePeerSession returns true, otherwise -1 with the reason; the close is not
// tried without an ID.
Status HandleDisconnectSharingHostEvent(const AppleEvent& event, AppleEvent& reply) {
  auto id = UInt32Param(event, kDirect);
  Reply(reply, Descriptor::SInt32(HostResult(id && browser::ClosePeerSession(*id), id, reply)));
  return appleevents::kNoErr;
}

// A peer already linked to a favourite is left as it is and still answers 0; the answer is -1 only
// when the peer is not found.
Status HandleAddFavouriteEvent(const AppleEvent& event, AppleEvent& reply) {
  std::optional<sharing::PeerHost> host = HostParam(event, kDirect, reply);
  if (host && !host->favouriteName) {
    browser::FavouriteInfo f;
    // A peer with a Bonjour name is kept by that name, any other by "address:port", and its type
    // is 2 or 3 accordingly.
    f.address = host->bonjourName ? *host->bonjourName : host->address + ":" + std::to_string(host->port);
    // The display name, or the address when the peer has none, made unique among the existing
    // favourites.
    f.name = Favourites().CopyUniqueFavouriteName(host->displayName.empty() ? f.address : host->displayName);
    f.user = host->user;
    f.password = host->password;
    f.hostType = host->bonjourName ? 2 : 3;
    f.connected = true;
    f.peerHostID = host->hostID;
    Favourites().AddFavourite(f);
    // Linking the peer to the new name is what makes a repeated AdFv for the same peer do nothing.
    Peers().SetFavouriteName(host->hostID, f.name);
  }
  Reply(reply, Descriptor::SInt32(ResultCode(host.has_value())));
  return appleevents::kNoErr;
}

Status HandleRemoveFavouriteEvent(const AppleEvent& event, AppleEvent& reply) {
  const std::optional<std::string> name = FavouriteNameParam(event, reply);
  // -2 stays only when no name was given; an unknown name answers -1, and 0 means removed.
  std::int32_t result = -2;
  if (name && Favourites().FindFavourite(*name)) {
    Favourites().RemoveFavourite(*name);
    // My Servers lists the favourites as they now stand.
    if (queue::IsViewDisplayed(queue::kMyServersViewID)) ui::RefillMainList();
    result = 0;
  } else if (name) {
    result = NoFavouriteNamed(*name, reply);
  }
  Reply(reply, Descriptor::SInt32(result));
  return appleevents::kNoErr;
}

// The favourites in sorted order, one line each with name, host and user; the two formats differ
// only in "Connected:Yes" or "Connected:No".
Status HandleListFavouritesEvent(const AppleEvent&, AppleEvent& reply) {
  std::string text;
  for (const browser::FavouriteInfo& f : Favourites().CopySortedFavourites()) {
    text += values::Format(f.connected ? "Name: %-20@\tHost:%-20@\tUser:%-20@\tConnected:Yes\n"
                                       : "Name: %-20@\tHost:%-20@\tUser:%-20@\tConnected:No\n",
                           {f.name, f.address, f.user});
  }
  Reply(reply, Descriptor::Text(text));
  return appleevents::kNoErr;
}

// Finds the first item with the UID across all of the host's folders, in folder order. The pointer
// points into `host` and is null when nothing matches.
const sharing::SharedItem* FindSharedItem(const sharing::PeerHost& host, std::uint32_t itemUID) {
  for (const sharing::SharedFolder& folder : host.folders) {
    for (const sharing::SharedItem& item : folder.items) {
      if (item.uid == itemUID) return &item;
    }
  }
  return nullptr;
}

// The item UID is read only once a host was found, so a missing host is the one parameter error
// reported. The found item's URL data, connection count and authentication go into the request
// unchanged. The answer is the new download's UID as text, "0" when nothing was added.
Status HandleDownloadRemoteItemEvent(const AppleEvent& event, AppleEvent& reply) {
  queue::DownloadUID added = 0;
  std::optional<sharing::PeerHost> host = HostParam(event, FourCC("Host"), reply);
  std::optional<std::uint32_t> itemUID = host ? UIDParam(event, kDirect, "shared item", reply) : std::nullopt;
  if (itemUID) {
    Refusals refusals;
    if (const sharing::SharedItem* item = FindSharedItem(*host, *itemUID)) {
      queue::AddDownloadRequest r;
      r.urlEntries = item->urlData;
      r.connections = item->connections;
      r.useAuth = item->useAuth;
      r.user = item->authUser;
      r.password = item->authPassword;
      added = AddDownloadOrRefusal(r, refusals);
    } else {
      refusals.Add(kNoSuchObject, "The sharing host " + std::to_string(host->hostID) +
                                      " shares no item with the UID " + std::to_string(*itemUID) + ".");
    }
    refusals.PutInto(reply);
  }
  Reply(reply, Descriptor::Text(std::to_string(added)));
  return appleevents::kNoErr;
}

// Lists the items of every folder that reports having any. A host whose folders hold none gives an
// empty text, and an unknown host gives the fixed text with the error set.
Status HandleListRemoteQueueEvent(const AppleEvent& event, AppleEvent& reply) {
  std::optional<sharing::PeerHost> host = HostParam(event, kDirect, reply);
  std::string text = kNoHostForUID;
  if (host) {
    text.clear();
    for (const sharing::SharedFolder& folder : host->folders) {
      if (folder.hasItems) text += ItemLines(folder);
    }
  }
  Reply(reply, Descriptor::Text(text));
  return appleevents::kNoErr;
}

Status HandleListRemoteFolderEvent(const AppleEvent& event, AppleEvent& reply) {
  // Read before the host and without its own error: a missing folder UID matches no folder in the
  // loop below, and the error then is a parameter error rather than errAENoSuchObject.
  auto folderUID = UInt32Param(event, kDirect);
  std::optional<sharing::PeerHost> host = HostParam(event, FourCC("Host"), reply);
  std::string text = kNoHostForUID;
  if (host) {
    text = kNoFolderForUID;
    bool found = false;
    for (const sharing::SharedFolder& folder : host->folders) {
      // Every folder is checked, and the last one with the UID gives the answer.
      if (folderUID && folder.uid == *folderUID) {
        text = ItemLines(folder);
        found = true;
      }
    }
    if (!found) ReplyFailure(reply, folderUID ? kNoSuchObject : appleevents::kParamErr, kNoFolderForUID);
  }
  Reply(reply, Descriptor::Text(text));
  return appleevents::kNoErr;
}

// A found host always gets the header line, followed by one FolderLine for each folder at or above
// kFirstListedFolderUID.
Status HandleListRemoteFoldersEvent(const AppleEvent& event, AppleEvent& reply) {
  std::optional<sharing::PeerHost> host = HostParam(event, kDirect, reply);
  std::string text = kNoHostForHostID;
  if (host) {
    text = "Shared folders on host:\n";
    for (const sharing::SharedFolder& folder : host->folders) {
      if (folder.uid >= kFirstListedFolderUID) text += FolderLine(folder.hostID, folder.uid, folder.name);
    }
  }
  Reply(reply, Descriptor::Text(text));
  return appleevents::kNoErr;
}

Status HandleListLocalFolderItemsEvent(const AppleEvent& event, AppleEvent& reply) {
  auto uid = UIDParam(event, kDirect, "folder", reply);
  std::string text;
  if (uid) {
    queue::FolderRef folder;
    {
      // The lock covers only the lookup: the folder reference is copied out, and its items are
      // read after the lock is released.
      std::lock_guard lock(queue::gFoldersLock);
      auto it = queue::gFolders.find(*uid);
      if (it != queue::gFolders.end()) folder = it->second;
    }
    if (!folder) ReplyFailure(reply, kNoSuchObject, "No folder has the UID " + std::to_string(*uid) + ".");
    if (folder && folder->HasItems()) {
      for (const auto& [itemUID, w] : folder->Items()) {
        text += values::Format(
            "%lu\t%@\n", {static_cast<unsigned long>(itemUID), queue::CopyElementURLList(w->element())});
      }
    }
  }
  Reply(reply, Descriptor::Text(text));
  return appleevents::kNoErr;
}

// Unlike LCRL, this downloads through the peer's file server with a single-URL request on one
// connection, and it answers the UID as a number rather than text.
Status HandleDownloadFromHostEvent(const AppleEvent& event, AppleEvent& reply) {
  queue::DownloadUID added = 0;
  std::optional<sharing::PeerHost> host = HostParam(event, kDirect, reply);
  std::optional<std::uint32_t> itemUID =
      host ? UIDParam(event, FourCC("UID "), "shared item", reply) : std::nullopt;
  if (itemUID) {
    Refusals refusals;
    // The URL that was made must also parse as a Url; if either step fails, the event is refused
    // with kEventFailed.
    if (auto url = PeerItemURL(*host, *itemUID); url && values::Url::Create(*url)) {
      queue::AddDownloadRequest r;
      r.urlEntries = {values::Value(values::Dictionary{{"url", *url}})};
      r.connections = 1;
      added = AddDownloadOrRefusal(r, refusals);
      // The flag goes on the download just added, found by its UID, before the reply is sent.
      if (auto w = queue::LookUpDownloadWrapper(added)) w->element().flags |= kPeerItemFlag;
    } else {
      refusals.Add(kEventFailed, "No URL could be made for the item " + std::to_string(*itemUID) +
                                     " of the sharing host " + std::to_string(host->hostID) + ".");
    }
    refusals.PutInto(reply);
  }
  Reply(reply, Descriptor::UInt32(added));
  return appleevents::kNoErr;
}

// Here the lock is held for the whole walk, since each folder's host ID and name are read inside
// it; folders below kFirstListedFolderUID are skipped.
Status HandleListLocalFoldersEvent(const AppleEvent&, AppleEvent& reply) {
  std::string text;
  {
    std::lock_guard lock(queue::gFoldersLock);
    for (const auto& [uid, folder] : queue::gFolders) {
      if (uid >= kFirstListedFolderUID) text += FolderLine(folder->hostID(), uid, folder->name());
    }
  }
  Reply(reply, Descriptor::Text(text));
  return appleevents::kNoErr;
}

// Same answer scheme as disconnect: 0 when RefreshSharingHost returns true, -1 with the reason
// when it does not or when no ID was given.
Status HandleRefreshSharingHostEvent(const AppleEvent& event, AppleEvent& reply) {
  auto id = UInt32Param(event, kDirect);
  Reply(reply, Descriptor::SInt32(HostResult(id && Peers().RefreshSharingHost(*id), id, reply)));
  return appleevents::kNoErr;
}

// The rates are divided by 1024 and shown with one decimal, so 2048, 307200 and 614400 give 2.0,
// 300.0 and 600.0. Without a rate history the text says so and the event still succeeds.
Status HandleGetBandwidthStatsEvent(const AppleEvent&, AppleEvent& reply) {
  auto rates = ui::ApplicationWindowsServiceSlot::Get().CopyRateHistory();
  std::string text = "No monitoring data available\n";
  if (rates) {
    text = values::Format(
        "1 second average: %.1f, 5 minute average: %.1lf, 15 minute average: %.1lf",
        {rates->oneSecond / 1024.0, rates->fiveMinutes / 1024.0, rates->fifteenMinutes / 1024.0});
  }
  Reply(reply, Descriptor::Text(text));
  return appleevents::kNoErr;
}

// Each row binds the suite's class and a four-character event ID to its handler;
// InstallSharingHandlers hands the whole table to InstallRows.
constexpr HandlerRow kSharingHandlers[] = {
    {kSuiteClass, FourCC("LHos"), HandleListSharingHostsEvent},
    {kSuiteClass, FourCC("CHos"), HandleConnectSharingHostEvent},
    {kSuiteClass, FourCC("CFav"), HandleConnectFavouriteEvent},
    {kSuiteClass, FourCC("DFav"), HandleDisconnectSharingHostEvent},
    {kSuiteClass, FourCC("AdFv"), HandleAddFavouriteEvent},
    {kSuiteClass, FourCC("ReFv"), HandleRemoveFavouriteEvent},
    {kSuiteClass, FourCC("LiFv"), HandleListFavouritesEvent},
    {kSuiteClass, FourCC("LCRL"), HandleDownloadRemoteItemEvent},
    {kSuiteClass, FourCC("LRQ "), HandleListRemoteQueueEvent},
    {kSuiteClass, FourCC("LRFC"), HandleListRemoteFolderEvent},
    {kSuiteClass, FourCC("LRem"), HandleListRemoteFoldersEvent},
    {kSuiteClass, FourCC("LFoc"), HandleListLocalFolderItemsEvent},
    {kSuiteClass, FourCC("DDL "), HandleDownloadFromHostEvent},
    {kSuiteClass, FourCC("LFol"), HandleListLocalFoldersEvent},
    {kSuiteClass, FourCC("RrfH"), HandleRefreshSharingHostEvent},
    {kSuiteClass, FourCC("BWSt"), HandleGetBandwidthStatsEvent},
};

}  // namespace

void InstallSharingHandlers(SavingHandlerTable& table) {
  InstallRows(table, kSharingHandlers);
}

}  // namespace shell::scripting
