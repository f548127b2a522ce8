#include "platform/desktop/workspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/desktop/process_launcher.h"
#include "platform/files/refs/file_ref.h"
#include "platform/files/tree/trash.h"
#include "platform/files/tree/tree_ops.h"

namespace desktop {

LinuxWorkspace::LinuxWorkspace(CommandRunner runner) : runner_(std::move(runner)) {
  if (!runner_) runner_ = [](const std::vector<std::string>& argv) { return LaunchDetached(argv); };
}

bool LinuxWorkspace::OpenURL(const std::string& url) {
  return !url.empty() && runner_({"xdg-open", url});
}

bool LinuxWorkspace::OpenFile(const std::string& path) {
  return !path.empty() && runner_({"xdg-open", files::FileRef(path).Path()});
}

bool LinuxWorkspace::HasDisplay() const {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoRef = std::unique_ptr<GAppInfo, GObjectUnref>;

bool HasWebBrowserCategory(GAppInfo* app) {
  if (!G_IS_DESKTOP_APP_INFO(app)) return false;
  const char* categories = g_desktop_app_info_get_categories(G_DESKTOP_APP_INFO(app));
  if (!categories) return false;
  // A ";"-separated list: "Network;WebBrowser;".
  const std::string list = std::string(";") + categories + ";";
  return list.find(";WebBrowser;") != std::string::npos;
}

}  // namespace

DocumentOpener LinuxWorkspace::OpenerOfFile(const std::string& path) const {
  if (path.empty()) return DocumentOpener::kNone;
  const std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  const std::unique_ptr<GFileInfo, GObjectUnref> info(g_file_query_info(
      file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
  if (!type) return DocumentOpener::kNone;
  const AppInfoRef app(g_app_info_get_default_for_type(type, FALSE));
  if (!app) return DocumentOpener::kNone;
  if (HasWebBrowserCategory(app.get())) return DocumentOpener::kWebBrowser;
  for (const char* page : {"x-scheme-handler/http", "x-scheme-handler/https", "text/html"}) {
    const AppInfoRef browser(g_app_info_get_default_for_type(page, FALSE));
    if (browser && g_app_info_equal(app.get(), browser.get())) return DocumentOpener::kWebBrowser;
  }
  return DocumentOpener::kProgram;
}

bool LinuxWorkspace::ComposeMail(const std::string& mailto_url) {
  // xdg-email takes the whole URL as one argument and reads address, subject and body
  // from it; anything else would be taken for an address.
  if (mailto_url.rfind("mailto:", 0) != 0) return false;
  return runner_({"xdg-email", mailto_url});
}

bool LinuxWorkspace::RevealItem(const std::string& path) {
  if (path.empty()) return false;
  return runner_({"xdg-open", files::FileRef(path).Parent().Path()});
}

bool LinuxWorkspace::CopyItem(const std::string& path, const std::string& destination_folder) {
  const files::FileRef from(path);
  if (from.empty() || destination_folder.empty()) return false;
  return files::CopyTree(from, files::FileRef(destination_folder).Child(from.Name())).ok();
}

bool LinuxWorkspace::RecycleItems(const std::string& folder, const std::vector<std::string>& names) {
  const files::FileRef parent(folder);
  bool all = true;
  for (const std::string& name : names) {
    if (!files::MoveToTrash(parent.Child(name)).ok()) all = false;
  }
  return all;
}

}  // namespace desktop
