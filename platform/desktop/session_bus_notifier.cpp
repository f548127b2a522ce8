// Notices through org.freedesktop.Notifications.
//
// The bus is spoken to from a thread of its own with its own GLib main context: the
// program's main loop is not a GLib loop when it runs without a display, and a bus or a
// notification service that never answers must hold up neither a download nor quitting.
// Everything GDBus calls back runs on that thread; only a click and the one "cannot be
// shown" are handed to the main thread, through NoticeHooks.

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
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
// Notices not yet sent (the bus slow to accept, a service slow to answer) wait at most
// this many, as in a burst of finished downloads; older ones are dropped first.
constexpr std::size_t kMostWaiting = 64;
// Click contexts are kept for the newest notices only: the desktop forgets old notices
// too, and a program that runs for weeks must not grow for each one it posted.
constexpr std::size_t kMostRemembered = 256;
// The label of the action a click on the notice performs; most desktops show only the
// click, some a button.
constexpr const char* kRevealLabel = "Show in Folder";

// Services that read markup in bodies (dunst, GNOME, KDE) read "<hidden>", the mask of a
// password in a URL, as a tag and drop it; the others show a body as it is.
std::string EscapeBodyMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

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
  // Notices not yet handed to the service, in the order they were posted, and they go in
  // that order: a desktop shows them as they come, and "all finished" after the last file
  // is what a person reads. One that is to replace a notice whose id the service has not
  // said yet waits for it, and everything posted after it waits too.
  std::deque<Notice> waiting;
  // Whether the service reads markup in bodies; nothing is sent before it said.
  bool capabilitiesKnown = false;
  bool bodyMarkup = false;
  std::map<guint32, std::string> clickContexts;
  // The newest notice of each group, which the next of the group replaces: a batch of a
  // thousand files keeps one notice on screen, saying the batch's latest, rather than a
  // thousand. `lasting`: one notice of the group was posted to be kept in the desktop's
  // list, so that what follows it in the group is kept there too (a start that replaced a
  // finished file's notice must not take the batch out of the list when it passes).
  struct Group {
    bool lasting = false;
    bool answered = true;
    guint32 lastId = 0;
    std::uint64_t lastCall = 0;
  };
  std::map<std::string, Group> groups;
  std::uint64_t calls = 0;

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
    // The body's form depends on the service: ask first, and send what waits once it said.
    g_dbus_connection_call(made, kService, kPath, kInterface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, self->cancellable,
                           &State::Capabilities, self);
  }

  static void Capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    const bool cancelled = !reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (cancelled) return;
    auto* self = static_cast<State*>(data);
    // No answer: plain bodies, which every service shows as they are. A service that is
    // not there at all is said by the first Notify.
    if (reply) {
      GVariantIter* names = nullptr;
      g_variant_get(reply, "(as)", &names);
      const gchar* name = nullptr;
      while (g_variant_iter_next(names, "&s", &name)) {
        if (std::string_view(name) == "body-markup") self->bodyMarkup = true;
      }
      g_variant_iter_free(names);
      g_variant_unref(reply);
    }
    self->capabilitiesKnown = true;
    self->SendWaiting();
  }

  struct Call {
    State* state;
    std::optional<std::string> clickContext;
    std::optional<std::string> group;
    std::uint64_t number = 0;
  };

  void Take(Notice notice) {
    {
      std::lock_guard lock(mutex);
      if (failed) return;
    }
    if (waiting.size() == kMostWaiting) waiting.pop_front();
    waiting.push_back(std::move(notice));
    SendWaiting();
  }

  void SendWaiting() {
    if (!connection || !capabilitiesKnown) return;
    while (!waiting.empty() && Send(waiting.front())) waiting.pop_front();
  }

  // False when the notice must wait for the id of the notice it replaces.
  bool Send(const Notice& notice) {
    guint32 replaces = 0;
    Group* group = nullptr;
    bool transient = notice.transient;
    if (notice.identifier) {
      if (groups.size() >= kMostRemembered && !groups.contains(*notice.identifier)) groups.clear();
      group = &groups[*notice.identifier];
      if (!group->answered) return false;
      replaces = group->lastId;
      transient = transient && !group->lasting;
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
    if (transient) g_variant_builder_add(&hints, "{sv}", "transient", g_variant_new_boolean(TRUE));
    const std::string body = bodyMarkup ? EscapeBodyMarkup(notice.description) : notice.description;
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", notice.applicationName.c_str(), replaces,
                                         "truvane", notice.title.c_str(), body.c_str(), &actions, &hints, -1);
    auto* call = new Call{this, notice.clickContext, notice.identifier, ++calls};
    if (group) *group = Group{group->lasting || !transient, false, 0, call->number};
    g_dbus_connection_call(connection, kService, kPath, kInterface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable,
                           &State::Notified, call);
    return true;
  }

  // The id the service gave the newest notice of a group (0: none, it took none).
  void GroupAnswered(const Call& call, guint32 id) {
    if (!call.group) return;
    auto it = groups.find(*call.group);
    if (it == groups.end() || it->second.lastCall != call.number) return;
    it->second.answered = true;
    it->second.lastId = id;
    SendWaiting();
  }

  static void Notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    State& self = *call->state;
    if (!reply) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      const std::string reason = error ? error->message : "unknown error";
      g_clear_error(&error);
      if (cancelled) return;
      self.ReportUnavailable("the notification service did not take a notice: " + reason);
      self.GroupAnswered(*call, 0);
      return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (call->clickContext) {
      self.clickContexts[id] = *call->clickContext;
      if (self.clickContexts.size() > kMostRemembered) self.clickContexts.erase(self.clickContexts.begin());
    } else {
      self.clickContexts.erase(id);
    }
    self.GroupAnswered(*call, id);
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
