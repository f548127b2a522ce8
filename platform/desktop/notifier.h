#pragma once
// Desktop notifications: the short notices that pop up when a download completes or
// fails, or when everything has finished.
//
// A notice carries the fields every notice of the program has: the application's name, a
// notice name (the kind of notice, which the desktop may let the user silence), a title
// and a description. A click context (a file path) says what a click on the notice
// opens; an identifier groups notices that belong together (the downloads or uploads of
// one batch), so that each new one replaces the one before it in its group: one notice per
// group stays on screen, saying the group's latest. A notice without an identifier stands
// alone. The body is plain text: a service that reads markup gets it escaped.
//
// The Linux default is the freedesktop.org notification service on the session bus
// (session_bus_notifier.h). A missing service must never stop a download: the notice is
// dropped and said once. Tests install a recording stand-in with NotifierSlot::Set.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/seams/hook_slot.h"
#include "platform/runtime/seams/service_slot.h"

namespace desktop {

struct Notice {
  std::string applicationName;
  std::string name;
  std::string title;
  std::string description;
  std::optional<std::string> clickContext;
  std::optional<std::string> identifier;
  // A notice that only says something began: shown, then gone, never kept in the
  // desktop's list of notices (a busy queue starts dozens), unless it replaces a notice of
  // its group that was kept there.
  bool transient = false;
  bool operator==(const Notice&) const = default;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // True when the notice was handed to the desktop. Never waits for the desktop.
  virtual bool Post(const Notice& notice) = 0;
};

// What the notices tell the program above them; called on the main thread.
struct NoticeHooks {
  // A notice with a click context was clicked: the context it was posted with.
  std::function<void(const std::string& clickContext)> clicked;
  // Notices cannot be shown (no session bus, no notification service); said once per
  // notifier, with the reason.
  std::function<void(const std::string& reason)> unavailable;
};
using NoticeHooksSlot = runtime::HookSlot<NoticeHooks>;

// The Linux default: org.freedesktop.Notifications on the session bus, spoken from a
// thread of its own (session_bus_notifier.cpp) so that a bus or service that never
// answers holds up nothing. `busAddress` empty: the session bus of the environment
// (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; no bus is ever launched).
class SessionBusNotifier : public Notifier {
 public:
  explicit SessionBusNotifier(std::string busAddress = {});
  ~SessionBusNotifier() override;
  SessionBusNotifier(const SessionBusNotifier&) = delete;
  SessionBusNotifier& operator=(const SessionBusNotifier&) = delete;
  bool Post(const Notice& notice) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

using NotifierSlot = runtime::ServiceSlot<Notifier, SessionBusNotifier>;

}  // namespace desktop
