#pragma once
// Small questions the lists and commands ask of the queue: downloads by status, the URL
// texts of a download, the transfer rates.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/queue/record/download_queue_wrapper.h"

namespace queue {

// The downloads whose status has a bit of `mask`: of the folder's items when `folder` lists
// items, else of the whole queue.
std::vector<WrapperRef> CopyElementsWithStatus(DownloadStatus mask, ViewID folder = 0);

// The URL texts of the download's entries joined by "\r".
std::string CopyElementURLList(const DownloadQueueElement& e);
// The same without the user-information parts.
std::string CopyElementURLDisplayList(const DownloadQueueElement& e);

// (downloads, uploads), bytes per second.
std::pair<float, float> SumTransferRates();

}  // namespace queue
