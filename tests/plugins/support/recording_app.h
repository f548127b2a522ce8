#pragma once
// Stand-ins for Truvane in the plug-in tests:
//   RecordingApp   answers on the event socket, as a running Truvane does, and keeps every
//                  hand-off event it receives;
//   FakeProgram    an executable that, when a plug-in starts it, keeps the event it was
//                  started with (its initial event), as Truvane would take it first.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/appleevents/event_server.h"
#include "platform/appleevents/event_wire.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/support/temp_home.h"

namespace plugintest {

// Waits, within `limit`, until `done` holds.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Truvane's answer to an add-downloads event that it took: one new download number per
// item of the event.
inline appleevents::AppleEvent AddedDownloadsReply(const appleevents::AppleEvent& event) {
  appleevents::AppleEvent reply = appleevents::AppleEvent::MakeReply();
  appleevents::Descriptor uids = appleevents::Descriptor::List();
  const appleevents::Descriptor* items = event.Parameters().Find(values::FourCC("----"));
  const std::size_t count = items && items->IsList() ? items->Count() : 0;
  for (std::size_t n = 0; n < count; ++n) uids.Append(appleevents::Descriptor::Text(std::to_string(n + 1)));
  reply.PutParam(values::FourCC("----"), std::move(uids));
  return reply;
}

// How the stand-in answers: takes everything (as Truvane does when it keeps what it is
// given), or refuses with an error as Truvane does when it cannot keep it.
struct RecordingAnswer {
  appleevents::Status error = appleevents::kNoErr;
  std::string errorText;
};

class RecordingApp {
 public:
  // `folder` empty: the event folder of the test's own home.
  explicit RecordingApp(std::string folder = {}, RecordingAnswer answer = {}) : folder_(std::move(folder)) {
    auto handlers = std::make_shared<appleevents::HandlerTable>();
    for (const values::FourCharCode id : {values::FourCC("AUrl"), values::FourCC("STRa")}) {
      handlers->Install(
          values::FourCC("TrES"), id,
          [this, id, answer](const appleevents::AppleEvent& event, appleevents::AppleEvent& reply) {
            {
              std::lock_guard lock(mutex_);
              events_.push_back(event);
            }
            if (answer.error != appleevents::kNoErr) {
              reply.SetError(answer.error, answer.errorText);
              return answer.error;
            }
            if (id == values::FourCC("AUrl")) reply = AddedDownloadsReply(event);
            return appleevents::kNoErr;
          });
    }
    std::promise<appleevents::Status> started;
    auto result = started.get_future();
    thread_ = std::thread([this, handlers, &started] {
      loop_ = runtime::RunLoop::Current();
      std::unique_ptr<appleevents::EventServer> server;
      const auto status = appleevents::EventServer::Start(loop_, handlers, server, folder_);
      started.set_value(status);
      if (server) loop_->RunFor(std::chrono::seconds(60));
      server.reset();
    });
    status_ = result.get();
  }
  ~RecordingApp() {
    if (loop_) loop_->Stop();
    thread_.join();
  }
  bool ok() const { return status_ == appleevents::kNoErr; }
  std::vector<appleevents::AppleEvent> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits (bounded) for `n` events.
  bool WaitForEvents(std::size_t n) {
    return Eventually([&] { return Events().size() >= n; });
  }

 private:
  std::string folder_;
  std::shared_ptr<runtime::RunLoop> loop_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<appleevents::AppleEvent> events_;
  appleevents::Status status_ = appleevents::kNoErr;
};

class FakeProgram {
 public:
  // At `path` (its folders made). It answers, as Truvane does, that it took the one
  // download or the uploads it was started with.
  explicit FakeProgram(const std::string& path) : path_(path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    appleevents::AppleEvent oneURL(values::FourCC("TrES"), values::FourCC("AUrl"));
    appleevents::Descriptor urls = appleevents::Descriptor::List();
    urls.Append(appleevents::Descriptor::Text("x"));
    oneURL.PutParam(values::FourCC("----"), std::move(urls));
    testsupport::WriteFile(path + ".answer", appleevents::EncodeEvent(AddedDownloadsReply(oneURL), false));
    testsupport::WriteFile(path,
                           "#!/bin/sh\ncp \"$TRUVANE_INITIAL_EVENT\" \"$0.event.tmp\" && mv \"$0.event.tmp\" "
                           "\"$0.event\"\ncp \"$0.answer\" \"$TRUVANE_INITIAL_EVENT.reply.tmp\" && mv "
                           "\"$TRUVANE_INITIAL_EVENT.reply.tmp\" \"$TRUVANE_INITIAL_EVENT.reply\"\n");
    ::chmod(path.c_str(), 0755);
  }
  const std::string& path() const { return path_; }
  bool Started() const { return std::filesystem::exists(path_ + ".event"); }
  // The event it was started with, waited for (bounded).
  std::optional<appleevents::AppleEvent> InitialEvent() const {
    if (!Eventually([&] { return Started(); })) return std::nullopt;
    appleevents::WireEvent message;
    if (appleevents::DecodeEvent(testsupport::ReadFile(path_ + ".event"), message) != appleevents::kNoErr)
      return std::nullopt;
    return message.event;
  }

 private:
  std::string path_;
};

}  // namespace plugintest
