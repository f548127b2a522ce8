#pragma once
// The log window of one upload: titled with the upload's file name, its log (the commands,
// replies and status lines of its transfers) in a read-only, selectable text view under a
// strip with the "Email Log to Support" button. At most one window per upload: showing it again
// brings the open one to the front; once closed, the next showing makes a new one. An open
// window follows the log as the transfer writes it.
//
// "Email Log to Support" (command 'Emal') starts a message to the support mailbox with the subject
// "Truvane Log" and the log as its body (its tail when long, as the download's transfer
// information window sends it).
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/upload/queue/upload_item.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

inline constexpr std::int32_t kUploadLogTextID = 1;  // the text view, {'Truv', 1}
inline constexpr std::int32_t kUploadLogButtonID = 2;

toolbox::Window* ShowUploadLogWindow(const std::shared_ptr<upload::UploadItem>& item);
// The upload's open log window, or null.
toolbox::Window* FindUploadLogWindow(const upload::UploadItem& item);
// The upload's log changed: its open window shows it as it is now.
void UpdateUploadLogWindow(const upload::UploadItem& item);
void CloseUploadLogWindows();

// "mailto:<support>?subject=Truvane%20Log&Body=<log>"; nothing without a log.
std::optional<std::string> UploadLogMailtoURL(std::string_view log);

}  // namespace ui
