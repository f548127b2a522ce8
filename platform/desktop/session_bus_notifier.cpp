// Notices through org.freedesktop.Notifications.
//
// The bus is spoken to from a thread of its own with its own GLib main context: the
// program's main loop is not a GLib loop when it runs without a display, and a bus or a
// notification service that never answers must hold up neither a download nor quitting.
// Everything GDBus calls back runs on that thread; only a click and the one "cannot be
// shown" are handed to the main thread, through NoticeHooks.

#include <gio/gio.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/desktop/notifier.h"
#include "platform/desktop/session_bus.h"
#include "platform/runtime/loop/main_thread.h"

namespace desktop {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A Notify the service leaves unanswered this long is given up (the notice is lost; the
// program goes on).
constexpr int kCallTimeoutMs = 25000;
// Notices posted before the connection is made wait at most this many (a burst of
// finished downloads while the bus is slow to accept); older ones are dropped first.
constexpr std::size_t kMostWaiting = 64;
// Click contexts are kept for the newest notices only: the desktop forgets old notices
// too, and a program that runs for weeks must not grow for each one it posted.
constexpr std::size_t kMostRemembered = 256;
// The label of the action a click on the notice performs; most desktops show only the
// click, some a button.
constexpr const char* kRevealLabel = "Show in Folder";

}  // namespace

struct SessionBusNotifier::State {
  std::string address;

  std::mutex mutex;  // guards the members down to `thread`
  bool started = false;
  bool failed = false;
  bool reported = false;
  std::thread thread;

  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancellable = nullptr;

  // The notifier's thread only.
  GDBusConnection* connection = nullptr;
  guint actionSubscription = 0;
  guint closedSubscription = 0;
  std::deque<Notice> waiting;
  std::map<guint32, std::string> clickContexts;
  std::map<std::string, guint32> lastIdOfGroup;
  // A group's notices go one at a time: the next replaces the one before only once the
  // service has said that one's id.
  std::map<std::string, std::deque<Notice>> groupWaiting;

  ~State() {
    if (cancellable) g_object_unref(cancellable);
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
  }

  void ReportUnavailable(const std::string& reason) {
    {
      std::lock_guard lock(mutex);
      if (reported) return;
      reported = true;
    }
    runtime::PerformOnMainThread([reason] { runtime::CallHook(NoticeHooksSlot::Get().unavailable, reason); });
  }

  void Fail(const std::string& reason) {
    {
      std::lock_guard lock(mutex);
      failed = true;
    }
    waiting.clear();
    ReportUnavailable(reason);
  }

  void Run() {
    g_main_context_push_thread_default(context);
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &State::Connected, this);
    g_main_loop_run(loop);
    g_cancellable_cancel(cancellable);
    if (connection) {
      g_dbus_connection_signal_unsubscribe(connection, actionSubscription);
      g_dbus_connection_signal_unsubscribe(connection, closedSubscription);
      g_object_unref(connection);
      connection = nullptr;
    }
    // Let the cancelled calls hand back what they hold before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }

  static void Connected(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* made = g_dbus_connection_new_for_address_finish(result, &error);
    if (!made) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      const std::string reason = error ? error->message : "unknown error";
      g_clear_error(&error);
      if (!cancelled) static_cast<State*>(data)->Fail("the session bus could not be reached: " + reason);
      return;
    }
    auto* self = static_cast<State*>(data);
    self->connection = made;
    self->actionSubscription =
        g_dbus_connection_signal_subscribe(made, kService, kInterface, "ActionInvoked", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &State::ActionInvoked, self, nullptr);
    self->closedSubscription =
        g_dbus_connection_signal_subscribe(made, kService, kInterface, "NotificationClosed", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &State::Closed, self, nullptr);
    while (!self->waiting.empty()) {
      self->Send(self->waiting.front());
      self->waiting.pop_front();
    }
  }

  struct Call {
    State* state;
    std::optional<std::string> clickContext;
    std::optional<std::string> group;
  };

  void Take(Notice notice) {
    if (connection) {
      Send(notice);
      return;
    }
    {
      std::lock_guard lock(mutex);
      if (failed) return;
    }
    if (waiting.size() == kMostWaiting) waiting.pop_front();
    waiting.push_back(std::move(notice));
  }

  void Send(const Notice& notice) {
    guint32 replaces = 0;
    if (notice.identifier) {
      if (auto busy = groupWaiting.find(*notice.identifier); busy != groupWaiting.end()) {
        if (busy->second.size() == kMostWaiting) busy->second.pop_front();
        busy->second.push_back(notice);
        return;
      }
      groupWaiting[*notice.identifier];
      if (auto it = lastIdOfGroup.find(*notice.identifier); it != lastIdOfGroup.end()) replaces = it->second;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (notice.clickContext) {
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", kRevealLabel);
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("truvane"));
    if (notice.transient) g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(TRUE));
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", notice.applicationName.c_str(), replaces, "truvane",
                      notice.title.c_str(), notice.description.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(connection, kService, kPath, kInterface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable,
                           &State::Notified, new Call{this, notice.clickContext, notice.identifier});
  }

  // The group's next notice, now that the one before it has its answer.
  void SendNextOfGroup(const std::string& group) {
    auto it = groupWaiting.find(group);
    if (it == groupWaiting.end()) return;
    std::deque<Notice> rest = std::move(it->second);
    groupWaiting.erase(it);
    if (rest.empty()) return;
    Notice next = std::move(rest.front());
    rest.pop_front();
    Send(next);
    for (auto& later : rest) Send(later);
  }

  static void Notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      const std::string reason = error ? error->message : "unknown error";
      g_clear_error(&error);
      if (cancelled) return;
      call->state->ReportUnavailable("the notification service did not take a notice: " + reason);
      if (call->group) call->state->SendNextOfGroup(*call->group);
      return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    State& self = *call->state;
    if (call->clickContext) {
      self.clickContexts[id] = *call->clickContext;
      if (self.clickContexts.size() > kMostRemembered) self.clickContexts.erase(self.clickContexts.begin());
    } else {
      self.clickContexts.erase(id);
    }
    if (call->group) {
      if (self.lastIdOfGroup.size() >= kMostRemembered && !self.lastIdOfGroup.contains(*call->group)) {
        self.lastIdOfGroup.clear();
      }
      self.lastIdOfGroup[*call->group] = id;
      self.SendNextOfGroup(*call->group);
    }
  }

  static void ActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    auto& contexts = static_cast<State*>(data)->clickContexts;
    auto it = contexts.find(id);
    if (it == contexts.end() || std::string(key) != "default") return;
    runtime::PerformOnMainThread(
        [context = it->second] { runtime::CallHook(NoticeHooksSlot::Get().clicked, context); });
  }

  static void Closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // Some services say "closed" just before the click: keep the context until the
    // click had its turn on this thread.
    auto* self = static_cast<State*>(data);
    GSource* later = g_idle_source_new();
    g_source_set_priority(later, G_PRIORITY_LOW);
    g_source_set_callback(
        later,
        [](gpointer p) -> gboolean {
          auto* pending = static_cast<std::pair<State*, guint32>*>(p);
          pending->first->clickContexts.erase(pending->second);
          return G_SOURCE_REMOVE;
        },
        new std::pair<State*, guint32>(self, id),
        [](gpointer p) { delete static_cast<std::pair<State*, guint32>*>(p); });
    g_source_attach(later, self->context);
    g_source_unref(later);
  }
};

SessionBusNotifier::SessionBusNotifier(std::string busAddress) : state_(std::make_shared<State>()) {
  state_->address = std::move(busAddress);
}

SessionBusNotifier::~SessionBusNotifier() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (!s.started) return;
  }
  g_cancellable_cancel(s.cancellable);
  // Through the context, so that a quit asked before the loop runs is not lost.
  g_main_context_invoke(
      s.context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      s.loop);
  if (s.thread.joinable()) s.thread.join();
}

bool SessionBusNotifier::Post(const Notice& notice) {
  State& s = *state_;
  std::string noBus;
  {
    std::lock_guard lock(s.mutex);
    if (s.failed) return false;
    if (!s.started) {
      if (s.address.empty()) s.address = SessionBusAddress();
      if (s.address.empty()) {
        s.failed = true;
        noBus = "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
      } else {
        s.context = g_main_context_new();
        s.loop = g_main_loop_new(s.context, FALSE);
        s.cancellable = g_cancellable_new();
        s.thread = std::thread([&s] { s.Run(); });
        s.started = true;
      }
    }
  }
  if (!noBus.empty()) {
    s.ReportUnavailable(noBus);
    return false;
  }
  auto* job = new std::pair<State*, Notice>(&s, notice);
  g_main_context_invoke_full(
      s.context, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<std::pair<State*, Notice>*>(p);
        j->first->Take(std::move(j->second));
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<std::pair<State*, Notice>*>(p); });
  return true;
}

}  // namespace desktop
