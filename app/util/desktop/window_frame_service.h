#pragma once
// What the saved window places (window_bounds_prefs.h) and the windows' centring ask of a
// window's frame: its bounds, keeping it on a screen, the name its frame is saved under,
// and centring it. A window is an opaque handle owned by the windows; the helpers only
// pass it back.
//
// The windows install their frames at start-up with WindowFrameSlot::Set(), in every run,
// offscreen ones included. Until then there is no window: bounds are empty and nothing
// moves.
//
// Main thread only.

#include <string>

#include "app/util/desktop/os_status.h"
#include "app/util/desktop/rect_helpers.h"
#include "platform/runtime/seams/service_slot.h"

namespace util {

struct WindowObject;
using WindowRef = WindowObject*;

class WindowFrameService {
 public:
  virtual ~WindowFrameService() = default;
  // Bounds of the structure region (frame with title bar), in global pixels.
  virtual Rect GetWindowStructureBounds(WindowRef window) = 0;
  virtual void SetWindowStructureBounds(WindowRef window, const Rect& bounds) = 0;
  // Moves the window onto a screen even when it does not fit; with `may_resize` it may
  // also shrink it to fit.
  virtual OSStatus ConstrainWindowToScreen(WindowRef window, bool may_resize) = 0;
  // The name under which the window's frame is saved ("" = none); setting it restores a
  // frame saved under that name.
  virtual std::string GetFrameAutosaveName(WindowRef window) = 0;
  virtual void SetFrameAutosaveName(WindowRef window, const std::string& name) = 0;
  virtual void CenterWindow(WindowRef window) = 0;
};

// Serves only before start-up installs the windows' frames, and in tests of the layers
// below the windows, which make none: a handle then never names a window, so there is no
// frame to move, name or centre, and doing nothing is all a caller may expect.
class NoWindowFrames : public WindowFrameService {
 public:
  Rect GetWindowStructureBounds(WindowRef) override { return {}; }
  // Nothing to place: a saved place stays in the preferences for the window made later.
  void SetWindowStructureBounds(WindowRef, const Rect&) override {}
  OSStatus ConstrainWindowToScreen(WindowRef, bool) override { return kNoErr; }
  std::string GetFrameAutosaveName(WindowRef) override { return {}; }
  // Nothing to name: no frame is saved or restored until a window holds one.
  void SetFrameAutosaveName(WindowRef, const std::string&) override {}
  // Nothing to centre: a window is centred by the real frames when it is made and shown.
  void CenterWindow(WindowRef) override {}
};

using WindowFrameSlot = runtime::ServiceSlot<WindowFrameService, NoWindowFrames>;

}  // namespace util
