#pragma once
// Calls the queue core makes into its own later pieces (smart folders, history, displayed
// views) and into the shell's message window. Each hook does nothing until its owner installs it at start-up,
// so the core runs - and is tested - without them; tests install recording ones.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/queue/record/download_queue_wrapper.h"
#include "platform/runtime/seams/hook_slot.h"
#include "platform/values/url/url.h"

namespace queue {

struct QueueHooks {
  // A download's searchable attributes changed (DownloadAttributeChangeBits).
  std::function<void(const WrapperRef&, std::uint32_t bits)> noteElementChanged;
  // The download leaves its history day (the day loses its row when it is left empty).
  std::function<void(const WrapperRef&)> removeFromHistory;
  // The message window for a failure the user must see (the caller has logged it: use
  // ShowQueueMessage).
  std::function<void(const std::string& text)> showMessage;
  // A save of the queue file failed, the first time since one worked: said where a person
  // sees it whatever the error-log setting, since the transfer log may sit on the same
  // full disk (the caller has logged it too).
  std::function<void(const std::string& text)> saveFailed;
  // The changes marked in this pass of the main loop go to the disk (MarkQueueDirty).
  std::function<void()> keepChanges;
};

using QueueHooksSlot = runtime::HookSlot<QueueHooks>;

// Logs a failure to the transfer log as an error and, unless the user chose the error log
// only, shows it in the message window.
void ReportQueueFailure(const std::string& text);

// Logs the message to the transfer log as an error and shows it in the message window:
// a message reaches the log even where no window can show it.
void ShowQueueMessage(const std::string& text);

}  // namespace queue
