// The tray tile follows the counts it shows as soon as the window says one changed.
#include "app/shell/running/dock_tile.h"

#include <gtest/gtest.h>

#include "app/queue/adding/start_download.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/shell/running/user_messages.h"
#include "app/ui/services/main_list_services.h"
#include "platform/toolbox/menus/tray_icon.h"

namespace shell {
namespace {

// Two null images count as the same, and a null and a non-null as different; otherwise the sizes
// must match and then each pixel's ARGB value.
bool SamePicture(const toolbox::Image& a, const toolbox::Image& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.Argb(x, y) != b.Argb(x, y)) return false;
  return true;
}

TEST(DockTile, ARunningDownloadCountTheWindowMarksIsDrawnOnTheTrayIconAtOnce) {
  // Saved so the end of the test can put the shared hook back after InstallUserMessages.
  const auto showMessage = queue::QueueHooksSlot::Get().showMessage;
  InstallUserMessages();
  queue::gActiveDownloads.clear();
  // With the active list emptied, the restored tile gives the reference picture that shows no
  // count.
  RestoreDockTile();
  const toolbox::Image plain = toolbox::TrayIconImage();
  // A single entry in the list makes one running download for the tile to count.
  queue::gActiveDownloads = {4711};
  ui::MainListServicesSlot::Get().MarkDockTileChanged();
  const toolbox::Image badged = toolbox::TrayIconImage();
  EXPECT_FALSE(badged.IsNull());
  EXPECT_FALSE(SamePicture(plain, badged)) << "the tile still shows no count";
  queue::gActiveDownloads.clear();
  ui::MainListServicesSlot::Get().MarkDockTileChanged();
  EXPECT_TRUE(SamePicture(plain, toolbox::TrayIconImage())) << "the count is gone with the download";
  // The services slot is cleared and the saved message hook put back, so the shared state this
  // test touched is left as it was found.
  ui::MainListServicesSlot::Set(nullptr);
  queue::QueueHooksSlot::Get().showMessage = showMessage;
}

}  // namespace
}  // namespace shell
