#include "tests/servers/file_manager_service.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/servers/test_bus_connection.h"

namespace testservers {
namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// A loaded machine can take many seconds to start a bus and hand out a name.
constexpr auto kStartLimit = std::chrono::seconds(30);

}  // namespace

struct FileManagerService::Impl {
  std::string address;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<FileManagerCall> calls;
  bool named = false;

  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  ~Impl() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void Run() {
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = ConnectToTestBus(address, std::chrono::steady_clock::now() + kStartLimit);
    if (connection) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&Impl::Method, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      g_bus_own_name_on_connection(connection, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                   &Impl::Named, nullptr, this, nullptr);
      g_main_loop_run(loop);
      g_object_unref(connection);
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
    FileManagerCall call{method, {}};
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) call.uris.emplace_back(uri);
    g_variant_iter_free(uris);
    {
      std::lock_guard lock(self->mutex);
      self->calls.push_back(std::move(call));
      self->changed.notify_all();
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
};

FileManagerService::FileManagerService() : bus_("filemanager"), impl_(std::make_unique<Impl>()) {
  if (!bus_.ok()) return;
  impl_->address = bus_.Address();
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, kStartLimit, [&] { return impl_->named; });
}

FileManagerService::~FileManagerService() {
  if (!impl_->thread.joinable()) return;
  g_main_context_invoke(
      impl_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  impl_->thread.join();
}

bool FileManagerService::ok() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->named;
}

std::vector<FileManagerCall> FileManagerService::Calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->calls;
}

std::vector<FileManagerCall> FileManagerService::WaitForCalls(std::size_t count,
                                                              std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, limit, [&] { return impl_->calls.size() >= count; });
  return impl_->calls;
}

}  // namespace testservers
