/*
 * Keeps the table of running server transfers and the one server activity window that shows it.
 * The table lives in Transfers() and is changed by RecordServerTransfer, EndServerTransfer and
 * ForgetServerTransfers, which also update the window's list and count while the window is open.
 * The window's state (window, list view, notification subscriptions, resize timer) lives in the
 * single ActivityWindow from Activity(). ShowServerActivityWindow builds the window, restores its
 * saved bounds and folded state, and installs one handler for the fold command, closing and
 * disposal. Folding runs through ToggleFolded and AnimateHeight, which resizes in timed steps, and
 * the rate text keeps its recent counts in a window property between samples.
 */
#include "app/ui/small_windows/server_activity_window.h"

#include <algorithm>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/ui/sharing_windows/sharing_window_rules.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/settings/live/window_bounds_prefs.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/notifications/subscription.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// The list's property ids; ItemData matches them to pick a transfer's file, user or address text.
constexpr toolbox::ListPropertyID kFileColumn = 1, kUserColumn = 2, kAddressColumn = 3;
// A saved height below this opens the window folded; see ShowServerActivityWindow.
constexpr double kFoldedHeight = 50;
// Unfolded, the window may be made small but keeps its top line and a few rows.
constexpr toolbox::Size kUnfoldedMinimum{320, 120};
// Large enough to act as no limit on the window's size.
constexpr toolbox::Size kNoMaximum{16000000, 16000000};
// With 8 steps at 16 ms each, a fold or unfold takes about 128 ms.
constexpr int kResizeSteps = 8;
constexpr auto kResizeStepInterval = std::chrono::milliseconds(16);

// The window's state, one instance held by Activity(). list is null before the window is made and
// after its disposal. resize is non-null only while a height animation runs, which
// ServerActivityResizing reports.
struct ActivityWindow {
  std::shared_ptr<toolbox::Window> window;
  std::unique_ptr<toolbox::ListView> list;
  runtime::Subscription serversChanged;
  runtime::Subscription uploadServersChanged;
  std::shared_ptr<runtime::Timer> resize;
};

// A function-local static, made on first use.
ActivityWindow& Activity() {
  static ActivityWindow activity;
  return activity;
}

// Keyed by transfer id. std::map keeps the ids in ascending order, which is the order FillList
// adds rows in.
std::map<std::uint32_t, ServerTransfer>& Transfers() {
  static std::map<std::uint32_t, ServerTransfer> transfers;
  return transfers;
}

// Does nothing when the window is closed or released; the count shown is the size of the whole
// table.
void UpdateCount() {
  ActivityWindow& a = Activity();
  if (!a.window || a.window->IsReleased()) return;
  if (toolbox::Control* count = a.window->FindControl(kApplicationSignature, kActivityCountTextID))
    count->SetText(std::to_string(Transfers().size()));
}

// Rebuilds the rows from scratch. List item ids are transfer ids plus one, so transfer 0 becomes
// item 1; ItemData subtracts one again.
void FillList() {
  ActivityWindow& a = Activity();
  if (!a.list) return;
  a.list->RemoveAllItems();
  std::vector<toolbox::ListItemID> ids;
  for (const auto& [id, transfer] : Transfers()) ids.push_back(static_cast<toolbox::ListItemID>(id) + 1);
  a.list->AddItems(0, ids);
}

// The list view's data callback. Only reads are served; writes, unknown items and other properties
// return kListPropertyNotSupported. Example: item 8 looks up transfer 7.
toolbox::Status ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                         toolbox::ListItemData& data, bool set) {
  if (set) return toolbox::kListPropertyNotSupported;
  auto it = Transfers().find(static_cast<std::uint32_t>(item - 1));
  if (it == Transfers().end()) return toolbox::kListPropertyNotSupported;
  switch (property) {
    case kFileColumn:
      data.SetText(it->second.file);
      return runtime::kNoErr;
    case kUserColumn:
      data.SetText(it->second.user);
      return runtime::kNoErr;
    case kAddressColumn:
      data.SetText(it->second.ip);
      return runtime::kNoErr;
    default:
      return toolbox::kListPropertyNotSupported;
  }
}

// The disclosure's value is nonzero when unfolded; a window without the control counts as
// unfolded.
bool IsUnfolded(const toolbox::Window& window) {
  const toolbox::Control* d = window.FindControl(kApplicationSignature, kActivityDisclosureID);
  return !d || d->Value() != 0;
}

// Folded, the size is fixed and the rows are out of sight; unfolded, the window is
// resizable again.
void SetFoldedLook(toolbox::Window& window, bool unfolded, double height) {
  // Unfolded, the minimum width is 320 unless the window is already narrower, and the minimum
  // height is the folded height. Folded, the minimum and maximum are both the current width and
  // the given height.
  const double width = window.ContentBounds().width;
  if (unfolded) {
    // Example: a window 280 wide gets a minimum of 280 x 40; one 460 wide gets 320 x 40.
    window.SetMinimumSize({std::min(kUnfoldedMinimum.width, width), kActivityFoldedHeight});
    window.SetMaximumSize(kNoMaximum);
  } else {
    window.SetMinimumSize({width, height});
    window.SetMaximumSize({width, height});
  }
  // Hiding the list pane is what takes the rows out of sight.
  if (toolbox::Control* pane = window.FindControl(kApplicationSignature, kActivityListID))
    pane->SetVisible(unfolded);
}

// Invalidating stops further ticks; resetting makes ServerActivityResizing report false.
void StopResizing() {
  ActivityWindow& a = Activity();
  if (a.resize) a.resize->Invalidate();
  a.resize.reset();
}

// Moves the content height to `to` in a few steps on the main loop; the last step sets
// the exact height and the look of the new state.
void AnimateHeight(toolbox::Window& window, double to, bool unfolded) {
  // A running animation is stopped first, so two never change the height at once; the new one
  // starts from wherever the old one left the height.
  StopResizing();
  const double from = window.ContentBounds().height;
  // The size must be free while it changes.
  window.SetMinimumSize({0, 0});
  window.SetMaximumSize(kNoMaximum);
  // Unfolding shows the list before the growth starts. Folding leaves it visible until the last
  // step, where SetFoldedLook hides it and fixes the size.
  if (unfolded) SetFoldedLook(window, true, to);
  // The step count is shared by the timer's closure, so each tick sees the count the previous tick
  // left.
  auto step = std::make_shared<int>(0);
  Activity().resize = runtime::Timer::Create(
      kResizeStepInterval, kResizeStepInterval, [step, from, to, unfolded](runtime::Timer& timer) {
        // The window is looked up on each tick rather than captured; once it is closed, the timer
        // stops itself.
        toolbox::Window* w = ServerActivityWindow();
        if (!w) {
          timer.Invalidate();
          return;
        }
        ++*step;
        // Intermediate heights are linear. Example, 40 to 182: step 1 gives 40 + 142 * 1 / 8 =
        // 57.75, and step 8 gives exactly 182.
        const double h = *step >= kResizeSteps ? to : from + (to - from) * *step / kResizeSteps;
        w->SizeContent(w->ContentBounds().width, h);
        if (*step >= kResizeSteps) {
          SetFoldedLook(*w, unfolded, to);
          StopResizing();
        }
      });
  runtime::RunLoop::Main()->AddTimer(Activity().resize);
}

// Folding stores the hidden height in the window's property, then shrinks to the folded height.
// Unfolding grows by the stored height, or by 142 when none was stored. Example: folding at 200
// stores 160 and animates to 40; unfolding then animates from 40 to 200.
void ToggleFolded(toolbox::Window& window) {
  const bool unfold = IsUnfolded(window);  // the disclosure's new state
  const double height = window.ContentBounds().height;
  if (unfold) {
    double grow = kActivityDefaultUnfoldHeight;
    if (const values::Value* kept = window.Property(kApplicationSignature, kActivityHiddenHeightProperty))
      if (const values::Number* n = kept->AsNumber()) grow = std::max(0.0, n->AsDouble());
    AnimateHeight(window, height + grow, true);
  } else {
    // The stored height is never negative, even when the window is already at or below the folded
    // height.
    window.SetProperty(kApplicationSignature, kActivityHiddenHeightProperty,
                       values::Value(std::max(0.0, height - kActivityFoldedHeight)));
    AnimateHeight(window, kActivityFoldedHeight, false);
  }
}

// The saved place, when it is one: no negative edge, sides in order.
std::optional<toolbox::Rect> SavedBounds() {
  // The preference holds four sides and becomes an origin plus a size. Example: left 10, top 20,
  // right 310, bottom 220 gives {10, 20, 300, 200}.
  util::Rect r;
  if (!util::LoadWindowRectPref(r, kServerActivityBoundsKey)) return std::nullopt;
  if (r.left < 0 || r.top < 0 || r.top > r.bottom || r.left > r.right) return std::nullopt;
  return toolbox::Rect{double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
}

// Stores the content bounds as 16-bit sides, the form SavedBounds reads back.
void SaveBounds(const toolbox::Window& window) {
  const toolbox::Rect b = window.ContentBounds();
  util::SaveWindowRectPref({.top = std::int16_t(b.y),
                            .left = std::int16_t(b.x),
                            .bottom = std::int16_t(b.y + b.height),
                            .right = std::int16_t(b.x + b.width)},
                           kServerActivityBoundsKey);
}

// Built but not shown. The list view is stored in Activity() and embedded in the user pane, which
// is bound to all four edges so it follows the window's size.
std::shared_ptr<toolbox::Window> CreateActivityWindow() {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDocument;
  desc.title = values::Localized("Server Activity");
  desc.content = {60, 80, 460, 240};
  desc.resizable = true;
  auto window = toolbox::Window::Create(desc);
  toolbox::Control* disclosure = window->AddControl({.kind = ControlKind::kDisclosure,
                                                     .id = {kApplicationSignature, kActivityDisclosureID},
                                                     .bounds = {12, 10, 130, 20},
                                                     .text = values::Localized("Connections:"),
                                                     .command = kActivityToggleCommand,
                                                     .value = 1});
  // The triangle and its words take what the theme draws them with: at a fixed width the
  // theme cut "Connections:" in the middle. The count follows them.
  double countX = 148;
  if (disclosure) {
    toolbox::Rect b = disclosure->Bounds();
    b.width = std::max(b.width, disclosure->BestRect().width);
    disclosure->SetBounds(b);
    // The count sits 6 past the disclosure's right edge; with its starting bounds, 12 + 130 + 6
    // gives the default of 148.
    countX = b.x + b.width + 6;
  }
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, kActivityCountTextID},
                      .bounds = {countX, 12, 60, 18},
                      .text = "0"});
  // Bound top and right, so the rate stays at the right edge when the window is resized.
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, kActivityRateTextID},
                      .bounds = {300, 12, 148, 18},
                      .text = "0.0 KB/s",
                      .bindings = toolbox::kBindTop | toolbox::kBindRight});
  toolbox::Control* pane = window->AddControl(
      {.kind = ControlKind::kUserPane,
       .id = {kApplicationSignature, kActivityListID},
       .bounds = {12, 38, 436, 190},
       .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight | toolbox::kBindBottom});
  ActivityWindow& a = Activity();
  a.list = std::make_unique<toolbox::ListView>();
  a.list->AddColumn(
      {.property = kFileColumn, .title = values::Localized("File"), .min_width = 60, .max_width = 600});
  a.list->AddColumn(
      {.property = kUserColumn, .title = values::Localized("User"), .min_width = 40, .max_width = 300});
  a.list->AddColumn(
      {.property = kAddressColumn, .title = values::Localized("Address"), .min_width = 40, .max_width = 300});
  a.list->SetColumnWidth(kFileColumn, 200);
  a.list->SetColumnWidth(kUserColumn, 100);
  a.list->SetColumnWidth(kAddressColumn, 120);
  // Only the data callback is set; the rows' texts come from the Transfers table.
  toolbox::ListCallbacks callbacks;
  callbacks.item_data = ItemData;
  a.list->SetCallbacks(std::move(callbacks));
  if (pane) a.list->Embed(*pane);
  return window;
}

}  // namespace

// A released window counts as closed.
toolbox::Window* ServerActivityWindow() {
  ActivityWindow& a = Activity();
  return a.window && !a.window->IsReleased() ? a.window.get() : nullptr;
}

toolbox::Window* ShowServerActivityWindow() {
  if (toolbox::Window* open = ServerActivityWindow()) {
    open->Select();
    return open;
  }
  ActivityWindow& a = Activity();
  a.window = CreateActivityWindow();
  toolbox::Window* window = a.window.get();
  auto& center = util::GetLocalNotificationCenter();
  // Changes to both the download and upload servers refresh the count shown.
  a.serversChanged = center.AddObserver(std::string(util::kDownloadServersChanged), {},
                                        [](const runtime::Notification&) { UpdateCount(); });
  a.uploadServersChanged = center.AddObserver(std::string(util::kUploadServersChanged), {},
                                              [](const runtime::Notification&) { UpdateCount(); });
  bool unfolded = true;
  // A first opening: in sight whole, over the middle of the screen rather than over the
  // main window's toolbar at the screen's top-left.
  window->Center();
  window->ConstrainToScreen(false);
  // Saved bounds replace the centred place and are kept on screen again.
  if (auto saved = SavedBounds()) {
    window->SetContentBounds(*saved);
    window->ConstrainToScreen(false);
    // Example: a saved height of 40 is below 50, so the window opens folded with its disclosure at
    // 0.
    if (saved->height < kFoldedHeight) {
      unfolded = false;
      if (toolbox::Control* disclosure = window->FindControl(kApplicationSignature, kActivityDisclosureID))
        disclosure->SetValue(0);
    }
  }
  // Sets the size limits for the chosen state from the height the window now has.
  SetFoldedLook(*window, unfolded, window->ContentBounds().height);
  // The rate property starts as empty data. ServerActivitySpeedSample reads it only when it is
  // exactly five counts long, so the first sample starts from zeros.
  window->SetProperty(kApplicationSignature, kActivityRateProperty, values::Value(values::Data{}));
  window->InstallHandler({{toolbox::kEventClassWindow, toolbox::kEventWindowClose},
                          {toolbox::kEventClassWindow, toolbox::kEventWindowDispose},
                          {toolbox::kEventClassCommand, toolbox::kEventCommandProcess}},
                         [window](runtime::HandlerCall&, runtime::Event& event) {
                           if (event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess)) {
                             // Other commands go on to the next handler.
                             if (toolbox::GetCommand(event).id != kActivityToggleCommand)
                               return runtime::kEventNotHandledErr;
                             ToggleFolded(*window);
                             return runtime::kNoErr;
                           }
                           if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
                             // Close saves the bounds. Disposal stops any animation and drops both
                             // subscriptions and the list view. Both return not handled, so the
                             // standard close and disposal go on.
                             SaveBounds(*window);
                           } else {
                             StopResizing();
                             ActivityWindow& activity = Activity();
                             activity.serversChanged = {};
                             activity.uploadServersChanged = {};
                             activity.list.reset();
                           }
                           return runtime::kEventNotHandledErr;
                         });
  // The count and rows come from the table, which may already hold transfers recorded while the
  // window was closed.
  UpdateCount();
  FillList();
  window->Select();
  return window;
}

const std::map<std::uint32_t, ServerTransfer>& ServerTransfers() {
  return Transfers();
}

// A transfer recorded under an id already present replaces the stored one. A row is added only
// when the window is open and has its list.
void RecordServerTransfer(std::uint32_t id, ServerTransfer transfer) {
  Transfers()[id] = std::move(transfer);
  if (ServerActivityWindow() && Activity().list)
    Activity().list->AddItems(0, {static_cast<toolbox::ListItemID>(id) + 1});
  UpdateCount();
}

bool EndServerTransfer(std::uint32_t id) {
  // An unknown id returns false and leaves the window and count untouched.
  if (Transfers().erase(id) == 0) return false;
  if (ServerActivityWindow() && Activity().list)
    Activity().list->RemoveItems(0, {static_cast<toolbox::ListItemID>(id) + 1});
  UpdateCount();
  return true;
}

void ForgetServerTransfers() {
  // Empties the table, then the list (when one exists) and the count.
  Transfers().clear();
  FillList();
  UpdateCount();
}

std::string ServerActivitySpeedSample(std::int32_t bytesLastSecond) {
  toolbox::Window* window = ServerActivityWindow();
  if (!window) return {};
  ActivityRate rate;
  // The last counts live as raw bytes in a window property. They are read back only when the data
  // is exactly five int32 values long, else zeros are used. rate.Add takes the new count and gives
  // the text, and the updated counts are written back before the text is shown.
  std::array<std::int32_t, 5> counts{};
  if (const values::Value* stored = window->Property(kApplicationSignature, kActivityRateProperty))
    if (const values::Data* d = stored->AsData(); d && d->bytes.size() == sizeof counts)
      std::memcpy(counts.data(), d->bytes.data(), sizeof counts);
  rate.set_counts(counts);
  const std::string text = rate.Add(bytesLastSecond);
  values::Data kept;
  kept.bytes.resize(sizeof counts);
  std::memcpy(kept.bytes.data(), rate.counts().data(), sizeof counts);
  window->SetProperty(kApplicationSignature, kActivityRateProperty, values::Value(std::move(kept)));
  if (toolbox::Control* shown = window->FindControl(kApplicationSignature, kActivityRateTextID))
    shown->SetText(text);
  return text;
}

void SetServerActivityUnfolded(bool unfolded) {
  toolbox::Window* window = ServerActivityWindow();
  if (!window) return;
  toolbox::Control* d = window->FindControl(kApplicationSignature, kActivityDisclosureID);
  // Does nothing without a disclosure or when it already shows the requested state. The value is
  // set first because ToggleFolded reads the new state from it.
  if (!d || (d->Value() != 0) == unfolded) return;
  d->SetValue(unfolded ? 1 : 0);
  ToggleFolded(*window);
}

// True from AnimateHeight until its last step or a StopResizing.
bool ServerActivityResizing() {
  return Activity().resize != nullptr;
}

}  // namespace ui
