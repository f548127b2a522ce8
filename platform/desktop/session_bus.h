#pragma once
// Where the desktop's session bus is, for every part of the program that speaks to it (the
// notices, the keyring): DBUS_SESSION_BUS_ADDRESS, else the per-user bus of a systemd
// session ($XDG_RUNTIME_DIR/bus, a socket), which a session need not announce in the
// environment. One answer for all of them, so that a desktop whose notices arrive is never
// taken for one without a keyring.
//
// Empty when there is neither: no bus is ever launched (an X11 autolaunch would start one
// that no other program of the desktop listens on).

#include <string>

namespace desktop {

std::string SessionBusAddress();

}  // namespace desktop
