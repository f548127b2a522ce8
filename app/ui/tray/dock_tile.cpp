/*
 * Builds the tray icon's picture from the current figures and settings. CurrentDockBadgeFigures
 * gathers the counts, the rates and the display switches. DockTileWithBadges and DrawTrayRateGraph
 * render a 128-pixel square with a bottom-left origin, so the badge rows count up from the bottom,
 * and the result is handed to the tray. UpdateDockTile leaves the tile alone while the graph is
 * on, because DrawTrayRateGraph then draws the badges over the graph.
 */
#include "app/ui/tray/dock_tile.h"

#include "app/queue/operations/queue_queries.h"
#include "app/queue/record/queue_tables.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/ui/views/resource_images.h"
#include "app/upload/queue/upload_queue.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/menus/tray_icon.h"

namespace ui {
namespace {

constexpr int kTile = 128;

// With no icon for the creator code this gives an empty image, which DockTileWithBadges skips
// drawing.
toolbox::Image PlainIcon() {
  auto icon = GetIcon(kAppCreator, kAppCreator);
  return icon ? *icon : toolbox::Image();
}

// Each 16-bit channel is scaled to 0..1: 65535 gives 1.0 and 32768 about 0.5; alpha passes through
// as it is.
toolbox::Color ColorOf(const util::SettingsColor& c) {
  return {c.rgb.red / 65535.0, c.rgb.green / 65535.0, c.rgb.blue / 65535.0, c.alpha};
}

}  // namespace

DockBadgeFigures CurrentDockBadgeFigures() {
  const auto settings = util::CurrentSettings();
  DockBadgeFigures f;
  f.showSpeeds = util::ReadSetting(util::kShowSpeedsKey);
  f.displayDownloads = settings->displayJobsInDock;
  f.displayUploads = settings->displayUploadCountInDock;
  f.displayReceived = settings->displayReceivedFilesInDock;
  f.downloads = static_cast<std::int32_t>(queue::gActiveDownloads.size());
  f.uploads = static_cast<std::int32_t>(upload::Uploads().activeUploads.size());
  f.receivedFiles = sharing::RunningUploadServers();
  // The rates are summed only when they will be shown; otherwise they keep their defaults.
  if (f.showSpeeds) {
    const auto [down, up] = queue::SumTransferRates();
    f.downloadKBps = down;
    f.uploadKBps = up;
  }
  return f;
}

std::optional<toolbox::Image> DockTileWithBadges(const DockBadgeFigures& figures) {
  if (!DockBadgesWanted(figures)) return std::nullopt;
  const toolbox::Image icon = PlainIcon();
  const auto rows = DockBadgeLayout(figures);
  return toolbox::Image::Render(kTile, kTile, toolbox::Origin::kBottomLeft,
                                [&](toolbox::DrawingContext& ctx) {
                                  if (!icon.IsNull()) ctx.DrawImage({0, 0, kTile, kTile}, icon);
                                  DrawDockBadges(ctx, rows);
                                });
}

void UpdateDockTile() {
  if (util::CurrentSettings()->displayGraphInDock) return;
  const auto tile = DockTileWithBadges(CurrentDockBadgeFigures());
  toolbox::SetTrayIconImage(tile ? *tile : PlainIcon());
}

void RestoreDockTile() {
  toolbox::SetTrayIconImage(PlainIcon());
}

void DrawTrayRateGraph(DockRateGraph& graph) {
  const auto settings = util::CurrentSettings();
  const DockBadgeFigures figures = CurrentDockBadgeFigures();
  // No DockBadgesWanted check is made here: the layout itself leaves out each row whose switch is
  // off or which has no count to show, so with nothing wanted only the graph is drawn.
  const auto rows = DockBadgeLayout(figures);
  toolbox::SetTrayIconImage(
      toolbox::Image::Render(kTile, kTile, toolbox::Origin::kBottomLeft, [&](toolbox::DrawingContext& ctx) {
        DrawDockRateGraph(ctx, graph, ColorOf(settings->dockBack), ColorOf(settings->dockFore));
        DrawDockBadges(ctx, rows);
      }));
}

}  // namespace ui
