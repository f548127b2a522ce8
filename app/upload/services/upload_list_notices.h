#pragma once
// What the uploads tell the main list about their rows: a removal taken back put an
// upload's row back, and that row becomes the selection.
//
// The uploads only tell; the commands on the uploads list's selection are handed their
// rows by the window. Start-up installs the main list's listener with
// UploadListNoticesSlot::Set where there is a display; headless, and until then, the
// default listens to nothing.
//
// Main thread only.

#include "app/upload/services/upload_rows.h"
#include "platform/runtime/seams/service_slot.h"

namespace upload {

class UploadListNotices {
 public:
  virtual ~UploadListNotices() = default;
  // The upload's row came back with an undo: it is the one selected.
  virtual void UploadRowRestored(const UploadRowRef& row) = 0;
};

class NoUploadListListener : public UploadListNotices {
 public:
  void UploadRowRestored(const UploadRowRef&) override {}
};

using UploadListNoticesSlot = runtime::ServiceSlot<UploadListNotices, NoUploadListListener>;

}  // namespace upload
