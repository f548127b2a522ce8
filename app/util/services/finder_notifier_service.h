#pragma once
// Who hears that a folder's contents changed (a file touched, its type, creator or flags
// written). File managers here watch folders themselves, so the default tells no one;
// tests install a recording notifier.
//
// Any thread may notify once start-up has installed what it installs.

#include "platform/files/refs/file_ref.h"
#include "platform/runtime/seams/service_slot.h"

class FinderNotifier {
 public:
  virtual ~FinderNotifier() = default;
  // `folder` (or an item inside it) changed.
  virtual void NotifyFolderChanged(const files::FileRef& folder) = 0;
};

class SilentFinderNotifier : public FinderNotifier {
 public:
  void NotifyFolderChanged(const files::FileRef&) override {}
};

using FinderNotifierSlot = runtime::ServiceSlot<FinderNotifier, SilentFinderNotifier>;
