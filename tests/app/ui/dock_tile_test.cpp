// The tray tile follows the counts it shows as soon as the queue says one changed.
#include "app/ui/tray/dock_tile.h"

#include <gtest/gtest.h>

#include "app/queue/record/queue_tables.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_services.h"
#include "platform/toolbox/menus/tray_icon.h"

namespace ui {
namespace {

bool SamePicture(const toolbox::Image& a, const toolbox::Image& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.Argb(x, y) != b.Argb(x, y)) return false;
  return true;
}

TEST(DockTile, ARunningDownloadCountTheWindowMarksIsDrawnOnTheTrayIconAtOnce) {
  const auto listener = MakeWindowQueueListener();
  queue::gActiveDownloads.clear();
  RestoreDockTile();
  const toolbox::Image plain = toolbox::TrayIconImage();
  queue::gActiveDownloads = {4711};
  listener->CountsChanged();
  const toolbox::Image badged = toolbox::TrayIconImage();
  EXPECT_FALSE(badged.IsNull());
  EXPECT_FALSE(SamePicture(plain, badged)) << "the tile still shows no count";
  queue::gActiveDownloads.clear();
  listener->CountsChanged();
  EXPECT_TRUE(SamePicture(plain, toolbox::TrayIconImage())) << "the count is gone with the download";
}

// The window's own notice of a changed count ("active downloads change", which also sets
// the badge of My Downloads) redraws the tile too.
TEST(DockTile, TheWindowsNoticeOfRunningDownloadsRedrawsTheTile) {
  queue::gActiveDownloads.clear();
  RestoreDockTile();
  const toolbox::Image plain = toolbox::TrayIconImage();
  queue::gActiveDownloads = {4711};
  MainWindowNotificationHandler("active downloads change");
  EXPECT_FALSE(SamePicture(plain, toolbox::TrayIconImage())) << "the tile still shows no count";
  queue::gActiveDownloads.clear();
  MainWindowNotificationHandler("active downloads change");
  EXPECT_TRUE(SamePicture(plain, toolbox::TrayIconImage()));
}

}  // namespace
}  // namespace ui
