/*
 * Asks GIO for a path's content type and for the default program of a type, and fills that
 * program's Exec line for one path. Each GObject is held in a unique_ptr that calls
 * g_object_unref, so every early return releases it. DefaultProgramForType marks a program as a
 * web browser when its categories say so, or when it is the default for http, https or text/html.
 * ProgramArguments then expands the field codes of the command line it stored.
 */
#include "platform/desktop/default_programs.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace desktop {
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

bool IsWebBrowser(GAppInfo* app) {
  if (HasWebBrowserCategory(app)) return true;
  // Each lookup returns a new reference, and AppInfoRef releases it at the end of the iteration.
  for (const char* page : {"x-scheme-handler/http", "x-scheme-handler/https", "text/html"}) {
    const AppInfoRef browser(g_app_info_get_default_for_type(page, FALSE));
    if (browser && g_app_info_equal(app, browser.get())) return true;
  }
  return false;
}

std::string FileURL(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // g_filename_to_uri gives NULL for a path it cannot convert; the file code then fills in as
  // empty.
  if (!uri) return {};
  std::string out = uri;
  g_free(uri);
  return out;
}

}  // namespace

std::string ContentTypeOfPath(const std::string& path) {
  if (path.empty()) return {};
  const std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  const std::unique_ptr<GFileInfo, GObjectUnref> info(g_file_query_info(
      file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
  return type ? type : std::string();
}

std::optional<DefaultProgram> DefaultProgramForType(const std::string& content_type) {
  if (content_type.empty()) return std::nullopt;
  const AppInfoRef app(g_app_info_get_default_for_type(content_type.c_str(), FALSE));
  if (!app) return std::nullopt;
  DefaultProgram program;
  if (const char* id = g_app_info_get_id(app.get())) program.id = id;
  if (const char* line = g_app_info_get_commandline(app.get())) program.command_line = line;
  program.web_browser = IsWebBrowser(app.get());
  program.terminal = G_IS_DESKTOP_APP_INFO(app.get()) &&
                     g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app.get()), "Terminal");
  return program;
}

std::vector<std::string> ProgramArguments(const DefaultProgram& program, const std::string& path) {
  gint argc = 0;
  gchar** argv = nullptr;
  if (program.command_line.empty() ||
      !g_shell_parse_argv(program.command_line.c_str(), &argc, &argv, nullptr))
    return {};
  std::vector<std::string> out;
  bool given = false;
  for (gint i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string filled;
    bool keep = true;
    for (std::size_t at = 0; at < arg.size(); ++at) {
      // A lone '%' at the end of an argument is copied unchanged.
      if (arg[at] != '%' || at + 1 == arg.size()) {
        filled += arg[at];
        continue;
      }
      const char code = arg[++at];
      if (code == '%') {
        filled += '%';
      } else if (code == 'f' || code == 'F') {
        filled += path;
        given = true;
      } else if (code == 'u' || code == 'U') {
        filled += FileURL(path);
        given = true;
      } else if (arg.size() == 2) {
        keep = false;  // %i, %c, %k and the deprecated codes stand alone and go
      }
    }
    if (keep) out.push_back(filled);
  }
  g_strfreev(argv);
  // A line whose every argument was a dropped code leaves nothing to run.
  if (out.empty()) return {};
  // An entry that takes no file still gets the one it is to open.
  if (!given) out.push_back(path);
  return out;
}

}  // namespace desktop
