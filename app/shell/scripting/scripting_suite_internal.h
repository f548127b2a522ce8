#pragma once
// Shared by the scripting suite's handler files.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/queue/adding/add_download.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/shell/scripting/saving_handler_table.h"
#include "platform/appleevents/apple_event.h"
#include "platform/appleevents/coercion.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"
#include "platform/values/fourcc.h"

namespace shell::scripting {

inline constexpr values::FourCharCode kSuiteClass = values::FourCC("TrES");
inline constexpr appleevents::AEKeyword kDirect = appleevents::keys::kDirectObject;

// The parameter as a uint32 through coercion; nothing when missing or not convertible.
std::optional<std::uint32_t> UInt32Param(const appleevents::AppleEvent& event, appleevents::AEKeyword key);
// A text from an event. A text holding a control character other than tab, line feed
// and carriage return is refused (nothing): no name, URL or cookie holds one, and kept it
// would reach a download's record and the queue file.
std::optional<std::string> TextOf(const appleevents::Descriptor& desc);
std::optional<std::string> TextParam(const appleevents::AppleEvent& event, appleevents::AEKeyword key);
std::optional<bool> BoolParam(const appleevents::AppleEvent& event, appleevents::AEKeyword key);

inline void Reply(appleevents::AppleEvent& reply, appleevents::Descriptor value) {
  reply.PutParam(kDirect, std::move(value));
}

// The error numbers of an event that did not do what it was asked: a name that names
// nothing (errAENoSuchObject), or a thing that cannot do it now (errAEEventFailed).
inline constexpr appleevents::Status kNoSuchObject = -1728;
inline constexpr appleevents::Status kEventFailed = -10000;

// Why an event did less than it was asked. The reply keeps its answer (scripts read it);
// its error gives the first reason's number and each reason once, one a line, which the
// sender prints.
class Refusals {
 public:
  void Add(appleevents::Status code, std::string why);
  bool empty() const { return reasons_.empty(); }
  // Each reason once, one a line.
  std::string Text() const;
  void PutInto(appleevents::AppleEvent& reply) const;

 private:
  appleevents::Status code_ = 0;
  std::vector<std::string> reasons_;
};

inline void ReplyFailure(appleevents::AppleEvent& reply, appleevents::Status code, std::string why) {
  Refusals one;
  one.Add(code, std::move(why));
  one.PutInto(reply);
}

// Adds the download; when nothing was added, `refusals` gets what the queue said why.
queue::DownloadUID AddDownloadOrRefusal(const queue::AddDownloadRequest& request, Refusals& refusals);

// The download named by the direct parameter; null, with the reply's error saying why,
// when there is none.
queue::WrapperRef DownloadParamOrRefusal(const appleevents::AppleEvent& event,
                                         appleevents::AppleEvent& reply);

// Queues the file, or every visible file of the folder, for the file-hosting service;
// `refusals` gets what was not queued and why.
void SendForUpload(const std::string& path, Refusals& refusals);

// Queues every visible file below the folder for the file-hosting service.
// `queued` counts the files queued; `refusals` gets each file that was not.
files::Status EnqueueFolderForUpload(const files::FileRef& folder, std::size_t& queued, Refusals& refusals);

// One event of the suite: the function that answers (class, id).
struct HandlerRow {
  values::FourCharCode eventClass;
  values::FourCharCode eventId;
  appleevents::Status (*handler)(const appleevents::AppleEvent& event, appleevents::AppleEvent& reply);
};

void InstallRows(SavingHandlerTable& table, std::span<const HandlerRow> rows);

void InstallQueueHandlers(SavingHandlerTable& table);
void InstallHandOffHandlers(SavingHandlerTable& table);
void InstallSharingHandlers(SavingHandlerTable& table);

}  // namespace shell::scripting
