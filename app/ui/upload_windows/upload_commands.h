#pragma once
// The uploads' small commands: the links of file-hosting uploads copied to the clipboard,
// the file choosers that start an upload, and the selected rows' files sent.
//
// Main thread only.

#include <optional>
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

// Asks for one file to send; its path, nothing when the person cancels.
std::optional<std::string> ChooseFileForSending();
// Command 'SnFi' (and 'New+' in My Uploads): asks for a file and opens the send-files window
// for it.
void ChooseFileToSend();
// Command 'SeSf': the send-files window for the selected rows' local files (a download's
// finished file, an upload's file, a received file); nothing when none has one.
void SendSelectedFiles();

// Command 'URse': asks for files (several at once) and queues each, in the order chosen,
// for the file-hosting service. Nothing is queued when the person cancels.
void ChooseRapidShareUploadFiles();

}  // namespace ui
