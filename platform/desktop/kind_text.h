#pragma once
// Kind texts: the words the desktop uses for a type of file ("ZIP archive", "PNG image"),
// from the shared MIME database by the name's extension only, as remote listings give
// nothing else to go by. An extension the database does not know has no kind text, so a
// list's Kind cell stays empty rather than saying "unknown".

#include <string>

namespace desktop {

// The kind text for files with this extension ("zip"; case does not matter), "" when the
// system has none.
std::string KindTextForFileExtension(const std::string& extension);

// The kind text for a file's name by its extension ("" without one, or when the system
// has none).
std::string KindTextForFileName(const std::string& name);

}  // namespace desktop
