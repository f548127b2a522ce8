/*
 * Runs the windows for reaching another copy over sharing (address form, login form,
 * save-as-favourite sheet) and tracks each connection they start in a static map keyed by request
 * ID, from its start to its last event. The windows' command handlers call ConnectFromWindow or
 * CancelWindow, and StartConnection hands the filled PeerConnection to the sharing client, showing
 * a progress window unless the connection is silent. Sharing-client events reach
 * HandleSharingClientEvent: step events update the progress text, result 0 lists the peer through
 * PeerListed, and any other result goes to ConnectionEnded. After a refused login, ConnectionEnded
 * reopens the login window under the same request ID, so the retry reuses the entry.
 * InstallSharingWindows must run first: it installs the event handler and the connectBonjourPeer
 * hook.
 */
#include "app/ui/sharing_windows/peer_connect_window.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "app/browser/favourites/favourites.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/services/peer_connect_hooks.h"
#include "app/engine/log/transfer_log.h"
#include "app/queue/folders/displayed_views.h"
#include "app/sharing/client/peer_host_record.h"
#include "app/sharing/client/sharing_client.h"
#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/services/ui_handles.h"
#include "app/ui/sharing_windows/peer_row_selection.h"
#include "app/ui/sharing_windows/sharing_window_rules.h"
#include "app/ui/small_windows/message_window.h"
#include "app/util/desktop/notification_bridges.h"
#include "platform/runtime/events/event_target.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/toolbox/theme/font.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// A connection started from these windows, from its start to its last event.
struct PeerConnection {
  // Null for silent connections; after a refused login it is released and reset, so the next
  // attempt builds its own window.
  std::shared_ptr<toolbox::Window> progress;
  std::string address;
  std::string user;
  std::string password;
  // May hold a found copy's key or its service name; lookups go through FindBonjourPeer, which is
  // given either.
  std::optional<std::string> bonjourKey;
  std::optional<std::string> favouriteName;
  bool silent = false;
  // Stays 0 until the sharing client reports a host; it is then set by step events, by PeerListed
  // or by ConnectionEnded.
  std::uint32_t hostID = 0;
  std::optional<std::string> localFolder;  // beside a copy reached by address
};

// A function-local static, so the map exists on first use. Entries are added by ConnectFromWindow
// and ConnectToSharingPeer. They are erased when StartConnection fails, when a retry window is
// cancelled, or in ConnectionEnded, except where ConnectionEnded reopens the login. Request ID 0
// means no request, which is how RetriedRequest reports a missing property.
std::map<std::uint64_t, PeerConnection>& Connections() {
  static std::map<std::uint64_t, PeerConnection> connections;
  return connections;
}

// Found copies whose login is being asked, by key.
std::set<std::string>& AwaitingLogin() {
  // Keys go in when ResolveAndConnectSharingPeer opens a login dialog and come out in
  // BonjourLoginClosed; while one is present, a second resolve of that copy is refused.
  static std::set<std::string> keys;
  return keys;
}

// The key of a found copy named by its key or its service name; none once it is gone.
std::optional<std::string> BonjourKeyOf(const std::optional<std::string>& keyOrName) {
  // Goes through the Bonjour table, so a service name becomes its key, and a copy that has left
  // gives none, which equals no key.
  if (!keyOrName) return std::nullopt;
  const auto peer = sharing::FindBonjourPeer(*keyOrName);
  return peer ? std::optional<std::string>(peer->key) : std::nullopt;
}

// Compares resolved keys, so an entry stored under a service name still matches its key, and an
// entry whose copy left the network matches nothing.
bool ConnectionRunsFor(const std::string& key) {
  for (const auto& [id, c] : Connections())
    if (BonjourKeyOf(c.bonjourKey) == key) return true;
  return false;
}

// A found copy that is not logged in shows its root closed: opening it again connects.
void CloseFoundCopyRoot(const std::optional<std::string>& keyOrName) {
  // Acts only on a copy still in the table with no peer host (peerHostID 0), that is, one not
  // logged in. The list is refilled only when that copy's row is on screen; index -1 (no row) is
  // skipped.
  const auto peer = keyOrName ? sharing::FindBonjourPeer(*keyOrName) : std::nullopt;
  if (!peer || peer->peerHostID != 0) return;
  const int index = browser::FindBonjourHostIndex(peer->serviceName);
  if (index >= 0 && queue::IsViewDisplayed(browser::kFirstHostViewID + static_cast<std::uint32_t>(index)))
    ui::RefillMainList();
}

// None when the property is missing or is not a string.
std::optional<std::string> StringProperty(const toolbox::Window& window, values::FourCharCode tag) {
  const values::Value* v = window.Property(kApplicationSignature, tag);
  if (!v || !v->AsString()) return std::nullopt;
  return v->StringOr("");
}

// 0 when the property is missing or not a number, which every caller reads as a fresh attempt. The
// window stores the ID as an Int64, and it is cast back here.
std::uint64_t RetriedRequest(const toolbox::Window& window) {
  const values::Value* v = window.Property(kApplicationSignature, kConnectRetryProperty);
  return v && v->AsNumber() ? static_cast<std::uint64_t>(v->AsNumber()->AsInt64()) : 0;
}

// The name a person knows the peer by: its Bonjour name, else its address.
std::string PeerName(const PeerConnection& c) {
  // Falls back to the address when there is no key or the copy has left the Bonjour table.
  if (c.bonjourKey) {
    if (auto peer = sharing::FindBonjourPeer(*c.bonjourKey)) return peer->serviceName;
  }
  return c.address;
}

// A note-style alert with no extra text, run through the shared alert slot.
void Alert(const std::string& text) {
  util::StandardAlertSlot::Get().RunStandardAlert(AlertType::kNote, text, std::nullopt);
}

// Does nothing for a null or already released window, so paths that may meet the same progress
// window twice can both call it.
void ReleaseWindow(const std::shared_ptr<toolbox::Window>& window) {
  if (window && !window->IsReleased()) window->Release();
}

// None when no favourite has that name; a missing user becomes the empty string.
std::optional<PeerFavouriteFields> FavouriteFields(const std::string& name) {
  const browser::FavouriteRef f = browser::FavouriteFindByName(name);
  if (!f) return std::nullopt;
  return PeerFavouriteFields{f->name(), f->address(), f->user().value_or(""), f->password(), f->hostType()};
}

// The Cancel handler captures only the request ID and asks the sharing client to cancel that
// request; it does not release the window, which stays until the connection code releases it.
std::shared_ptr<toolbox::Window> CreateProgressWindow(std::uint64_t id, const std::string& address) {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized("Connecting to: ") + address;
  desc.content = {0, 0, 380, 110};
  auto window = toolbox::Window::Create(desc);
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 2},
                      .bounds = {20, 14, 340, 20},
                      .text = values::Localized("Connecting to: ") + address,
                      .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, kProgressStatusTextID},
                      .bounds = {20, 40, 340, 20},
                      .text = *ConnectionStepText(1)});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 3},
                      .bounds = {270, 72, 90, 26},
                      .text = values::Localized("Cancel"),
                      .command = toolbox::kCommandCancel,
                      .is_cancel = true});
  window->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                         [id](runtime::HandlerCall&, runtime::Event& event) {
                           if (toolbox::GetCommand(event).id != toolbox::kCommandCancel)
                             return runtime::kEventNotHandledErr;
                           sharing::CancelSharingClient(id);
                           return runtime::kNoErr;
                         });
  window->Center();
  return window;
}

// Copies the connection into a client request under the given ID and returns the ID, or 0 when the
// client refuses to start. On refusal the entry is erased, which leaves c dangling, so nothing
// after that point may touch it.
std::uint64_t StartConnection(std::uint64_t id, PeerConnection& c) {
  sharing::SharingClientRequest request;
  request.address = c.address;
  request.user = c.user;
  request.password = c.password;
  request.bonjourKey = c.bonjourKey;
  request.favouriteName = c.favouriteName;
  request.silent = c.silent;
  request.requestID = id;
  // An entry that already has a window keeps it, so one attempt never gets two progress windows.
  if (!c.silent && !c.progress) c.progress = CreateProgressWindow(id, c.address);
  if (sharing::StartSharingClient(std::move(request)) != 0) {
    ReleaseWindow(c.progress);
    Connections().erase(id);
    return 0;
  }
  // Resets the status to step 1 and brings the window forward; this also covers a reused window
  // that showed a later step.
  if (c.progress) {
    if (toolbox::Control* status = c.progress->FindControl(kApplicationSignature, kProgressStatusTextID))
      status->SetText(*ConnectionStepText(1));
    c.progress->Select();
  }
  return id;
}

// The favourites of the pop-up: copies found by Bonjour in the login form, every other one
// in the address form.
toolbox::MenuRef FavouritesMenu(bool bonjourForm) {
  // Item 1 is the "Favourites" title, so a pop-up value of 1 means no favourite is chosen.
  toolbox::MenuRef menu = toolbox::Menu::Create(0);
  menu->AppendItem(values::Localized("Favourites"));
  for (const auto& f : browser::CopySortedFavourites())
    if ((f->hostType() == browser::kHostBonjourPeer) == bonjourForm) menu->AppendItem(f->name());
  return menu;
}

// 'FavM': the chosen favourite fills the fields.
void ChooseFavourite(toolbox::Window& window) {
  // Dropped first, so picking the title item or a name that no longer exists leaves no favourite
  // chosen.
  window.RemoveProperty(kApplicationSignature, kConnectFavouriteProperty);
  toolbox::Control* popUp = window.FindControl(kApplicationSignature, kConnectFavouritesPopUpID);
  if (!popUp || popUp->Value() <= 1 || !popUp->PopUpMenu()) return;
  const toolbox::MenuItem* item = popUp->PopUpMenu()->Item(popUp->Value());
  if (!item) return;
  const std::string name = item->text;
  const browser::FavouriteRef f = browser::FavouriteFindByName(name);
  if (!f) return;
  if (toolbox::Control* c = window.FindControl(kApplicationSignature, kConnectAddressID))
    c->SetText(f->address());
  if (toolbox::Control* c = window.FindControl(kApplicationSignature, kConnectUserID))
    c->SetText(f->user().value_or(""));
  if (toolbox::Control* c = window.FindControl(kApplicationSignature, kConnectPasswordID))
    c->SetText(f->password());
  // The chosen name is kept on the window, so ConnectFromWindow can weigh the fields as they are
  // when Connect is pressed against this favourite.
  window.SetProperty(kApplicationSignature, kConnectFavouriteProperty, values::Value(name));
}

// 'ok  ' of the connect window.
void ConnectFromWindow(toolbox::Window& window) {
  // A window reopened after a refusal carries its request ID, and the existing entry (with its
  // Bonjour key) is reused. Otherwise a new ID and entry are made, taking the key from the
  // window's name property.
  const std::uint64_t retried = RetriedRequest(window);
  const std::optional<std::string> host = StringProperty(window, kConnectHostProperty);
  PeerConnectEntry entry;
  // A fixed host from the property wins over the typed text; that field is disabled in the login
  // form.
  entry.address = host ? *host : PeerAddressFromTyped(ControlText(window, kConnectAddressID));
  entry.user = PeerUserFromTyped(ControlText(window, kConnectUserID));
  entry.password = ControlText(window, kConnectPasswordID);
  std::uint64_t id = retried;
  auto existing = Connections().find(retried);
  // Also covers a retried ID whose entry has already gone: the attempt then starts afresh under a
  // new ID.
  if (retried == 0 || existing == Connections().end()) {
    id = sharing::NextSharingRequestID();
    PeerConnection c;
    c.bonjourKey = StringProperty(window, kConnectNameProperty);
    existing = Connections().emplace(id, std::move(c)).first;
  }
  PeerConnection& c = existing->second;
  entry.bonjourKey = c.bonjourKey;
  c.address = entry.address;
  c.user = entry.user;
  c.password = entry.password;
  // Cleared so that each attempt decides its favourite again from the current fields.
  c.favouriteName.reset();
  if (auto chosen = StringProperty(window, kConnectFavouriteProperty)) {
    const toolbox::Control* popUp = window.FindControl(kApplicationSignature, kConnectFavouritesPopUpID);
    // Used only while the pop-up still shows a chosen item (value above the title's 1);
    // RequestFavouriteName gets the favourite's stored fields and what was typed.
    if (popUp && popUp->Value() > 1) c.favouriteName = RequestFavouriteName(FavouriteFields(*chosen), entry);
  }
  // With no chosen favourite, a saved one that matches this host (key or address), user and
  // password is linked.
  if (!c.favouriteName)
    c.favouriteName = browser::FindFavouriteNameForHost(
        c.bonjourKey.value_or(c.address), c.user, c.password,
        c.bonjourKey ? browser::kHostBonjourPeer : browser::kHostPeerByAddress);
  // The window is released before the connection starts; nothing after this touches it, and
  // StartConnection may erase the entry if the client refuses.
  if (window.SheetParent()) window.HideSheet();
  window.Release();
  StartConnection(id, c);
}

// 'not!' of the connect window.
void CancelWindow(toolbox::Window& window) {
  // A window without a retried ID has no entry yet, so only the window goes. A retry window ends
  // its connection for good: the entry and any progress window are dropped.
  const std::uint64_t retried = RetriedRequest(window);
  if (window.SheetParent()) window.HideSheet();
  std::optional<std::string> bonjourKey;
  if (retried != 0) {
    if (auto it = Connections().find(retried); it != Connections().end()) {
      bonjourKey = it->second.bonjourKey;
      ReleaseWindow(it->second.progress);
      Connections().erase(it);
    }
  }
  window.Release();
  // The key is copied before the erase so it outlives the entry; the found copy's root closes, and
  // opening it again connects.
  CloseFoundCopyRoot(bonjourKey);
}

// Builds one of three forms: no host gives the address form; a host gives the login form with the
// address fixed; a retried request with a live entry adds the refusal text and keeps the typed
// user name.
toolbox::Window* CreateConnectWindow(const std::optional<std::string>& host,
                                     const std::optional<std::string>& bonjourKey,
                                     std::uint64_t retriedRequest) {
  const bool bonjourForm = bonjourKey.has_value();
  std::string user, password;
  std::optional<std::string> refusal;
  PeerConnection named;
  named.address = host.value_or("");
  named.bonjourKey = bonjourKey;
  // The find runs first, but its result is used only when retriedRequest is not 0.
  if (auto it = Connections().find(retriedRequest); retriedRequest != 0 && it != Connections().end()) {
    // The login was refused: the attempt is over (its progress window is gone), the window
    // says so and keeps the user name that was typed.
    user = it->second.user;
    refusal =
        values::Format(values::Localized("%@ refused the user name or password. Check them and try again."),
                       {PeerName(it->second)});
  }
  // The refusal's lines push the fields down.
  const double refusalHeight =
      refusal ? std::ceil(toolbox::MeasureWrappedText(*refusal,
                                                      toolbox::GetThemeFont(toolbox::ThemeFont::kSystem), 440)
                              .height) +
                    2
              : 0;
  // Worked example: a refusal measured 31.4 high at width 440 gives refusalHeight ceil(31.4)+2 =
  // 34 and top 40, so the window is 272 high and the favourite row sits at y 85. With no refusal,
  // top is 0.
  const double top = refusal ? refusalHeight + 6 : 0;
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized("Connect to a Copy of Truvane");
  desc.content = {0, 0, 480, 232 + top};
  auto window = toolbox::Window::Create(desc);
  std::string heading = values::Localized("Connect to a copy of Truvane at this address:");
  // Uses PeerName, so a found copy is named by its Bonjour service name, else by the host.
  if (host) heading = values::Format(values::Localized("Log in to %@:"), {PeerName(named)});
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 10},
                      .bounds = {20, 14, 440, 20},
                      .text = heading,
                      .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  if (refusal) {
    window->AddControl({.kind = ControlKind::kStaticText,
                        .id = {kApplicationSignature, kConnectRefusalTextID},
                        .bounds = {20, 38, 440, refusalHeight},
                        .text = *refusal});
  }
  toolbox::MenuRef favourites = FavouritesMenu(bonjourForm);
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 11},
                      .bounds = {20, 45 + top, 104, 20},
                      .text = values::Localized("Favourite:")});
  // Starts on the title item; the maximum tracks the item count, and SaveFavourite raises it when
  // it appends a name.
  window->AddControl({.kind = ControlKind::kPopUpButton,
                      .id = {kApplicationSignature, kConnectFavouritesPopUpID},
                      .bounds = {130, 42 + top, 330, 26},
                      .command = kChooseFavouriteCommand,
                      .value = 1,
                      .minimum = 1,
                      .maximum = favourites->CountItems(),
                      .menu = favourites});
  // Each field's label takes ID 20 plus the field's ID.
  const struct {
    std::int32_t id;
    const char* label;
    double y;
    ControlKind kind;
  } fields[] = {{kConnectAddressID, "Address:", 80 + top, ControlKind::kEditText},
                {kConnectUserID, "User:", 114 + top, ControlKind::kEditText},
                {kConnectPasswordID, "Password:", 148 + top, ControlKind::kPasswordText}};
  for (const auto& f : fields) {
    window->AddControl({.kind = ControlKind::kStaticText,
                        .id = {kApplicationSignature, 20 + f.id},
                        .bounds = {20, f.y + 3, 104, 20},
                        .text = values::Localized(f.label)});
    toolbox::Control* field = window->AddControl({.kind = f.kind,
                                                  .id = {kApplicationSignature, f.id},
                                                  .bounds = {130, f.y, 330, 24},
                                                  .text = f.id == kConnectUserID ? user : password});
    // A fixed host is shown but cannot be edited; ConnectFromWindow reads the host property
    // instead of this text.
    if (f.id == kConnectAddressID && host && field) {
      field->SetText(*host);
      field->SetEnabled(false);
    }
  }
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 5},
                      .bounds = {20, 190 + top, 180, 26},
                      .text = values::Localized("Save as Favourite..."),
                      .command = kSaveFavouriteCommand});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 6},
                      .bounds = {274, 190 + top, 90, 26},
                      .text = values::Localized("Cancel"),
                      .command = toolbox::kCommandCancel,
                      .is_cancel = true});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 7},
                      .bounds = {370, 190 + top, 90, 26},
                      .text = values::Localized("Connect"),
                      .command = toolbox::kCommandOK,
                      .is_default = true});
  if (host) window->SetProperty(kApplicationSignature, kConnectHostProperty, values::Value(*host));
  // A retry window stores only the request ID, since its key lives in the entry; a fresh login
  // window stores the Bonjour key as the name property.
  if (retriedRequest != 0) {
    window->SetProperty(kApplicationSignature, kConnectRetryProperty,
                        values::Value(values::Number::Int64(static_cast<std::int64_t>(retriedRequest))));
  } else if (bonjourKey) {
    window->SetProperty(kApplicationSignature, kConnectNameProperty, values::Value(*bonjourKey));
  }
  // The handler captures the raw pointer; the window ends through Release in ConnectFromWindow or
  // CancelWindow.
  toolbox::Window* raw = window.get();
  window->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                         [raw](runtime::HandlerCall&, runtime::Event& event) {
                           const values::FourCharCode command = toolbox::GetCommand(event).id;
                           if (command == kChooseFavouriteCommand) {
                             ChooseFavourite(*raw);
                           } else if (command == kSaveFavouriteCommand) {
                             ShowAddFavouriteSheet(*raw);
                           } else if (command == toolbox::kCommandOK) {
                             ConnectFromWindow(*raw);
                           } else if (command == toolbox::kCommandCancel) {
                             CancelWindow(*raw);
                           } else {
                             return runtime::kEventNotHandledErr;
                           }
                           return runtime::kNoErr;
                         });
  window->Center();
  window->Select();
  // After a refusal the password is what a person types again.
  const std::int32_t focused = refusal ? kConnectPasswordID : host ? kConnectUserID : kConnectAddressID;
  if (toolbox::Control* focus = window->FindControl(kApplicationSignature, focused)) focus->SetFocus();
  return raw;
}

// 'ok  ' of the add-favourite sheet; false when it stays open.
bool SaveFavourite(toolbox::Window& sheet, toolbox::Window& parent) {
  const std::string name = ControlText(sheet, kAddFavouriteNameID);
  if (name.empty()) {
    Alert(values::Localized("You cannot save a favourite with an empty name."));
    return false;
  }
  if (browser::FavouriteFindByName(name)) {
    Alert(values::Localized("There is already a favourite with that name."));
    return false;
  }
  std::optional<std::string> key = StringProperty(parent, kConnectNameProperty);
  // Retry windows carry no name property, so their key comes from the connection entry.
  if (auto it = Connections().find(RetriedRequest(parent));
      it != Connections().end() && it->second.bonjourKey)
    key = it->second.bonjourKey;
  // A Bonjour favourite stores the key in place of an address; an address favourite stores the
  // typed address.
  const std::int32_t type = key ? browser::kHostBonjourPeer : browser::kHostPeerByAddress;
  const std::string address = key ? *key : ControlText(parent, kConnectAddressID);
  browser::AddFavourite(name, address, ControlText(parent, kConnectUserID),
                        ControlText(parent, kConnectPasswordID), type, "");
  browser::SaveFavourites();
  if (toolbox::Control* popUp = parent.FindControl(kApplicationSignature, kConnectFavouritesPopUpID)) {
    if (toolbox::MenuRef menu = popUp->PopUpMenu()) {
      // The new item is chosen, and the favourite property is set, so that Connect links the
      // connection to this favourite.
      const int item = menu->AppendItem(name);
      popUp->SetMaximum(menu->CountItems());
      popUp->SetValue(item);
    }
  }
  parent.SetProperty(kApplicationSignature, kConnectFavouriteProperty, values::Value(name));
  return true;
}

// Rows of the peers found by Bonjour follow the Bonjour peer table.
void BonjourPeersChanged() {
  // Sessions whose copy left are closed before rows are touched.
  for (const std::uint32_t hostID : sharing::TakeLostBonjourConnections()) browser::ClosePeerSession(hostID);
  for (const auto& peer : sharing::CopyBonjourPeers())
    if (browser::FindBonjourHostIndex(peer.serviceName) < 0) browser::AddBonjourPeerHost(peer.serviceName);
  std::vector<std::string> gone;
  bool goneShown = false;
  // Row i is shown as view kFirstHostViewID + i; this mapping is used throughout the file.
  for (std::size_t i = 0; i < browser::GetHostCount(); ++i) {
    const browser::HostRef h = browser::GetHostAtIndex(i);
    if (h && h->type == browser::kHostBonjourPeer && !sharing::FindBonjourPeer(h->rendezvousName)) {
      gone.push_back(h->rendezvousName);
      goneShown =
          goneShown || queue::IsViewDisplayed(browser::kFirstHostViewID + static_cast<std::uint32_t>(i));
    }
  }
  // Names are gathered first and removed afterwards, since removing inside the indexed loop would
  // shift the indices being walked.
  for (const auto& name : gone) browser::RemoveBonjourPeerHost(name);
  browser::UpdateHostRows();
  // The list showed a peer that is gone: its root, folders and items go with it.
  if (goneShown) ui::RefillMainList();
  // Runs on every call, whether or not any row changed.
  util::PostConnectedHostListChanged();
}

// The session ended with the peer in the table: its rows.
void PeerListed(PeerConnection& c, std::uint32_t hostID) {
  // The host ID is recorded even if no record is found, so ForgetPeer can still act on it later.
  c.hostID = hostID;
  const sharing::PeerHostRef record = sharing::FindPeerHost(hostID);
  if (!record) return;
  if (c.bonjourKey && !sharing::FindBonjourPeer(*c.bonjourKey)) {
    // The copy left the network while it was listed: with no row to hang on, the connection
    // could never be shown nor closed.
    sharing::RemovePeerHost(hostID);
    c.hostID = 0;
    util::PostConnectedHostListChanged();
    return;
  }
  // A favourite deleted since the connection started is not marked.
  if (c.favouriteName && browser::FavouriteFindByName(*c.favouriteName))
    browser::FavouriteMarkConnected(*c.favouriteName, hostID);
  std::optional<std::uint32_t> row;
  if (c.bonjourKey) {
    sharing::LinkBonjourPeerConnection(*c.bonjourKey, hostID);
    if (auto peer = sharing::FindBonjourPeer(*c.bonjourKey)) {
      // A row is added when the copy has none yet, so the index below is not -1.
      if (browser::FindBonjourHostIndex(peer->serviceName) < 0)
        browser::AddBonjourPeerHost(peer->serviceName);
      row = browser::kFirstHostViewID +
            static_cast<std::uint32_t>(browser::FindBonjourHostIndex(peer->serviceName));
    }
  } else {
    // AddPeerHost returns the new row's index, which becomes its view ID.
    row = browser::kFirstHostViewID + static_cast<std::uint32_t>(browser::AddPeerHost(hostID, c.localFolder));
    // Its new row must be seen.
    OpenShutSourcePane();
  }
  browser::UpdateHostRows();
  // A row already on screen is refilled. Otherwise it is selected, unless the connection is
  // silent.
  if (row && queue::IsViewDisplayed(*row)) ui::RefillMainList();
  if (row && !queue::IsViewDisplayed(*row) && !c.silent) {
    SelectSourceListRow(*row);
  }
  util::PostConnectedHostListChanged();
}

// The connection's record and rows go (a cancel, a failure).
void ForgetPeer(const PeerConnection& c, std::uint32_t hostID) {
  // When ClosePeerSession succeeds, it has done the closing. Otherwise the record went before
  // listing: the Bonjour link goes, and only an address peer loses the row made for it, since
  // Bonjour rows follow the Bonjour table.
  if (hostID == 0 || browser::ClosePeerSession(hostID)) return;
  // Its record went before it was listed: only what was made for it goes.
  sharing::ForgetBonjourPeerConnection(hostID);
  if (!c.bonjourKey) browser::RemovePeerHost(hostID);
  browser::UpdateHostRows();
}

// Unknown IDs are ignored. ConnectionOutcomeForResult turns the result into one of these paths:
// reopen the login, succeed, or fail with an optional alert, record removal and favourite
// unmarking.
void ConnectionEnded(std::uint64_t id, std::int64_t result, std::uint32_t hostID) {
  auto it = Connections().find(id);
  if (it == Connections().end()) return;
  PeerConnection& c = it->second;
  if (hostID != 0) c.hostID = hostID;
  const ConnectionOutcome o = ConnectionOutcomeForResult(result, c.silent, PeerName(c));
  // The entry stays under the same ID, and the new window stores that ID, so pressing Connect
  // reuses the entry.
  if (o.reopenLogin) {
    // This attempt is over: its progress window goes, and the next attempt gets its own.
    ReleaseWindow(c.progress);
    c.progress.reset();
    CreateConnectWindow(c.address, c.bonjourKey, id);
    return;
  }
  if (o.success) {
    browser::UpdateHostRows();
  } else {
    if (o.alert) Alert(*o.alert);
    if (o.removeRecord) ForgetPeer(c, c.hostID);
    if (o.markFavouriteDisconnected && c.favouriteName) browser::FavouriteMarkDisconnected(*c.favouriteName);
  }
  ReleaseWindow(c.progress);
  // The key is copied before the erase; after a failure it lets a not-logged-in found copy show
  // its root closed again.
  const std::optional<std::string> bonjourKey = c.bonjourKey;
  Connections().erase(it);
  if (!o.success) CloseFoundCopyRoot(bonjourKey);
}

}  // namespace

toolbox::Window* ShowConnectToHostWindow() {
  return CreateConnectWindow(std::nullopt, std::nullopt, 0);
}

toolbox::Window* ShowPeerLoginWindow(const std::optional<std::string>& host,
                                     const std::optional<std::string>& bonjourKey,
                                     std::uint64_t retriedRequest) {
  return CreateConnectWindow(host, bonjourKey, retriedRequest);
}

// Opens a sheet over the connect window. Save keeps the sheet open while SaveFavourite refuses the
// name; Save that succeeds, or Cancel, hides and releases it.
toolbox::Window* ShowAddFavouriteSheet(toolbox::Window& parent) {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kSheet;
  desc.parent = &parent;
  desc.title = values::Localized("Save as Favourite");
  desc.content = {0, 0, 360, 120};
  auto sheet = toolbox::Window::Create(desc);
  sheet->AddControl({.kind = ControlKind::kStaticText,
                     .id = {kApplicationSignature, 2},
                     .bounds = {20, 16, 320, 20},
                     .text = values::Localized("Name of the favourite:")});
  sheet->AddControl({.kind = ControlKind::kEditText,
                     .id = {kApplicationSignature, kAddFavouriteNameID},
                     .bounds = {20, 42, 320, 24}});
  sheet->AddControl({.kind = ControlKind::kPushButton,
                     .id = {kApplicationSignature, 3},
                     .bounds = {154, 80, 90, 26},
                     .text = values::Localized("Cancel"),
                     .command = toolbox::kCommandCancel,
                     .is_cancel = true});
  sheet->AddControl({.kind = ControlKind::kPushButton,
                     .id = {kApplicationSignature, 4},
                     .bounds = {250, 80, 90, 26},
                     .text = values::Localized("Save"),
                     .command = toolbox::kCommandOK,
                     .is_default = true});
  toolbox::Window* raw = sheet.get();
  // The handler keeps the parent as a raw pointer and uses it when Save is pressed.
  toolbox::Window* owner = &parent;
  sheet->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                        [raw, owner](runtime::HandlerCall&, runtime::Event& event) {
                          const values::FourCharCode command = toolbox::GetCommand(event).id;
                          if (command == toolbox::kCommandOK) {
                            if (!SaveFavourite(*raw, *owner)) return runtime::kNoErr;
                          } else if (command != toolbox::kCommandCancel) {
                            return runtime::kEventNotHandledErr;
                          }
                          raw->HideSheet();
                          raw->Release();
                          return runtime::kNoErr;
                        });
  sheet->ShowSheet();
  if (toolbox::Control* name = sheet->FindControl(kApplicationSignature, kAddFavouriteNameID))
    name->SetFocus();
  return raw;
}

// Starts a connection without a window and returns its request ID, or 0 when the client refuses to
// start.
std::uint64_t ConnectToSharingPeer(const std::string& address, const std::string& user,
                                   const std::string& password, std::optional<std::string> favouriteName,
                                   std::optional<std::string> bonjourKey, bool silent,
                                   std::optional<std::string> localFolder) {
  PeerConnection c;
  c.localFolder = std::move(localFolder);
  c.address = address;
  // The user passes through PeerUserFromTyped, just as typed users do in ConnectFromWindow, so
  // favourite lookups compare the same form.
  c.user = PeerUserFromTyped(user);
  c.password = password;
  c.bonjourKey = std::move(bonjourKey);
  c.silent = silent;
  // A given favourite name is used as it is; without one, a saved favourite matching the key or
  // address, user and password is looked up.
  c.favouriteName = favouriteName
                        ? std::move(favouriteName)
                        : browser::FindFavouriteNameForHost(
                              c.bonjourKey.value_or(address), c.user, c.password,
                              c.bonjourKey ? browser::kHostBonjourPeer : browser::kHostPeerByAddress);
  const std::uint64_t id = sharing::NextSharingRequestID();
  return StartConnection(id, Connections().emplace(id, std::move(c)).first->second);
}

// Returns false for a copy not in the Bonjour table, else whatever ResolveSharingPeer returns. The
// connection starts only when resolution yields an address; with none, nothing happens.
bool ConnectToBonjourPeer(const std::string& keyOrName, const std::string& user, const std::string& password,
                          std::optional<std::string> favouriteName, bool silent) {
  const auto peer = sharing::FindBonjourPeer(keyOrName);
  if (!peer) return false;
  return sharing::ResolveSharingPeer(peer->key, [key = peer->key, user, password, favouriteName,
                                                 silent](const std::optional<std::string>& address) {
    if (address) ConnectToSharingPeer(*address, user, password, favouriteName, key, silent);
  });
}

// Refuses, returning false, a copy that is already connected, still resolving, waiting on a login
// dialog, or with a connection running, so one copy never gets two attempts at once.
bool ResolveAndConnectSharingPeer(const std::string& keyOrName, bool loginAsUser) {
  const auto peer = sharing::FindBonjourPeer(keyOrName);
  if (!peer || peer->peerHostID != 0 || peer->resolving || AwaitingLogin().contains(peer->key) ||
      ConnectionRunsFor(peer->key))
    return false;
  return sharing::ResolveSharingPeer(peer->key, [key = peer->key, name = peer->serviceName,
                                                 loginAsUser](const std::optional<std::string>& address) {
    if (!address) {
      // Not found at its address after all: nothing to log in to.
      CloseFoundCopyRoot(key);
      return;
    }
    if (!loginAsUser) {
      // A guest login is started at once, with user "Guest" and an empty password.
      ConnectToSharingPeer(*address, "Guest", "", std::nullopt, key);
      return;
    }
    // Marked before the dialog opens, so a second open of the same copy is refused until
    // BonjourLoginClosed.
    AwaitingLogin().insert(key);
    browser::ConnectDialogRequest request;
    request.bonjourHost = *address;
    request.serviceName = name;
    OpenConnectDialog(request);
  });
}

// A name no longer in the table resolves to no key and changes nothing. The root closes only if no
// connection was started from the dialog.
void BonjourLoginClosed(const std::string& keyOrName) {
  const std::optional<std::string> key = BonjourKeyOf(keyOrName);
  if (!key) return;
  AwaitingLogin().erase(*key);
  if (!ConnectionRunsFor(*key)) CloseFoundCopyRoot(key);
}

// Null for an unknown ID, a silent connection or a released window.
toolbox::Window* ConnectionProgressWindow(std::uint64_t requestID) {
  auto it = Connections().find(requestID);
  if (it == Connections().end() || !it->second.progress || it->second.progress->IsReleased()) return nullptr;
  return it->second.progress.get();
}

// True from the entry's creation until it is erased, which includes the time a reopened login
// window waits.
bool IsConnectionRunning(std::uint64_t requestID) {
  return Connections().contains(requestID);
}

namespace {

// The peer ended the session (it restarted on another port, stopped sharing, quit): closed
// here as its eject button closes it, and the person told why, in the log and in a message
// beside the row that lost its session (with the port a new login reaches, when it moved).
void PeerEndedSession(runtime::Event& event) {
  const auto hostID =
      static_cast<std::uint32_t>(event.Get<std::int64_t>(sharing::kSharingClientHostParam).value_or(0));
  const std::string text = event.Get<std::string>(sharing::kSharingSessionEndedTextParam).value_or("");
  if (!browser::ClosePeerSession(hostID) || text.empty()) return;
  engine::LogMessageToGlobalLog(false, "%@\r", {text});
  ShowMessageWindow(nullptr, "%@", {text});
}

}  // namespace

// Dispatch rule: Bonjour changes resync the rows, an ended session is closed, and progress events
// fall through. Among these, a nonzero step is progress, step 0 with result 0 means listed, and
// any other result ends the connection. Example: step 0 and result -1 go to ConnectionEnded.
runtime::Status HandleSharingClientEvent(runtime::Event& event) {
  switch (event.kind()) {
    case sharing::kBonjourPeerAppeared:
    case sharing::kBonjourPeerGone:
      BonjourPeersChanged();
      return runtime::kNoErr;
    case sharing::kSharingClientEventProgress:
      break;
    case sharing::kSharingSessionEnded:
      PeerEndedSession(event);
      return runtime::kNoErr;
    default:
      return runtime::kEventNotHandledErr;
  }
  const auto id =
      static_cast<std::uint64_t>(event.Get<std::int64_t>(sharing::kSharingClientRequestParam).value_or(0));
  const auto hostID =
      static_cast<std::uint32_t>(event.Get<std::int64_t>(sharing::kSharingClientHostParam).value_or(0));
  const std::int64_t step = event.Get<std::int64_t>(sharing::kSharingClientStepParam).value_or(0);
  const std::int64_t result = event.Get<std::int64_t>(sharing::kSharingClientResultParam).value_or(0);
  auto it = Connections().find(id);
  // A host reported on a step is recorded, so a later failure can forget it.
  if (step != 0) {
    if (toolbox::Window* progress = ConnectionProgressWindow(id)) {
      if (auto text = ConnectionStepText(step))
        if (toolbox::Control* status = progress->FindControl(kApplicationSignature, kProgressStatusTextID))
          status->SetText(*text);
    }
    if (it != Connections().end() && hostID != 0) it->second.hostID = hostID;
    return runtime::kNoErr;
  }
  // A listing for an ID with no entry is dropped.
  if (result == 0) {
    if (it != Connections().end()) PeerListed(it->second, hostID);
    return runtime::kNoErr;
  }
  ConnectionEnded(id, result, hostID);
  return runtime::kNoErr;
}

// Handles the four sharing-client event kinds on the application target and routes the browser's
// Bonjour connect hook to ConnectToBonjourPeer.
void InstallSharingWindows() {
  runtime::EventTarget::Application()->InstallHandler(
      {{sharing::kSharingClientEventClass, sharing::kBonjourPeerAppeared},
       {sharing::kSharingClientEventClass, sharing::kBonjourPeerGone},
       {sharing::kSharingClientEventClass, sharing::kSharingClientEventProgress},
       {sharing::kSharingClientEventClass, sharing::kSharingSessionEnded}},
      [](runtime::HandlerCall&, runtime::Event& event) { return HandleSharingClientEvent(event); });
  browser::PeerConnectHooksSlot::Get().connectBonjourPeer =
      [](const std::string& name, const std::string& user, const std::string& password,
         const std::optional<std::string>& favourite,
         bool silent) { return ConnectToBonjourPeer(name, user, password, favourite, silent); };
}

}  // namespace ui
