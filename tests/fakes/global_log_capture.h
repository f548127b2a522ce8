#pragma once
// The application's global log for one test: made fresh (nothing held from earlier tests
// comes in), with each entry taken apart again into (is error, message) as it is added.
// Closed, and the log window service put back, when the capture goes.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/engine/log/transfer_log.h"
#include "app/engine/services/transfer_log_window_service.h"

class GlobalLogCapture {
 public:
  GlobalLogCapture() {
    engine::CloseGlobalLog();
    wasDefault_ = engine::TransferLogWindowServiceSlot::IsDefault();
    previous_ = engine::TransferLogWindowServiceSlot::Set(std::make_unique<Recorder>(entries_));
    engine::CreateGlobalLogWindow();
  }
  ~GlobalLogCapture() {
    engine::CloseGlobalLog();
    engine::TransferLogWindowServiceSlot::Set(wasDefault_ ? nullptr : std::move(previous_));
  }
  GlobalLogCapture(const GlobalLogCapture&) = delete;
  GlobalLogCapture& operator=(const GlobalLogCapture&) = delete;

  const std::vector<std::pair<bool, std::string>>& entries() const { return entries_; }

  bool Logged(const std::string& part) const {
    for (const auto& [error, text] : entries_) {
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  // An entry is the date line, the message (after "Error occurred:" for an error) and an
  // empty line.
  class Recorder : public engine::NoTransferLogWindows {
   public:
    explicit Recorder(std::vector<std::pair<bool, std::string>>& entries) : entries_(entries) {}
    void AppendGlobalLogText(const std::string& entry) override {
      static constexpr std::string_view kErrorLead = "Error occurred:";
      std::string message = entry.substr(entry.find('\r') + 1);
      if (message.size() >= 2 && message.ends_with("\r\r")) message.resize(message.size() - 2);
      const bool isError = message.starts_with(kErrorLead);
      if (isError) message.erase(0, kErrorLead.size());
      entries_.emplace_back(isError, std::move(message));
    }

   private:
    std::vector<std::pair<bool, std::string>>& entries_;
  };

  std::vector<std::pair<bool, std::string>> entries_;
  std::unique_ptr<engine::TransferLogWindowService> previous_;
  bool wasDefault_ = true;
};
