/*
 * Keeps the download-rate history and draws the two graphs made from it. AddRateSample pushes each
 * new sample onto the front of both sample arrays and updates the 300- and 900-sample running
 * averages. When the tray graph is on, it also keeps that graph's largest bar and scale, and it
 * reports through SampleOutcome what needs redrawing. GraphScale keeps the bandwidth window's
 * scale in step with the history's graphCount and graphMax as samples arrive and the view changes
 * size. Both draw functions turn sample times scale into one-pixel bars, newest on the right, over
 * a vertical grid that scrolls by a phase counter.
 */
#include "app/ui/rate_history/rate_history.h"

#include <algorithm>
#include <cmath>

#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

// The grid lines of both graphs.
constexpr toolbox::Color kGridColor{0.5625, 0.625, 0.6797, 1};
constexpr toolbox::Color kGraphBackground{0.7656, 0.8516, 0.918, 1};

// The tray graph keeps its tallest bar between these fractions of the tile.
constexpr float kDockHigh = 115.2f;  // 90 %
// All three fractions are of the 128-pixel tile, so the scale is pixels per byte per second on
// that tile.
constexpr float kDockLow = 38.4f;    // 30 %
constexpr float kDockAim = 89.6f;    // 70 %

// Every scale this file computes goes through here, so no graph is ever drawn at more than
// kMaxGraphScale.
float Capped(float scale) {
  return std::min(scale, kMaxGraphScale);
}

// The scale that puts `max` at 70 % of `height`; the cap when there is nothing to show.
float ScaleFor(double height, std::int32_t max) {
  if (max <= 0) return kMaxGraphScale;
  // Example: height 200 and max 10000 give 200 * 0.7 / 10000 = 0.014. Max 1000 gives 0.14, which
  // is capped to 0.06.
  return Capped(static_cast<float>(height * 0.7 / max));
}

}  // namespace

SampleOutcome AddRateSample(RateHistory& history, DockRateGraph& dock, std::int32_t s, bool dockOn) {
  SampleOutcome out;
  // The sample leaving each window is the 300th (900th) newest before `s` goes in, so
  // each sum holds exactly 300 (900) samples: a steady rate averages to itself.
  history.average300 = (history.average300 * 300 - history.samples[299] + s) / 300;
  history.average900 = (history.average900 * 900 - history.samples[899] + s) / 900;
  history.last = s;

  // The leaving sample must be read before the shift below overwrites it. It is the oldest one the
  // tray graph shows (index count - 1), not necessarily the last in the array.
  const std::int32_t oldest = dock.samples[static_cast<std::size_t>(dock.count - 1)];
  // A rescan is needed only when the maximum is leaving and the next-oldest sample is smaller. If
  // they are equal, the maximum is unchanged.
  const bool maxLeaving =
      dockOn && oldest == dock.max && oldest > dock.samples[static_cast<std::size_t>(dock.count - 2)];

  std::copy_backward(history.samples.begin(), history.samples.end() - 1, history.samples.end());
  history.samples[0] = s;
  std::copy_backward(dock.samples.begin(), dock.samples.end() - 1, dock.samples.end());
  dock.samples[0] = s;

  if (dockOn) {
    if (s > dock.max) {
      dock.max = s;
      // Example: at scale 0.06 a new max of 2000 reaches 120 px, which is above 115.2, so the
      // scale becomes 89.6 / 2000 = 0.0448.
      if (static_cast<float>(dock.max) * dock.scale > kDockHigh)
        dock.scale = Capped(kDockAim / static_cast<float>(dock.max));
    } else if (maxLeaving) {
      // The rescan runs after the shift, so it covers the new sample and the remaining shown ones.
      dock.max = *std::max_element(dock.samples.begin(), dock.samples.begin() + dock.count);
      // A max of 0 leaves the scale alone, since aiming at it would divide by zero. Example: max
      // 500 at 0.0448 is 22.4 px, below 38.4, so 89.6 / 500 = 0.179 is capped to 0.06.
      if (static_cast<float>(dock.max) * dock.scale < kDockLow && dock.max > 0)
        dock.scale = Capped(kDockAim / static_cast<float>(dock.max));
    }
    out.drawDock = true;
  }

  if (history.windowOpen) {
    // graphMax only grows here. Lowering it when the largest sample scrolls out is left to
    // GraphScale::Recalculate and Resize.
    if (s > history.graphMax) {
      history.graphMax = s;
      out.windowNewMax = true;
    }
    // A phase of 30 resets to 0 and then increments, so after this step the phase runs 1..30 and
    // wraps.
    if (history.graphPhase > kGraphPhasePeriod - 1) history.graphPhase = 0;
    ++history.graphPhase;
    out.windowRefresh = true;
  }
  return out;
}

std::int32_t QuietSecondsBetween(std::int64_t fromMs, std::int64_t toMs) {
  if (toMs <= fromMs) return 0;
  // The second the new sample itself covers is subtracted. Example: 1000 ms or 1400 ms give 0
  // quiet seconds, and 2600 ms rounds to 3 and gives 2.
  const auto seconds = std::llround(static_cast<double>(toMs - fromMs) / 1000.0) - 1;
  return static_cast<std::int32_t>(std::clamp<long long>(seconds, 0, kRateHistorySamples));
}

std::int32_t GraphSampleCount(double width) {
  // Example: a width of 400.7 floors to 400 and gives 320 samples. A width of 50 goes negative and
  // clamps to 0, and 3000 clamps to 2536.
  const auto count = static_cast<std::int32_t>(std::floor(width)) - kGraphBorderWidth;
  return std::clamp(count, 0, kRateHistorySamples);
}

std::int32_t LargestSample(const RateHistory& history, std::int32_t count) {
  count = std::clamp(count, 0, kRateHistorySamples);
  if (count == 0) return 0;
  return *std::max_element(history.samples.begin(), history.samples.begin() + count);
}

void GraphScale::SetContext(RateHistory& history, double width, double height) {
  history.graphCount = GraphSampleCount(width);
  // Only the scale and graphCount are set here; graphMax is left as it was.
  scale = ScaleFor(height, LargestSample(history, history.graphCount));
}

void GraphScale::NewMax(const RateHistory& history, double height) {
  // Example: at height 200 the limit is 180 px. A graphMax of 4000 at 0.06 is 240 px, so the scale
  // becomes 140 / 4000 = 0.035.
  if (history.graphMax * scale > height * 0.9) scale = ScaleFor(height, history.graphMax);
}

void GraphScale::Recalculate(RateHistory& history, double height) {
  history.graphMax = LargestSample(history, history.graphCount);
  // If no sample is positive, ScaleFor returns the cap.
  if (height * 0.3 > history.graphMax * scale) scale = ScaleFor(height, history.graphMax);
}

void GraphScale::Resize(RateHistory& history, double width, double height, double oldHeight) {
  history.graphCount = GraphSampleCount(width);
  // The scale follows the height so bars keep their share of it. Example: 0.03 going from 200 to
  // 300 px becomes 0.045. An oldHeight of 0 skips this.
  if (oldHeight > 0) scale = static_cast<float>(height * scale / oldHeight);
  const std::int32_t m = LargestSample(history, history.graphCount);
  // The new width can bring larger samples in or drop the largest out. Equal maxima need no
  // change.
  if (m > history.graphMax) {
    history.graphMax = m;
    NewMax(history, height);
  } else if (m < history.graphMax) {
    history.graphMax = m;
    if (height * 0.3 > history.graphMax * scale) scale = ScaleFor(height, history.graphMax);
  }
}

void DrawDockRateGraph(toolbox::DrawingContext& ctx, DockRateGraph& dock, const toolbox::Color& back,
                       const toolbox::Color& fore) {
  // The wrap happens before drawing, so a phase of 30 draws as 0.
  if (dock.phase > kGraphPhasePeriod - 1) dock.phase = 0;
  ctx.ClearRect({0, 0, kDockTileSize, kDockTileSize});
  ctx.SetFillColor(back);
  ctx.FillRect({0, 0, kDockTileSize, kDockTileSize});
  ctx.SetFillColor(kGridColor);
  // As the phase grows each sample, the lines move left one pixel at a time together with the
  // bars.
  for (double x = kDockTileSize - dock.phase; x >= 0; x -= kGraphPhasePeriod)
    ctx.FillRect({x, 0, 1, kDockTileSize});
  ctx.FillRect({0, 0, 2, kDockTileSize});
  ctx.SetFillColor(toolbox::Color::Black());
  // The grid lines sit on whole pixels: fifths of the tile rounded down.
  for (int i = 0; i < 5; ++i) {
    // Gives y = 0, 25, 51, 76 and 102.
    const int y = i * 128 / 5;
    ctx.FillRect({1, static_cast<double>(y), kDockTileSize, 1});
  }
  ctx.SetFillColor(fore);
  for (int i = 0; i < dock.count; ++i) {
    const double h = dock.samples[static_cast<std::size_t>(i)] * static_cast<double>(dock.scale);
    // Bar i, the i-th newest sample, stands at x = 127 - i, rising from the bottom edge. Samples
    // of 0 draw nothing.
    if (h > 0) ctx.FillRect({kDockTileSize - 1 - i, 0, 1, h});
  }
  ++dock.phase;
}

toolbox::Font BandwidthGraphLabelFont() {
  // Shared by label measuring and label drawing, so the measured widths match what is drawn.
  return toolbox::Font{"", 10};
}

std::array<std::string, 4> BandwidthGraphLabels(float scale, double height) {
  const auto h = static_cast<std::int32_t>(height);
  // Each label names the rate at its grid line, which sits on a whole pixel.
  std::array<double, 4> kilobytes{};
  for (int i = 1; i <= 4; ++i) {
    const std::int32_t y = i * h / 5;  // whole pixels, as the lines are drawn
    // y is in pixels and scale is pixels per byte per second, so y / scale is bytes per second,
    // and dividing by 1000 gives KB. Example: h 200, scale 0.04 gives 1, 2, 3 and 4 KB/s.
    kilobytes[static_cast<std::size_t>(i - 1)] = static_cast<double>(y) / (scale * 1000.0);
  }
  struct Unit {
    const char* format;
    double kilobytes;
  };
  static constexpr Unit kUnits[] = {{"%.*fKB/s", 1}, {"%.*fMB/s", 1e3}, {"%.*fGB/s", 1e6}};
  const Unit* unit = &kUnits[0];
  for (const Unit& u : kUnits)
    if (kilobytes[3] / u.kilobytes >= 0.9995) unit = &u;
  std::array<std::string, 4> labels;
  for (int decimals : {1, 0}) {
    bool fits = true;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      labels[i] = values::Format(unit->format, {decimals, kilobytes[i] / unit->kilobytes});
      fits = fits && toolbox::MeasureText(labels[i], BandwidthGraphLabelFont()).width <= kGraphLabelRoom;
    }
    // If one decimal does not fit, the whole-number labels are returned even if they are still too
    // wide.
    if (fits) break;
  }
  return labels;
}

void DrawBandwidthGraph(toolbox::DrawingContext& ctx, const RateHistory& history, float scale, double width,
                        double height) {
  const auto w = static_cast<std::int32_t>(width);
  const auto h = static_cast<std::int32_t>(height);
  const double border = kGraphBorderWidth;
  // The graph's own coordinates have y up from the bottom edge; the context's go down.
  const auto top = [h](double y, double extent) { return h - y - extent; };

  ctx.SetFillColor(kGraphBackground);
  ctx.FillRect({border, 0, std::max(0.0, w - border), static_cast<double>(h)});
  ctx.SetFillColor(toolbox::Color::White());
  ctx.FillRect({0, 0, border, static_cast<double>(h)});

  const auto labels = BandwidthGraphLabels(scale, h);
  toolbox::TextStyle style;
  style.font = BandwidthGraphLabelFont();
  style.color = toolbox::Color::Black();
  for (int i = 1; i <= 4; ++i) {
    const std::int32_t y = i * h / 5;
    // Each 14-pixel-high label box is centred on its grid line. The bottom line, at 0, gets no
    // label.
    ctx.DrawText(labels[static_cast<std::size_t>(i - 1)], {5, top(y, 0) - 7, kGraphLabelRoom, 14}, style);
  }

  ctx.SetFillColor(kGridColor);
  for (double x = w - history.graphPhase; x > border; x -= kGraphPhasePeriod)
    ctx.FillRect({x, 0, 1, double(h)});
  // A 2-pixel rule just left of the border separates the label column from the graph.
  ctx.FillRect({border - 2, 0, 2, static_cast<double>(h)});

  ctx.SetFillColor(toolbox::Color::Black());
  for (int i = 0; i < 5; ++i) {
    const std::int32_t y = i * h / 5;
    // top(y, 1) puts each 1-pixel line just above height y, so the i = 0 line is the bottom pixel
    // row.
    ctx.FillRect({border, top(y, 1), w - border, 1});
  }

  ctx.SaveGState();
  // Source-atop paints only over what is already drawn, so the 40 % red tints the background and
  // grid under each bar.
  ctx.SetBlendMode(toolbox::BlendMode::kSourceAtop);
  ctx.SetFillColor({1, 0, 0, 0.4});
  // graphCount may date from an earlier width. Taking the smaller count keeps the bars within this
  // one.
  const std::int32_t count = std::min(history.graphCount, GraphSampleCount(width));
  for (std::int32_t i = 0; i < count; ++i) {
    const double x = w - 1 - i;
    if (x < border) break;
    const double bar = history.samples[static_cast<std::size_t>(i)] * static_cast<double>(scale);
    if (bar > 0) ctx.FillRect({x, top(0, bar), 1, bar});
  }
  ctx.RestoreGState();
}

BandwidthTexts BandwidthTextLine(const RateHistory& history) {
  // Unlike the graph labels, these divide by 1024.
  return {values::Format(values::Localized("%.1f KB/s"), {history.last / 1024.0}),
          values::Format(values::Localized("5 minute average: %.1lf KB/s"), {history.average300 / 1024.0}),
          values::Format(values::Localized("15 minute average: %.1lf KB/s"), {history.average900 / 1024.0})};
}

}  // namespace ui
