#pragma once
// The About window, with the application's version text (app/ui/ui_helpers.h).
//
// Start-up installs the toolbox's window with AboutWindowSlot::Set(). Until then (and in
// headless runs) there is no window to show.
//
// Main thread only.

#include <string>

#include "platform/runtime/seams/service_slot.h"

namespace ui {

class AboutWindowService {
 public:
  virtual ~AboutWindowService() = default;
  virtual void ShowAboutWindow(const std::string& version) = 0;
};

class NoAboutWindow : public AboutWindowService {
 public:
  void ShowAboutWindow(const std::string&) override {}
};

using AboutWindowSlot = runtime::ServiceSlot<AboutWindowService, NoAboutWindow>;

}  // namespace ui
