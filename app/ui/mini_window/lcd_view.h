#pragma once
// The mini window's display of one download, drawn like a small liquid-crystal panel: a
// tinted background, arrows to step through the main list's downloads, the file's icon
// and name, a progress bar between the rate and the time left, and a resume or show
// button. The arrows and the arrow keys step, Enter or Return starts, Ctrl+. stops, a
// double click opens the finished file, and the contextual menu offers what suits the
// download's status.
//
// The tint (setting "miniBackRGBA") is baked into the background slices once, and again
// only when the colour setting differs from the one they were built with.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/services/main_list_item.h"
#include "app/upload/interface/send_to_menu.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/toolbox/views/view.h"

namespace ui {

// Parts of the display.
inline constexpr int kLCDPartPrevious = 21;
inline constexpr int kLCDPartAction = 10;
inline constexpr int kLCDPartNext = 20;

// What the display shows of a download, read from its record.
struct LCDDownload {
  std::string name;
  std::int32_t status = 0;
  std::int64_t size = 0;
  std::int64_t done = 0;
  float rate = 0;  // KB/s
  bool hasCompleteFile = false;
};
LCDDownload LCDDownloadOf(const queue::DownloadQueueElement& e);

// The action button: resume (a download that can go on from its bytes), show (a finished
// file), or none.
enum class LCDAction { kNone, kResume, kReveal };
LCDAction LCDActionFor(const LCDDownload& d);

// The rate and time texts, empty unless the download is downloading.
struct LCDTexts {
  std::string rate;
  std::string time;
};
LCDTexts LCDTextsFor(const LCDDownload& d);

// What the menu offers for the finished file: its programs ("Open With") and the
// destinations it can be sent to ("Send To"); either is left out when it has nothing.
struct LCDMenuFileItems {
  std::function<toolbox::MenuRef(const std::string& path)> openWithMenu;
  std::vector<upload::SendToMenuItem> sendTo;
};
// The contextual menu of the followed download (nullptr: none followed); `file`: its
// finished file, when it exists.
toolbox::MenuRef LCDContextMenu(const LCDDownload* d, const std::optional<std::string>& file,
                                const LCDMenuFileItems& fileItems = {});

// The background image with the tint laid over its panel (the plain image for white).
toolbox::Image BuildLCDBackground(const util::SettingsColor& tint);

class LCDView : public toolbox::View {
 public:
  LCDView();

  const queue::WrapperRef& followed() const { return followed_; }
  int phase() const { return phase_; }
  // Follows the download (nullptr: none); the mini window's buttons follow.
  void SetDownload(queue::WrapperRef download);
  // The followed download changed: redrawn, the stripes a step on.
  void DownloadChanged();
  // The followed download left the queue: nothing followed.
  void DownloadRemoved();
  // The previous or next row of the main list, when it is a download.
  void FollowPrevious();
  void FollowNext();

  void Draw(toolbox::DrawingContext& ctx, const toolbox::Rect& dirty) override;
  int HitTest(toolbox::Point where) override;
  void OnPartClicked(int part, const toolbox::MouseEvent& event) override;
  void OnMouseDown(const toolbox::MouseEvent& event) override;
  bool OnKey(const toolbox::KeyEvent& event) override;
  bool AcceptsFocus() const override { return true; }
  bool OnContextualClick(const toolbox::MouseEvent& event) override;
  unsigned OnDragEnter(const toolbox::Drag& drag) override;
  bool OnDrop(const toolbox::Drag& drag) override;
  bool WantsHover() const override { return true; }
  void OnHover(const toolbox::MouseEvent& event) override;
  void OnHoverEnded() override;

 private:
  void Follow(const std::optional<queue::MainListItem>& row);
  void EnsureBackground();

  queue::WrapperRef followed_;
  int phase_ = 0;
  toolbox::Image background_;
  std::optional<util::SettingsColor> builtFor_;
};

}  // namespace ui
