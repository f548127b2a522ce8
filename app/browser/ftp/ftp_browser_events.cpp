// What each message of a root's command client does to the tree, the host row and the
// list: the listing's data and end, successes by request type, repairs of a lost
// connection, and the alerts of failures.

#include <cstdio>

#include "app/browser/ftp/ftp_node.h"
#include "app/browser/ftp/ftp_urls.h"
#include "app/browser/hosts/host_list.h"
#include "app/browser/services/connect_dialog_hooks.h"
#include "app/browser/services/remote_list_notices.h"
#include "app/engine/ftp/ftp_path.h"
#include "app/engine/ftp/ftp_request_queue.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/desktop/standard_alert_service.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace browser {

using engine::FTPConnectionParam;
using engine::FTPMessage;
using engine::FTPRequest;
using engine::FTPRequestType;

// Static handlers that FTPBrowserClientCallback sends each client message to. They work on the
// connection `c` and its root node, and report through the host row and the list notices. Handlers
// that retire or replace the connection set `stop`.
class FTPBrowserEvents {
 public:
  // The front of the queue is the request being served. Failed checks has_current_request before
  // trusting it, because a queue may hold requests before any of them has started.
  static FTPRequest* CurrentRequest(FTPConnectionParam& c) {
    return c.request_queue.empty() ? nullptr : &c.request_queue.front();
  }
  // Only a folder listing carries a lister as its client, so any other type, or no request, gives
  // null. The cast is not checked and relies on that pairing.
  static std::shared_ptr<FTPLister> ListerOf(const FTPRequest* r) {
    if (!r || r->type != FTPRequestType::kListFolder) return nullptr;
    return std::static_pointer_cast<FTPLister>(r->client);
  }
  // Requests keep their nodes and items as type-erased pointers. These casts assume the request
  // stored an object of that type.
  static FTPNodeRef Node(const std::shared_ptr<void>& p) { return std::static_pointer_cast<FTPNode>(p); }
  static std::shared_ptr<FTPItem> Item(const std::shared_ptr<void>& p) {
    return std::static_pointer_cast<FTPItem>(p);
  }
  // "pub/docs/a.txt" gives "a.txt", a path without a slash is returned whole, and "pub/" gives "".
  static std::string LastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // "pub/docs/a.txt" gives "pub/docs"; a path without a slash gives "".
  static std::string WithoutLastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }

  // What an alert calls the item at `path`: its last component, whatever slashes end the
  // path; the server's top folder (an empty path, or slashes alone) is "/".
  static std::string ShownName(const std::string& path) {
    std::string p(engine::FTPPathRest(path));
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p.empty() ? std::string("/") : LastComponent(p);
  }
  // What an alert calls the folder holding the item at `path`.
  static std::string ShownFolder(const std::string& path) {
    // With trailing slashes trimmed first, "pub/docs/" is held in "pub", and "a.txt" or "/pub" is
    // held in "/".
    std::string p(engine::FTPPathRest(path));
    while (!p.empty() && p.back() == '/') p.pop_back();
    const std::string folder = WithoutLastComponent(p);
    return folder.empty() ? std::string("/") : folder;
  }

  // Every failure alert here is a caution. The server's words, when there are any, go in the
  // explanation.
  static void Alert(const std::string& message, const std::optional<std::string>& explanation) {
    util::StandardAlertSlot::Get().RunStandardAlert(util::AlertType::kCaution, message, explanation);
  }
  // The reply's trailing CR and LF are cut so the line end does not show in the alert. A missing
  // reply gives an empty quote.
  static std::string ServerMessage(const std::optional<std::string>& text) {
    std::string reply = text.value_or("");
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.pop_back();
    return values::Format(values::Localized("The message from the server was: %@"), {reply});
  }

  // Tells whoever waits on a permission change that it was answered. A folder node is told
  // directly, a file through a notification carrying the file object, and an item with neither
  // tells no one.
  static void PermissionsAnswered(const FTPItem& item) {
    if (item.node) {
      item.node->PermissionChangeAnswered();
    } else if (item.file) {
      util::GetLocalNotificationCenter().Post(kPermissionsChangeNotification,
                                              runtime::ObjectHandle::Of(item.file));
    }
  }

  // The list hears of the removal only when the parent's rows are shown, and a file without a
  // record is not announced. The notice goes out before the item leaves the parent's items.
  static void RemoveItemFromParent(const FTPNodeRef& parent, const FTPItem& item) {
    if (parent->wasOpen_) {
      if (item.node) {
        RemoteListNoticesSlot::Get().RowsRemoved({item.node->Item()});
      } else if (item.file->record) {
        RemoteListNoticesSlot::Get().RowsRemoved({queue::MainListItem(item.file->record)});
      }
    }
    if (parent->items_) std::erase(*parent->items_, item);
  }

  // Deleting a folder with contents deletes its items first; once it is empty, this queues the
  // removal of the folder itself from its own parent. The root, having no parent, and a node
  // without an open connection queue nothing.
  static void QueueRemoveSelf(const FTPNodeRef& folder) {
    FTPNodeRef grand = folder->parent();
    FTPConnectionParam* c = folder->openConnection();
    if (!grand || !c) return;
    engine::FTPConnectionQueueRemoveFolder(*c, folder->RequestPath(folder->path_), folder->isLink_, grand,
                                           std::make_shared<FTPItem>(FTPItem{folder, {}}));
  }

  // Handles the answer that ends a request, chosen by the type of the front request. It updates
  // the tree in place rather than listing the folder again.
  static void Succeeded(FTPConnectionParam& c, const FTPNodeRef& root) {
    FTPRequest* r = CurrentRequest(c);
    if (!r) return;
    // A listing's transfer has only begun here; it counts as done at its 226.
    if (r->type != FTPRequestType::kListFolder) root->repairs_ = 0;
    switch (r->type) {
      case FTPRequestType::kRemoveFolder:
      case FTPRequestType::kDeleteFile: {
        // The parent loses the item. If the parent is itself being deleted and is now empty, its
        // own removal is queued, so a deletion climbs up folder by folder.
        FTPNodeRef parent = Node(r->parent);
        auto item = Item(r->item);
        if (!parent || !item) return;
        RemoveItemFromParent(parent, *item);
        if (parent->deletingSelf_ && parent->items_ && parent->items_->empty()) QueueRemoveSelf(parent);
        return;
      }
      case FTPRequestType::kCreateFolder: {
        FTPNodeRef parent = Node(r->parent);
        if (!parent) return;
        // The new folder is dated now, since no listing is read back for it.
        FTPNodeRef child = parent->MakeChild(r->name);
        child->modificationDate_ = values::Now();
        // A parent that was never listed gets an item list here. If its rows are not shown,
        // opening it shows the new child.
        if (!parent->items_) parent->items_.emplace();
        parent->items_->push_back(FTPItem{child, {}});
        if (parent->wasOpen_) {
          RemoteListNoticesSlot::Get().RowsShownIn({child->Item()}, parent->Item());
        } else {
          parent->open();
        }
        return;
      }
      case FTPRequestType::kChangePermissions: {
        auto item = Item(r->client);
        if (!item) return;
        // Only the permission bits and the setuid, setgid and sticky bits are kept: 0100755
        // becomes 0755.
        const auto mode = static_cast<std::uint32_t>(r->mode) & 07777u;
        if (item->node) {
          item->node->mode_ = mode;
        } else if (item->file) {
          item->file->mode = mode;
          queue::RemoteFilesServiceSlot::Get().SetRemoteFileMode(item->file->record, mode);
        }
        RemoteListNoticesSlot::Get().ColumnChanged(kPermissionsProperty);
        PermissionsAnswered(*item);
        return;
      }
      case FTPRequestType::kMoveItem:
        Moved(*r);
        return;
      default:
        return;
    }
  }

  // Applies a finished move or rename to the tree, the file records and the shown rows. Nothing is
  // done if the item or either parent is gone.
  static void Moved(const FTPRequest& r) {
    auto item = Item(r.client);
    FTPNodeRef oldParent = Node(r.old_parent);
    FTPNodeRef newParent = Node(r.new_parent);
    if (!item || !oldParent || !newParent) return;
    const std::string newName = FTPTextFromServer(LastComponent(r.new_path), oldParent->nameEncoding());
    auto& list = RemoteListNoticesSlot::Get();
    if (oldParent == newParent) {
      // A rename in place: only the name (and with it the URL) changes.
      if (item->node) {
        item->node->name_ = newName;
        // A parent with an empty path is the top folder, so the child's path is its bare name: "a"
        // rather than "/a".
        item->node->path_ = oldParent->path_.empty() ? newName : oldParent->path_ + "/" + newName;
        item->node->updatePaths();
      } else {
        item->file->name = newName;
        // The file's URL is rebuilt from the parent's folder URL. If either URL cannot be built,
        // the old URL stays.
        if (auto folder = oldParent->buildURL())
          if (auto url = FTPFileURL(*folder, newName, oldParent->nameEncoding())) item->file->url = *url;
        queue::RemoteFilesServiceSlot::Get().SetRemoteFileName(item->file->record, item->file->name,
                                                               item->file->url);
      }
      list.ColumnChanged(kNameProperty);
      return;
    }
    // Across folders, the item leaves the old parent first, with a row removal if that parent was
    // shown. It joins the new parent's items only when that parent has been listed.
    RemoveItemFromParent(oldParent, *item);
    if (newParent->items_) newParent->items_->push_back(*item);
    if (item->node) {
      item->node->parent_ = newParent;
      item->node->path_ =
          newParent->path_.empty() ? item->node->name_ : newParent->path_ + "/" + item->node->name_;
      item->node->updatePaths();
    } else {
      auto& folders = item->file->folders;
      // A file can appear in several folders' lists, so only the old parent's link is replaced by
      // the new one.
      std::erase_if(folders, [&](const std::weak_ptr<FTPNode>& f) { return f.lock() == oldParent; });
      folders.push_back(newParent);
      if (auto folder = newParent->buildURL())
        if (auto url = FTPFileURL(*folder, item->file->name, newParent->nameEncoding()))
          item->file->url = *url;
      queue::RemoteFilesServiceSlot::Get().SetRemoteFileName(item->file->record, item->file->name,
                                                             item->file->url);
    }
    // The row is shown in its new place only when the new parent is open and listed.
    if (newParent->wasOpen_ && newParent->items_) {
      const queue::MainListItem container = newParent->Item();
      if (item->node) {
        list.RowsShownIn({item->node->Item()}, container);
      } else if (item->file->record) {
        list.RowsShownIn({queue::MainListItem(item->file->record)}, container);
      }
    }
  }

  // The listing's end as the server confirms it: the lister delivers, the request ends.
  static void ListingComplete(FTPConnectionParam& c, const FTPNodeRef& root) {
    // The 226 of a listing. This is where a listing counts as a success, so the repair count
    // resets here rather than in Succeeded.
    FTPRequest* r = CurrentRequest(c);
    auto lister = ListerOf(r);
    if (!lister) return;
    root->repairs_ = 0;
    lister->finish();
    engine::FTPConnectionFinishRequest(c);
  }

  // Moves the queue of a connection that failed onto a new one, which runs it after its
  // login. False when the repairs are used up: the caller then fails the requests.
  static bool Replay(std::deque<FTPRequest> kept, const FTPNodeRef& root) {
    // Each replay adds one repair, and only a success or a finished listing resets the count. With
    // the limit passed, the listers of the kept requests are aborted so their folders stop
    // waiting.
    if (++root->repairs_ > kMaxFTPRepairs) {
      for (auto& r : kept)
        if (auto lister = ListerOf(&r)) lister->abort();
      return false;
    }
    // Listers start empty again, so a listing that is read twice does not double the entries it
    // had received before the connection was lost.
    for (auto& r : kept)
      if (auto lister = ListerOf(&r)) lister->ClearItems();
    // An empty user becomes "anonymous", and an anonymous login without a password takes the
    // anonymous password setting. A named user with an empty password is left as is.
    if (root->user_.empty() || root->pass_.empty()) {
      if (root->user_.empty()) root->user_ = "anonymous";
      if (root->pass_.empty() && root->user_ == "anonymous")
        root->pass_ = util::ReadSetting(util::kAnonymousFTPPasswordKey);
    }
    root->refreshConnection();
    // Without a new connection the kept requests are dropped when `kept` goes out of scope.
    if (!root->connection_) return false;
    for (auto& r : kept) root->connection_->request_queue.push_back(std::move(r));
    return true;
  }

  // The connect dialog as the failed connection had it: its location, login and favourite.
  static ConnectDialogRequest ConnectDialogAgain(const std::string& url, const FTPNode& root) {
    ConnectDialogRequest r;
    // The connection's URL says "ftp" for both; the dialog's protocol follows the root.
    r.preFill = root.secure() && url.starts_with("ftp://") ? "ftps://" + url.substr(6) : url;
    r.user = root.user_;
    r.password = root.pass_;
    r.favouriteName = root.favourite_;
    return r;
  }

  // A lost connection is a TLS protocol error or closed abort, or a connection reset. A broken
  // pipe counts only after login; before that, it falls to the login failure handling in Failed.
  static bool IsLostConnection(const FTPConnectionParam& c) {
    const net::StreamError& e = c.error;
    if (e.domain == net::ErrorDomain::kSsl)
      return e.code == net::tls_code::kProtocol || e.code == net::tls_code::kClosedAbort;
    if (e.domain == net::ErrorDomain::kPosix)
      return e.code == net::posix_code::kConnectionReset ||
             (e.code == net::posix_code::kBrokenPipe && c.logged_in);
    return false;
  }

  static void Failed(FTPConnectionParam& c, const std::optional<std::string>& text, const FTPNodeRef& root,
                     bool& stop) {
    const std::uint32_t id = root->ftpHostID_;
    if (IsLostConnection(c)) {
      stop = true;
      std::deque<FTPRequest> kept;
      // Requests are carried over only when the connection was working on one. An idle queue is
      // dropped.
      if (c.state != engine::kFTPStateIdle || c.has_current_request) kept = std::move(c.request_queue);
      c.request_queue.clear();
      // The root lets go of its connection before Replay, so refreshConnection makes a new one.
      // The row stays disabled until LoggedIn enables it again.
      auto old = std::move(root->connection_);
      SetFTPHostRowDisabled(id, true);
      SetFTPHostRowBusy(id, false);
      root->busy_ = false;
      // Retired after the kept requests moved: closing drops what is left in its queue.
      if (!kept.empty()) Replay(std::move(kept), root);
      if (old) {
        engine::FTPConnectionClose(*old);
        // The empty task holds the last reference, so the old connection is freed on a later pass
        // of the run loop and not while this callback is still running.
        std::shared_ptr<FTPConnectionParam> keep(std::move(old));
        runtime::RunLoop::Current()->Perform([keep] {});
      }
      return;
    }

    // Without a current request, the failure belongs to connecting or logging in.
    FTPRequest* r = c.has_current_request ? CurrentRequest(c) : nullptr;
    if (!r) {
      const net::StreamError e = c.error;
      // For certificate errors the user is asked whether to trust the chain. The answer then
      // reconnects or disconnects the root.
      if (e.domain == net::ErrorDomain::kSsl &&
          (e.code == net::tls_code::kUnknownRoot || e.code == net::tls_code::kUnknownIssuer ||
           e.code == net::tls_code::kExpired || e.code == net::tls_code::kHostNameMismatch)) {
        c.state = engine::kFTPStateIdle;
        if (auto lister = ListerOf(CurrentRequest(c))) lister->abort();
        stop = true;
        AskFTPBrowserCertificateTrust(root, c.io ? c.io->ControlPeerCertificates() : net::CertificateChain{},
                                      e.code);
        return;
      }
      // These are failures from the welcome through the password step.
      if (c.state >= engine::kFTPStateWelcome && c.state <= engine::kFTPStatePass) {
        const std::string url = c.url.String();
        std::optional<std::string> info;
        bool reopen = true;
        if (e.domain == net::ErrorDomain::kFtp) {
          // The connect dialog reopens after 421, a failure during the TLS negotiation states, or
          // 530, with matching text. Other FTP codes alert without an explanation and without the
          // dialog. Name lookup, TLS and socket errors also reopen it; an unknown domain does not.
          reopen = e.code == 421 ||
                   (c.state >= engine::kFTPStateAuthTls && c.state <= engine::kFTPStateProt) || e.code == 530;
          if (e.code == 421) {
            info = values::Localized("The server currently has too many connected users. ") +
                   ServerMessage(text);
          } else if (c.state >= engine::kFTPStateAuthTls && c.state <= engine::kFTPStateProt) {
            info = values::Localized("The server does not appear to support ftp-ssl. ") + ServerMessage(text);
          } else if (e.code == 530) {
            info = values::Localized("The server did not accept the supplied login information. ") +
                   ServerMessage(text);
          }
        } else if (e.domain == net::ErrorDomain::kNetDb) {
          info = values::Localized("The server could not be found.");
        } else if (e.domain == net::ErrorDomain::kSsl) {
          info = values::Format(values::Localized("A secure connection could not be established. Error %d."),
                                {e.code});
        } else if (e.domain == net::ErrorDomain::kPosix) {
          info = values::Localized("Truvane could not establish a connection with the server.");
        } else {
          reopen = false;
        }
        stop = true;
        // The dialog request is built before FTPNodeDisconnect, so it carries the root's login as
        // it was when the connection failed.
        const ConnectDialogRequest again = ConnectDialogAgain(url, *root);
        FTPNodeDisconnect(root);
        Alert(values::Format(values::Localized("The connection to the FTP server %@ has failed."), {url}),
              info);
        if (reopen) runtime::CallHook(ConnectDialogHooksSlot::Get().openConnectDialog, again);
        return;
      }
      // A failure in any other state only returns the connection to idle and ends the pending
      // listing. The connection is not stopped.
      c.state = engine::kFTPStateIdle;
      if (auto lister = ListerOf(CurrentRequest(c))) lister->abort();
      return;
    }

    const std::string server = ServerMessage(text);
    switch (r->type) {
      case FTPRequestType::kListFolder: {
        auto lister = ListerOf(r);
        // The root's own folder is compared with its path less a leading slash. If that listing
        // fails, the root disconnects and the connect dialog reopens. Any other folder fails
        // alone, and the queue goes on.
        const bool rootFolder =
            lister && r->path == (root->path_.starts_with('/') ? root->path_.substr(1) : root->path_);
        Alert(values::Format(values::Localized("The contents of %@ could not be listed."),
                             {ShownName(r->path)}),
              server);
        if (lister) lister->abort();
        if (rootFolder) {
          stop = true;
          const ConnectDialogRequest again = ConnectDialogAgain(c.url.String(), *root);
          FTPNodeDisconnect(root);
          runtime::CallHook(ConnectDialogHooksSlot::Get().openConnectDialog, again);
          return;
        }
        c.state = engine::kFTPStateIdle;
        engine::FTPConnectionFinishRequest(c);
        return;
      }
      case FTPRequestType::kRemoveFolder:
        Alert(values::Format(values::Localized("The folder %@ could not be deleted."), {ShownName(r->path)}),
              server);
        return;
      case FTPRequestType::kDeleteFile:
        Alert(values::Format(values::Localized("The file %@ could not be deleted."), {ShownName(r->path)}),
              server);
        return;
      case FTPRequestType::kCreateFolder:
        Alert(values::Format(values::Localized("The folder %@ could not be created on %@."),
                             {r->name, root->host_}),
              server);
        return;
      case FTPRequestType::kChangePermissions:
        // The panel waiting for it goes back to the unchanged mode before the alert comes.
        if (auto item = Item(r->client)) PermissionsAnswered(*item);
        Alert(values::Format(values::Localized("The permissions for %@ could not be set."),
                             {ShownName(r->path)}),
              server);
        return;
      case FTPRequestType::kMoveItem:
        // A rename shows both paths in full. A move shows the item's name and its new folder:
        // "pub/a.txt" moved to "inc/a.txt" reads "a.txt" and "inc".
        if (r->old_parent == r->new_parent) {
          Alert(values::Format(values::Localized("The item %@ could not be renamed to %@."),
                               {r->old_path, r->new_path}),
                server);
        } else {
          Alert(values::Format(values::Localized("The item %@ could not be moved to %@."),
                               {ShownName(r->old_path), ShownFolder(r->new_path)}),
                server);
        }
        return;
      // Upload failures raise no alert here.
      case FTPRequestType::kUploadFiles:
        return;
    }
  }

  // A failed data transfer always retires the connection and replays its whole queue on a new one.
  static void TransferFailed(FTPConnectionParam& c, const FTPNodeRef& root, bool& stop) {
    stop = true;
    std::deque<FTPRequest> kept = std::move(c.request_queue);
    c.request_queue.clear();
    auto old = std::move(root->connection_);
    // Replay also returns false when no new connection can be made. Either way the row stops
    // showing busy.
    if (!Replay(std::move(kept), root)) {
      // Given up: the failed listing delivered what it had; the rest stays undone.
      SetFTPHostRowBusy(root->ftpHostID_, false);
      root->busy_ = false;
    }
    if (old) {
      engine::FTPConnectionClose(*old);
      std::shared_ptr<FTPConnectionParam> keep(std::move(old));
      runtime::RunLoop::Current()->Perform([keep] {});
    }
  }

  // Runs on each idle message. The row is enabled again every time, and the root is opened every
  // time.
  static void LoggedIn(FTPConnectionParam& c, const FTPNodeRef& root) {
    SetFTPHostRowDisabled(root->ftpHostID_, false);
    if (!root->connected_) {
      root->connected_ = true;
      // What an attempt before the first login delivered (nothing) is no listing.
      if (!root->lister_) root->items_.reset();
      // The server resolves a path taken from the login against its current directory. Trailing
      // slashes beyond the first and a leading slash are cut: "/home/u/" gives "home/u", and "/"
      // gives "".
      if (root->pathFromLogin_) {
        std::string folder = engine::FTPServerPath(root->path_, c.current_directory);
        while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
        if (folder.starts_with('/')) folder.erase(0, 1);
        root->path_ = folder;
        root->pathFromLogin_ = false;
      }
    }
    root->open();
    UpdateHostRows();
  }
};

// Routes each message from a root's command client. The queue's start and end drive the busy
// state, and the commands sent and the replies received go to the root's log.
void FTPBrowserClientCallback(FTPConnectionParam& c, FTPMessage message,
                              const std::optional<std::string>& text, const FTPNodeRef& root, bool& stop) {
  switch (message) {
    case FTPMessage::kFailed:
      FTPBrowserEvents::Failed(c, text, root, stop);
      return;
    case FTPMessage::kTransferAnswered:
      FTPBrowserEvents::Succeeded(c, root);
      return;
    case FTPMessage::kTransferComplete:
      FTPBrowserEvents::ListingComplete(c, root);
      return;
    case FTPMessage::kTransferFailed:
      FTPBrowserEvents::TransferFailed(c, root, stop);
      return;
    case FTPMessage::kIdle:
      FTPBrowserEvents::LoggedIn(c, root);
      return;
    case FTPMessage::kQueueEmpty:
      root->SetBusy(false);
      return;
    case FTPMessage::kRequestStarting:
      root->SetBusy(true);
      return;
    case FTPMessage::kCommandSent:
      // A sent command is logged after a "\r"; a reply is logged as it came.
      if (text) root->appendLog("\r" + *text);
      return;
    case FTPMessage::kReplyReceived:
      if (text) root->appendLog(*text);
      return;
    default:
      return;
  }
}

// Asks the user about the certificate chain of the node's root. `changed` is true only when a
// certificate was accepted for this host before and the chain's first certificate differs from it,
// or no chain was presented.
void AskFTPBrowserCertificateTrust(const FTPNodeRef& node, const net::CertificateChain& certificates,
                                   int error) {
  FTPNodeRef root = node ? node->rootNode() : nullptr;
  if (!root) return;
  const std::string url = "ftp://" + root->host();
  bool changed = false;
  if (auto parsed = values::Url::Create(url)) {
    if (auto accepted = engine::CopyAcceptedCertificateData(*parsed))
      changed = certificates.empty() || certificates.front().Der() != *accepted;
  }
  // Only the answer 1 reconnects. Every other answer disconnects the root.
  if (engine::AskUserToTrustCertificate(certificates, url, error, changed) == 1) {
    // The refused connection is retired on a later pass: its client may still be on the
    // stack. Before the first login the login lists the root; after it, a listing now.
    root->refreshConnection();
    if (root->connected()) root->refresh();
  } else {
    FTPNodeDisconnect(root);
  }
}

}  // namespace browser
