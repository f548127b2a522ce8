#include "platform/toolbox/theme/kind_text.h"

#include <QMimeDatabase>
#include <QMimeType>

#include "platform/toolbox/drawing/qt_convert.h"

namespace toolbox {

std::string KindTextForFileExtension(const std::string& extension) {
  if (extension.empty()) return {};
  const QMimeDatabase database;
  // Matching a made-up name by extension never reads a file, so a name on a remote server
  // is judged the same way as one on this disk.
  const QMimeType type = database.mimeTypeForFile("x." + ToQString(extension), QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return {};
  return FromQString(type.comment());
}

std::string KindTextForFileName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // ".profile" is a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0) return {};
  return KindTextForFileExtension(name.substr(dot + 1));
}

}  // namespace toolbox
