/*
 * Implements RemoteFilesService for the queue. It builds on-hold records for the files of a remote
 * listing and updates their name, URL and mode. It also adds downloads of remote files through
 * AddDownload. BeginDownloadGroup returns a DownloadUndoGrouping handle. Passed to
 * AddRemoteDownload, that handle gives each download the group's uuid as its batch id and collects
 * it into the group, with undo registration off during the add.
 */
#include "app/queue/adding/remote_files.h"

#include "app/queue/adding/add_download.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/desktop/kind_text.h"

namespace queue {
namespace {

// A one-mirror list: a single dictionary holding only "url".
values::Array URLEntries(const std::string& url) {
  values::Dictionary entry;
  entry.insert_or_assign("url", values::Value(url));
  return values::Array{values::Value(std::move(entry))};
}

}  // namespace

DownloadRef QueueRemoteFiles::MakeRemoteFileRecord(const RemoteFileFacts& facts) {
  auto e = std::make_unique<DownloadQueueElement>();
  e->tag = kRemoteFileElementTag;
  e->hostID = facts.hostID;
  e->filename = facts.name;
  e->urlData = URLEntries(facts.url);
  // A size of zero or less is stored as -1.
  e->fileSize = facts.size > 0 ? facts.size : -1;
  // The connection count comes from the current defaultPorts setting.
  e->connections = util::CurrentSettings()->defaultPorts;
  e->status = kStatusOnHold;
  // A known modification date fills both the start and end dates; without one they keep the
  // record's defaults.
  if (facts.modified) e->startDate = e->endDate = *facts.modified;
  e->flags = kRemoteFileFlags;
  e->useAuth = facts.useAuth;
  e->authUser = facts.user;
  e->authPassword = facts.password;
  WrapperRef w = DownloadQueueWrapper::Create(std::move(e));
  w->setOwner(facts.owner);
  w->setGroup(facts.group);
  w->setMode(facts.mode);
  // The Kind column shows the system's words for the name's extension, nothing without them.
  if (std::string kind = desktop::KindTextForFileName(facts.name); !kind.empty()) w->setKind(std::move(kind));
  return w;
}

void QueueRemoteFiles::SetRemoteFileName(const RemoteHandle& record, const std::string& name,
                                         const std::string& url) {
  if (!record) return;
  // The handle must hold a DownloadQueueWrapper, as MakeRemoteFileRecord returns.
  auto& w = *static_cast<DownloadQueueWrapper*>(record.get());
  w.element().filename = name;
  // All of the record's mirrors are replaced by this one URL.
  w.element().urlData = URLEntries(url);
}

void QueueRemoteFiles::SetRemoteFileMode(const RemoteHandle& record, std::uint32_t mode) {
  if (!record) return;
  static_cast<DownloadQueueWrapper*>(record.get())->setMode(mode);
}

RemoteHandle QueueRemoteFiles::BeginDownloadGroup(const std::string& title) {
  return std::make_shared<DownloadUndoGrouping>(title);
}

std::uint32_t QueueRemoteFiles::AddRemoteDownload(const RemoteDownloadRequest& request,
                                                  const RemoteHandle& group) {
  AddDownloadRequest r;
  r.urlEntries = URLEntries(request.url);
  r.connections = request.connections;
  // An empty folder path sets no destination, so the default download folder is used.
  if (!request.destinationFolder.empty())
    r.destination = MakeAliasBytes(files::FileRef(request.destinationFolder));
  r.useAuth = request.useAuth;
  r.user = request.user;
  r.password = request.password;
  r.select = true;
  // A null group leaves the download ungrouped and without a batch id.
  auto* grouping = static_cast<DownloadUndoGrouping*>(group.get());
  if (grouping) r.batchID = grouping->uuid();
  // The group registers one undo step for all of its downloads when it ends.
  TruvaneUndoDisableRegistration();
  const DownloadUID uid = AddDownload(r);
  TruvaneUndoEnableRegistration();
  // Zero means AddDownload added nothing; the group is not touched.
  if (uid == 0) return 0;
  if (WrapperRef w = LookUpDownloadWrapper(uid)) {
    if (grouping) grouping->addDownload(w);
    // The relative location is set only when the request carries one.
    if (request.relativeLocation) w->setRelativeLocation(request.relativeLocation);
  }
  return uid;
}

}  // namespace queue
