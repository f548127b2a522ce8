/*
 * Feeds the rate history from the limiters' samples and runs the single bandwidth window.
 * InitSpeedHistory installs a main-thread source that the limiters signal, and TakeRateSamples
 * drains the statistics queue. Each download-limiter sample, with the quiet seconds before it,
 * goes through EnterSamples, which redraws the tray graph and the window at most once per batch.
 * The open window is held weakly in Open() and cleared on dispose; opening it first enters the
 * quiet seconds so the graph starts current. BWGraphView draws the graph through its GraphScale,
 * and BWGraphTextView draws the line of rates beneath it.
 */
#include "app/ui/rate_history/bandwidth_window.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "app/engine/limits/limit_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/runtime/loop/clock.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

constexpr double kWindowWidth = 640;
constexpr double kGraphHeight = 200;
constexpr double kTextHeight = 20;

struct SpeedHistory {
  // Zero means the feed is stopped; TakeRateSamples and CatchUpQuietSeconds then return at once.
  runtime::QueueId samples = 0;
  // Empty after StopSpeedHistory, so EnterSamples checks it before calling.
  std::function<void(DockRateGraph&)> drawTrayGraph;
  // Signalled by the limiters after each sample: the main thread wakes only for them.
  std::shared_ptr<runtime::Source> wake;
  std::int64_t lastSampleMs = 0;  // up-time of the newest sample, or of the start
};

SpeedHistory& Feed() {
  static SpeedHistory feed;
  return feed;
}

struct BandwidthWindow {
  // Weak, so the disposed window is not kept alive; GetBandwidthWindow also rejects one that is
  // already released.
  std::weak_ptr<toolbox::Window> window;
  std::shared_ptr<BWGraphView> graph;
  std::shared_ptr<BWGraphTextView> text;
};

BandwidthWindow& Open() {
  static BandwidthWindow open;
  return open;
}

// Up-time in milliseconds, the same clock as the p3 stamps that TakeRateSamples compares with
// lastSampleMs.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(runtime::UpTime()).count();
}

// Enters `quiet` samples of 0 and then `sample` (when there is one), and draws once.
void EnterSamples(std::int32_t quiet, std::optional<std::int32_t> sample) {
  SpeedHistory& feed = Feed();
  RateHistory& history = TheRateHistory();
  const bool dockOn = util::CurrentSettings()->displayGraphInDock;
  // The outcomes of every entry are OR-ed together, so the tray drawing, the new maximum and the
  // refresh each happen at most once per call, however many samples were entered.
  SampleOutcome all;
  auto add = [&](std::int32_t s) {
    const SampleOutcome out = AddRateSample(history, TheDockRateGraph(), s, dockOn);
    all.drawDock |= out.drawDock;
    all.windowNewMax |= out.windowNewMax;
    all.windowRefresh |= out.windowRefresh;
  };
  for (std::int32_t i = 0; i < quiet; ++i) add(0);
  if (sample) add(*sample);
  if (all.drawDock && feed.drawTrayGraph) feed.drawTrayGraph(TheDockRateGraph());
  if (all.windowNewMax) BandwidthWindowNewMax();
  if (all.windowRefresh) BandwidthWindowRefresh();
}

// The seconds since the newest sample that are surely quiet (a ticking limiter's next
// sample is at most about a second away), entered before the history is shown.
void CatchUpQuietSeconds() {
  SpeedHistory& feed = Feed();
  if (feed.samples == 0) return;
  const std::int64_t now = NowMs();
  // One second less than the gap is entered, leaving the last second to a sample that may still
  // come. If QuietSecondsBetween gives 5, four zeros are entered and lastSampleMs moves 4000 ms
  // ahead, so the next sample's gap no longer counts them.
  const std::int32_t quiet = QuietSecondsBetween(feed.lastSampleMs, now) - 1;
  if (quiet <= 0) return;
  feed.lastSampleMs += std::int64_t{quiet} * 1000;
  EnterSamples(quiet, std::nullopt);
}

}  // namespace

RateHistory& TheRateHistory() {
  // Never deleted, so it outlives every static destructor.
  static auto* history = new RateHistory();  // lives for the whole run
  return *history;
}

DockRateGraph& TheDockRateGraph() {
  static DockRateGraph dock;
  return dock;
}

void InitSpeedHistory(runtime::QueueId samples, std::function<void(DockRateGraph&)> drawTrayGraph) {
  SpeedHistory& feed = Feed();
  // Invalidating the earlier source keeps a repeated call from leaving two sources that drain the
  // same queue.
  if (feed.wake) feed.wake->Invalidate();
  feed.samples = samples;
  feed.drawTrayGraph = std::move(drawTrayGraph);
  feed.lastSampleMs = NowMs();
  // The source is on the main run loop before the engine is handed it, so the first signal already
  // has a target.
  feed.wake = runtime::Source::Create([] { TakeRateSamples(); });
  runtime::RunLoop::Main()->AddSource(feed.wake);
  engine::SetStatisticsQueue(samples, feed.wake);
  engine::SetStatisticsWanted(true);
}

void StopSpeedHistory() {
  SpeedHistory& feed = Feed();
  // The limiters are told to stop and the queue is detached before the source goes away, so
  // nothing signals a dead source.
  engine::SetStatisticsWanted(false);
  engine::SetStatisticsQueue(0);
  if (feed.wake) feed.wake->Invalidate();
  feed.wake.reset();
  feed.samples = 0;
  feed.drawTrayGraph = nullptr;
}

void TakeRateSamples() {
  SpeedHistory& feed = Feed();
  if (feed.samples == 0) return;
  // Refreshed on each wake, since the window can close between samples.
  TheRateHistory().windowOpen = GetBandwidthWindow() != nullptr;
  runtime::Message m;
  // A zero wait takes only the messages already queued and then hands control back to the run
  // loop.
  while (runtime::WaitOnQueue(feed.samples, m, runtime::Nanoseconds(0)) == runtime::kNoErr) {
    const runtime::QueueId downloads = engine::LimiterQueue(engine::TransferDirection::kDownload);
    // Samples from other limiters, or those that arrive while there is no download limiter, are
    // dropped; p2 names the sender, p1 carries the rate and p3 the up-time stamp.
    if (downloads == 0 || m.p2 != downloads) continue;
    const auto at = static_cast<std::int64_t>(m.p3);
    const std::int32_t quiet = QuietSecondsBetween(feed.lastSampleMs, at);
    // The max keeps lastSampleMs from moving back when a stamp is older than a time that
    // CatchUpQuietSeconds has already advanced to.
    feed.lastSampleMs = std::max(feed.lastSampleMs, at);
    EnterSamples(quiet, static_cast<std::int32_t>(m.p1));
  }
}

void BWGraphView::Draw(toolbox::DrawingContext& ctx, const toolbox::Rect&) {
  if (g_ == nullptr) return;
  const toolbox::Size size = GetSize();
  DrawBandwidthGraph(ctx, *g_, scale_.scale, size.width, size.height);
}

void BWGraphView::OnBoundsChanged(const toolbox::Rect& old_bounds, const toolbox::Rect& new_bounds) {
  if (g_ == nullptr) return;
  // The scale is recomputed for the new bounds, given the old height, before the redraw.
  scale_.Resize(*g_, new_bounds.width, new_bounds.height, old_bounds.height);
  Invalidate();
}

void BWGraphView::setGraphContext(RateHistory* history) {
  g_ = history;
  if (g_ != nullptr) {
    const toolbox::Size size = GetSize();
    scale_.SetContext(*g_, size.width, size.height);
  }
  Invalidate();
}

void BWGraphView::setScale(float scale) {
  // An exactly equal scale causes no redraw.
  if (scale == scale_.scale) return;
  scale_.scale = scale;
  Invalidate();
}

void BWGraphView::newMax() {
  if (g_ == nullptr) return;
  const float before = scale_.scale;
  scale_.NewMax(*g_, GetSize().height);
  // Redrawn only when the new maximum actually changed the scale.
  if (before != scale_.scale) Invalidate();
}

void BWGraphView::recalculateScale() {
  if (g_ == nullptr) return;
  const float before = scale_.scale;
  scale_.Recalculate(*g_, GetSize().height);
  if (before != scale_.scale) Invalidate();
}

// The graph moves by one sample: the whole graph is drawn again (a few hundred bars once
// a second), which also keeps the grid's phase and the labels in step.
void BWGraphView::update() {
  Invalidate();
}

void BWGraphTextView::Draw(toolbox::DrawingContext& ctx, const toolbox::Rect&) {
  const toolbox::Size size = GetSize();
  ctx.SetFillColor(toolbox::Color::White());
  // The white background is filled even with no history, so the pane is never left undrawn.
  ctx.FillRect({0, 0, size.width, size.height});
  if (g_ == nullptr) return;
  const BandwidthTexts texts = BandwidthTextLine(*g_);
  toolbox::TextStyle style;
  style.font = toolbox::Font{"", 10};
  style.color = toolbox::Color::Black();
  const double h = size.height - 4;
  // Each text starts at its column, or further right when the one before it is wider
  // than its column in this font: texts are moved, never cut.
  double x = 85;
  const double columns[] = {85, 180, 365};
  const std::string* lines[] = {&texts.current, &texts.average5, &texts.average15};
  for (int i = 0; i < 3; ++i) {
    // If the current text measures 120, it takes 85 to 207 (w = 122), and x becomes 217; that is
    // past 180, so the 5-minute average starts at 217.
    x = std::max(x, columns[i]);
    const double w = toolbox::MeasureText(*lines[i], style.font).width + 2;
    ctx.DrawText(*lines[i], {x, 2, w, h}, style);
    x += w + 10;
  }
}

void BWGraphTextView::setGraphContext(RateHistory* history) {
  g_ = history;
  Invalidate();
}

toolbox::Window* GetBandwidthWindow() {
  auto w = Open().window.lock();
  return w && !w->IsReleased() ? w.get() : nullptr;
}

BWGraphView* GetBandwidthGraphView() {
  // The graph pointer is given out only while the window is alive, even though Open() still holds
  // it until dispose.
  return GetBandwidthWindow() ? Open().graph.get() : nullptr;
}

void BandwidthWindowNewMax() {
  if (BWGraphView* graph = GetBandwidthGraphView()) graph->newMax();
}

void BandwidthWindowRefresh() {
  if (BWGraphView* graph = GetBandwidthGraphView()) {
    graph->update();
    // The text line is redrawn too, since the current rate and the averages change with each
    // sample.
    Open().text->Invalidate();
  }
}

toolbox::Window* ShowBandwidthWindow(RateHistory& history) {
  // A second call only brings the open window to the front.
  if (toolbox::Window* open = GetBandwidthWindow()) {
    open->Select();
    return open;
  }
  const auto w = toolbox::Window::Create({.kind = toolbox::WindowKind::kDocument,
                                          .title = values::Localized("Bandwidth"),
                                          .content = {0, 0, kWindowWidth, kGraphHeight + kTextHeight},
                                          .resizable = true});
  auto graph = std::make_shared<BWGraphView>();
  auto text = std::make_shared<BWGraphTextView>();
  w->AddView(
      {.kind = toolbox::ControlKind::kUserPane,
       .id = {toolbox::kApplicationSignature, kBandwidthGraphID},
       .bounds = {0, 0, kWindowWidth, kGraphHeight},
       .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight | toolbox::kBindBottom},
      graph);
  w->AddView({.kind = toolbox::ControlKind::kUserPane,
              .id = {toolbox::kApplicationSignature, kBandwidthTextID},
              .bounds = {0, kGraphHeight, kWindowWidth, kTextHeight},
              .bindings = toolbox::kBindLeft | toolbox::kBindRight | toolbox::kBindBottom},
             text);
  // The text line needs its whole width.
  w->SetMinimumSize({kWindowWidth, kTextHeight + 60});
  w->InstallHandler({{toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                    [](runtime::HandlerCall&, runtime::Event&) -> runtime::Status {
                      // Clears the shared state so later samples skip the window; returning
                      // not-handled lets the standard disposal run too.
                      TheRateHistory().windowOpen = false;
                      Open() = {};
                      return runtime::kEventNotHandledErr;
                    });
  // When no saved frame is applied, the window is centred.
  if (!w->SetFrameAutosaveKey(kBandwidthAutosaveName)) w->Center();
  Open() = {w, graph, text};
  history.windowOpen = true;
  // Open() and windowOpen are set first, and the quiet seconds are entered before the views get
  // the history, so the first drawing already includes them.
  CatchUpQuietSeconds();
  graph->setGraphContext(&history);
  text->setGraphContext(&history);
  w->Select();
  return w.get();
}

}  // namespace ui
