/*
 * Runs the one mini window: a small window that shows one download on the LCD view, or, when
 * narrow, a drop area with counts. It also has start, stop and remove buttons and a bandwidth
 * slider. All its state lives in one function-static Module reached through State(): the window,
 * the source-list row to restore, the last followed uid, a hover count and the installed handlers.
 * ShowMiniWindow picks the download to follow, builds the controls, installs MiniWindowHandler and
 * applies layout, floating and opacity. Command events and keys then lead into
 * MiniWindowProcessCommand, and ForgetWindow removes the handlers before it releases the window.
 */
#include "app/ui/mini_window/mini_window.h"
#include "app/ui/main_window/clipboard_downloads.h"

#include <algorithm>
#include <cmath>

#include "app/engine/limits/bandwidth_presets.h"
#include "app/engine/limits/limit_settings.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/record/queue_tables.h"
#include "app/ui/download_windows/edit_download_window.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_drag.h"
#include "app/ui/main_list/list_notifications.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/mini_window/lcd_view.h"
#include "app/ui/mini_window/mini_window_rules.h"
#include "app/ui/source_list/custom_list.h"
#include "app/ui/transfer_log/transfer_info_window.h"
#include "app/ui/views/resource_images.h"
#include "app/util/commands/command_codes.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/files/refs/file_ref.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/toolbox/views/view.h"
#include "platform/toolbox/windows/window_keys.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::DrawingContext;
using toolbox::kApplicationSignature;
using toolbox::Rect;
using values::FourCharCode;

// The content width given when the window is created, before any saved frame is applied.
constexpr double kFullWidth = 290;

// Process-wide state of the mini window. It outlives each window, so rememberedRow and
// lastFollowed carry over from one opening to the next.
struct Module {
  toolbox::WindowRef window;
  // Identifier of the source-list row that was selected before ShowMiniWindow switched rows; it is
  // restored on closing.
  std::uint32_t rememberedRow = 0;
  // Uid of the download last given to the LCD view (0 for none), written by NoteFollowedDownload.
  std::uint32_t lastFollowed = 0;
  // Hover count that drives opacity; it is reset to 0 when the window goes.
  int hovered = 0;
  // Handlers installed on the window; they are removed before the window is released.
  std::vector<runtime::HandlerRef> handlers;
};

Module& State() {
  static Module m;
  return m;
}

// Returns nullptr when there is no live window or no control with that id, so callers may run at
// any time.
toolbox::Control* MiniControl(std::int32_t id) {
  toolbox::Window* w = GetMiniWindow();
  return w ? w->FindControl(kApplicationSignature, id) : nullptr;
}

// BuildWindow creates the LCD control's view as an LCDView, which is what makes this static_cast
// hold.
LCDView* Display() {
  toolbox::Control* c = MiniControl(kMiniLCD);
  return c ? static_cast<LCDView*>(c->GetView()) : nullptr;
}

// Adds the content origin and the view's origin to the local point. The size box is bound to the
// right edge and moves as the window widens, so its local coordinates would shift during a drag.
// This point does not shift, because ResizeMiniWindow keeps the content's x and y.
toolbox::Point GlobalPoint(const toolbox::View& view, toolbox::Point where) {
  const Rect content = view.control()->window().ContentBounds();
  const Rect bounds = view.Bounds();
  return {content.x + bounds.x + where.x, content.y + bounds.y + where.y};
}

// The window's background: the "minibackground" slices.
class MiniBackground : public toolbox::View {
 public:
  // Three slices from the 65-pixel-high artwork: 4-pixel ends and a 6-pixel middle stretched
  // across the width.
  void Draw(DrawingContext& ctx, const Rect&) override {
    const toolbox::Size s = GetSize();
    auto art = CreateImageFromResource("minibackground");
    if (!art) return;
    ctx.DrawImage({0, 0, 4, s.height}, art->Slice(0, 0, 4, 65));
    ctx.DrawImage({4, 0, s.width - 8, s.height}, art->Slice(4, 0, 6, 65));
    ctx.DrawImage({s.width - 4, 0, 4, s.height}, art->Slice(10, 0, 4, 65));
  }
  bool WantsHover() const override { return true; }
  void OnHover(const toolbox::MouseEvent&) override { MiniWindowHover(true); }
  void OnHoverEnded() override { MiniWindowHover(false); }
};

// The size grip: only the width changes, and it snaps.
class MiniSizeBox : public toolbox::View {
 public:
  void Draw(DrawingContext& ctx, const Rect&) override {
    ctx.SetStrokeColor(toolbox::Color{0, 0, 0, 0.35});
    ctx.SetLineWidth(1);
    const toolbox::Size s = GetSize();
    // Three diagonal grip lines, 3, 6 and 9 pixels from the bottom-right corner.
    for (double d : {3.0, 6.0, 9.0}) ctx.StrokeLine({s.width - d, s.height - 1}, {s.width - 1, s.height - d});
  }
  bool TracksContinuously(int) const override { return true; }
  // The first call of a track records the pointer's x and the frame width; a release on that first
  // call leaves tracking off. Each later call asks for the start width plus the pointer's travel.
  // For example, a start of 290 and a drag 100 pixels left ask for 190, which ResizeMiniWindow
  // then snaps.
  void OnTrack(int, const toolbox::MouseEvent& event, bool released) override {
    const toolbox::Point g = GlobalPoint(*this, event.where);
    toolbox::Window& w = control()->window();
    if (!tracking_) {
      tracking_ = !released;
      startX_ = g.x;
      startWidth_ = w.StructureBounds().width;
      return;
    }
    ResizeMiniWindow(startWidth_, startWidth_ + g.x - startX_);
    // A release ends the track, so the next press records a new start.
    if (released) tracking_ = false;
  }

 private:
  bool tracking_ = false;
  double startX_ = 0, startWidth_ = 0;
};

// The compact layout's drop area.
class MiniDropArea : public toolbox::View {
 public:
  void Draw(DrawingContext& ctx, const Rect&) override {
    // The outline shows only while a drag is over the area. The invalidations on enter, leave and
    // drop trigger the redraws that show and hide it.
    if (!IsDragInside()) return;
    ctx.SetStrokeColor(toolbox::Color::FromBytes(60, 110, 200));
    ctx.SetLineWidth(2);
    const toolbox::Size s = GetSize();
    ctx.StrokeRect({1, 1, s.width - 2, s.height - 2});
  }
  // Clicks hit no part; the area only takes drags.
  int HitTest(toolbox::Point) override { return 0; }
  unsigned OnDragEnter(const toolbox::Drag& drag) override {
    Invalidate();
    return MiniWindowAcceptsDrag(drag) ? toolbox::kDragActionCopy : toolbox::kDragActionNone;
  }
  void OnDragLeave() override { Invalidate(); }
  bool OnDrop(const toolbox::Drag& drag) override {
    Invalidate();
    return MiniWindowReceiveDrag(drag);
  }
};

// The handlers are removed first, so MiniWindowHandler is no longer called for this window while
// it is released. The hover count is reset for the next window, and the reference is moved out of
// the module before Release.
void ForgetWindow() {
  Module& m = State();
  for (const auto& h : m.handlers) h->Remove();
  m.handlers.clear();
  m.hovered = 0;
  if (m.window) {
    auto w = std::move(m.window);
    w->Release();
  }
}

// Selects the source-list row remembered at opening. Nothing happens if the list or that row is
// gone.
void SelectRememberedRow() {
  if (CustomList* list = GetMainFolderList()) {
    if (RowRef row = list->GetRowByIdentifier(State().rememberedRow)) list->SelectRow(row);
  }
}

// The window manager's close: the mini window goes and the main window stays hidden (the
// tray icon's "Show Truvane" brings it back).
void CloseMiniWindowOnly() {
  ForgetWindow();
  SelectRememberedRow();
}

// The two layouts share the same rectangle: compact shows the drop area and the three count
// labels, and full shows the three buttons and the LCD.
void ApplyCompact(bool compact) {
  for (std::int32_t id : {kMiniDropArea, kMiniActiveLabel, kMiniQueuedLabel, kMiniSpeedLabel})
    if (toolbox::Control* c = MiniControl(id)) c->SetVisible(compact);
  for (std::int32_t id : {kMiniStartButton, kMiniStopButton, kMiniRemoveButton, kMiniLCD})
    if (toolbox::Control* c = MiniControl(id)) c->SetVisible(!compact);
}

// The download to follow at opening.
queue::WrapperRef DownloadToFollow() {
  // Order of preference: the first active download that still has a wrapper; then the main list's
  // first selected row, only if it is a download with hostUID 0; then the last followed download,
  // only if it is still one of the list's rows. Only the first selected row is looked at, because
  // every branch of that loop returns.
  for (queue::DownloadUID uid : queue::gActiveDownloads)
    if (auto w = queue::LookUpDownloadWrapper(uid)) return w;
  // Without a main list, only an active download can be followed.
  MainList* list = GetMainList();
  if (!list) return nullptr;
  for (const queue::MainListItem& row : list->SelectedRows()) {
    if (row.kind() != queue::RowKind::kDownload) return nullptr;
    auto w = row.shared<queue::DownloadQueueWrapper>();
    if (w->hostUID() != 0) return nullptr;
    return w;
  }
  if (const std::uint32_t last = State().lastFollowed) {
    if (auto w = queue::LookUpDownloadWrapper(last)) {
      for (const queue::MainListItem& row : list->Rows(nullptr))
        if (row.address() == w.get()) return w;
    }
  }
  return nullptr;
}

// The followed download, or nullptr when there is no window or nothing is followed.
queue::WrapperRef Followed() {
  LCDView* lcd = Display();
  return lcd ? lcd->followed() : nullptr;
}

// Start, stop and remove follow the followed download's status through MiniWindowButtonsFor, which
// gets no status when nothing is followed. Every other command in kMiniCommands stays enabled.
bool CommandEnabled(FourCharCode command) {
  const queue::WrapperRef f = Followed();
  const MiniButtons b = MiniWindowButtonsFor(f ? std::optional<std::int32_t>(f->status()) : std::nullopt);
  if (command == util::kCmdStartSelected) return b.start;
  if (command == util::kCmdStopSelected) return b.stop;
  if (command == util::kCmdRemove) return b.remove;
  return true;
}

// The commands the mini window claims. Any other command is reported as not handled.
constexpr FourCharCode kMiniCommands[] = {util::kCmdStartSelected,
                                          util::kCmdStopSelected,
                                          toolbox::kCommandCancel,
                                          util::kCmdHoldSelected,
                                          util::kCmdQueueSelected,
                                          util::kCmdRemove,
                                          util::kCmdEdit,
                                          util::kCmdShowTransferDetails,
                                          util::kCmdReveal,
                                          toolbox::kCommandCopy,
                                          toolbox::kCommandPaste,
                                          util::kCmdMiniWindowSlowest,
                                          util::kCmdMiniWindowFastest,
                                          util::kCmdToggleMiniWindow};

// Both command events handle only the commands in kMiniCommands. Close is handled in full by
// closing only the mini window. Dispose only drops the module's reference and still reports not
// handled.
runtime::Status MiniWindowHandler(runtime::Event& event) {
  if (event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus)) {
    const FourCharCode command = toolbox::GetCommand(event).id;
    for (FourCharCode c : kMiniCommands) {
      if (command == c) return toolbox::SetCommandEnabled(event, CommandEnabled(command)), runtime::kNoErr;
    }
    return runtime::kEventNotHandledErr;
  }
  if (event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess)) {
    const FourCharCode command = toolbox::GetCommand(event).id;
    for (FourCharCode c : kMiniCommands) {
      if (command == c) {
        MiniWindowProcessCommand(command);
        return runtime::kNoErr;
      }
    }
    return runtime::kEventNotHandledErr;
  }
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
    CloseMiniWindowOnly();
    return runtime::kNoErr;
  }
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    State().window.reset();
    return runtime::kEventNotHandledErr;
  }
  return runtime::kEventNotHandledErr;
}

// Adds a user pane with the application signature and the given id to host the view.
toolbox::Control* AddMiniView(toolbox::Window& w, std::int32_t id, Rect bounds, unsigned bindings,
                              std::shared_ptr<toolbox::View> view) {
  toolbox::ControlSpec desc;
  desc.kind = ControlKind::kUserPane;
  desc.id = {kApplicationSignature, id};
  desc.bounds = bounds;
  desc.bindings = bindings;
  return w.AddView(desc, std::move(view));
}

// Lays out every control for the current content width. Items bound to the right keep their
// distance from the right edge as the window is resized.
void BuildWindow(toolbox::Window& w) {
  using toolbox::kBindBottom;
  using toolbox::kBindLeft;
  using toolbox::kBindRight;
  using toolbox::kBindTop;
  const double width = w.ContentBounds().width, h = kMiniWindowHeight;
  AddMiniView(w, kMiniBackground, {0, 0, width, h}, kBindLeft | kBindTop | kBindRight | kBindBottom,
              std::make_shared<MiniBackground>());
  // Buttons are placed by distance from the right edge. At width 290 the start, stop and remove
  // buttons sit at x 216, 238 and 260, each 20 wide with 2-pixel gaps.
  const struct {
    std::int32_t id;
    FourCharCode command;
    FourCharCode icon;
    double fromRight;
  } buttons[] = {{kMiniStartButton, util::kCmdStartSelected, kCellIconResume, 74},
                 {kMiniStopButton, util::kCmdStopSelected, kCellIconStop, 52},
                 {kMiniRemoveButton, util::kCmdRemove, kCellIconDelete, 30}};
  for (const auto& b : buttons) {
    toolbox::ControlSpec desc{.kind = ControlKind::kBevelButton,
                              .id = {kApplicationSignature, b.id},
                              .bounds = {width - b.fromRight, 2, 20, 18},
                              .command = b.command,
                              .bindings = kBindRight | kBindTop};
    if (auto icon = GetCellIcon(b.icon)) desc.image = *icon;
    w.AddControl(desc);
  }
  // The drop area and the LCD share one rectangle, and ApplyCompact shows one or the other.
  AddMiniView(w, kMiniDropArea, {8, 22, width - 16, 46}, kBindLeft | kBindTop | kBindRight,
              std::make_shared<MiniDropArea>());
  AddMiniView(w, kMiniLCD, {8, 22, width - 16, 46}, kBindLeft | kBindTop | kBindRight,
              std::make_shared<LCDView>());
  const char* labels[] = {"kMiniWindowActiveLabel", "kMiniWindowQueuedLabel", "kMiniWindowSpeedLabel"};
  // The label ids are kMiniActiveLabel plus 0, 1 and 2, and ApplyCompact and
  // MiniWindowUpdateLabels find them as kMiniActiveLabel, kMiniQueuedLabel and kMiniSpeedLabel, so
  // those ids must be consecutive in that order. The rows sit at y 24, 38 and 52.
  for (int i = 0; i < 3; ++i) {
    w.AddControl({.kind = ControlKind::kStaticText,
                  .id = {kApplicationSignature, kMiniActiveLabel + i},
                  .bounds = {12, 24 + i * 14.0, width - 24, 14},
                  .text = values::Localized(labels[i]),
                  .font = toolbox::GetThemeFont(toolbox::ThemeFont::kMini),
                  .bindings = kBindLeft | kBindTop | kBindRight});
  }
  toolbox::ControlSpec slow{.kind = ControlKind::kImageView,
                            .id = {kApplicationSignature, kMiniSlowImage},
                            .bounds = {10, 75, 14, 14}};
  if (auto image = CreateImageFromResource("lowthrottle")) slow.image = *image;
  w.AddControl(slow);
  toolbox::ControlSpec fast{.kind = ControlKind::kImageView,
                            .id = {kApplicationSignature, kMiniFastImage},
                            .bounds = {width - 38, 75, 14, 14},
                            .bindings = kBindRight | kBindTop};
  if (auto image = CreateImageFromResource("hithrottle")) fast.image = *image;
  w.AddControl(fast);
  // The slider starts at the preset index of the current download limit, or at its maximum of 15
  // when no limit is on.
  const bool limited = engine::IsBandwidthLimitOn(engine::TransferDirection::kDownload);
  const int value = limited ? static_cast<int>(engine::BandwidthPresetIndexForRate(
                                  engine::BandwidthLimitBytesPerSecond(engine::TransferDirection::kDownload)))
                            : 15;
  toolbox::Control* slider = w.AddControl({.kind = ControlKind::kSlider,
                                           .id = {kApplicationSignature, kMiniSlider},
                                           .bounds = {28, 73, width - 70, 18},
                                           .value = value,
                                           .minimum = 0,
                                           .maximum = 15,
                                           .bindings = kBindLeft | kBindTop | kBindRight});
  // Moving the slider applies the limit at once, through the same function the slowest and fastest
  // commands use.
  slider->SetValueChangedHandler([](toolbox::Control& c) { MiniWindowSetSpeedLimit(c.Value()); });
  AddMiniView(w, kMiniSizeBox, {width - 14, h - 14, 14, 14}, kBindRight | kBindBottom,
              std::make_shared<MiniSizeBox>());
}

}  // namespace

// A window that has been released but is still referenced counts as no window.
toolbox::Window* GetMiniWindow() {
  const auto& w = State().window;
  return w && !w->IsReleased() ? w.get() : nullptr;
}

void ShowMiniWindow() {
  Module& m = State();
  // Brings an open window to the front instead of building a second one.
  if (toolbox::Window* w = GetMiniWindow()) {
    w->Select();
    return;
  }
  RegisterWindowIcons();
  // Chosen before the source list moves to My Downloads, which fills the list again.
  const queue::WrapperRef follow = DownloadToFollow();
  if (CustomList* list = GetMainFolderList()) {
    // The current source-list row is remembered, so it can be restored on close, before the list
    // switches to row 1.
    if (RowRef row = list->GetSelectedRow()) m.rememberedRow = row->identifier;
    if (RowRef library = list->GetRowByIdentifier(1)) list->SelectRow(library);
  }
  toolbox::WindowSpec desc;
  // The window manager frames it, as every window here: its close, minimise and maximize
  // are the frame's, and the View menu's key (or the tray icon's menu) shows the main
  // window again.
  desc.kind = toolbox::WindowKind::kDocument;
  desc.resizable = true;
  desc.title = values::Localized("Mini Window");
  desc.content = {100, 100, kFullWidth, kMiniWindowHeight};
  desc.in_window_menu = false;
  m.window = toolbox::Window::Create(desc);
  toolbox::Window& w = *m.window;
  BuildWindow(w);
  // The minimum and maximum heights are equal, so only the width can change, from the compact
  // width up to 4000.
  w.SetMinimumSize({kMiniCompactWidth, kMiniWindowHeight});
  w.SetMaximumSize({4000, kMiniWindowHeight});
  // The saved frame is used when there is one; otherwise the window is centered.
  if (!w.SetFrameAutosaveKey(kMiniWindowFrameKey, true)) w.Center();
  // The handler only passes events to MiniWindowHandler, and ForgetWindow removes it.
  m.handlers.push_back(
      w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                        {toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus},
                        {toolbox::kEventClassWindow, toolbox::kEventWindowClose},
                        {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                       [](runtime::HandlerCall&, runtime::Event& e) { return MiniWindowHandler(e); }));
  // It has no menu bar: the View menu's Mini Window key (Ctrl+Shift+M) is its own.
  toolbox::AddWindowKeyCommand(w, 'M', toolbox::kModifierShift, util::kCmdToggleMiniWindow);
  // The layout is chosen from the width the window really has, which a saved frame may have
  // changed from kFullWidth.
  ApplyCompact(IsMiniWindowCompact(w.ContentBounds().width));
  SetMiniWindowFloating();
  if (LCDView* lcd = Display()) lcd->SetDownload(follow);
  MiniWindowUpdateLabels();
  MiniWindowRefresh();
  SetMiniWindowAlpha();
  w.Select();
  // Focus goes to the LCD last, so the arrow, Return and stop keys reach its OnKey.
  if (toolbox::Control* c = MiniControl(kMiniLCD)) c->SetFocus();
}

// Unlike the window manager's close, this also selects the main window.
void CloseMiniWindow() {
  ForgetWindow();
  SelectRememberedRow();
  if (toolbox::Window* main = GetMainWindow()) main->Select();
}

// Opening hides the main window first; closing selects it again through CloseMiniWindow.
void ToggleMiniWindow() {
  if (GetMiniWindow()) {
    CloseMiniWindow();
    return;
  }
  if (toolbox::Window* main = GetMainWindow()) main->Hide();
  ShowMiniWindow();
}

// Opens only when the setting asks for it and the main window is missing or hidden.
void ShowMiniWindowIfNeeded() {
  const bool wanted = util::ReadSetting(util::kDefaultToMiniKey);
  toolbox::Window* main = GetMainWindow();
  if (wanted && (!main || !main->IsVisible())) ShowMiniWindow();
}

void MiniWindowShowDownload(const queue::DownloadRef& download) {
  if (LCDView* lcd = Display()) lcd->SetDownload(download);
}

void MiniWindowShowDownloadIfNone(const queue::DownloadRef& download) {
  // A download that is already followed stays in place.
  if (LCDView* lcd = Display(); lcd && !lcd->followed()) lcd->SetDownload(download);
}

void NotifyMiniWindowDownloadChanged(std::uint32_t uid) {
  LCDView* lcd = Display();
  // Matched by uid, so changes to any other download are ignored.
  if (lcd && lcd->followed() && lcd->followed()->uid() == uid) lcd->DownloadChanged();
}

void NotifyMiniWindowDownloadRemoved(const queue::DownloadRef& download) {
  LCDView* lcd = Display();
  // Matched by reference identity, and a null download never matches.
  if (lcd && download && lcd->followed() == download) lcd->DownloadRemoved();
}

void MiniWindowRefresh() {
  const queue::WrapperRef f = Followed();
  const MiniButtons b = MiniWindowButtonsFor(f ? std::optional<std::int32_t>(f->status()) : std::nullopt);
  if (toolbox::Control* c = MiniControl(kMiniStartButton)) c->SetEnabled(b.start);
  if (toolbox::Control* c = MiniControl(kMiniStopButton)) c->SetEnabled(b.stop);
  if (toolbox::Control* c = MiniControl(kMiniRemoveButton)) c->SetEnabled(b.remove);
}

// Does nothing without a window. The speed label formats the first value of SumTransferRates
// through MiniWindowRateText.
void MiniWindowUpdateLabels() {
  if (!GetMiniWindow()) return;
  const float rate = queue::SumTransferRates().first;
  const auto active = static_cast<std::int64_t>(queue::gActiveDownloads.size());
  const auto queued = static_cast<std::int64_t>(queue::gQueuedCount);
  if (toolbox::Control* c = MiniControl(kMiniActiveLabel))
    c->SetText(values::Format(values::Localized("kMiniWindowActiveLabel"), {active}));
  if (toolbox::Control* c = MiniControl(kMiniQueuedLabel))
    c->SetText(values::Format(values::Localized("kMiniWindowQueuedLabel"), {queued}));
  if (toolbox::Control* c = MiniControl(kMiniSpeedLabel))
    c->SetText(values::Format(values::Localized("kMiniWindowSpeedLabel"), {MiniWindowRateText(rate)}));
}

// Opacity is clamped to 0.1–1.0, so a setting of 0.05 gives 0.1.
void SetMiniWindowAlpha() {
  if (toolbox::Window* w = GetMiniWindow())
    w->SetOpacity(std::clamp(util::CurrentSettings()->floaterAlpha, 0.1f, 1.0f));
}

void SetMiniWindowFloating() {
  if (toolbox::Window* w = GetMiniWindow()) w->SetStayOnTop(util::CurrentSettings()->floatAboveAll);
}

// Entering sets the count to 1 whatever it was, and each leave takes one off, never below 0. With
// an opacity setting of 1 or more nothing changes. Otherwise a hovered window is opaque and an
// unhovered one uses the setting, at least 0.1. For example, with a setting of 0.4 the window is
// 1.0 with the pointer in and 0.4 with it out.
void MiniWindowHover(bool inside) {
  Module& m = State();
  toolbox::Window* w = GetMiniWindow();
  if (!w) return;
  m.hovered = std::max(0, m.hovered + (inside ? 1 : -1));
  if (inside) m.hovered = 1;
  const float alpha = util::CurrentSettings()->floaterAlpha;
  if (alpha >= 1.0f) return;
  w->SetOpacity(m.hovered > 0 ? 1.0 : std::max(0.1f, alpha));
}

void NoteFollowedDownload(std::uint32_t uid) {
  State().lastFollowed = uid;
}

// Shows the download limit in kilobytes, so 51200 bytes per second gives "50.0 KB/s".
std::string MiniWindowSpeedTagText() {
  if (!engine::IsBandwidthLimitOn(engine::TransferDirection::kDownload))
    return values::Localized("kUnlimitedBandwidth");
  const double limit = engine::BandwidthLimitBytesPerSecond(engine::TransferDirection::kDownload);
  return values::Format("%.1f KB/s", {limit / 1024});
}

// An index inside the preset table switches the limit on at that preset's rate; any other index
// switches it off.
void MiniWindowSetSpeedLimit(int index) {
  if (index >= 0 && index < static_cast<int>(engine::kBandwidthPresetCount)) {
    const auto rate =
        static_cast<std::int32_t>(engine::BandwidthPresetBytesPerSecond(static_cast<unsigned>(index)));
    engine::ChangeBandwidthLimit(engine::TransferDirection::kDownload, {rate, true});
  } else {
    // Off: the stored rate stays for the next time the limit is switched on.
    engine::ChangeBandwidthLimit(
        engine::TransferDirection::kDownload,
        {engine::BandwidthLimitBytesPerSecond(engine::TransferDirection::kDownload), false});
  }
  toolbox::Control* slider = MiniControl(kMiniSlider);
  if (slider) {
    // The slider is set only when it differs, since this function also runs from the slider's own
    // change handler. The tooltip then shows the resulting limit.
    if (slider->Value() != index) slider->SetValue(index);
    toolbox::ShowToolTip(slider->window(), slider->Bounds(), MiniWindowSpeedTagText());
  }
}

void MiniWindowProcessCommand(FourCharCode command) {
  // The menu's Mini Window command from the mini window itself: back to the main window.
  if (command == util::kCmdToggleMiniWindow) {
    ToggleMiniWindow();
    return;
  }
  if (command == util::kCmdMiniWindowSlowest || command == util::kCmdMiniWindowFastest) {
    // Slowest sends index 0 and fastest sends 15, the two ends of the slider.
    MiniWindowSetSpeedLimit(command == util::kCmdMiniWindowSlowest ? 0 : 15);
    return;
  }
  if (command == toolbox::kCommandPaste) {
    AddDownloadsFromClipboard();
    return;
  }
  const queue::WrapperRef f = Followed();
  // Every command on the followed download does nothing when none is followed.
  if (!f) return;
  if (command == util::kCmdStartSelected) {
    queue::StartDownload(f);
  } else if (command == util::kCmdStopSelected || command == toolbox::kCommandCancel) {
    // Stop and remove get the main list's selection together with the followed download.
    queue::StopSelectedDownloads(SelectedRows(), f);
  } else if (command == util::kCmdHoldSelected) {
    queue::PutElementOnHold(f);
  } else if (command == util::kCmdQueueSelected) {
    // A download that is already queued is left as it is.
    if (f->status() != queue::kStatusQueued) queue::EnqueueElement(f);
  } else if (command == util::kCmdRemove) {
    queue::RemoveSelectedItems(true, SelectedRows(), f);
    // The display follows the next row only when the download really left the queue
    // (the person may have refused the confirmation).
    if (queue::LookUpDownloadWrapper(f->uid()) != f) {
      if (LCDView* lcd = Display()) lcd->FollowNext();
    }
  } else if (command == util::kCmdEdit) {
    ShowEditDownloadWindow({f});
  } else if (command == util::kCmdShowTransferDetails) {
    ShowTransferInfoWindow(f->element());
  } else if (command == util::kCmdReveal) {
    if (auto file = queue::GetDownloadFileRef(f)) queue::RevealInFinder(*file);
  } else if (command == toolbox::kCommandCopy) {
    CopyElementURLsToClipboard({f});
  }
  // The buttons are enabled again for whatever status the command left.
  MiniWindowRefresh();
}

// The width is snapped using a direction taken from the start width. A snap to the current width
// does nothing, and the layout switches only when the snap crosses the compact threshold.
void ResizeMiniWindow(double startWidth, double width) {
  toolbox::Window* w = GetMiniWindow();
  if (!w) return;
  const Rect before = w->ContentBounds();
  const double snapped = SnapMiniWindowWidth(width, MiniResizeStartsNarrow(startWidth));
  if (snapped == before.width) return;
  w->SetContentBounds({before.x, before.y, snapped, before.height});
  if (IsMiniWindowCompact(snapped) != IsMiniWindowCompact(before.width))
    ApplyCompact(IsMiniWindowCompact(snapped));
}

// Accepts text or a file URL; MiniWindowReceiveDrag decides what is actually added.
bool MiniWindowAcceptsDrag(const toolbox::Drag& drag) {
  return DragHasText(drag) || DragHasFileURL(drag);
}

// Two passes over all items. The first takes any text (plain text when the text flavor is missing)
// and adds it line by line. The second turns any file URL into a path and imports it as a browser
// download. An item carrying both is offered to both passes, and the result is true if either pass
// added anything.
bool MiniWindowReceiveDrag(const toolbox::Drag& drag) {
  bool took = false;
  for (const toolbox::DragItem& item : drag.items) {
    auto text = item.Flavor(toolbox::kFlavorText);
    if (!text) text = item.Flavor(toolbox::kFlavorPlainText);
    if (text && AddDroppedTextLines(*text) > 0) took = true;
  }
  for (const toolbox::DragItem& item : drag.items) {
    auto url = CopyDragFileURL(item);
    if (!url) continue;
    auto parsed = values::Url::Create(*url);
    // A URL that fails to parse, or that yields no path, is skipped.
    auto path = parsed ? values::PathFromFileUrl(*parsed) : std::nullopt;
    if (path && queue::ImportBrowserDownload(files::FileRef(*path))) took = true;
  }
  return took;
}

}  // namespace ui
