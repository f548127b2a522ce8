#pragma once
// What the remote browser tells the windows about the rows of its trees and hosts: an FTP,
// WebDAV or online-disk folder's rows shown under it or gone, a host's root made the
// list's only row, a column of every row changed; and the source list's row of each open
// connection (view id 1025 + its index in the host list) added, removed, busy or changed.
//
// A row is named by its record (queue::MainListItem); the browser keeps the trees and only
// tells, it never reads the list back: a host row's label, icons and eject button are
// read through RemoteRowsService::CopyHostRows. Start-up installs the windows' listener
// with RemoteListNoticesSlot::Set where there is a display; headless, and until then, the
// default listens to nothing, as no list shows the trees or the hosts.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "app/queue/services/main_list_item.h"
#include "platform/runtime/seams/service_slot.h"

namespace browser {

class RemoteListNotices {
 public:
  virtual ~RemoteListNotices() = default;

  // These rows now show under `folder` (its listing opened, an item made or moved in it).
  virtual void RowsShownIn(const std::vector<queue::MainListItem>& rows,
                           const queue::MainListItem& folder) = 0;
  // These rows left their tree (deleted or moved on the server, a connection let go).
  virtual void RowsRemoved(const std::vector<queue::MainListItem>& rows) = 0;
  // The folder was closed: every row shown under it goes.
  virtual void FolderClosed(const queue::MainListItem& folder) = 0;
  // The host's root was made anew: it is the list's only row and its target.
  virtual void RootReplaced(const queue::MainListItem& root) = 0;
  // One column (a property id: 1025 name, the permissions) of every row changed.
  virtual void ColumnChanged(std::uint32_t property) = 0;

  // A connection opened: the host's row, sorted among the others.
  virtual void HostRowAdded(std::uint32_t viewID) = 0;
  // The row goes; when it was the only selected row, the row above it is selected.
  virtual void HostRowRemoved(std::uint32_t viewID) = 0;
  // The row's spinning arrows while the connection works.
  virtual void HostRowBusy(std::uint32_t viewID, bool busy) = 0;
  // The rows' labels, icons or order changed, or a row was shown disabled.
  virtual void HostRowsChanged() = 0;
  // The session with the copy found on the network behind that row closed: the row stays,
  // and a list showing it shows its root alone.
  virtual void HostSessionClosed(std::uint32_t viewID) = 0;
};

class NoRemoteListListener : public RemoteListNotices {
 public:
  void RowsShownIn(const std::vector<queue::MainListItem>&, const queue::MainListItem&) override {}
  void RowsRemoved(const std::vector<queue::MainListItem>&) override {}
  void FolderClosed(const queue::MainListItem&) override {}
  void RootReplaced(const queue::MainListItem&) override {}
  void ColumnChanged(std::uint32_t) override {}
  void HostRowAdded(std::uint32_t) override {}
  void HostRowRemoved(std::uint32_t) override {}
  void HostRowBusy(std::uint32_t, bool) override {}
  void HostRowsChanged() override {}
  void HostSessionClosed(std::uint32_t) override {}
};

using RemoteListNoticesSlot = runtime::ServiceSlot<RemoteListNotices, NoRemoteListListener>;

}  // namespace browser
