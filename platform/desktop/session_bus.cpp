/*
 * Finds the session bus address: a non-empty DBUS_SESSION_BUS_ADDRESS as it stands, else
 * $XDG_RUNTIME_DIR/bus, else empty.
 */
#include "platform/desktop/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace desktop {

std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR"); runtimeDir && *runtimeDir) {
    const std::string socket = std::string(runtimeDir) + "/bus";
    struct stat st {};
    // Only an existing socket counts. With XDG_RUNTIME_DIR=/run/user/1000 this gives
    // "unix:path=/run/user/1000/bus".
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

}  // namespace desktop
