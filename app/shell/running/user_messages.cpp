#include "app/shell/running/user_messages.h"

#include "app/shell/running/dock_tile.h"

#include "app/ui/inspector/download_inspector.h"

#include <memory>
#include <utility>

#include "app/queue/record/queue_hooks.h"
#include "app/ui/services/main_list_services.h"
#include "app/ui/small_windows/message_window.h"
#include "platform/toolbox/app/application.h"

namespace shell {

namespace {

MessageCapture*& InnermostCapture() {
  static MessageCapture* capture = nullptr;
  return capture;
}

// The list's services before (and, headless, without) a main window: nothing to show rows,
// folders or bars on, but an inspector may be open. With a window, the window's services
// wrap this one and answer the rest.
class HeadlessMainList : public ui::MainListServices {
 public:
  // No list, no folder rows, no bars: there is nothing to show these on.
  void AddElementToDownloadsView(const ui::DownloadRef&) override {}
  bool IsLibraryViewShown() override { return false; }
  void AddNewDownloadRow(const ui::DownloadRef&, bool) override {}
  void RevealDownloadRow(std::uint32_t) override {}
  void RequestShowDownload(std::uint32_t) override {}
  void UpdateDownloadRow(std::uint32_t) override {}
  void AdjustStatusTotals(const ui::DownloadRef&, std::int64_t, std::int64_t) override {}
  void RefreshStatusBar() override {}
  void RefreshTransferLogView(std::uint32_t) override {}
  void MiniWindowShowDownload(const ui::DownloadRef&) override {}
  void MiniWindowShowDownloadIfNone(const ui::DownloadRef&) override {}
  void PostActiveDownloadsChange() override {}
  void RemoveFolderRow(std::uint32_t) override {}
  void SelectFolderRow(std::uint32_t) override {}
  void RemoveDownloadRows(const std::vector<std::uint32_t>&) override {}
  void UpdateDownloadColumn(std::uint32_t, const std::vector<std::uint32_t>&) override {}
  void RefillMainList() override {}
  void RequestRedisplayCurrentFolder() override {}
  void CloseDownloadInspector(const ui::DownloadRef& d) override {
    if (d) ui::CloseDownloadInspector(d->element().uid);
  }
  void NotifyMiniWindowDownloadRemoved(const ui::DownloadRef&) override {}
  // A count the tray shows changed (the window's notices say which): the tile is drawn
  // again now, not at the next tick, which redraws it only while the speeds are shown.
  void MarkDockTileChanged() override { UpdateDockTile(); }
};

}  // namespace

MessageCapture::MessageCapture() : outer_(InnermostCapture()) {
  InnermostCapture() = this;
}

MessageCapture::~MessageCapture() {
  InnermostCapture() = outer_;
}

std::vector<std::string> MessageCapture::Take() {
  return std::exchange(messages_, {});
}

void ShowUserMessage(const std::string& text) {
  if (MessageCapture* capture = InnermostCapture()) capture->messages_.push_back(text);
  if (!toolbox::Application::Shared().IsOffscreen()) ui::ShowGatheredMessage(text);
}

void InstallUserMessages() {
  queue::QueueHooksSlot::Get().showMessage = ShowUserMessage;
  ui::MainListServicesSlot::Set(std::make_unique<HeadlessMainList>());
}

}  // namespace shell
