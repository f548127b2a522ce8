#pragma once
// The uploads' small commands: the links of file-hosting uploads copied to the clipboard,
// and the file choosers that start an upload to the file-hosting service.
//
// Main thread only.

#include <string>
#include <vector>

#include "app/upload/queue/upload_item.h"

namespace ui {

// The custom attribute `key` ("downloadurl", "killurl") of each upload to the
// file-hosting service that has it, in the order given; other uploads give nothing.
std::vector<std::string> FileHostLinks(const std::vector<upload::UploadItemRef>& uploads,
                                       const std::string& key);

// Command 'KCUl': the kill links of the selected file-hosting uploads.
void CopyKillURLsToClipboard();
// Command 'CuRl': the URLs of the selected downloads; only when no download is selected,
// the download links of the selected file-hosting uploads.
void CopyDownloadOrUploadURLsToClipboard();

// Command 'URse': asks for files (several at once) and queues each, in the order chosen,
// for the file-hosting service. Nothing is queued when the person cancels.
void ChooseRapidShareUploadFiles();

}  // namespace ui
