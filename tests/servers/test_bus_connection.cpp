/*
 * Connects to, and probes, a D-Bus daemon a test started, retrying until a deadline.
 * ConnectToTestBus retries a registered client connection every 20 ms. WaitUntilBusAnswers builds
 * on it: each try opens a fresh connection and sends the bus's GetId call, with the time left as
 * its timeout. It closes that connection whatever the answer and tries again while time remains.
 */
#include "tests/servers/test_bus_connection.h"

#include <algorithm>
#include <thread>

namespace testservers {

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(20);

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Clamped to at least 1 ms: a deadline passed by 5 ms gives -5, then 1, since -1 would mean
  // GDBus's default timeout rather than none.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
}

}  // namespace

GDBusConnection* ConnectToTestBus(const std::string& address, std::chrono::steady_clock::time_point deadline,
                                  std::string* why) {
  for (;;) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection != nullptr) return connection;
    if (why != nullptr) *why = error != nullptr ? error->message : "no connection";
    g_clear_error(&error);
    // No sleep that would end past the deadline; null is returned, with why holding the last
    // error.
    if (std::chrono::steady_clock::now() + kRetryPause >= deadline) return nullptr;
    std::this_thread::sleep_for(kRetryPause);
  }
}

bool WaitUntilBusAnswers(const std::string& address, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    GDBusConnection* connection = ConnectToTestBus(address, deadline);
    if (connection == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, MillisecondsLeft(deadline), nullptr, nullptr);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return true;
    }
    // Each failed try has already closed its connection, so a retry starts from a new one.
    if (std::chrono::steady_clock::now() + kRetryPause >= deadline) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace testservers
