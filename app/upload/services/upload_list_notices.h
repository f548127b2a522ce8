#pragma once
// What the uploads tell whoever lists them: an upload's row was added, changed or removed,
// the list as a whole changed (the waiting order, many uploads at once), the number of
// running uploads changed, an upload's log grew, a removal taken back put a row back.
//
// The uploads only tell, row by row as the downloads do; they never ask back. A progress
// report of one upload is one changed row, never a list filled again. The questions an
// upload asks (the file-exists sheet, a refused login, the editor) are a service of their
// own (upload_hooks.h). The commands on the uploads list's selection are handed their rows
// by the window. Start-up installs the main list's listener with UploadListNoticesSlot::Set
// where there is a display; headless, and until then, the default listens to nothing.
//
// Main thread only.

#include "app/upload/services/upload_rows.h"
#include "platform/runtime/seams/service_slot.h"

namespace upload {

class UploadListNotices {
 public:
  virtual ~UploadListNotices() = default;
  // A new upload joined the queue: its row, when the list shows the uploads and the row
  // passes the filter bar and the search text.
  virtual void UploadRowAdded(const UploadRowRef& row) = 0;
  // What the upload's row shows changed (state, progress, speed, size, destination): the
  // row is drawn again; it joins or leaves the list as it now passes the filter bar.
  virtual void UploadRowChanged(const UploadRowRef& row) = 0;
  // The upload's state changed (it started, stopped, ended, waits again): as UploadRowChanged,
  // and the commands that act on the uploads (the toolbar's, the menus') follow, as they do
  // a download's end, so that a selected row never offers what it can no longer do.
  virtual void UploadStateChanged(const UploadRowRef& row) = 0;
  // The upload left the queue: its row goes.
  virtual void UploadRowRemoved(const UploadRowRef& row) = 0;
  // The waiting order, or many uploads at once, changed: the rows are listed again.
  virtual void UploadListChanged() = 0;
  // The number of running uploads changed.
  virtual void UploadCountsChanged() = 0;
  // The upload's log grew or began again: whatever shows it follows.
  virtual void UploadLogChanged(const UploadRowRef& row) = 0;
  // The upload's row came back with an undo: it is the one selected.
  virtual void UploadRowRestored(const UploadRowRef& row) = 0;
};

class NoUploadListListener : public UploadListNotices {
 public:
  void UploadRowAdded(const UploadRowRef&) override {}
  void UploadRowChanged(const UploadRowRef&) override {}
  void UploadStateChanged(const UploadRowRef&) override {}
  void UploadRowRemoved(const UploadRowRef&) override {}
  void UploadListChanged() override {}
  void UploadCountsChanged() override {}
  void UploadLogChanged(const UploadRowRef&) override {}
  void UploadRowRestored(const UploadRowRef&) override {}
};

using UploadListNoticesSlot = runtime::ServiceSlot<UploadListNotices, NoUploadListListener>;

}  // namespace upload
