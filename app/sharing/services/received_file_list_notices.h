#pragma once
// What the received files tell the main list about their rows: removed files' rows go, and
// a removal taken back puts a row back as the selection.
//
// The sharing code only tells; the commands on the received-files list's selection are
// handed their rows by the window. Start-up installs the main list's listener with
// ReceivedFileListNoticesSlot::Set where there is a display; headless, and until then, the
// default listens to nothing.
//
// Main thread only.

#include <vector>

#include "app/sharing/services/sharing_rows.h"
#include "platform/runtime/seams/service_slot.h"

namespace sharing {

class ReceivedFileListNotices {
 public:
  virtual ~ReceivedFileListNotices() = default;
  // These received files left the list.
  virtual void ReceivedFileRowsRemoved(const std::vector<ReceivedFileRowRef>& rows) = 0;
  // The file's row came back with an undo: it is the one selected.
  virtual void ReceivedFileRowRestored(const ReceivedFileRowRef& row) = 0;
};

class NoReceivedFileListListener : public ReceivedFileListNotices {
 public:
  void ReceivedFileRowsRemoved(const std::vector<ReceivedFileRowRef>&) override {}
  void ReceivedFileRowRestored(const ReceivedFileRowRef&) override {}
};

using ReceivedFileListNoticesSlot = runtime::ServiceSlot<ReceivedFileListNotices, NoReceivedFileListListener>;

}  // namespace sharing
