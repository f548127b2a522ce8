/*
 * Starts private Secret Service daemons for keychain tests, each on a PrivateSessionBus of its
 * own, and drives the one in SecretServiceSession over a D-Bus connection of the test's own. Each
 * constructor launches its daemon as a ServerProcess, then polls every 50 ms, up to kStartLimit,
 * until org.freedesktop.secrets has an owner, and sets ready_ only then. SecretServiceSession also
 * points DBUS_SESSION_BUS_ADDRESS at its bus and feeds the fixed keyring password to the daemon
 * through a file, so Unlock can later send that same password. Freeze and Thaw pause and resume
 * the keyring process, and Quit and the destructor resume it before stopping it.
 */
#include "tests/servers/secret_service_session.h"

#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/temp_home.h"

namespace testservers {
namespace {

// Bounded well above what a loaded machine takes (the bus itself is given as long).
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr const char* kKeyringPassword = "keyring-test-password";
constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";
// Timeout for each Call, in ms. A frozen keyring makes Call give up and return null after 10 s
// instead of hanging the test.
constexpr int kCallLimitMs = 10000;

// A connection of the test's own to the bus (not GLib's shared one, which the code under
// test uses), closed when it goes.
struct Connection {
  explicit Connection(const std::string& address) {
    // No GError is kept: a failed connection only leaves bus null, and every Call on it then
    // returns null.
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~Connection() {
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  }
  // The reply, or null; the caller unrefs it.
  GVariant* Call(const char* interface, const char* method, GVariant* args) const {
    if (bus == nullptr) {
      // A floating argument from g_variant_new would leak if unused, so it is sunk and released
      // here.
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  kCallLimitMs, nullptr, &error);
    // The error is dropped; callers only see the null reply.
    if (error) g_error_free(error);
    return reply;
  }
  GDBusConnection* bus = nullptr;
};

// Runs dbus-send through the shell and lets grep's exit status decide. Any failure, such as a bus
// not up yet or dbus-send missing, gives false, so the callers' loops try again until their
// deadline.
bool NameOwned(const std::string& address) {
  const std::string command = "dbus-send --bus='" + address +
                              "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                              "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
                              "| grep -q 'boolean true'";
  return std::system(command.c_str()) == 0;
}

}  // namespace

SecretServiceSession::SecretServiceSession() : bus_("secrets") {
  dir_ = bus_.Dir();
  address_ = bus_.Address();
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  testsupport::WriteFile(dir_ + "/password", kKeyringPassword);
  // --unlock reads the login keyring's password from standard input.
  keyring_ = ServerProcess(
      {"/bin/sh", "-c",
       "exec gnome-keyring-daemon --foreground --unlock --components=secrets < '" + dir_ + "/password'"},
      dir_ + "/keyring.log");
  while (std::chrono::steady_clock::now() < deadline) {
    if (NameOwned(address_)) {
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void SecretServiceSession::Freeze() {
  // A stopped process acts on no signal but SIGKILL and SIGCONT, so every later Stop must be
  // preceded by Thaw.
  if (keyring_.running()) ::kill(keyring_.pid(), SIGSTOP);
}

void SecretServiceSession::Thaw() {
  if (keyring_.running()) ::kill(keyring_.pid(), SIGCONT);
}

void SecretServiceSession::Quit() {
  // Without Thaw, Stop's SIGTERM would stay pending on the stopped process and Stop would only end
  // it with SIGKILL after its wait.
  Thaw();
  keyring_.Stop();
}

bool SecretServiceSession::Lock() {
  const Connection c(address_);
  // The "^ao" format takes a null-terminated array of object paths.
  const char* paths[] = {kLoginCollection, nullptr};
  GVariant* reply =
      c.Call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", const_cast<char**>(paths)));
  // The reply's contents are not inspected; any reply counts as success.
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool SecretServiceSession::Unlock() {
  // gnome-keyring's own interface for unlocking with the password in hand; the password
  // goes over a plain session, which must be opened on the same connection.
  const Connection c(address_);
  GVariant* opened = c.Call("org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")));
  if (opened == nullptr) return false;
  GVariant* output = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  // "&o" only borrows a pointer into opened, so the path is copied before opened is released.
  const std::string sessionPath = session;
  g_variant_unref(output);
  g_variant_unref(opened);
  const std::string password = kKeyringPassword;
  // A Secret struct of session, parameters, value and content type. The plain session needs no
  // parameters, so they are empty and the password goes as raw bytes.
  GVariant* secret = g_variant_new(
      "(o@ay@ays)", sessionPath.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
  GVariant* reply =
      c.Call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
             g_variant_new("(o@(oayays))", kLoginCollection, secret));
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

SecretServiceSession::~SecretServiceSession() {
  Thaw();
  keyring_.Stop();
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

SilentSecretService::SilentSecretService() : bus_("silent-secrets") {
  // If the bus never answered, no service is started and ok() stays false.
  if (!bus_.ok()) return;
  service_ =
      ServerProcess({"/usr/bin/python3", std::string(TRUVANE_TEST_SERVERS_DIR) + "/silent_secret_service.py",
                     bus_.Address()},
                    bus_.Dir() + "/service.log");
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (NameOwned(bus_.Address())) {
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

KeyringWithoutLogin::KeyringWithoutLogin() : bus_("keyring-without-login") {
  if (!bus_.ok()) return;
  const std::string home = bus_.Dir() + "/home";
  // Made before the daemon starts, so HOME and the XDG folders it is given exist.
  std::filesystem::create_directories(home);
  // Without --unlock nothing makes the login keyring, and the bus has no prompter to ask
  // for its password.
  keyring_ = ServerProcess({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home,
                            "XDG_DATA_HOME=" + home + "/.local/share", "XDG_RUNTIME_DIR=" + home,
                            "DBUS_SESSION_BUS_ADDRESS=" + bus_.Address(), "gnome-keyring-daemon",
                            "--foreground", "--components=secrets"},
                           bus_.Dir() + "/keyring.log");
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (NameOwned(bus_.Address())) {
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SecretServiceSession& SharedSecretServiceSession() {
  // Built on the first call, with thread-safe static initialization. It is destroyed at exit, and
  // its destructor stops the keyring.
  static const std::unique_ptr<SecretServiceSession> session = std::make_unique<SecretServiceSession>();
  return *session;
}

}  // namespace testservers
