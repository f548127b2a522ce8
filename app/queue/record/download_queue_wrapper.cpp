/*
 * Builds wrappers and implements the reporting setters: each one that changes a record first marks
 * it changed for the queue file, then writes the field, then passes a change bit, with the wrapper
 * itself, to the element-changed hook when one is installed.
 */
#include "app/queue/record/download_queue_wrapper.h"

#include <cstdio>

#include "app/engine/urls/url_list.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/services/queue_change_notices.h"

namespace queue {

WrapperRef DownloadQueueWrapper::Create() {
  return Create(std::make_unique<DownloadQueueElement>());
}

WrapperRef DownloadQueueWrapper::Create(std::unique_ptr<DownloadQueueElement> element) {
  // Uses new because the constructor is private, which std::make_shared cannot reach; the wrapper
  // is owned by a shared_ptr from the start, as shared_from_this in the setters requires.
  return WrapperRef(new DownloadQueueWrapper(std::move(element)));
}

WrapperRef DownloadQueueWrapper::CreateWithCopy(const DownloadQueueElement& element) {
  return Create(std::make_unique<DownloadQueueElement>(element));
}

// Undo actions hold their downloads, so none is left aiming at one that goes away.
DownloadQueueWrapper::~DownloadQueueWrapper() = default;

std::optional<std::string> DownloadQueueWrapper::url() const {
  if (element_->urlData.empty()) return std::nullopt;
  const values::Value* url = element_->urlData.front().Find("url");
  if (url == nullptr || !url->IsString()) return std::nullopt;
  // Only the first mirror is read: a list whose first entry lacks a textual "url" gives nothing
  // even when a later entry has one.
  return *url->AsString();
}

void DownloadQueueWrapper::NoteChanged(std::uint32_t bits) {
  // With no hook installed the change goes unreported, though the caller has already marked the
  // record changed.
  if (auto& hook = QueueHooksSlot::Get().noteElementChanged) hook(shared_from_this(), bits);
}

void DownloadQueueWrapper::setFilename(std::string name) {
  if (name == element_->filename) return;
  MarkChanged();
  element_->filename = std::move(name);
  NoteChanged(kChangedFilename);
}

void DownloadQueueWrapper::setURLData(values::Array list) {
  MarkChanged();
  // Every change of a download's mirrors passes here (the edit window, further mirrors, the
  // entries a finished run hands back): none keeps an account in a referer.
  engine::URLListCleanReferers(list);
  element_->urlData = std::move(list);
  NoteChanged(kChangedURLData);
}

void DownloadQueueWrapper::setFileSize(std::int64_t size) {
  if (size == element_->fileSize) return;
  MarkChanged();
  // The notice is given before the field changes, with the new size and the old one the record
  // still holds.
  QueueChangeNoticesSlot::Get().DownloadSizeChanged(shared_from_this(), size, element_->fileSize);
  element_->fileSize = size;
  NoteChanged(kChangedFileSize);
}

void DownloadQueueWrapper::setStatus(DownloadStatus status) {
  if (status == element_->status) return;
  MarkChanged();
  element_->status = status;
  NoteChanged(kChangedStatus);
}

void DownloadQueueWrapper::setStartDate(double date) {
  if (date == element_->startDate) return;
  MarkChanged();
  element_->startDate = date;
  NoteChanged(kChangedStartDate);
}

void DownloadQueueWrapper::setEndDate(double date) {
  if (date == element_->endDate) return;
  MarkChanged();
  element_->endDate = date;
  NoteChanged(kChangedEndDate);
}

std::string DownloadQueueWrapper::description() const {
  char text[128];
  const long count = weak_from_this().use_count();
  std::snprintf(text, sizeof text, "DownloadQueueWrapper <%lx> retain count:% ld, element:%lx",
                reinterpret_cast<unsigned long>(this), count,
                reinterpret_cast<unsigned long>(element_.get()));
  return text;
}

}  // namespace queue
