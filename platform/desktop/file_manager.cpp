#include "platform/desktop/file_manager.h"

#include <gio/gio.h>

#include <memory>
#include <thread>
#include <utility>

#include "platform/desktop/default_programs.h"

namespace desktop {
namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface = "org.freedesktop.FileManager1";
// Long enough for the bus to start a file manager that is not running yet; a service
// that takes longer is given up (the folder is then opened by the default program).
constexpr int kCallTimeoutMs = 15000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

std::string FileURL(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return {};
  std::string out = uri;
  g_free(uri);
  return out;
}

std::string ParentFolder(const std::string& path) {
  gchar* parent = g_path_get_dirname(path.c_str());
  std::string out = parent;
  g_free(parent);
  return out;
}

// What a failed call says to a person: the bus's own error names ("GDBus.Error:org.
// freedesktop.DBus.Error.ServiceUnknown: ...") say nothing to one. Empty when simply no file
// manager is there, the usual case, which the caller's words already say.
std::string WhyNoAnswer(GError* error) {
  if (error == nullptr) return {};
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return "the file manager did not answer in time";
  }
  if (error->domain == G_DBUS_ERROR || g_dbus_error_is_remote_error(error) == FALSE) return {};
  // An error the file manager itself sent back: its own words, without the error's name.
  g_dbus_error_strip_remote_error(error);
  return std::string("the file manager refused: ") + error->message;
}

// True when the service took the request; otherwise `problem` says why not, in words
// (empty: no file manager is there).
bool AskService(const FileManagerRequest& request, std::string& problem) {
  if (request.bus_address.empty()) {
    problem = "there is no session bus";
    return false;
  }
  const std::string uri = FileURL(request.path);
  if (uri.empty()) {
    problem = "the path cannot be made a file URL";
    return false;
  }
  // A context of this thread's own: nothing of the call may run on another thread's
  // GLib context, and this thread ends with the call.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  const std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_dbus_connection_new_for_address_sync(
      request.bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  bool shown = false;
  if (bus) {
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* answer = g_dbus_connection_call_sync(
        bus.get(), kService, kPath, kInterface,
        request.show == FileManagerShow::kItem ? "ShowItems" : "ShowFolders",
        g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (answer) {
      g_variant_unref(answer);
      shown = true;
    }
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }
  if (!shown) problem = bus ? WhyNoAnswer(error) : "the session bus could not be reached";
  g_clear_error(&error);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return shown;
}

FileManagerResult Show(const FileManagerRequest& request) {
  std::string problem;
  if (AskService(request, problem)) return {FileManagerOutcome::kShownByService, {}};
  const std::string folder =
      request.show == FileManagerShow::kItem ? ParentFolder(request.path) : request.path;
  const std::string why =
      "no file manager answers on the session bus" + (problem.empty() ? std::string() : " (" + problem + ")");
  const auto program = DefaultProgramForType("inode/directory");
  if (!program) return {FileManagerOutcome::kNotShown, why + " and no program is set to open folders"};
  if (program->web_browser)
    return {FileManagerOutcome::kNotShown,
            why + " and the program set to open folders (" + program->id + ") is a web browser"};
  const std::vector<std::string> argv = ProgramArguments(*program, folder);
  if (argv.empty() || !request.runner || !request.runner(argv))
    return {FileManagerOutcome::kNotShown, why + " and " + program->id + " could not be started"};
  return {FileManagerOutcome::kShownByProgram, {}};
}

}  // namespace

void ShowInFileManager(FileManagerRequest request) {
  std::thread([request = std::move(request)] {
    const FileManagerResult result = Show(request);
    if (request.done) request.done(result);
  }).detach();
}

}  // namespace desktop
