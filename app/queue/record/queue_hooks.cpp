/*
 * Logs the text to the transfer log as an error, then shows it through the installed message hook,
 * if one is installed.
 */
#include "app/queue/record/queue_hooks.h"

#include "app/engine/log/transfer_log.h"
#include "app/util/settings/store/settings_store.h"

namespace queue {

void ShowQueueMessage(const std::string& text) {
  engine::LogMessageToGlobalLog(true, "%@", {text});
  if (auto& show = QueueHooksSlot::Get().showMessage) show(text);
}

void ReportQueueFailure(const std::string& text) {
  engine::LogMessageToGlobalLog(true, "%@", {text});
  // Only failures honour the error-log-only setting.
  if (util::CurrentSettings()->useErrorLog) return;
  if (auto& show = QueueHooksSlot::Get().showMessage) show(text);
}

}  // namespace queue
