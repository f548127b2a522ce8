#pragma once
// A recording org.freedesktop.Notifications on a private session bus: what a desktop's
// notification daemon is to the program. It keeps every Notify it is sent, answers with
// a new id (or the replaced one), lists its capabilities, and clicks a notice on request by sending the
// service's ActionInvoked and NotificationClosed signals.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/servers/private_session_bus.h"

namespace testservers {

struct RecordedNotice {
  std::uint32_t id = 0;
  std::string appName;
  std::uint32_t replacesId = 0;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::string desktopEntry;
  bool transient = false;  // the "transient" hint: not kept in the desktop's list
};

class NotificationService {
 public:
  // Starts the bus and the service; ok() once the service owns its name (bounded).
  // `bodyMarkup`: the service says it reads markup in bodies, as dunst, GNOME and KDE do.
  explicit NotificationService(bool bodyMarkup = true);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  bool ok() const;
  const std::string& BusAddress() const { return bus_.Address(); }

  std::vector<RecordedNotice> Notices() const;
  // Waits, bounded, for a notice with this summary; the newest one.
  std::optional<RecordedNotice> WaitForSummary(
      const std::string& summary, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // A person clicks the notice: ActionInvoked(id, "default"), then NotificationClosed(id, 2).
  void Click(std::uint32_t id);
  // While held, Notify calls are taken but never answered (a daemon that hangs).
  void HoldReplies(bool hold);

  struct Impl;

 private:
  PrivateSessionBus bus_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testservers
