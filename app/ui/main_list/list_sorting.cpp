/*
 * Decides whether one main-list row sorts before another for a sort column.
 * ListItemCompareCallback first drops rows without a record, then splits on the two rows' kinds. A
 * download against an FTP node compares by name, and several kinds order by name or day whatever
 * the column. Same-kind downloads, favourites, received files, uploads, FTP nodes and DotMac nodes
 * go to a comparer that switches on the column, and other mixed kinds follow RemoteRank. Each
 * comparer builds keys from the row's fields, ranks or bands, and answers false for equal keys and
 * for columns it has no case for.
 */
#include "app/ui/main_list/list_sorting.h"

#include <cmath>
#include <string>

#include "app/browser/services/remote_rows.h"
#include "app/queue/folders/tr_folder.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/services/history_filter_rows_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/list_item_data.h"
#include "app/ui/main_list/peer_rows.h"
#include "app/upload/services/upload_rows.h"
#include "platform/values/text/string_compare.h"

namespace ui {
namespace {

using queue::DownloadQueueElement;
// An upload's speed must be above this before a remaining time is computed; at 0.2 or below the
// upload gets kNoEstimate.
constexpr float kSpeedThreshold = 0.2f;
// Remaining time given to an unfinished upload that has no usable speed, so all such uploads
// compare equal to one another.
constexpr std::int64_t kNoEstimate = 1000000000;

// True only when a sorts strictly before b, so equal strings give false; case is ignored unless
// options say otherwise.
bool TextLess(const std::string& a, const std::string& b,
              values::CompareOptions options = values::kCaseInsensitive) {
  return values::CompareStrings(a, b, options) == values::ComparisonResult::kLessThan;
}
// Digit runs compare by number, so "file9" precedes "file10", where a plain text order would put
// "file10" first.
bool NaturalLess(const std::string& a, const std::string& b) {
  return TextLess(a, b, values::kCaseInsensitive | values::kNumeric);
}

// Order of statuses in the Status column, downloading first and failed last; any status not listed
// ranks -1.
int StatusRank(std::int32_t status) {
  switch (status) {
    case queue::kStatusDownloading:
      return 0;
    case queue::kStatusStarting:
      return 1;
    case queue::kStatusScheduled:
      return 2;
    case queue::kStatusQueued:
      return 3;
    case queue::kStatusStopped:
      return 4;
    case queue::kStatusCompleted:
      return 5;
    case queue::kStatusOnHold:
      return 6;
    case queue::kStatusFailed:
      return 7;
    default:
      return -1;
  }
}

// Percentage done in single precision, nothing for an unknown size.
bool Percent(const DownloadQueueElement& e, float& out) {
  // For example, progress 250 of fileSize 1000 gives 25.0; a size of 0 or below leaves out
  // untouched and returns false.
  if (e.fileSize <= 0) return false;
  out = static_cast<float>(e.progress) * 100.0f / static_cast<float>(e.fileSize);
  return true;
}

// Different statuses order by StatusRank, with every unranked status after the ranked ones and two
// unranked statuses equal. For the same status, queued downloads order by queue position and
// scheduled ones by schedule time. Running ones order by percent, highest first and known sizes
// before unknown ones. Completed ones order by end date, newest first, and any other status by
// start date, newest first.
bool StatusBefore(const DownloadQueueElement& a, const DownloadQueueElement& b) {
  if (a.status != b.status) {
    const int ra = StatusRank(a.status), rb = StatusRank(b.status);
    if (ra < 0 && rb < 0) return false;
    if (ra < 0) return false;
    if (rb < 0) return true;
    return ra < rb;
  }
  switch (a.status) {
    case queue::kStatusQueued:
      return a.queuePosition < b.queuePosition;
    case queue::kStatusDownloading: {
      float pa = 0, pb = 0;
      const bool ka = Percent(a, pa), kb = Percent(b, pb);
      if (ka && kb) return pa > pb;
      return ka && !kb;
    }
    case queue::kStatusScheduled:
      return a.scheduleTime < b.scheduleTime;
    case queue::kStatusCompleted:
      return a.endDate > b.endDate;
    default:
      return a.startDate > b.startDate;
  }
}

// A size of 0 or -1 is replaced by the received byte count, so a download of unknown size with
// 5000 bytes in sorts as 5000; a negative progress keeps the size.
std::int64_t SizeKey(const DownloadQueueElement& e) {
  if ((e.fileSize == 0 || e.fileSize == -1) && e.progress >= 0) return e.progress;
  return e.fileSize;
}

// Running downloads use their current rate and completed ones their average speed; every other
// status sorts as 0.
float SpeedKey(const DownloadQueueElement& e) {
  if (e.status == queue::kStatusDownloading) return e.rate;
  if (e.status == queue::kStatusCompleted) return AverageSpeed(e);
  return 0.0f;
}

// 0: completed; 1: with an estimate; 2: the others.
int EstimateBand(const DownloadQueueElement& e, std::int64_t& remaining) {
  if (e.status == queue::kStatusCompleted) return 0;
  // remaining is filled only for band 1; the other bands leave it as the caller set it.
  if (e.status == queue::kStatusDownloading && RemainingSeconds(e, remaining)) return 1;
  return 2;
}

// 0: neither downloading nor completed nor verifying; 1: downloading; 2: completed or verifying.
int PercentBand(const DownloadQueueElement& e) {
  if (e.status == queue::kStatusDownloading) return 1;
  if (e.status == queue::kStatusCompleted || e.status == queue::kStatusVerifying) return 2;
  return 0;
}

// Priority 0 ranks in the middle and 2 at the top; every other value, 1 included, ranks lowest.
int PriorityRank(std::int32_t priority) {
  if (priority == 0) return 1;
  if (priority == 2) return 2;
  return 0;
}

// A download without a URL sorts as the empty string, before any with one.
std::string FirstURL(const queue::DownloadQueueWrapper& w) {
  return w.url().value_or(std::string());
}

// The three queue columns share the status order; any column without a case makes every pair
// equal.
bool DownloadsBefore(const queue::DownloadQueueWrapper& wa, const queue::DownloadQueueWrapper& wb,
                     std::uint32_t property) {
  const DownloadQueueElement& a = wa.element();
  const DownloadQueueElement& b = wb.element();
  switch (property) {
    case kColName:
      return NaturalLess(a.filename, b.filename);
    case kColStatus:
    case kColQueueCheck:
    case kColQueuePosition:
      return StatusBefore(a, b);
    case kColSize:
      return SizeKey(a) < SizeKey(b);
    case kColSpeed:
      return SpeedKey(a) < SpeedKey(b);
    // Completed downloads come first, then running ones with an estimate by shortest remaining
    // time, then the rest; pairs within bands 0 and 2 are equal.
    case kColEstimatedTime: {
      std::int64_t ra = 0, rb = 0;
      const int ba = EstimateBand(a, ra), bb = EstimateBand(b, rb);
      if (ba != bb) return ba < bb;
      return ba == 1 && ra < rb;
    }
    case kColConnections:
      return a.connections < b.connections;
    case kColElapsedTime:
      return a.duration < b.duration;
    // Rows neither running nor done come first, then running downloads by percent (an unknown size
    // equals every other running download), then completed or verifying rows, equal among
    // themselves.
    case kColPercent: {
      const int ba = PercentBand(a), bb = PercentBand(b);
      if (ba != bb) return ba < bb;
      float pa = 0, pb = 0;
      return ba == 1 && Percent(a, pa) && Percent(b, pb) && pa < pb;
    }
    case kColStartDate:
      return a.startDate < b.startDate;
    case kColEndDate:
    // The received and modified dates of a download reuse its end date.
    case kColReceivedDate:
    case kColDateModified:
      return a.endDate < b.endDate;
    case kColDownloadCount:
      return a.downloadCount < b.downloadCount;
    case kColURL:
      return TextLess(FirstURL(wa), FirstURL(wb));
    case kColPriority:
      return PriorityRank(a.priority) < PriorityRank(b.priority);
    default:
      return false;
  }
}

// Ranks host types for the host icon column: the listed types map to ranks 0 to 4, and any
// unlisted type shares rank 0 with type 3.
int HostTypeRank(std::int32_t type) {
  switch (type) {
    case 3:
      return 0;
    case 2:
      return 1;
    case 1:
    case 4:
      return 2;
    case 5:
      return 3;
    case 6:
    case 7:
      return 4;
    default:
      return 0;
  }
}

bool FavouritesBefore(const browser::FavouriteRow& a, const browser::FavouriteRow& b,
                      std::uint32_t property) {
  switch (property) {
    case kColAddress:
      return TextLess(a.address(), b.address());
    case kColServerStatus:
      // Disconnected servers sort before connected ones; two in the same state are equal.
      return !a.connected() && b.connected();
    case kColHostIcon:
      return HostTypeRank(a.hostType()) < HostTypeRank(b.hostType());
    case kColServerName:
      return TextLess(a.name(), b.name());
    case kColUserName: {
      const auto ua = a.user(), ub = b.user();
      // A favourite without a user name equals every other favourite.
      return ua && ub && TextLess(*ua, *ub);
    }
    default:
      return false;
  }
}

bool ReceivedBefore(const sharing::ReceivedFileRow& a, const sharing::ReceivedFileRow& b,
                    std::uint32_t property) {
  switch (property) {
    case kColName:
      return TextLess(a.name().value_or(std::string()), b.name().value_or(std::string()));
    case kColStatus: {
      // Different statuses order by their values, and two received files are equal; other pairs
      // with the same status order by the fraction of bytes transferred.
      if (a.status() != b.status() || a.status() == sharing::kReceivedFileReceived)
        return a.status() < b.status();
      auto fraction = [](const sharing::ReceivedFileRow& r) {
        return static_cast<float>(r.bytesTransferred()) / static_cast<float>(r.fileSize());
      };
      return fraction(a) < fraction(b);
    }
    case kColSize:
      return a.fileSize() < b.fileSize();
    case kColSpeed:
      return a.speed() < b.speed();
    case kColEndDate:
    case kColReceivedDate: {
      // Received files come before files of any other status, which are equal among themselves;
      // two received files order by receive date.
      const bool ra = a.status() == sharing::kReceivedFileReceived,
                 rb = b.status() == sharing::kReceivedFileReceived;
      if (!(ra && rb)) return ra && !rb;
      return a.dateReceived() < b.dateReceived();
    }
    case kColRemoteHost:
      return TextLess(a.userAtHost(), b.userAtHost());
    default:
      return false;
  }
}

// Seconds left: 0 when finished, kNoEstimate when not uploading or too slow, else bytes left
// divided by speed times 1024. For example, 2,048,000 bytes left at speed 100 gives 2,048,000 /
// 102,400 = 20.
std::int64_t UploadRemaining(const upload::UploadRow& u) {
  if (u.state() == upload::kUploadFinished) return 0;
  if (u.state() != upload::kUploadUploading || !(u.speed() > kSpeedThreshold)) return kNoEstimate;
  return static_cast<std::int64_t>(static_cast<double>(u.fileSize() - u.bytesTransferred()) /
                                   (static_cast<double>(u.speed()) * 1024.0));
}

bool UploadsBefore(const upload::UploadRow& a, const upload::UploadRow& b, std::uint32_t property) {
  switch (property) {
    case kColName:
      return TextLess(a.fileName(), b.fileName());
    case kColStatus:
      // Different states order by their values; waiting uploads order by waiting index, uploading
      // ones by fraction sent, and any other same-state pair is equal.
      if (a.state() != b.state()) return a.state() < b.state();
      if (a.state() == upload::kUploadWaiting) return a.waitingIndex() < b.waitingIndex();
      if (a.state() == upload::kUploadUploading) {
        auto fraction = [](const upload::UploadRow& u) {
          return static_cast<float>(u.bytesTransferred()) / static_cast<float>(u.fileSize());
        };
        return fraction(a) < fraction(b);
      }
      return false;
    case kColSize:
      return a.fileSize() < b.fileSize();
    case kColSpeed:
      return a.speed() < b.speed();
    case kColEstimatedTime:
      return UploadRemaining(a) < UploadRemaining(b);
    case kColElapsedTime:
      return a.totalElapsed() < b.totalElapsed();
    case kColStartDate:
      return a.startTime() < b.startTime();
    case kColEndDate:
    case kColReceivedDate: {
      // An upload whose end time is NaN sorts before every upload with a real end time; two NaN
      // end times are equal.
      const bool na = std::isnan(a.endTime()), nb = std::isnan(b.endTime());
      if (na || nb) return na && !nb;
      return a.endTime() < b.endTime();
    }
    case kColPath:
      return TextLess(a.localPath().value_or(std::string()), b.localPath().value_or(std::string()));
    case kColUploadCount:
      return a.completionCount() < b.completionCount();
    case kColRemoteHost:
      return TextLess(a.host().value_or(std::string()), b.host().value_or(std::string()));
    default:
      return false;
  }
}

bool FTPNodesBefore(const browser::FTPNodeRow& a, const browser::FTPNodeRow& b, std::uint32_t property) {
  // By name as the listing's files are (see ListItemCompareCallback): one rule for every pair
  // of an FTP listing, or "file5" the folder and "file9", "file10" the files have no order.
  if (property == kColName) return NaturalLess(a.name(), b.name());
  // A missing date counts as the reference date, 0.
  if (property == kColDateModified)
    return a.modificationDate().value_or(0.0) < b.modificationDate().value_or(0.0);
  return false;
}

bool DotMacNodesBefore(const browser::DotMacNodeRow& a, const browser::DotMacNodeRow& b,
                       std::uint32_t property) {
  switch (property) {
    case kColName:
      return TextLess(a.name(), b.name());
    case kColSize:
      // A folder has no size: folders come after every file, by name among themselves, as an
      // FTP server's folders come after its files. Comparing a folder with a file by name
      // would give no order at all (a folder named between two files of reversed sizes),
      // and the list would show the rows unsorted under a sorted column.
      if (a.isDirectory() != b.isDirectory()) return b.isDirectory();
      if (!a.isDirectory()) return a.contentLength() < b.contentLength();
      return TextLess(a.name(), b.name());
    case kColKind:
      return TextLess(a.kind().value_or(std::string()), b.kind().value_or(std::string()));
    case kColDateModified:
      return a.lastModified().value_or(0.0) < b.lastModified().value_or(0.0);
    default:
      return false;
  }
}

// Called only for rows of kind kFolder.
std::string FolderName(const queue::MainListItem& i) {
  return i.as<queue::TRFolder>().name();
}

bool IsFolder(queue::RowKind k) {
  return k == queue::RowKind::kFolder;
}

// Mixed kinds: peer host, then Bonjour peer, then FTP folder, then WebDAV item.
int RemoteRank(queue::RowKind k) {
  switch (k) {
    case queue::RowKind::kPeerHost:
      return 0;
    case queue::RowKind::kBonjourPeer:
      return 1;
    case queue::RowKind::kFTPNode:
      return 2;
    case queue::RowKind::kDotMacNode:
      return 3;
    default:
      return -1;
  }
}

}  // namespace

// A row without a record equals every row, and so does every pair handled by no rule below.
bool ListItemCompareCallback(const queue::MainListItem& first, const queue::MainListItem& second,
                             std::uint32_t property) {
  if (!first.hasRecord() || !second.hasRecord()) return false;
  const queue::RowKind a = first.kind(), b = second.kind();
  // An FTP listing's files are download rows and its folders nodes: a file and a folder
  // compare by name as two files do.
  if (a == queue::RowKind::kDownload && b == queue::RowKind::kFTPNode) {
    if (property == kColName)
      return NaturalLess(first.as<queue::DownloadQueueWrapper>().filename(),
                         second.as<browser::FTPNodeRow>().name());
    // In any column but the name, the listing's files all precede its folders; the mirror case
    // below answers false to keep the two directions in agreement.
    return true;
  }
  if (a == queue::RowKind::kFTPNode && b == queue::RowKind::kDownload) {
    if (property == kColName)
      return NaturalLess(first.as<browser::FTPNodeRow>().name(),
                         second.as<queue::DownloadQueueWrapper>().filename());
    return false;
  }
  if (a == queue::RowKind::kDownload && b == queue::RowKind::kDownload)
    return DownloadsBefore(first.as<queue::DownloadQueueWrapper>(), second.as<queue::DownloadQueueWrapper>(),
                           property);
  // History days order by day whatever the sort column.
  if (a == queue::RowKind::kHistoryDay && b == queue::RowKind::kHistoryDay)
    return first.as<queue::HistoryDayRow>().day() < second.as<queue::HistoryDayRow>().day();
  // Folders, peer folders, filters, Bonjour peers and peer hosts ignore the column and order by
  // their text.
  if (IsFolder(a) && IsFolder(b)) return TextLess(FolderName(first), FolderName(second));
  if (a == queue::RowKind::kPeerFolder && b == queue::RowKind::kPeerFolder)
    return TextLess(first.as<sharing::PeerFolderRow>().name, second.as<sharing::PeerFolderRow>().name);
  // A peer's folders before its loose items.
  if (a == queue::RowKind::kPeerFolder || b == queue::RowKind::kPeerFolder)
    return a == queue::RowKind::kPeerFolder;
  if (a == queue::RowKind::kFilter && b == queue::RowKind::kFilter)
    return TextLess(first.as<queue::FilterRow>().name(), second.as<queue::FilterRow>().name());
  if (a == queue::RowKind::kBonjourPeer && b == queue::RowKind::kBonjourPeer)
    return TextLess(first.as<sharing::BonjourPeerRow>().serviceName(),
                    second.as<sharing::BonjourPeerRow>().serviceName());
  if (a == queue::RowKind::kPeerHost && b == queue::RowKind::kPeerHost) {
    const auto& pa = first.as<sharing::PeerHostRow>();
    const auto& pb = second.as<sharing::PeerHostRow>();
    return TextLess(PeerHostText(pa.address(), pa.bonjourServiceName()),
                    PeerHostText(pb.address(), pb.bonjourServiceName()));
  }
  // Same-kind pairs whose order depends on the column go to that kind's comparer; any other same
  // kind is equal.
  if (a == b) {
    switch (a) {
      case queue::RowKind::kFavourite:
        return FavouritesBefore(first.as<browser::FavouriteRow>(), second.as<browser::FavouriteRow>(),
                                property);
      case queue::RowKind::kReceivedFile:
        return ReceivedBefore(first.as<sharing::ReceivedFileRow>(), second.as<sharing::ReceivedFileRow>(),
                              property);
      case queue::RowKind::kUpload:
        return UploadsBefore(first.as<upload::UploadRow>(), second.as<upload::UploadRow>(), property);
      case queue::RowKind::kFTPNode:
        return FTPNodesBefore(first.as<browser::FTPNodeRow>(), second.as<browser::FTPNodeRow>(), property);
      case queue::RowKind::kDotMacNode:
        return DotMacNodesBefore(first.as<browser::DotMacNodeRow>(), second.as<browser::DotMacNodeRow>(),
                                 property);
      default:
        return false;
    }
  }
  // Remaining mixed pairs order by RemoteRank when both kinds have a rank; otherwise they are
  // equal.
  const int ra = RemoteRank(a), rb = RemoteRank(b);
  return ra >= 0 && rb >= 0 && ra < rb;
}

}  // namespace ui
