// Another FTP program's shortcuts file, as a person may open any file with that extension:
// read, every shortcut's URL turned into a server. Nothing may crash, a file is either
// read or refused with a reason, and every server made has an address on its own host.

#include "app/browser/favourites/bookmark_import.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const browser::ShortcutsReading r = browser::ReadShortcutsBytes(fuzz::AsText(data, size), "fuzz");
  TRUVANE_FUZZ_CHECK(r.problem.empty() || r.shortcuts.empty());
  for (const browser::FetchShortcut& s : r.shortcuts) {
    const auto server = browser::ImportedServerForURL(s.url);
    if (!server) continue;
    TRUVANE_FUZZ_CHECK(server->hostType == 1 || server->hostType == 4);
    TRUVANE_FUZZ_CHECK(!server->address.empty() && server->address.front() != '/');
    TRUVANE_FUZZ_CHECK(server->address.find('@') == std::string::npos ||
                       server->address.find('@') > server->address.find('/'));
  }
  return 0;
}
