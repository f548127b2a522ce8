#pragma once
// Drawing the user's attention (app/ui/ui_helpers.h): whether this application is the front
// one (nothing when that cannot be told), and an attention request (the task-bar entry
// flashes or is marked urgent) that lasts until cancelled or until the application comes
// to the front.
//
// Start-up installs the toolbox's with AttentionSlot::Set(). Until then (and in headless runs)
// which application is in front cannot be told, and the user's attention is never taken.
//
// Main thread only.

#include <cstdint>
#include <optional>

#include "platform/runtime/seams/service_slot.h"

namespace ui {

class AttentionService {
 public:
  virtual ~AttentionService() = default;
  virtual std::optional<bool> IsApplicationFrontmost() = 0;
  virtual std::uint64_t BeginAttentionRequest() = 0;
  virtual void CancelAttentionRequest(std::uint64_t request) = 0;
};

class NoAttention : public AttentionService {
 public:
  std::optional<bool> IsApplicationFrontmost() override { return std::nullopt; }
  std::uint64_t BeginAttentionRequest() override { return 0; }
  void CancelAttentionRequest(std::uint64_t) override {}
};

using AttentionSlot = runtime::ServiceSlot<AttentionService, NoAttention>;

}  // namespace ui
