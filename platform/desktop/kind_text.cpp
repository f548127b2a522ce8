#include "platform/desktop/kind_text.h"

#include <gio/gio.h>

#include <memory>

namespace desktop {

std::string KindTextForFileExtension(const std::string& extension) {
  if (extension.empty()) return {};
  // Guessing from a made-up name alone never reads a file, so a name on a remote server is
  // judged the same way as one on this disk.
  const std::string name = "x." + extension;
  gboolean uncertain = FALSE;
  const std::unique_ptr<gchar, decltype(&g_free)> type(
      g_content_type_guess(name.c_str(), nullptr, 0, &uncertain), &g_free);
  if (!type || g_content_type_is_unknown(type.get())) return {};
  const std::unique_ptr<gchar, decltype(&g_free)> description(g_content_type_get_description(type.get()),
                                                              &g_free);
  return description ? std::string(description.get()) : std::string();
}

std::string KindTextForFileName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // ".profile" is a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0) return {};
  return KindTextForFileExtension(name.substr(dot + 1));
}

}  // namespace desktop
