/*
 * Makes upload items and queues them, and implements the three upload services (queue, rows,
 * handoff) on top of the queue functions and the Uploads() lists. Handles and rows that arrive
 * from the services are turned back into UploadItems before anything acts on them. Selections pass
 * through SelectedUploads, so rows that are not uploads are ignored. Changes to the waiting order
 * set gUploadQueueDirty and tell the list, so the queue is saved and redrawn.
 */
#include "app/upload/interface/upload_interface.h"

#include <algorithm>
#include <cctype>

#include "app/upload/queue/upload_queue.h"
#include "app/upload/services/upload_handoff_service.h"
#include "app/upload/services/upload_list_notices.h"
#include "app/upload/services/upload_queue_service.h"
#include "app/upload/services/upload_rows.h"
#include "app/upload/upload_hooks.h"

namespace upload {

namespace {

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// static_pointer_cast does no type check, so the handle must point at an UploadItem. An empty
// handle gives an empty ref, which every caller here tests.
UploadItemRef ItemOfHandle(const UploadHandle& handle) {
  return std::static_pointer_cast<UploadItem>(handle);
}

class Queue : public UploadQueueService {
 public:
  void RequeueActiveUploads() override { upload::RequeueActiveUploads(); }
  float SumActiveUploadRates() override {
    float sum = 0;
    // Each active upload's speedValue is scaled by 1024. For example, speeds of 1.5 and 2 sum to
    // 3584.
    for (const auto& item : Uploads().activeUploads) sum += item->speedValue * 1024.0f;
    return sum;
  }
  bool DeleteUploadsWithNoFile() override { return DeleteItemsWithNoFile(); }
  void MarkUploadsChanged() override { gUploadQueueDirty = true; }
  void QueueSelectedUploads(const std::vector<UploadRowRef>& selection) override {
    for (const auto& item : SelectedUploads(selection)) AddToWaitingList(item);
  }
  void HoldSelectedUploads(const std::vector<UploadRowRef>& selection) override {
    for (const auto& item : SelectedUploads(selection)) RemoveFromWaitingList(item);
  }
  void StopSelectedUploads(const std::vector<UploadRowRef>& selection) override {
    for (const auto& item : SelectedUploads(selection)) CancelUpload(item);
  }
  void StartSelectedUploads(const std::vector<UploadRowRef>& selection) override {
    for (const auto& item : SelectedUploads(selection)) StartUpload(item);
  }
  // Uploads that are currently uploading are skipped and not counted, so the result is the number
  // actually taken off the queue.
  std::size_t RemoveSelectedUploads(const std::vector<UploadRowRef>& selection, bool) override {
    std::size_t removed = 0;
    for (const auto& item : SelectedUploads(selection)) {
      if (item->stateValue == kUploadUploading) continue;
      RemoveFromQueue(item, false);
      ++removed;
    }
    return removed;
  }
  void AddToQueue(const UploadHandle& handle) override {
    if (auto item = ItemOfHandle(handle)) upload::AddToQueue(item);
  }
  void SelectUploadRow(const UploadHandle& handle) override {
    auto item = ItemOfHandle(handle);
    if (!item) return;
    UploadListNoticesSlot::Get().UploadRowRestored(std::static_pointer_cast<UploadRow>(item));
  }
  std::size_t WaitingCount() override { return Uploads().queueOrder.size(); }
  void RemoveFromWaitingOrder(const UploadHandle& handle) override {
    if (auto item = ItemOfHandle(handle)) RemoveFromWaitingList(item);
  }
  void InsertIntoWaitingOrder(const UploadHandle& handle, std::size_t index) override {
    auto item = ItemOfHandle(handle);
    if (!item) return;
    auto& order = Uploads().queueOrder;
    // The item is taken out first so it is never in the order twice. The index is then clamped to
    // the shortened list, so index 10 in a list of three appends at the end.
    std::erase(order, item);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(index, order.size())), item);
    gUploadQueueDirty = true;
    UploadListNoticesSlot::Get().UploadListChanged();
  }
  std::optional<std::string> ResolveFilePath(const UploadHandle& handle) override {
    auto item = ItemOfHandle(handle);
    if (!item || !item->fileAlias) return std::nullopt;
    // Resolving works on a copy, so the stored alias is not changed here.
    files::AliasRecord alias = *item->fileAlias;
    auto resolved = files::ResolveAlias(alias);
    if (!resolved.ok()) return std::nullopt;
    return resolved->ref.Path();
  }
  void UpdateLocation(const UploadHandle& handle) override {
    if (auto item = ItemOfHandle(handle)) item->UpdateLocation();
  }
};

class Rows : public UploadRowsService {
 public:
  std::vector<UploadRowRef> CopyAllUploadItems() override {
    std::vector<UploadRowRef> rows;
    // The rows come in the key order of the uploadQueue map, not in waiting order.
    for (const auto& [key, item] : Uploads().uploadQueue) rows.push_back(item);
    return rows;
  }
  void CheckUploadFiles() override {
    CheckFiles();
    UploadListNoticesSlot::Get().UploadListChanged();
  }
};

class Handoff : public UploadHandoffService {
 public:
  std::optional<std::string> EnqueueRapidShareFile(const std::string& path) override {
    const UploadItemRef item = UploadItemEnqueueRapidShareFile(path);
    if (!item) return std::nullopt;
    // The uid string is what WithdrawUpload later takes to pull the upload back out.
    return item->uidString();
  }
  void WithdrawUpload(const std::string& uid) override { WithdrawFromQueue(uid); }
  std::int32_t CountActiveUploads() override {
    return static_cast<std::int32_t>(Uploads().activeUploads.size());
  }
  bool EnqueueUpload(const UploadRequest& r) override {
    return UploadItemCreateAndEnqueue(r.localPath, r.host, r.domain, r.user, r.password, r.uploadPath,
                                      r.hostType) != nullptr;
  }
  void CancelUploadsToHost(const std::string& host, int port, const std::string& user,
                           const std::string& password, std::int32_t type) override {
    upload::CancelUploadsToHost(host, port, user, password, type);
  }
  std::int32_t CountUploadsToHost(const std::string& host, int port, const std::string& user,
                                  const std::string& password, std::int32_t type) override {
    return upload::CountUploadsToHost(host, port, user, password, type);
  }
};

}  // namespace

// Row order is kept. shared_from_this works because each row is already owned by a shared_ptr.
std::vector<UploadItemRef> SelectedUploads(const std::vector<UploadRowRef>& selection) {
  std::vector<UploadItemRef> items;
  for (const auto& row : selection) {
    auto* item = dynamic_cast<UploadItem*>(row.get());
    if (item) items.push_back(item->shared_from_this());
  }
  return items;
}

UploadItemRef UploadItemCreateAndEnqueue(const std::string& localPath, const std::string& host,
                                         const std::optional<std::string>& domain, const std::string& user,
                                         const std::string& password, const std::string& uploadPath,
                                         std::int32_t hostType) {
  std::string destination = host;
  if (hostType == kHostTypeFTP && !StartsWithNoCase(destination, "ftp://"))
    destination = "ftp://" + destination;
  if (hostType == kHostTypeFTPS && !StartsWithNoCase(destination, "ftps://"))
    destination = "ftps://" + destination;
  auto alias = files::MakeAlias(files::FileRef(localPath));
  // When no alias can be made, it falls back to a record that holds only the path. Create then
  // resolves it and reports a missing file itself.
  if (!alias.ok()) alias = files::AliasRecord{localPath, "", 0, 0, std::nullopt, false};
  auto item = UploadItem::Create(*alias, destination, domain, user, password, hostType);
  if (!item) return nullptr;
  item->uploadPath = uploadPath;
  // The remote folder is set before queueing. If AddToQueue refuses the item, nothing is returned
  // even though the item was made.
  if (!AddToQueue(item)) return nullptr;
  return item;
}

UploadItemRef UploadItemEnqueueRapidShareFile(const std::string& localPath) {
  auto alias = files::MakeAlias(files::FileRef(localPath));
  // Unlike the general path, a file for which no alias can be made is not queued at all.
  if (!alias.ok()) return nullptr;
  // The file-hosting upload always goes to the fixed kFileHostingHost with an empty user and
  // password.
  auto item = UploadItem::Create(*alias, kFileHostingHost, std::nullopt, "", "", kHostTypeFileHosting);
  if (!item || !AddToQueue(item)) return nullptr;
  return item;
}

std::unique_ptr<UploadQueueService> MakeUploadQueueService() {
  return std::make_unique<Queue>();
}
std::unique_ptr<UploadRowsService> MakeUploadRowsService() {
  return std::make_unique<Rows>();
}
std::unique_ptr<UploadHandoffService> MakeUploadHandoffService() {
  return std::make_unique<Handoff>();
}

}  // namespace upload
