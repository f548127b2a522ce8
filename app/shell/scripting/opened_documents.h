#pragma once
// Files handed to the program to open: `truvane FILE...` and the desktop's open-documents
// event. Each goes to what reads its kind, by its extension (ignoring case): metalink files
// (".metalink", and ".meta4", the Metalink 4 extension, which the metalink reader refuses
// with its reason), partial-download packages, browser download bundles, URL lists and FTP
// bookmark files.
//
// A file that cannot be opened is never dropped without a word: the transfer log names it
// with the reason (no such file, a kind the program does not open, nothing to add in it),
// and with a display an alert says the same.

#include <optional>
#include <string>

#include "platform/files/os_error.h"

namespace shell {

// Why a file was not opened: fnfErr for a file that is not there, paramErr for one of a
// kind the program does not open or that holds nothing to take.
struct DocumentRefusal {
  files::OSErr code;
  std::string reason;
};

// Nothing when the file went to its reader.
std::optional<DocumentRefusal> OpenHandedDocument(const std::string& path);

}  // namespace shell
