#pragma once
// Finding a window's control by its id {signature, number}, for the windows' helpers
// (app/ui/ui_helpers.h). A control is an opaque handle owned by the toolbox layer.
//
// Start-up installs the toolbox's look-up with ControlLookupSlot::Set(). Until then (and in
// headless runs) there is no window and so no control.
//
// Main thread only.

#include <cstdint>

#include "app/ui/services/ui_handles.h"
#include "platform/runtime/seams/service_slot.h"
#include "platform/values/fourcc.h"

namespace ui {

struct ControlObject;
using ControlRef = ControlObject*;

// No control with the asked-for id in the window.
inline constexpr OSStatus kErrUnknownControl = -30584;

class ControlLookupService {
 public:
  virtual ~ControlLookupService() = default;
  virtual OSStatus FindControl(WindowRef window, values::FourCharCode signature, std::int32_t id,
                               ControlRef* out) = 0;
};

class NoControls : public ControlLookupService {
 public:
  OSStatus FindControl(WindowRef, values::FourCharCode, std::int32_t, ControlRef*) override {
    return kErrUnknownControl;
  }
};

using ControlLookupSlot = runtime::ServiceSlot<ControlLookupService, NoControls>;

}  // namespace ui
