#pragma once
// The drawing an icon needs (icon_helpers.h draws one upright into a flipped view): the
// graphics state, a translation and a scale, and plotting the icon itself. A context is
// an opaque handle owned by the windows; the helpers only pass it back.
//
// The windows install their drawing at start-up with IconDrawingSlot::Set(), in every run,
// offscreen ones included. Until then there is nothing to draw into and nothing is drawn.
//
// Main thread only.

#include <cstdint>
#include <optional>

#include "app/util/desktop/icon_service.h"
#include "app/util/desktop/os_status.h"
#include "app/util/desktop/rect_helpers.h"
#include "app/util/desktop/rgb_color.h"
#include "platform/runtime/seams/service_slot.h"

namespace util {

struct GraphicsContextObject;
using CGContextRef = GraphicsContextObject*;

class IconDrawingService {
 public:
  virtual ~IconDrawingService() = default;
  virtual void SaveGraphicsState(CGContextRef context) = 0;
  virtual void RestoreGraphicsState(CGContextRef context) = 0;
  virtual void TranslateContext(CGContextRef context, double dx, double dy) = 0;
  virtual void ScaleContext(CGContextRef context, double sx, double sy) = 0;
  virtual OSStatus PlotIcon(CGContextRef context, const CGRect& rect, std::int16_t alignment,
                            std::int16_t transform, const std::optional<RGBColor>& label_colour,
                            std::uint32_t flags, const Icon& icon) = 0;
};

// Serves only before start-up installs the windows' drawing, and in tests of the layers
// below the windows: no view exists to hand out a context, so there is no state to keep and
// nothing to draw into.
class NoIconDrawing : public IconDrawingService {
 public:
  // No context to keep a state for: PlotIcon below draws nothing, so nothing is undone.
  void SaveGraphicsState(CGContextRef) override {}
  void RestoreGraphicsState(CGContextRef) override {}
  // No context to move: the icon it would place is not drawn.
  void TranslateContext(CGContextRef, double, double) override {}
  void ScaleContext(CGContextRef, double, double) override {}
  OSStatus PlotIcon(CGContextRef, const CGRect&, std::int16_t, std::int16_t, const std::optional<RGBColor>&,
                    std::uint32_t, const Icon&) override {
    return kNoErr;
  }
};

using IconDrawingSlot = runtime::ServiceSlot<IconDrawingService, NoIconDrawing>;

}  // namespace util
