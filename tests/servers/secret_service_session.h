#pragma once
// A private Secret Service for keychain tests: a session bus of the test's own (a
// dbus-daemon on a socket in a temporary folder) with gnome-keyring's secrets component on
// it, its login keyring made and unlocked with a fixed password inside the test's home.
//
// Construction points DBUS_SESSION_BUS_ADDRESS of this process at the private bus (the
// developer's own session is never reached) and waits, bounded, until the service owns its
// name; both daemons are stopped when the object goes.

#include <string>

#include "tests/servers/private_session_bus.h"
#include "tests/servers/test_servers.h"

namespace testservers {

class SecretServiceSession {
 public:
  SecretServiceSession();
  ~SecretServiceSession();
  bool ok() const { return ready_; }
  const std::string& BusAddress() const { return address_; }
  // The service stops answering (its process is stopped; the bus still takes calls for
  // it), as a keyring waiting on its own prompt does; Thaw lets it go on.
  void Freeze();
  void Thaw();
  // Locks the login keyring, as a desktop does after a while or at the screen lock; its
  // items stay there, unreadable. Unlock opens it again with its password, as logging in
  // does, without a prompt. True when the service did it.
  bool Lock();
  bool Unlock();
  // The keyring quits, as at a desktop's log-out or crash; the bus stays.
  void Quit();

 private:
  PrivateSessionBus bus_;
  std::string dir_, address_;
  ServerProcess keyring_;
  bool ready_ = false;
};

// A Secret Service that takes org.freedesktop.secrets on a session bus of its own and never
// answers a call (silent_secret_service.py), as a keyring whose process hangs. Unlike
// SecretServiceSession it does not point this process's DBUS_SESSION_BUS_ADDRESS at its
// bus: it is for the program run as a child.
class SilentSecretService {
 public:
  SilentSecretService();
  bool ok() const { return ready_; }
  const std::string& BusAddress() const { return bus_.Address(); }

 private:
  PrivateSessionBus bus_;
  ServerProcess service_;
  bool ready_ = false;
};

// gnome-keyring's secrets component on a session bus of its own, started with no login
// keyring, in a home of its own, and no prompter that could make one: it answers every
// call, finds nothing and keeps nothing written to it, as a desktop keyring whose login
// keyring was never made. Like SilentSecretService it is for the program run as a child.
class KeyringWithoutLogin {
 public:
  KeyringWithoutLogin();
  bool ok() const { return ready_; }
  const std::string& BusAddress() const { return bus_.Address(); }

 private:
  PrivateSessionBus bus_;
  ServerProcess keyring_;
  bool ready_ = false;
};

// The one session of the whole test program. GLib keeps its first connection to the
// session bus, and libsecret the service on it, for the life of the process: a session
// one test makes and ends leaves every later test in the program talking to a bus that is
// gone. So every test that reaches a Secret Service from its own process uses this one.
// Made on first use, ended at exit.
SecretServiceSession& SharedSecretServiceSession();

}  // namespace testservers
