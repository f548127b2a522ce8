#include "app/shell/scripting/saving_handler_table.h"

#include <string>
#include <utility>
#include <vector>

#include "app/queue/record/queue_tables.h"
#include "app/queue/storage/queue_file.h"
#include "app/upload/queue/upload_queue.h"
#include "platform/files/os_error.h"

namespace shell::scripting {

namespace {

// What a sender is told instead of its answer when what it changed is not on the disk: a
// browser drops its own copy of a download it hears was taken, so it must not hear that.
// The transfer log already holds why (each storage says its own failure).
appleevents::Status RefuseUnkept(const files::Status& unkept, const std::string& what,
                                 appleevents::AppleEvent& reply) {
  const appleevents::Status code = unkept.code() != files::noErr ? unkept.code() : files::ioErr;
  // Nothing of what the handler answered goes back: the new download's UID, or a removal's
  // 0, would say it was kept.
  reply = appleevents::AppleEvent::MakeReply();
  reply.SetError(code, "The " + what + " could not be saved (" + unkept.Describe() +
                           "); see the transfer log. Truvane did not keep it.");
  return code;
}

// The handler running now, one frame per handler: a handler may run a loop (an alert, a
// save dialog) in which another event is handled.
struct Outcome {
  std::vector<std::function<void()>> kept;
  std::vector<std::function<void()>> unkept;
};
std::vector<Outcome>& Frames() {
  static std::vector<Outcome> frames;
  return frames;
}

// The handler's outcome, taken off the frames before any of it runs: what runs may handle
// events of its own.
Outcome TakeFrame() {
  Outcome outcome = std::move(Frames().back());
  Frames().pop_back();
  return outcome;
}

}  // namespace

void WhenKept(std::function<void()> action) {
  if (Frames().empty()) {
    action();
  } else {
    Frames().back().kept.push_back(std::move(action));
  }
}

void WhenUnkept(std::function<void()> undo) {
  if (!Frames().empty()) Frames().back().unkept.push_back(std::move(undo));
}

void SavingHandlerTable::Install(values::FourCharCode eventClass, values::FourCharCode eventId,
                                 appleevents::EventHandler handler) {
  table_.Install(eventClass, eventId,
                 [handler = std::move(handler)](const appleevents::AppleEvent& event,
                                                appleevents::AppleEvent& reply) -> appleevents::Status {
                   const std::uint64_t downloadsMark = queue::QueueChangeCount();
                   const std::uint64_t uploadsMark = upload::UploadAddCount();
                   Frames().emplace_back();
                   const appleevents::Status status = handler(event, reply);
                   // Both are kept whatever the other's outcome: one full storage must not
                   // cost the other's changes.
                   const files::Status downloads = queue::KeepQueueChangesSince(downloadsMark);
                   const files::Status uploads = upload::SaveAddedUploadsSince(uploadsMark);
                   const Outcome outcome = TakeFrame();
                   appleevents::Status answer = status;
                   if (status == appleevents::kNoErr && !downloads.ok()) {
                     answer = RefuseUnkept(downloads, "change to the downloads", reply);
                   } else if (status == appleevents::kNoErr && !uploads.ok()) {
                     answer = RefuseUnkept(uploads, "uploads", reply);
                   }
                   const bool kept = downloads.ok() && uploads.ok();
                   for (const auto& then : kept ? outcome.kept : outcome.unkept) then();
                   return answer;
                 });
}

}  // namespace shell::scripting
