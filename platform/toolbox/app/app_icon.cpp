/*
 * Keeps the icon and the readable name in function-local statics, so both start null or empty and
 * last for the whole process. Setting the icon also hands it and the desktop file name to Qt for
 * every window.
 */
#include "platform/toolbox/app/app_icon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/drawing/image_impl.h"
#include "platform/toolbox/drawing/qt_convert.h"

namespace toolbox {
namespace {

Image& TheIcon() {
  static Image icon;
  return icon;
}

std::string& TheName() {
  static std::string name;
  return name;
}

}  // namespace

void SetApplicationIcon(const Image& icon, const std::string& desktop_file) {
  // Makes the Qt application first, which Qt's icon and desktop-name calls need.
  Application::Shared();
  TheIcon() = icon;
  if (!icon.IsNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ToQImage(icon))));
  QGuiApplication::setDesktopFileName(ToQString(desktop_file));
}

Image ApplicationIcon() {
  return TheIcon();
}

void SetApplicationName(const std::string& name) {
  TheName() = name;
}

std::string ApplicationName() {
  return TheName();
}

}  // namespace toolbox
