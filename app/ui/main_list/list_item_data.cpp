/*
 * Answers the main list's questions about its cells: ListItemDataCallback sends each row to one
 * function per row kind, and that function fills the cell's text, icon, date or check box for the
 * asked column or property, or applies the edit when `set` is true. Download, upload,
 * received-file and remote-node rows read their records directly. Folder, filter, history-day and
 * peer rows are containers that show only a name. The exported text helpers (durations, sizes,
 * estimates, permissions, history-day labels, root names) are shared with other code.
 * gRenameRequested is the one flag the rename path and the editable questions share.
 */
#include "app/ui/main_list/list_item_data.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "app/browser/services/remote_rows.h"
#include "app/engine/urls/sensitive_servers.h"
#include "app/queue/folders/tr_folder.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/history_filter_rows_service.h"
#include "app/sharing/received/received_files.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_list/peer_rows.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/services/ui_handles.h"
#include "app/ui/views/resource_images.h"
#include "app/upload/services/upload_rows.h"
#include "app/util/desktop/icon_types.h"
#include "app/util/helpers/host_ids.h"
#include "app/util/text/byte_count.h"
#include "app/util/text/url_passwords_hidden.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/values/dates/clock.h"
#include "platform/values/dates/date_format.h"
#include "platform/values/dates/date_time.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"
#include "platform/values/url/url_escape.h"

namespace ui {

// Consumed only through TakeRename, so exactly one editable question after the Rename command
// answers true.
bool gRenameRequested = false;

namespace {

using toolbox::ListItemData;
using toolbox::Status;
// Every handled property returns kListOk even when it leaves the cell empty; kListNotSupported is
// only for columns a row kind does not have.
constexpr Status kListOk = toolbox::kListNoErr;
constexpr Status kListNotSupported = toolbox::kListPropertyNotSupported;

// HistoryDayLabel subtracts this from a history day before comparing it with DayStart's midnight.
constexpr std::uint32_t kSecondsFrom1904To2001 = 3061152000u;
// A rate of exactly 0.2 also gets no estimate, as do NaN rates, because both tests are written as
// !(rate > threshold).
constexpr float kSpeedThreshold = 0.2f;  // KB/s; at or below it no estimate is made

std::string Str(const char* key) {
  return values::Localized(key);
}

// Returns the text after the last dot, or "" for no dot, a leading-dot name such as ".profile", or
// a trailing dot such as "a.". For example, "archive.tar.gz" gives "gz".
std::string Extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// File icons by extension, made once per extension: the list asks for them at every draw.
toolbox::Image FileIcon(const std::string& name) {
  // Keyed by extension, so every name with no usable extension shares the "" entry; the map only
  // grows and is touched from the main thread only.
  static std::map<std::string, toolbox::Image> cache;
  const std::string ext = Extension(name);
  auto it = cache.find(ext);
  if (it == cache.end()) it = cache.emplace(ext, toolbox::IconForFileExtension(ext, 16)).first;
  return it->second;
}

toolbox::Image AppIcon(values::FourCharCode type) {
  // Falls back to the 16-point folder icon, built once, when the app has no icon of that type.
  if (auto icon = toolbox::FindIcon(util::kAppSignature, type)) return *icon;
  static const toolbox::Image folder = toolbox::IconForFolder(16);
  return folder;
}

// A one-shot editable answer: true once when the rename was asked for.
bool TakeRename() {
  // Read and clear in one step, so a second editable question in the same draw answers false.
  const bool requested = gRenameRequested;
  gRenameRequested = false;
  return requested;
}

std::string PercentText(const queue::DownloadQueueElement& e) {
  // An unknown or zero size has no percentage rather than a division by zero.
  if (e.fileSize <= 0) return {};
  // An exact match prints "100%" instead of "100.00%". Otherwise, for example, progress 512 of
  // 2048 gives "25.00%".
  if (e.progress == e.fileSize) return "100%";
  return values::Format("%.2f%%",
                        {static_cast<double>(e.progress) * 100.0 / static_cast<double>(e.fileSize)});
}

// The queue check box's deferred work: the list must not change from inside its callback.
void ToggleQueuedLater(const queue::WrapperRef& wrapper) {
  // The status is read when the task runs, not when the box was clicked, because the download may
  // have started or been queued in between.
  runtime::PerformOnMainThread([wrapper] {
    const auto status = wrapper->status();
    // A running or verifying download is left as it is; its check box is handled through
    // returnToQueue in DownloadData instead.
    if (status & (queue::kRunningMask | queue::kStatusVerifying)) return;
    if (status == queue::kStatusQueued)
      queue::PutElementOnHold(wrapper);
    else
      queue::EnqueueElement(wrapper);
    queue::MarkQueueDirty();
    UpdateQueueCommandState();
    // Only this download's queue-position cell is redrawn; other rows' positions are not refreshed
    // here.
    UpdateDownloadColumn(kColQueuePosition, {wrapper->uid()});
  });
}

Status DownloadData(const queue::MainListItem& item, std::uint32_t property, ListItemData& data, bool set) {
  auto& w = item.as<queue::DownloadQueueWrapper>();
  queue::DownloadQueueElement& e = w.element();
  // Counts as running for any status bit in kRunningMask, not only kStatusDownloading.
  const bool running = (e.status & queue::kRunningMask) != 0;
  switch (property) {
    case kColName:
      // Only a remote row's rename is sent on, to the remote rows service; a local download's name
      // edit is accepted and dropped.
      if (set) {
        if (util::IsRemoteHost(e.hostID) && data.text())
          browser::RemoteRowsServiceSlot::Get().FTPFileItemRename(item, *data.text());
        return kListOk;
      }
      data.SetText(e.filename);
      // The icon comes from the file name's extension; a remote dot-file is drawn dimmed.
      data.SetIcon(FileIcon(e.filename),
                   util::IsRemoteHost(e.hostID) && !e.filename.empty() && e.filename[0] == '.'
                       ? toolbox::kIconTransformDisabled
                       : toolbox::kIconTransformNone);
      return kListOk;
    case toolbox::kListPropertyEditable:
      // The && stops TakeRename from being called for a local download, so a local row's question
      // does not use up the rename request.
      data.SetBoolean(util::IsRemoteHost(e.hostID) && TakeRename());
      return kListOk;
    case kColSize: {
      const std::int64_t size = DownloadDisplaySize(e);
      // DownloadDisplaySize returns 0 only when nothing is known and nothing has arrived, which
      // shows as "Unknown".
      data.SetText(size == 0 ? Str("Unknown") : DownloadSizeText(size));
      return kListOk;
    }
    case kColSpeed:
      // The live rate is shown while downloading and the average over the whole run once
      // completed; paused, queued and failed rows leave the cell empty.
      if (e.status == queue::kStatusDownloading)
        data.SetText(values::Format("%.1f", {e.rate}));
      else if (e.status == queue::kStatusCompleted)
        data.SetText(values::Format("%.1f", {AverageSpeed(e)}));
      else
        data.SetText({});
      return kListOk;
    case kColEstimatedTime: {
      if (e.status != queue::kStatusDownloading) {
        data.SetText({});
        return kListOk;
      }
      std::int64_t t = 0;
      // RemainingSeconds fails below the speed threshold or when the size is unknown, and the cell
      // then says "Unknown".
      data.SetText(RemainingSeconds(e, t) ? DurationText(t) : Str("Unknown"));
      return kListOk;
    }
    case kColConnections:
      // A running download shows the connections it has open. Otherwise, a URL list with a
      // sensitive server shows "1", and anything else shows the configured count.
      if (running)
        data.SetText(values::Format("%d", {e.openConnections}));
      else if (engine::URLListHasSensitiveServer(e.urlData))
        data.SetText("1");
      else
        data.SetText(values::Format("%d", {e.connections}));
      return kListOk;
    case kColElapsedTime: {
      // Stored duration plus the current run's elapsed time while running, each truncated to whole
      // seconds; for example, 90.7 stored and 30.9 elapsed gives 120, "2:00".
      double t = std::trunc(e.duration);
      if (running) t = std::trunc(t + e.elapsed);
      data.SetText(DurationText(static_cast<std::int64_t>(t)));
      return kListOk;
    }
    case kColPercent:
      // A completed row shows "100%" even when its size was never known.
      data.SetText(e.status == queue::kStatusCompleted ? std::string("100%") : PercentText(e));
      return kListOk;
    case kColStartDate:
      // Dates of 0.1 or less are treated as never set and leave the cell empty.
      if (e.startDate > 0.1) data.SetDate(e.startDate);
      return kListOk;
    case kColEndDate:
    case kColReceivedDate:
    case kColDateModified:
      // End, received and modified columns all show the same end date for a download.
      if (e.endDate > 0.1) data.SetDate(e.endDate);
      return kListOk;
    case kColDownloadCount:
      data.SetText(values::Format("%d", {e.downloadCount}));
      return kListOk;
    case kColURL:
      // Passwords in the URL are hidden before display.
      if (auto url = w.url()) data.SetText(util::HideURLPasswords(*url));
      return kListOk;
    case kColPriority: {
      // A priority of 1 shows the low icon and 2 the high icon; any other value shows the normal
      // icon.
      const values::FourCharCode icon = e.priority == 1   ? kCellIconPriorityLow
                                        : e.priority == 2 ? kCellIconPriorityHigh
                                                          : kCellIconPriorityNormal;
      if (auto image = GetCellIcon(icon)) data.SetIcon(*image);
      return kListOk;
    }
    case kColOwner:
      if (w.owner()) data.SetText(*w.owner());
      return kListOk;
    case kColGroup:
      if (w.group()) data.SetText(*w.group());
      return kListOk;
    case kColKind:
      if (w.kind()) data.SetText(*w.kind());
      return kListOk;
    case kColPermissions:
      data.SetText(CopyPermissionsString(w.mode()));
      return kListOk;
    case kColPath:
      if (e.completeURL)
        data.SetText(values::PercentUnescape(e.completeURL->Path()).value_or(e.completeURL->Path()));
      return kListOk;
    case kColConnectedAs:
      if (util::IsRemoteHost(e.hostID))
        if (auto user = browser::RemoteRowsServiceSlot::Get().FTPConnectionUser(e.hostID))
          data.SetText(*user);
      return kListOk;
    case kColQueueCheck:
      // A running download's box flips returnToQueue at once. For any other status the change is
      // deferred through ToggleQueuedLater, because the list must not change inside this callback.
      if (set) {
        if (running)
          e.returnToQueue = !e.returnToQueue;
        else
          ToggleQueuedLater(w.shared_from_this());
        return kListOk;
      }
      // Checked when queued, or when running and marked to go back to the queue.
      data.SetCheckBox(e.status == queue::kStatusQueued || (running && e.returnToQueue));
      return kListOk;
    case kColQueuePosition:
      // The position is shown only for queued rows.
      if (e.status == queue::kStatusQueued) data.SetText(values::Format("%d", {e.queuePosition}));
      return kListOk;
    default:
      return kListNotSupported;
  }
}

// Seconds left are the bytes remaining divided by KB/s times 1024, truncated. For example,
// 5,242,880 bytes left at 512 KB/s gives 10 seconds, "10s".
std::string EstimateText(std::int64_t fileSize, std::int64_t transferred, float speed) {
  if (!(speed > kSpeedThreshold)) return Str("Unknown");
  const double t = static_cast<double>(fileSize - transferred) / (static_cast<double>(speed) * 1024.0);
  return DurationText(static_cast<std::int64_t>(t));
}

// Whether an upload in `state` has a speed to show: while it runs, and the last one of its
// finished run.
bool ShowsUploadSpeed(std::int32_t state) {
  return state == upload::kUploadUploading || state == upload::kUploadFinished;
}

Status UploadData(const queue::MainListItem& item, std::uint32_t property, ListItemData& data) {
  // Upload rows take no edits: ListItemDataCallback answers their set calls with kListOk before
  // reaching here.
  const auto& u = item.as<upload::UploadRow>();
  switch (property) {
    case toolbox::kListPropertySelectable:
      data.SetBoolean(true);
      return kListOk;
    case kColName:
      data.SetText(u.fileName());
      data.SetIcon(FileIcon(u.fileName()));
      return kListOk;
    case kColSize:
      data.SetText(util::CopyByteCountString(u.fileSize()));
      return kListOk;
    case kColSpeed:
      // A stopped upload (waiting again, failed, cancelled) moves nothing: the speed it had
      // when it stopped is not its speed.
      data.SetText(u.speed() < 0 || !ShowsUploadSpeed(u.state()) ? std::string()
                                                                 : values::Format("%.1f", {u.speed()}));
      return kListOk;
    case kColEstimatedTime:
      // A waiting or finished upload leaves the estimate cell empty.
      if (u.state() == upload::kUploadUploading)
        data.SetText(EstimateText(u.fileSize(), u.bytesTransferred(), u.speed()));
      return kListOk;
    case kColElapsedTime:
      data.SetText(DurationText(static_cast<std::int64_t>(std::trunc(u.totalElapsed()))));
      return kListOk;
    case kColStartDate:
      // NaN marks a time that has not happened yet.
      if (!std::isnan(u.startTime())) data.SetDate(u.startTime());
      return kListOk;
    case kColEndDate:
    case kColReceivedDate:
      if (!std::isnan(u.endTime())) data.SetDate(u.endTime());
      return kListOk;
    case kColPath:
      if (auto p = u.localPath()) data.SetText(*p);
      return kListOk;
    case kColUploadCount:
      data.SetText(values::Format("%d", {u.completionCount()}));
      return kListOk;
    case kColConnectedAs:
      if (auto user = u.user()) data.SetText(*user);
      return kListOk;
    case kColRemoteHost:
      // Non-iDisk hosts show their host name. iDisk uploads name the member taken from the
      // destination path, for example "/member/docs/a.txt" splits into "", "member", "docs",
      // "a.txt".
      if (u.hostType() != browser::kHostIDisk) {
        if (auto h = u.host()) data.SetText(*h);
      } else if (auto dest = u.destinationPath()) {
        // "/member/..." splits into "", "member", ...: the member is the second part.
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
          const auto slash = dest->find('/', start);
          parts.push_back(
              dest->substr(start, slash == std::string::npos ? std::string::npos : slash - start));
          if (slash == std::string::npos) break;
          start = slash + 1;
        }
        // A destination without a second part, such as "" or "member", leaves the cell empty.
        if (parts.size() > 1) data.SetText(values::Format(Str("%@'s iDisk"), {parts[1]}));
      }
      return kListOk;
    default:
      return kListNotSupported;
  }
}

Status ReceivedData(const queue::MainListItem& item, std::uint32_t property, ListItemData& data) {
  // Received-file rows likewise take no edits, and have no path, date-started or count columns.
  const auto& r = item.as<sharing::ReceivedFileRow>();
  switch (property) {
    case kColName:
      if (auto n = r.name()) {
        data.SetText(*n);
        data.SetIcon(FileIcon(*n));
      }
      return kListOk;
    case kColSize:
      data.SetText(util::CopyByteCountString(r.fileSize()));
      return kListOk;
    case kColSpeed:
      // As an upload's: a receipt cut short moves nothing.
      data.SetText(r.speed() < 0 || r.status() == sharing::kReceivedFileIncomplete
                       ? std::string()
                       : values::Format("%.1f", {r.speed()}));
      return kListOk;
    case kColEstimatedTime:
      if (r.status() == sharing::kReceivedFileReceiving)
        data.SetText(EstimateText(r.fileSize(), r.bytesTransferred(), r.speed()));
      return kListOk;
    case kColEndDate:
    case kColReceivedDate:
      // The date is shown only once the file is fully received and has a non-NaN date.
      if (r.status() == sharing::kReceivedFileReceived && !std::isnan(r.dateReceived()))
        data.SetDate(r.dateReceived());
      return kListOk;
    case kColRemoteHost:
      data.SetText(r.userAtHost());
      return kListOk;
    default:
      return kListNotSupported;
  }
}

// Answers true for whichever property it is given; callers pass only selectable, container or (for
// FTP nodes) container.
Status ContainerAnswer(std::uint32_t property, ListItemData& data) {
  data.SetBoolean(true);
  return kListOk;
}

// The two rename refusals; the favourite keeps its name.
void FavouriteAlert(const char* key) {
  // Shows a note with the localized message and no further text.
  util::StandardAlertSlot::Get().RunStandardAlert(AlertType::kNote, values::Localized(key), std::nullopt);
}

std::string UserOrGuest(const std::string& user) {
  return user.empty() ? Str("Guest") : user;
}

Status FavouriteData(const queue::MainListItem& item, std::uint32_t property, ListItemData& data, bool set) {
  // Taken as a shared reference because RenameFavourite and SetFavouriteAutoConnect are given the
  // favourite itself.
  auto favourite = item.shared<browser::FavouriteRow>();
  auto& remote = browser::RemoteRowsServiceSlot::Get();
  switch (property) {
    case toolbox::kListPropertyEditable:
      data.SetBoolean(true);
      return kListOk;
    case kColAddress:
      data.SetText(favourite->address());
      return kListOk;
    case kColServerStatus:
      data.SetText(Str(favourite->connected() ? "Connected" : "Not Connected"));
      return kListOk;
    case kColHostIcon:
      if (auto type = remote.GetIconTypeForHostType(favourite->hostType(), favourite->publicIDisk()))
        if (auto icon = toolbox::FindIcon(util::kAppSignature, *type)) data.SetIcon(*icon);
      return kListOk;
    case kColServerName: {
      // Reading shows the stored name; writing checks the new name in this order: unchanged,
      // already used, then empty.
      if (!set) {
        data.SetText(favourite->name());
        return kListOk;
      }
      const std::string name = data.text().value_or(std::string());
      // Keeping the same name is accepted silently, before the duplicate check would otherwise
      // find the favourite itself.
      if (name == favourite->name()) return kListOk;
      if (remote.HasFavouriteNamed(name)) {
        FavouriteAlert("There is already a favourite with that name.");
        return kListOk;
      }
      if (name.empty()) {
        FavouriteAlert("You cannot save a favourite with an empty name.");
        return kListOk;
      }
      remote.RenameFavourite(favourite, name);
      return kListOk;
    }
    case kColUserName: {
      const std::int32_t type = favourite->hostType();
      // An iDisk shows its member name or "Guest". Other hosts with an empty user show "anonymous"
      // for FTP and FTPS and "Guest" otherwise; a favourite with no user at all leaves the cell
      // empty.
      if (type == browser::kHostIDisk) {
        data.SetText(favourite->iDiskMemberName().value_or(Str("Guest")));
      } else if (auto user = favourite->user()) {
        if (!user->empty())
          data.SetText(*user);
        else
          data.SetText(type == browser::kHostFTP || type == browser::kHostFTPS ? std::string("anonymous")
                                                                               : Str("Guest"));
      }
      return kListOk;
    }
    case kColAutoConnect:
      if (set) {
        // A missing check-box value turns auto-connect off.
        remote.SetFavouriteAutoConnect(favourite, data.check_box().value_or(false));
        return kListOk;
      }
      data.SetCheckBox(favourite->autoConnect());
      return kListOk;
    default:
      return kListNotSupported;
  }
}

Status FTPNodeData(const queue::MainListItem& item, std::uint32_t property, ListItemData& data, bool set) {
  // FTP nodes always answer as containers, files included.
  auto& n = item.as<browser::FTPNodeRow>();
  switch (property) {
    case toolbox::kListPropertyContainer:
      return ContainerAnswer(property, data);
    case toolbox::kListPropertyEditable:
      // Unlike a download row, an FTP node consumes the rename request whatever its host.
      data.SetBoolean(TakeRename());
      return kListOk;
    case kColName: {
      if (set) {
        if (data.text()) n.Rename(*data.text());
        return kListOk;
      }
      std::string text;
      toolbox::Image icon;
      // A child shows its own name with the folder icon; a root shows host and path joined by
      // FTPRootText, with the secure or plain server icon.
      if (n.hasParent()) {
        text = n.name();
        icon = toolbox::IconForFolder(16);
      } else {
        text = FTPRootText(n.host(), n.path());
        icon = AppIcon(n.secure() ? util::kIconSecureFTPServer : util::kIconFTPServer);
      }
      // The dimming test uses the shown text, so a root is dimmed only when its host text starts
      // with a dot.
      data.SetIcon(icon, !text.empty() && text[0] == '.' ? toolbox::kIconTransformDisabled
                                                         : toolbox::kIconTransformNone);
      data.SetText(std::move(text));
      return kListOk;
    }
    case kColOwner:
      if (auto o = n.owner()) data.SetText(*o);
      return kListOk;
    case kColGroup:
      if (auto g = n.group()) data.SetText(*g);
      return kListOk;
    case kColPermissions:
      data.SetText(CopyPermissionsString(n.mode()));
      return kListOk;
    case kColConnectedAs:
      data.SetText(n.user());
      return kListOk;
    case kColDateModified:
      if (auto d = n.modificationDate()) data.SetDate(*d);
      return kListOk;
    default:
      return kListNotSupported;
  }
}

Status DotMacNodeData(const queue::MainListItem& item, std::uint32_t property, ListItemData& data, bool set) {
  auto& n = item.as<browser::DotMacNodeRow>();
  switch (property) {
    case toolbox::kListPropertyContainer:
      // Only directories answer the container question; for files the data is left as it was.
      if (n.isDirectory()) data.SetBoolean(true);
      return kListOk;
    case toolbox::kListPropertyEditable:
      data.SetBoolean(TakeRename());
      return kListOk;
    case kColName:
      if (set) {
        if (data.text()) n.Rename(*data.text());
        return kListOk;
      }
      {
        // A root shows member name followed by path; any other node shows its own name.
        data.SetText(n.hasParent() ? n.name() : values::Format("%@%@", {n.iDiskMemberName(), n.path()}));
        // A root shows its service (the iDisk or the server), a folder the folder icon and a
        // file the icon of its name's extension.
        std::optional<toolbox::Image> icon;
        if (!n.hasParent()) {
          const std::string member = n.iDiskMemberName();
          // A root with no member uses the server icon; a member ending in "-Public" uses the
          // "udsk" code; other members use the iDisk icon.
          icon = GetIcon(kSystemCreator, member.empty()                ? util::kIconServer
                                         : member.ends_with("-Public") ? values::FourCC("udsk")
                                                                       : util::kIconIDisk);
        }
        // A root whose icon lookup failed falls through to the folder icon when it is a directory,
        // and otherwise to the icon for its extension.
        if (!icon && n.isDirectory()) icon = toolbox::IconForFolder(16);
        if (!icon)
          if (auto ext = n.iconExtension()) icon = toolbox::IconForFileExtension(*ext, 16);
        if (icon)
          data.SetIcon(*icon, !n.name().empty() && n.name()[0] == '.' ? toolbox::kIconTransformDisabled
                                                                      : toolbox::kIconTransformNone);
        return kListOk;
      }
    case kColSize:
      // A directory's size cell stays empty.
      if (!n.isDirectory()) data.SetText(util::CopyByteCountString(n.contentLength()));
      return kListOk;
    case kColKind:
      if (auto k = n.kind()) data.SetText(*k);
      return kListOk;
    case kColConnectedAs:
      data.SetText(n.user());
      return kListOk;
    case kColDateModified:
      if (auto d = n.lastModified()) data.SetDate(*d);
      return kListOk;
    default:
      return kListNotSupported;
  }
}

}  // namespace

// For example, 45 gives "45s", 125 gives "2:05" and 3725 gives "1:02:05"; hours are not split into
// days.
std::string DurationText(std::int64_t t) {
  if (t < 60) return values::Format("%llds", {t});
  if (t < 3600) return values::Format("%lld:%.2lld", {t / 60, t % 60});
  return values::Format("%lld:%.2lld:%.2lld", {t / 3600, (t % 3600) / 60, t % 60});
}

std::string DownloadSizeText(std::int64_t s) {
  return util::CopyDownloadSizeString(s);
}

std::int64_t DownloadDisplaySize(const queue::DownloadQueueElement& e) {
  // -1 and 0 both mean the total is unknown, so the bytes received so far are shown and sorted by
  // instead.
  if (e.fileSize == 0 || e.fileSize == -1) return e.progress;
  return e.fileSize;
}

float AverageSpeed(const queue::DownloadQueueElement& e) {
  // The total size is used when known, otherwise the bytes received. For example, 1,048,576 bytes
  // over 4 seconds gives 256 KB/s.
  const std::int64_t bytes = e.fileSize > 0 ? e.fileSize : e.progress;
  // A download that took no measurable time has no average (not an infinite one).
  if (!(e.duration > 0)) return 0.0f;
  return static_cast<float>(bytes) / 1024.0f / static_cast<float>(e.duration);
}

bool RemainingSeconds(const queue::DownloadQueueElement& e, std::int64_t& seconds) {
  // `seconds` is written only when true is returned.
  if (!(e.rate > kSpeedThreshold) || e.fileSize <= 0) return false;
  const double t = static_cast<double>(e.fileSize - e.progress) / (static_cast<double>(e.rate) * 1024.0);
  seconds = static_cast<std::int64_t>(t);
  return true;
}

std::string CopyPermissionsString(std::uint32_t mode) {
  // Bit 8 down to bit 0 map to positions 0 to 8, so mode 0755 gives "rwxr-xr-x".
  std::string s(9, '-');
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    if (mode & (1u << (8 - i))) s[static_cast<std::size_t>(i)] = letters[i];
  auto special = [&](std::size_t at, std::uint32_t bit, char lower, char upper) {
    if (mode & bit) s[at] = s[at] == 'x' ? lower : upper;
  };
  // The set-user-id, set-group-id and sticky bits replace the matching execute letter: lowercase
  // over an "x", uppercase over a "-". For example, 04755 gives "rwsr-xr-x" and 04644 gives
  // "rwSr--r--".
  special(2, 0x800, 's', 'S');
  special(5, 0x400, 's', 'S');
  special(8, 0x200, 't', 'T');
  return s;
}

std::string HistoryDayLabel(std::uint32_t day1904) {
  const values::TimeZone zone = values::DefaultTimeZone();
  const double midnight = values::DayStart(values::Now(), zone);
  const double day = static_cast<double>(day1904) - static_cast<double>(kSecondsFrom1904To2001);
  // The one-second slack puts a day that starts one second before midnight in "Today"; anything
  // from a day and a second before midnight onwards is "Yesterday".
  if (day >= midnight - 1) return values::Localized("Today");
  if (day >= midnight - 86400 - 1) return values::Localized("Yesterday");
  // Built once. If the formatter cannot be made, older days show an empty label.
  static std::optional<values::DateFormatter> formatter =
      values::DateFormatter::WithStyles(values::DateStyle::kMedium, values::DateStyle::kNone);
  return formatter ? formatter->Format(day) : std::string();
}

std::string FTPRootText(const std::string& host, const std::string& path) {
  // Adds a slash only when neither side has one at the join. For example, "host" and "pub" give
  // "host/pub", while "host/" and "pub" give "host/pub".
  const bool joined = (!host.empty() && host.back() == '/') || (!path.empty() && path.front() == '/');
  return values::Format(joined ? "%@%@" : "%@/%@", {host, path});
}

std::string PeerHostText(const std::string& address, const std::optional<std::string>& serviceName) {
  // With a service name the result is "name @ address"; without one, the address alone.
  if (serviceName) return values::Format("%@ @ %@", {*serviceName, address});
  return values::Format("%@", {address});
}

toolbox::Status ListItemDataCallback(const queue::MainListItem& item, std::uint32_t property,
                                     toolbox::ListItemData& data, bool set) {
  // A row whose record is gone answers kListOk and leaves the cell empty.
  if (!item.hasRecord()) return kListOk;
  switch (item.kind()) {
    case queue::RowKind::kDownload:
      return DownloadData(item, property, data, set);
    case queue::RowKind::kUpload:
      // Uploads and received files refuse edits silently by returning kListOk without changing
      // anything.
      return set ? kListOk : UploadData(item, property, data);
    case queue::RowKind::kReceivedFile:
      return set ? kListOk : ReceivedData(item, property, data);
    case queue::RowKind::kFolder: {
      auto& f = item.as<queue::TRFolder>();
      // Folders, filters, history days and peer rows are selectable containers; of the columns,
      // they fill only the name (peer hosts and Bonjour peers also fill connected-as).
      if (property == toolbox::kListPropertySelectable || property == toolbox::kListPropertyContainer)
        return ContainerAnswer(property, data);
      if (property != kColName) return kListNotSupported;
      const std::string name = f.name();
      if (!name.empty()) data.SetText(name);
      data.SetIcon(
          AppIcon((f.flags() & queue::kFolderFlagSmart) ? util::kIconSmartFolder : util::kIconFolder));
      return kListOk;
    }
    case queue::RowKind::kFilter: {
      if (property == toolbox::kListPropertySelectable || property == toolbox::kListPropertyContainer)
        return ContainerAnswer(property, data);
      if (property != kColName) return kListNotSupported;
      data.SetText(item.as<queue::FilterRow>().name());
      data.SetIcon(AppIcon(util::kIconFolder));
      return kListOk;
    }
    case queue::RowKind::kHistoryDay: {
      if (property == toolbox::kListPropertySelectable || property == toolbox::kListPropertyContainer)
        return ContainerAnswer(property, data);
      if (property != kColName) return kListNotSupported;
      const auto& day = item.as<queue::HistoryDayRow>();
      // For example, a history day from today holding three downloads shows "Today (3)".
      data.SetText(values::Format("%@ (%d)", {HistoryDayLabel(day.day()), day.itemCount()}));
      data.SetIcon(AppIcon(util::kIconFolder));
      return kListOk;
    }
    case queue::RowKind::kBonjourPeer: {
      if (property == toolbox::kListPropertySelectable || property == toolbox::kListPropertyContainer)
        return ContainerAnswer(property, data);
      const auto& peer = item.as<sharing::BonjourPeerRow>();
      const auto connection = peer.connection();
      if (property == kColName) {
        // The address is appended only while a connection exists; without one the service name
        // stands alone and connected-as stays empty.
        data.SetText(connection ? values::Format("%@ @ %@", {peer.serviceName(), connection->address()})
                                : peer.serviceName());
        data.SetIcon(AppIcon(util::kIconRemoteRoot));
        return kListOk;
      }
      if (property == kColConnectedAs) {
        if (connection) data.SetText(UserOrGuest(connection->user()));
        return kListOk;
      }
      return kListNotSupported;
    }
    case queue::RowKind::kPeerHost: {
      if (property == toolbox::kListPropertySelectable || property == toolbox::kListPropertyContainer)
        return ContainerAnswer(property, data);
      const auto& peer = item.as<sharing::PeerHostRow>();
      if (property == kColName) {
        data.SetText(PeerHostText(peer.address(), peer.bonjourServiceName()));
        data.SetIcon(AppIcon(util::kIconRemoteRoot));
        return kListOk;
      }
      if (property == kColConnectedAs) {
        data.SetText(UserOrGuest(peer.user()));
        return kListOk;
      }
      return kListNotSupported;
    }
    case queue::RowKind::kPeerFolder: {
      if (property == toolbox::kListPropertySelectable || property == toolbox::kListPropertyContainer)
        return ContainerAnswer(property, data);
      if (property != kColName) return kListNotSupported;
      data.SetText(item.as<sharing::PeerFolderRow>().name);
      data.SetIcon(AppIcon(util::kIconFolder));
      return kListOk;
    }
    case queue::RowKind::kFavourite:
      return FavouriteData(item, property, data, set);
    case queue::RowKind::kFTPNode:
      return FTPNodeData(item, property, data, set);
    case queue::RowKind::kDotMacNode:
      return DotMacNodeData(item, property, data, set);
  }
  // Reached only for a row kind the switch does not list.
  return kListNotSupported;
}

}  // namespace ui
