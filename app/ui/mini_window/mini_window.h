#pragma once
// The mini window: a small frameless window that stands in for the main window. It
// follows one download in its display (lcd_view.h) with start, stop and remove buttons, a
// download speed slider between a slow and a fast image, and, narrowed to its compact
// width, three labels (active, queued, total rate) over a drop area for URLs and browser
// downloads. It draws its own close, minimise and zoom buttons and its own size grip,
// whose drag snaps the width (mini_window_rules.h). At most one exists.
//
// Main thread only.

#include <cstdint>

#include "app/queue/services/main_list_item.h"
#include "platform/toolbox/views/drag.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

// Views, {'Truv', id}.
inline constexpr std::int32_t kMiniSizeBox = 1;
inline constexpr std::int32_t kMiniLCD = 2;
inline constexpr std::int32_t kMiniFastImage = 3;
inline constexpr std::int32_t kMiniSlowImage = 4;
inline constexpr std::int32_t kMiniSlider = 5;
inline constexpr std::int32_t kMiniStartButton = 100;
inline constexpr std::int32_t kMiniStopButton = 101;
inline constexpr std::int32_t kMiniRemoveButton = 102;
inline constexpr std::int32_t kMiniDropArea = 104;
inline constexpr std::int32_t kMiniActiveLabel = 200;
inline constexpr std::int32_t kMiniQueuedLabel = 201;
inline constexpr std::int32_t kMiniSpeedLabel = 202;
inline constexpr std::int32_t kMiniBackground = 301;

inline constexpr const char kMiniWindowFrameKey[] = "miniWindow";
inline constexpr double kMiniWindowHeight = 96;

// Shows the mini window (only again when it exists).
void ShowMiniWindow();
// Disposes it, selects again the source-list row it remembered and shows the main window.
void CloseMiniWindow();
toolbox::Window* GetMiniWindow();
// 'ShFl': the main window hidden and the mini window shown, or the mini window closed.
void ToggleMiniWindow();
// Start-up: shown when "defaultToMini" is on and the main window is not shown.
void ShowMiniWindowIfNeeded();

void MiniWindowShowDownload(const queue::DownloadRef& download);
void MiniWindowShowDownloadIfNone(const queue::DownloadRef& download);
void NotifyMiniWindowDownloadChanged(std::uint32_t uid);
void NotifyMiniWindowDownloadRemoved(const queue::DownloadRef& download);

// Buttons 100-102 by the followed download's status.
void MiniWindowRefresh();
// Labels 200-202: active and queued counts, the total rate.
void MiniWindowUpdateLabels();
// "floaterAlpha" and "float above all" applied to the open window.
void SetMiniWindowAlpha();
void SetMiniWindowFloating();
// A slider value: 0-13 a preset limit (the limiter told), 14 and above no limit.
void MiniWindowSetSpeedLimit(int presetIndex);
// The text the slider's help tag shows for the current limit.
std::string MiniWindowSpeedTagText();
// The commands of the followed download (start, stop, hold, queue, remove, edit ...).
void MiniWindowProcessCommand(values::FourCharCode command);
// Width snapping of a live resize that started at `startWidth`, to `width`.
void ResizeMiniWindow(double startWidth, double width);

// Drags of URL text and browser downloads.
bool MiniWindowAcceptsDrag(const toolbox::Drag& drag);
bool MiniWindowReceiveDrag(const toolbox::Drag& drag);

// Internal, for the display: the mouse over the window (opacity) and the UID followed.
void MiniWindowHover(bool inside);
void NoteFollowedDownload(std::uint32_t uid);

}  // namespace ui
