#pragma once
// Window descriptions ("nibs") that windows are made from, looked up by name for the
// windows' helpers (app/ui/ui_helpers.h).
//
// Start-up installs the toolbox's descriptions with NibSlot::Set(). Until then (and in headless
// runs) there is no description of any name.
//
// Main thread only.

#include <memory>
#include <string>

#include "platform/runtime/seams/service_slot.h"

namespace ui {

// A window description; the toolbox layer subclasses it.
class Nib {
 public:
  virtual ~Nib() = default;
};
using NibRef = std::shared_ptr<const Nib>;

class NibService {
 public:
  virtual ~NibService() = default;
  // Nothing when there is no description of that name.
  virtual NibRef CreateNibReference(const std::string& name) = 0;
};

class NoNibs : public NibService {
 public:
  NibRef CreateNibReference(const std::string&) override { return nullptr; }
};

using NibSlot = runtime::ServiceSlot<NibService, NoNibs>;

}  // namespace ui
