/*
 * Forwards each call of the engine's transfer log window service to the matching free function of
 * the global log window or of the transfer information windows, and adds no state of its own.
 */
#include "app/ui/transfer_log/transfer_log_windows.h"

#include "app/ui/transfer_log/log_window.h"
#include "app/ui/transfer_log/transfer_info_window.h"

namespace ui {

void ToolboxTransferLogWindows::AppendGlobalLogText(const std::string& entry) {
  AppendToGlobalLogWindow(entry);
}

void ToolboxTransferLogWindows::ScrollGlobalLogToEnd() {
  ScrollGlobalLogWindowToEnd();
}

void ToolboxTransferLogWindows::ShowGlobalLogWindow() {
  BringGlobalLogWindowToFront();
}

void ToolboxTransferLogWindows::RequestTransferInfoRedraw(engine::TransferInfoWindowId window) {
  SendTransferLogChanged(window);
}

}  // namespace ui
