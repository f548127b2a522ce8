#pragma once
// How a read metalink's files are chosen: where there is a display, the selection window
// asks the person (the window's layer installs it at start-up); without one nobody can
// be asked, so the default adds every file.
//
// Main thread only.

#include <memory>

#include "platform/runtime/seams/service_slot.h"

namespace queue {

class TRMetalink;

class MetalinkChoiceService {
 public:
  virtual ~MetalinkChoiceService() = default;
  // Takes the metalink: adds the chosen files now or once the person has chosen.
  virtual void Choose(std::unique_ptr<TRMetalink> metalink) = 0;
};

class AddEveryMetalinkFile : public MetalinkChoiceService {
 public:
  void Choose(std::unique_ptr<TRMetalink> metalink) override;
};

using MetalinkChoiceServiceSlot = runtime::ServiceSlot<MetalinkChoiceService, AddEveryMetalinkFile>;

}  // namespace queue
