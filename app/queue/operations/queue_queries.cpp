/*
 * Answers read-only questions about the queue: which downloads have a status, in one folder or in
 * the whole queue; the URL list of a download, as stored or with user info taken out for display;
 * and the summed download and upload rates. The whole-queue lookups hold gQueueItemsLock while
 * they read.
 */
#include "app/queue/operations/queue_queries.h"

#include "app/queue/folders/folder_table.h"
#include "app/queue/record/queue_tables.h"
#include "app/upload/services/upload_queue_service.h"
#include "app/util/text/url_utilities.h"

namespace queue {
namespace {

std::string JoinURLs(const DownloadQueueElement& e, bool withoutUserInfo) {
  std::string text;
  bool first = true;
  // URL entries without a string "url" are skipped; the rest are joined with a carriage return and
  // no separator at the end.
  for (const values::Value& entry : e.urlData) {
    const values::Value* url = entry.Find("url");
    if (url == nullptr || !url->IsString()) continue;
    std::string one = *url->AsString();
    if (withoutUserInfo) {
      // When the URL cannot be parsed or the user info cannot be removed, the stored string is
      // shown unchanged.
      if (auto parsed = values::Url::Create(one))
        one = util::CopyURLStringWithoutUserInfo(*parsed).value_or(one);
    }
    if (!first) text += "\r";
    text += one;
    first = false;
  }
  return text;
}

}  // namespace

std::vector<WrapperRef> CopyElementsWithStatus(DownloadStatus mask, ViewID folderID) {
  std::vector<WrapperRef> out;
  // Folder 0, a missing folder and a folder that lists no items all fall through to the whole
  // queue.
  FolderRef folder = folderID != 0 ? LookUpFolder(folderID) : nullptr;
  if (folder && folder->HasItems()) {
    for (const auto& [uid, w] : folder->Items()) {
      if (w->status() & mask) out.push_back(w);
    }
    return out;
  }
  runtime::RegionGuard lock(gQueueItemsLock);
  for (const auto& [uid, w] : gQueueItems) {
    if (w->status() & mask) out.push_back(w);
  }
  return out;
}

std::string CopyElementURLList(const DownloadQueueElement& e) {
  return JoinURLs(e, false);
}

std::string CopyElementURLDisplayList(const DownloadQueueElement& e) {
  return JoinURLs(e, true);
}

std::pair<float, float> SumTransferRates() {
  float downloads = 0;
  {
    runtime::RegionGuard lock(gQueueItemsLock);
    // Active UIDs no longer found in gQueueItems add nothing; the upload total is asked for after
    // the lock is released.
    for (DownloadUID uid : gActiveDownloads) {
      auto it = gQueueItems.find(uid);
      if (it != gQueueItems.end()) downloads += it->second->element().rate;
    }
  }
  return {downloads, upload::UploadQueueServiceSlot::Get().SumActiveUploadRates()};
}

}  // namespace queue
