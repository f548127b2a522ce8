/*
 * Registers the browser's five service slots and four hook slots with the runtime, each under the
 * phase when it is filled: at start-up, or only where there is a display. Each hook table names
 * its struct by a string and each hook by its name, its member pointer and its phase.
 */
#include "app/browser/seam_list.h"

#include "app/browser/services/connect_dialog_hooks.h"
#include "app/browser/services/dav_upload_hooks.h"
#include "app/browser/services/favourite_connections_service.h"
#include "app/browser/services/favourite_undo_service.h"
#include "app/browser/services/favourites_service.h"
#include "app/browser/services/ftp_upload_hooks.h"
#include "app/browser/services/peer_connect_hooks.h"
#include "app/browser/services/remote_list_notices.h"
#include "app/browser/services/remote_rows.h"
#include "platform/runtime/seams/seam_list.h"

namespace browser {

void ListSeams() {
  runtime::ListServiceSlot<FavouriteConnectionsServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<FavouriteUndoServiceSlot>(runtime::AtStartUp());
  runtime::ListServiceSlot<FavouritesServiceSlot>(runtime::AtStartUp());
  // Only the remote list notices and the connect dialog are registered for a display; without one
  // these stay unfilled, and no connect dialog opens.
  runtime::ListServiceSlot<RemoteListNoticesSlot>(runtime::WithDisplay());
  runtime::ListServiceSlot<RemoteRowsServiceSlot>(runtime::AtStartUp());
  runtime::ListHooks<FTPUploadHooksSlot>(
      "browser::FTPUploadHooks",
      {
          {"uploadAliasToFTPNode", &FTPUploadHooks::uploadAliasToFTPNode, runtime::AtStartUp()},
      });
  runtime::ListHooks<PeerConnectHooksSlot>(
      "browser::PeerConnectHooks",
      {
          {"connectBonjourPeer", &PeerConnectHooks::connectBonjourPeer, runtime::AtStartUp()},
      });
  runtime::ListHooks<ConnectDialogHooksSlot>(
      "browser::ConnectDialogHooks",
      {
          {"openConnectDialog", &ConnectDialogHooks::openConnectDialog, runtime::WithDisplay()},
      });
  runtime::ListHooks<DAVUploadHooksSlot>(
      "browser::DAVUploadHooks",
      {
          {"uploadAliasToDAVNode", &DAVUploadHooks::uploadAliasToDAVNode, runtime::AtStartUp()},
      });
}

}  // namespace browser
