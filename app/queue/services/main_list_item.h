#pragma once
// A row of the main list as the subsystems that own its record name it.
//
// A row is one record of one of twelve kinds, held by the list while it is shown: a
// download (its wrapper), an upload, a received file, a folder, a Bonjour peer, a peer
// reached by address, a peer's folder, a history day, a filter, a saved server, a remote
// FTP folder or a WebDAV / iDisk item. The record's address is the row's id, so the owner
// of a record can name its row without asking the list.
//
// The record is held with its type, and the row's kind is the type it holds: a row is
// made from a typed record only, and reading it as another kind than it holds is refused
// (`as<T>()` stops the program rather than read one record as another; `shared<T>()`
// answers null), so no code can take an upload for a download.
//
// A value only: it reaches no window. The queue's views list their items as rows
// (queue::CopyViewItems), the remote browser names its folders' rows in its notices.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <variant>

namespace queue {
class DownloadQueueWrapper;
class TRFolder;
class HistoryDayRow;
class FilterRow;
}  // namespace queue
namespace upload {
class UploadRow;
}
namespace sharing {
class ReceivedFileRow;
class BonjourPeerRow;
class PeerHostRow;
struct PeerFolderRow;
}  // namespace sharing
namespace browser {
class FavouriteRow;
class FTPNodeRow;
class DotMacNodeRow;
}  // namespace browser

namespace queue {

// A download as the windows hold it: its row's record, the mini window's followed one.
using DownloadRef = std::shared_ptr<DownloadQueueWrapper>;

// In the order of RowRecord's alternatives.
enum class RowKind {
  kDownload,      // queue::DownloadQueueWrapper
  kUpload,        // upload::UploadRow
  kReceivedFile,  // sharing::ReceivedFileRow
  kFolder,        // queue::TRFolder (plain or smart)
  kBonjourPeer,   // sharing::BonjourPeerRow
  kPeerHost,      // sharing::PeerHostRow
  kPeerFolder,    // sharing::PeerFolderRow
  kHistoryDay,    // queue::HistoryDayRow
  kFilter,        // queue::FilterRow
  kFavourite,     // browser::FavouriteRow
  kFTPNode,       // browser::FTPNodeRow
  kDotMacNode,    // browser::DotMacNodeRow
};

using RowRecord =
    std::variant<std::shared_ptr<DownloadQueueWrapper>, std::shared_ptr<upload::UploadRow>,
                 std::shared_ptr<sharing::ReceivedFileRow>, std::shared_ptr<TRFolder>,
                 std::shared_ptr<sharing::BonjourPeerRow>, std::shared_ptr<sharing::PeerHostRow>,
                 std::shared_ptr<sharing::PeerFolderRow>, std::shared_ptr<HistoryDayRow>,
                 std::shared_ptr<FilterRow>, std::shared_ptr<browser::FavouriteRow>,
                 std::shared_ptr<browser::FTPNodeRow>, std::shared_ptr<browser::DotMacNodeRow>>;

class MainListItem {
 public:
  // No record: a download row that holds nothing.
  MainListItem() = default;
  template <class T>
  explicit MainListItem(std::shared_ptr<T> record) : record_(std::move(record)) {}

  RowKind kind() const { return static_cast<RowKind>(record_.index()); }
  // The record's address, whatever its kind: the row's id.
  const void* address() const {
    return std::visit([](const auto& r) -> const void* { return r.get(); }, record_);
  }
  std::uintptr_t id() const { return reinterpret_cast<std::uintptr_t>(address()); }
  bool hasRecord() const { return address() != nullptr; }
  // The record, which must be of kind T (the caller has looked at kind()).
  template <class T>
  T& as() const {
    const auto* held = std::get_if<std::shared_ptr<T>>(&record_);
    if (held == nullptr || *held == nullptr) std::abort();
    return **held;
  }
  // The record when it is of kind T, else null.
  template <class T>
  std::shared_ptr<T> shared() const {
    const auto* held = std::get_if<std::shared_ptr<T>>(&record_);
    return held != nullptr ? *held : nullptr;
  }
  bool operator==(const MainListItem& o) const { return address() == o.address(); }

 private:
  RowRecord record_;
};

template <class T>
MainListItem MakeListItem(std::shared_ptr<T> record) {
  return MainListItem(std::move(record));
}

}  // namespace queue
