#pragma once
// Connections of the tests' own to a D-Bus daemon they started (a private session bus, a
// namespace's system bus).
//
// A daemon's socket file appears when it binds the socket, before it takes connections; on
// a loaded machine a client that connects then is refused. A bus is ready when it answers
// a call, and a client that finds it not answering yet tries again within its bound.

#include <gio/gio.h>

#include <chrono>
#include <string>

namespace testservers {

// A connection to the bus at `address` (registered with the bus, as a client's is), tried
// again until `deadline` while the bus refuses it; null when it never took one. The caller
// owns the reference. `why`, when given, says what the last try met.
GDBusConnection* ConnectToTestBus(const std::string& address, std::chrono::steady_clock::time_point deadline,
                                  std::string* why = nullptr);

// Whether the bus at `address` answers its GetId call by `deadline`, asked again while it
// does not.
bool WaitUntilBusAnswers(const std::string& address, std::chrono::steady_clock::time_point deadline);

}  // namespace testservers
