/*
 * Draws and drives the mini window's one-download display. The free functions turn a download
 * record into plain values (LCDDownloadOf), then choose the action button (LCDActionFor), the rate
 * and time texts (LCDTextsFor) and the contextual menu (LCDContextMenu), so Draw, HitTest and the
 * click handlers all work from the same decisions on one snapshot. LCDView holds the followed
 * download, a stripe phase that advances on each change, and a tinted background that is rebuilt
 * only when the tint setting changes. Commands, drags and hover go back through the mini window's
 * functions, and those functions call SetDownload, DownloadChanged and DownloadRemoved on this
 * view.
 */
#include "app/ui/mini_window/lcd_view.h"

#include <cmath>
#include <filesystem>

#include "app/queue/adding/add_download.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/record/download_status.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_context_menu.h"
#include "app/ui/main_list/list_drag.h"
#include "app/ui/main_window/window_commands.h"
#include "app/ui/mini_window/mini_window.h"
#include "app/ui/mini_window/mini_window_rules.h"
#include "app/ui/upload_windows/send_destinations.h"
#include "app/ui/views/resource_images.h"
#include "app/util/commands/command_codes.h"
#include "platform/files/refs/file_ref.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/drawing/color_blend.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace ui {

using toolbox::Color;
using toolbox::DrawingContext;
using toolbox::Image;
using toolbox::Rect;

// Copies only the fields the display needs, so drawing and the decisions read one consistent
// snapshot. A download counts as having a complete file whenever its completeURL converts to true.
LCDDownload LCDDownloadOf(const queue::DownloadQueueElement& e) {
  LCDDownload d;
  d.name = e.filename;
  d.status = e.status;
  d.size = e.fileSize;
  d.done = e.progress;
  d.rate = e.rate;
  d.hasCompleteFile = static_cast<bool>(e.completeURL);
  return d;
}

// Completed counts as busy, so a finished download never offers resume. For example, stopped with
// 500 bytes done gives kResume, completed with a complete file gives kReveal, and queued with 0
// bytes done gives kNone.
LCDAction LCDActionFor(const LCDDownload& d) {
  const bool busy = d.status == queue::kStatusDownloading || d.status == queue::kStatusStarting ||
                    d.status == queue::kStatusCompleted;
  if (!busy && d.done > 0) return LCDAction::kResume;
  if (d.status == queue::kStatusCompleted && d.hasCompleteFile) return LCDAction::kReveal;
  return LCDAction::kNone;
}

// Only a downloading download gets texts. Every other status returns both strings empty, which
// Draw then measures as zero width. The time falls back to the localized "Unknown" when
// LCDTimeLeftText has no value.
LCDTexts LCDTextsFor(const LCDDownload& d) {
  if (d.status != queue::kStatusDownloading) return {};
  LCDTexts t;
  t.rate = values::Format(values::Localized("kMiniWindowSpeed"), {static_cast<double>(d.rate)});
  t.time = LCDTimeLeftText(d.rate, d.size, d.done).value_or(values::Localized("Unknown"));
  return t;
}

toolbox::MenuRef LCDContextMenu(const LCDDownload* d, const std::optional<std::string>& file,
                                const LCDMenuFileItems& fileItems) {
  // With no followed download the menu comes back empty, and OnContextualClick then shows nothing.
  // With a download, the menu always ends with the details and copy items, so it is never empty.
  auto menu = toolbox::Menu::Create(1024);
  if (!d) return menu;
  auto item = [&](const char* text, values::FourCharCode command) {
    menu->AppendItem(values::Localized(text), command);
  };
  // Adds a separator only after a non-separator item, so the menu never starts with one or gets
  // two in a row. Items are numbered from 1, so Item(n) is the last one.
  auto separator = [&] {
    const int n = menu->CountItems();
    if (n > 0 && !menu->Item(n)->separator) menu->AppendSeparator();
  };
  if (file) {
    AppendOpenWithItem(*menu, *file, fileItems.openWithMenu);
    item("Reveal in Finder", util::kCmdReveal);
    separator();
  }
  // A finished download offers to run again through the same command that starts the selection.
  if (d->status == queue::kStatusCompleted) {
    item("Download Again", util::kCmdStartSelected);
    separator();
  }
  if (file && !fileItems.sendTo.empty()) {
    AppendSendToItem(*menu, fileItems.sendTo);
    separator();
  }
  // Editing, holding, queueing and removing are left out while the download is transferring.
  if (d->status != queue::kStatusDownloading) {
    item("Edit Download...", util::kCmdEdit);
    if (d->status == queue::kStatusQueued) item("Hold Download", util::kCmdHoldSelected);
    if (d->status == queue::kStatusOnHold || d->status == queue::kStatusStopped ||
        d->status == queue::kStatusFailed)
      item("Queue Download", util::kCmdQueueSelected);
    // Option held: remove at once; otherwise the confirming form with "...".
    const std::string remove = values::Localized("Remove Download");
    menu->AppendItem(
        toolbox::MenuItem{.text = values::Format("%@...", {remove}), .command = util::kCmdRemove});
    menu->AppendItem(toolbox::MenuItem{.text = remove, .command = util::kCmdRemove, .dynamic = true});
  }
  separator();
  item("View Transfer Details...", util::kCmdShowTransferDetails);
  item("Copy URL To Clipboard", toolbox::kCommandCopy);
  return menu;
}

// Tint components run from 0 to 65535 and are scaled to 0–1, so a red of 32768 becomes about 0.5.
// Pure white needs no blend, so the artwork is returned as is. A missing resource gives a null
// image, which Draw skips.
Image BuildLCDBackground(const util::SettingsColor& tint) {
  auto art = CreateImageFromResource("lcd_background");
  if (!art) return Image();
  const bool white = tint.rgb.red == 65535 && tint.rgb.green == 65535 && tint.rgb.blue == 65535;
  if (white) return *art;
  const Color colour{tint.rgb.red / 65535.0, tint.rgb.green / 65535.0, tint.rgb.blue / 65535.0, tint.alpha};
  // The panel (2, 1, 12, 45) takes the tint's hue; the rim keeps the artwork's own.
  const Image tinted = toolbox::ApplyColorBlend(art->Slice(2, 1, 12, 45), colour);
  // The full artwork is drawn first. The panel rectangle is then cleared so the untinted pixels
  // don't show under the tinted slice, which is drawn in their place.
  return Image::Render(art->width(), art->height(), toolbox::Origin::kTopLeft, [&](DrawingContext& ctx) {
    ctx.DrawImage({0, 0, static_cast<double>(art->width()), static_cast<double>(art->height())}, *art);
    ctx.ClearRect({2, 1, 12, 45});
    ctx.DrawImage({2, 1, 12, 45}, tinted);
  });
}

LCDView::LCDView() = default;

// Records the followed uid (0 for none), which DownloadToFollow reuses when the window opens
// again. Then refreshes the mini window's buttons for the new status and redraws.
void LCDView::SetDownload(queue::WrapperRef download) {
  followed_ = std::move(download);
  NoteFollowedDownload(followed_ ? followed_->uid() : 0);
  MiniWindowRefresh();
  Invalidate();
}

// Each change advances the stripe phase, which Draw adds to the pattern phase, so the stripes of
// an unknown-size download move one step per update.
void LCDView::DownloadChanged() {
  phase_ = NextLCDStripePhase(phase_);
  Invalidate();
  MiniWindowRefresh();
}

// Clears the reference, so Draw shows the inactive image and the mini window's commands see
// nothing followed.
void LCDView::DownloadRemoved() {
  followed_ = nullptr;
  Invalidate();
  MiniWindowRefresh();
}

// Any row that is not a download, and no row at all, leave nothing followed.
void LCDView::Follow(const std::optional<queue::MainListItem>& row) {
  if (row && row->kind() == queue::RowKind::kDownload)
    SetDownload(row->shared<queue::DownloadQueueWrapper>());
  else
    SetDownload(nullptr);
}

// The main list's row of the followed download, for stepping from it.
namespace {
// Wraps the followed download as a list item for the stepping functions. With nothing followed
// there is no row, and FollowPrevious and FollowNext then pass nullptr.
std::optional<queue::MainListItem> RowOf(const queue::WrapperRef& w) {
  if (!w) return std::nullopt;
  return queue::MainListItem(w);
}
}  // namespace

void LCDView::FollowPrevious() {
  const auto row = RowOf(followed_);
  Follow(GetPreviousBrowserItem(row ? &*row : nullptr));
}

void LCDView::FollowNext() {
  const auto row = RowOf(followed_);
  Follow(GetNextBrowserItem(row ? &*row : nullptr));
}

// Rebuilds only when the stored tint differs from the one last built. A failed build still records
// the tint, so it is not tried again until the setting changes.
void LCDView::EnsureBackground() {
  const util::SettingsColor tint = util::CurrentSettings()->miniBack;
  if (builtFor_ && *builtFor_ == tint) return;
  background_ = BuildLCDBackground(tint);
  builtFor_ = tint;
}

void LCDView::Draw(DrawingContext& ctx, const Rect&) {
  const toolbox::Size size = GetSize();
  const double w = size.width, h = size.height;
  EnsureBackground();
  if (!background_.IsNull()) {
    // Three slices stretch the background to any width: the 6-pixel left and right ends keep their
    // size, and artwork columns 7 to 10 stretch across the w - 12 middle.
    const int bh = background_.height();
    ctx.DrawImage({0, 0, 6, h}, background_.Slice(0, 0, 6, bh));
    ctx.DrawImage({6, 0, w - 12, h}, background_.Slice(7, 0, 4, bh));
    ctx.DrawImage({w - 6, 0, 6, h}, background_.Slice(background_.width() - 6, 0, 6, bh));
  }
  if (auto buttons = CreateImageFromResource("lcd_buttons")) {
    const int hl = highlighted_part();
    // The button strip holds 11-pixel frames: previous at x 11 (0 when highlighted) and next at x
    // 44 (55 when highlighted).
    ctx.DrawImage({8, 18, 11, 11}, buttons->Slice(hl == kLCDPartPrevious ? 0 : 11, 0, 11, 11));
    ctx.DrawImage({w - 19, 18, 11, 11}, buttons->Slice(hl == kLCDPartNext ? 55 : 44, 0, 11, 11));
  }
  // With nothing followed only the centered inactive image is drawn. For example, a 274-wide view
  // and a 100-wide image place it at x 87.
  if (!followed_) {
    if (auto inactive = CreateImageFromResource("lcd_inactive")) {
      const double iw = inactive->width(), ih = inactive->height();
      ctx.DrawImage({std::floor((w - iw) / 2), std::floor((h - ih) / 2), iw, ih}, *inactive);
    }
    return;
  }
  const LCDDownload d = LCDDownloadOf(std::as_const(*followed_).element());
  const LCDAction action = LCDActionFor(d);
  // The action icon drops to half opacity while its part is highlighted.
  if (action != LCDAction::kNone) {
    if (auto icon = GetCellIcon(action == LCDAction::kResume ? kCellIconResume : kCellIconReveal)) {
      ctx.SaveGState();
      if (highlighted_part() == kLCDPartAction) ctx.SetAlpha(0.5);
      ctx.DrawImage({w - 37, 16, 16, 16}, *icon);
      ctx.RestoreGState();
    }
  }
  const LCDTexts texts = LCDTextsFor(d);
  toolbox::TextStyle style;
  style.font = toolbox::GetThemeFont(toolbox::ThemeFont::kMini);
  // The rate width is cut to whole pixels, and the time text ends 18 pixels from the right edge,
  // so the bar fits between the two.
  const double rateWidth = std::trunc(toolbox::MeasureText(texts.rate, style.font).width);
  const double timeWidth = toolbox::MeasureText(texts.time, style.font).width;
  const double timeX = std::trunc(w - 18 - timeWidth);
  ctx.DrawText(texts.rate, {18, h - 14, 100, 12}, style);
  ctx.DrawText(texts.time, {timeX, h - 14, 100, 12}, style);

  // Worked example: w 274, rate text 50 wide, time text 40 wide gives timeX 216 and x0 72. With an
  // action icon barWidth is 216 - 72 - 24 = 120; without one it is 140.
  const double x0 = 18 + rateWidth + 4;
  const double barWidth = timeX - x0 - (action != LCDAction::kNone ? 24 : 4);
  // The bar background needs its two 3-pixel caps, so it is drawn only when wider than 6.
  if (auto back = CreateImageFromResource("progress_back"); back && barWidth > 6) {
    ctx.DrawImage({x0, h - 13, 3, 10}, back->Slice(0, 0, 3, 10));
    ctx.DrawImage({x0 + 3, h - 13, barWidth - 6, 10}, back->Slice(3, 0, 6, 10));
    ctx.DrawImage({x0 + 3 + barWidth - 6, h - 13, 3, 10}, back->Slice(9, 0, 3, 10));
  }
  ctx.SetFillColor(Color::Black());
  ctx.SetStrokeColor(Color{0, 0, 0, 0.5});
  const bool completed = d.status == queue::kStatusCompleted;
  // Known progress draws a dashed 5-pixel line across the bar's inner width, capped at full, and a
  // completed download is always full. For example, 250 of 1000 bytes with barWidth 120 fills 0.25
  // × 114 = 28.5 pixels.
  if ((d.done > 0 && d.size > 0) || completed) {
    const float fraction =
        completed ? 1.0f : std::min(1.0f, static_cast<float>(d.done) / static_cast<float>(d.size));
    ctx.SaveGState();
    ctx.SetLineDash(0, {1, 1});
    ctx.SetLineWidth(5);
    ctx.StrokeLine({x0 + 3, h - 9 + 0.5}, {x0 + 3 + fraction * (barWidth - 6), h - 9 + 0.5});
    ctx.RestoreGState();
  } else if (d.size <= 0 && d.status == queue::kStatusDownloading) {
    if (auto fill = CreateImageFromResource("progressfill")) {
      ctx.SaveGState();
      ctx.SetFillPattern(*fill, Color::Black());
      ctx.SetPatternPhase({phase_ + x0 + 2, -1 - (h - 12)});
      ctx.FillRect({x0 + 2, h - 12, barWidth - 4, 7});
      ctx.RestoreGState();
    }
  }
  toolbox::TextStyle name;
  name.font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem);
  name.alignment = toolbox::TextAlignment::kCenter;
  name.truncation = toolbox::Truncation::kMiddle;
  ctx.DrawText(d.name, {40, 12, w - 80, 16}, name);
  // The name is truncated with the same font, width and middle truncation as the drawn text, so
  // its measured width matches the text on screen. The text starts at 40 + (w - 80 - nameWidth) /
  // 2, and the 16-pixel icon ends 2 pixels before it.
  const std::string shown = toolbox::TruncateText(d.name, name.font, w - 80, toolbox::Truncation::kMiddle);
  const double nameWidth = toolbox::MeasureText(shown, name.font).width;
  // extension() keeps the leading dot, so the dot is stripped before the lookup. A name without an
  // extension passes an empty string.
  const std::string ext = std::filesystem::path(d.name).extension().string();
  const Image icon = toolbox::IconForFileExtension(ext.empty() ? ext : ext.substr(1), 16);
  if (!icon.IsNull()) ctx.DrawImage({std::floor((w - 80 - nameWidth) / 2) + 22, 10, 16, 16}, icon);
}

// Returns 0 for no part. The action rectangle counts as a part only while LCDActionFor offers an
// action, so clicks there do nothing otherwise.
int LCDView::HitTest(toolbox::Point p) {
  const double w = GetSize().width;
  const auto in = [&](Rect r) { return r.Contains(p); };
  if (in({8, 18, 11, 11})) return kLCDPartPrevious;
  if (in({w - 37, 16, 16, 16})) {
    if (followed_ && LCDActionFor(LCDDownloadOf(std::as_const(*followed_).element())) != LCDAction::kNone)
      return kLCDPartAction;
    return 0;
  }
  if (in({w - 19, 18, 11, 11})) return kLCDPartNext;
  return 0;
}

void LCDView::OnPartClicked(int part, const toolbox::MouseEvent&) {
  if (part == kLCDPartPrevious) {
    FollowPrevious();
  } else if (part == kLCDPartNext) {
    FollowNext();
  } else if (part == kLCDPartAction && followed_) {
    // The action is worked out again at click time from the current record, not taken from what
    // was last drawn.
    const LCDAction action = LCDActionFor(LCDDownloadOf(std::as_const(*followed_).element()));
    if (action == LCDAction::kResume) {
      queue::StartDownload(followed_);
    } else if (action == LCDAction::kReveal) {
      if (auto file = queue::GetDownloadFileRef(followed_)) queue::RevealInFinder(*file);
    }
    Invalidate();
  }
}

void LCDView::OnMouseDown(const toolbox::MouseEvent& event) {
  // A double click opens the followed download's files. Single clicks do nothing here.
  if (event.click_count == 2 && followed_) queue::OpenDownloadFiles({followed_});
}

bool LCDView::OnKey(const toolbox::KeyEvent& event) {
  if (event.key == toolbox::kKeyLeft) {
    FollowPrevious();
    return true;
  }
  if (event.key == toolbox::kKeyRight) {
    FollowNext();
    return true;
  }
  // Start and stop go through MiniWindowProcessCommand, which acts on the followed download and
  // does nothing when none is followed.
  if (event.key == toolbox::kKeyReturn || event.key == 3) {
    MiniWindowProcessCommand(util::kCmdStartSelected);
    return true;
  }
  // Only the period with the command modifier stops. A bare period falls through unhandled.
  if (event.text == "." && (event.modifiers & toolbox::kModifierCommand)) {
    MiniWindowProcessCommand(util::kCmdStopSelected);
    return true;
  }
  return false;
}

bool LCDView::OnContextualClick(const toolbox::MouseEvent& event) {
  std::optional<LCDDownload> d;
  std::optional<std::string> file;
  LCDMenuFileItems fileItems;
  if (followed_) {
    d = LCDDownloadOf(std::as_const(*followed_).element());
    // The file path is offered only when the record says the file is complete and a file reference
    // can still be found.
    if (d->hasCompleteFile)
      if (const auto ref = queue::GetDownloadFileRef(followed_)) file = ref->Path();
    if (file) {
      fileItems.openWithMenu = CreateOpenWithMenu;
      // Open With and Send To are supplied only when there is a file, so LCDContextMenu leaves
      // both out otherwise.
      fileItems.sendTo = upload::CreateSendToMenu(SendToMenuHosts());
    }
  }
  auto menu = LCDContextMenu(d ? &*d : nullptr, file, fileItems);
  // Only the menu for no followed download is empty, and that case reports the click as not
  // handled.
  if (menu->CountItems() == 0) return false;
  toolbox::MenuRequest request;
  request.menu = menu;
  request.window = window();
  // The click point is local to the view, so the view's bounds shift it into the window's
  // coordinates for the menu.
  request.where = {Bounds().x + event.where.x, Bounds().y + event.where.y};
  const toolbox::MenuSelection chosen = toolbox::GetPresenter().ShowMenu(request);
  // A program of "Open With" opens the file; a destination of "Send To" gets the file of the
  // download followed when the menu was made.
  const std::vector<std::string> sent = file ? std::vector<std::string>{*file} : std::vector<std::string>{};
  if (OpenWithOrSendToChosen(chosen, fileItems.sendTo, [&] { return sent; })) return true;
  // Any other chosen item runs its command through the mini window. Items are numbered from 1, so
  // 0 means nothing was chosen.
  if (chosen.menu && chosen.item > 0) {
    if (const toolbox::MenuItem* item = chosen.menu->Item(chosen.item))
      MiniWindowProcessCommand(item->command);
  }
  return true;
}

unsigned LCDView::OnDragEnter(const toolbox::Drag& drag) {
  // The LCD and the compact drop area both use the mini window's drag rules, so they accept the
  // same content.
  return MiniWindowAcceptsDrag(drag) ? toolbox::kDragActionCopy : toolbox::kDragActionNone;
}

bool LCDView::OnDrop(const toolbox::Drag& drag) {
  return MiniWindowReceiveDrag(drag);
}

// Hover feeds the shared count in MiniWindowHover, which keeps the window opaque while the pointer
// is over it.
void LCDView::OnHover(const toolbox::MouseEvent&) {
  MiniWindowHover(true);
}

void LCDView::OnHoverEnded() {
  MiniWindowHover(false);
}

}  // namespace ui
