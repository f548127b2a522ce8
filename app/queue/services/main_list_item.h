#pragma once
// A row of the main list as the subsystems that own its record name it.
//
// A row is one record of one of twelve kinds, held by the list while it is shown: a
// download (its wrapper), an upload, a received file, a folder, a Bonjour peer, a peer
// reached by address, a peer's folder, a history day, a filter, a saved server, a remote
// FTP folder or a WebDAV / iDisk item. The record's address is the row's id, so the owner
// of a record can name its row without asking the list.
//
// A value only: it reaches no window. The queue's views list their items as rows
// (queue::CopyViewItems), the remote browser names its folders' rows in its notices.

#include <cstdint>
#include <memory>

namespace queue {
class DownloadQueueWrapper;
}

namespace queue {

// A download as the windows hold it: its row's record, the mini window's followed one.
using DownloadRef = std::shared_ptr<queue::DownloadQueueWrapper>;

enum class RowKind {
  kDownload,      // queue::DownloadQueueWrapper
  kUpload,        // upload::UploadRow
  kReceivedFile,  // sharing::ReceivedFileRow
  kFolder,        // queue::TRFolder (plain or smart)
  kBonjourPeer,   // sharing::BonjourPeerRow
  kPeerHost,      // sharing::PeerHostRow
  kPeerFolder,    // ui::PeerFolderRow (main_list/peer_rows.h)
  kHistoryDay,    // queue::HistoryDayRow
  kFilter,        // queue::FilterRow
  kFavourite,     // browser::FavouriteRow
  kFTPNode,       // browser::FTPNodeRow
  kDotMacNode,    // browser::DotMacNodeRow
};

struct MainListItem {
  RowKind kind = RowKind::kDownload;
  std::shared_ptr<void> record;

  std::uintptr_t id() const { return reinterpret_cast<std::uintptr_t>(record.get()); }
  template <class T>
  T& as() const {
    return *static_cast<T*>(record.get());
  }
  bool operator==(const MainListItem& o) const { return record == o.record; }
};

template <class T>
MainListItem MakeListItem(RowKind kind, std::shared_ptr<T> record) {
  return MainListItem{kind, std::static_pointer_cast<void>(std::move(record))};
}

}  // namespace queue
