// Every fuzz target runs in a home of its own. Readers that write back what they read
// (favourites, uploads) encipher passwords, and the cipher keeps its key in the user's
// keychain: a fuzz run must never make a key there, nor reach the desktop's keyring.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_target.h"

namespace {

struct PrivateHome {
  std::string path;
  PrivateHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "truvane-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::perror("fuzz: no private home");
      std::abort();
    }
    path = pattern;
    ::setenv("HOME", path.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      ::unsetenv(name);
    // Without a session bus no Secret Service answers: the file keychain in this home is the
    // only one.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static PrivateHome home;
  return 0;
}
