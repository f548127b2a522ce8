#include "tests/servers/notification_service.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/servers/test_bus_connection.h"

namespace testservers {
namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Bounded well above what a loaded machine takes (the bus itself is given as long).
constexpr auto kStartLimit = std::chrono::seconds(30);

}  // namespace

struct NotificationService::Impl {
  std::string address;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<RecordedNotice> notices;
  std::vector<GDBusMethodInvocation*> held;
  bool hold = false;
  bool named = false;
  bool bodyMarkup = true;
  std::uint32_t nextId = 1;

  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* connection = nullptr;
  std::thread thread;

  ~Impl() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void Run() {
    g_main_context_push_thread_default(context);
    std::string why;
    connection = ConnectToTestBus(address, std::chrono::steady_clock::now() + kStartLimit, &why);
    if (connection) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&Impl::Method, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      g_bus_own_name_on_connection(connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                   &Impl::Named, nullptr, this, nullptr);
      g_main_loop_run(loop);
      g_object_unref(connection);
    } else {
      std::fprintf(stderr, "notification service: no connection to its bus: %s\n", why.c_str());
    }
    g_main_context_pop_thread_default(context);
  }

  static void Named(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::lock_guard lock(self->mutex);
    self->named = true;
    self->changed.notify_all();
  }

  static void Method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
      const gchar* caps[] = {"actions", "body", "body-markup"};
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@as)", g_variant_new_strv(caps, self->bodyMarkup ? 3 : 2)));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "recorder", "truvane tests", "1", "1.2"));
    } else if (name == "CloseNotification") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Notify") {
      RecordedNotice n;
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      GVariantIter* actions = nullptr;
      GVariant* hints = nullptr;
      gint32 timeout = 0;
      g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &n.replacesId, &icon, &summary, &body, &actions,
                    &hints, &timeout);
      n.appName = app;
      n.summary = summary;
      n.body = body;
      const gchar* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
      g_variant_iter_free(actions);
      const gchar* entry = nullptr;
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktopEntry = entry;
      gboolean transient = FALSE;
      if (g_variant_lookup(hints, "transient", "b", &transient)) n.transient = transient != FALSE;
      g_variant_unref(hints);
      std::lock_guard lock(self->mutex);
      n.id = n.replacesId ? n.replacesId : self->nextId++;
      self->notices.push_back(n);
      self->changed.notify_all();
      if (self->hold) {
        self->held.push_back(invocation);
      } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
      }
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown");
    }
  }

  // Runs `f` on the service's thread and waits for it, bounded: the job is shared with the
  // thread, so one that runs after the wait gave up finds it whole.
  template <class F>
  void OnThread(F f) {
    struct Job {
      explicit Job(F given) : f(std::move(given)) {}
      F f;
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
    };
    auto job = std::make_shared<Job>(std::move(f));
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto& j = **static_cast<std::shared_ptr<Job>*>(p);
          j.f();
          std::lock_guard lock(j.m);
          j.done = true;
          j.cv.notify_all();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Job>(job), [](gpointer p) { delete static_cast<std::shared_ptr<Job>*>(p); });
    std::unique_lock lock(job->m);
    job->cv.wait_for(lock, kStartLimit, [&] { return job->done; });
  }
};

NotificationService::NotificationService(bool bodyMarkup) : bus_("notices"), impl_(std::make_unique<Impl>()) {
  impl_->bodyMarkup = bodyMarkup;
  if (!bus_.ok()) return;
  impl_->address = bus_.Address();
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, kStartLimit, [&] { return impl_->named; });
}

NotificationService::~NotificationService() {
  if (impl_->thread.joinable()) {
    HoldReplies(false);
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        impl_->loop);
    impl_->thread.join();
  }
}

bool NotificationService::ok() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->named;
}

std::vector<RecordedNotice> NotificationService::Notices() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->notices;
}

std::optional<RecordedNotice> NotificationService::WaitForSummary(const std::string& summary,
                                                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  std::optional<RecordedNotice> found;
  impl_->changed.wait_for(lock, limit, [&] {
    for (auto it = impl_->notices.rbegin(); it != impl_->notices.rend(); ++it) {
      if (it->summary == summary) {
        found = *it;
        return true;
      }
    }
    return false;
  });
  return found;
}

void NotificationService::Click(std::uint32_t id) {
  impl_->OnThread([this, id] {
    g_dbus_connection_emit_signal(impl_->connection, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
    g_dbus_connection_emit_signal(impl_->connection, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, 2u), nullptr);
  });
}

void NotificationService::HoldReplies(bool hold) {
  impl_->OnThread([this, hold] {
    std::vector<GDBusMethodInvocation*> release;
    {
      std::lock_guard lock(impl_->mutex);
      impl_->hold = hold;
      if (!hold) release.swap(impl_->held);
    }
    for (auto* invocation : release) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "released");
    }
  });
}

}  // namespace testservers
