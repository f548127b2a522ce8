#pragma once
// A benchmark program runs the program's code in a home of its own: the queue, the
// uploads, the settings and the keychain it writes are never the user's, and two runs side
// by side never share them. HOME and every XDG folder point inside a fresh temporary
// folder, and no session bus is reached (no desktop keyring); the folder goes with the
// object.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class PrivateHome {
 public:
  PrivateHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "truvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("bench: no private home");
      std::exit(1);
    }
    path_ = pattern;
    ::setenv("HOME", path_.c_str(), 1);
    const struct {
      const char* name;
      const char* under;
    } folders[] = {{"XDG_DATA_HOME", ".local/share"},
                   {"XDG_CONFIG_HOME", ".config"},
                   {"XDG_STATE_HOME", ".local/state"},
                   {"XDG_CACHE_HOME", ".cache"},
                   {"XDG_RUNTIME_DIR", "run"}};
    for (const auto& folder : folders) {
      const std::filesystem::path where = std::filesystem::path(path_) / folder.under;
      std::filesystem::create_directories(where);
      ::setenv(folder.name, where.c_str(), 1);
    }
    std::filesystem::permissions(std::filesystem::path(path_) / "run", std::filesystem::perms::owner_all);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bench
