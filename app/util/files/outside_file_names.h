#pragma once
// Names that come from outside (a server's Content-Disposition, a metalink's file name)
// and become a file inside the download folder: one rule for all of them, so that the same
// text gives the same file whichever way it came.
//
// Such a name is untrusted text. Bytes that are not UTF-8 are read as Latin-1; "/", "\\"
// and ":" are replaced by "_" (what stands around a separator, the extension too, is the
// name: it is never cut away); control and format characters are removed; every leading
// blank and "." is removed (so neither "..", "..." nor a hidden file comes out, also from
// " .."); and the name is cut to the program's name length on a character boundary.
// "?", quotes and the like are kept as the name has them. What is empty after that is
// refused, and the caller keeps the name it had. The result is valid UTF-8, passes
// util::ValidateFileName and never names another folder.

#include <optional>
#include <string>
#include <string_view>

namespace util {

std::optional<std::string> FileNameFromOutside(std::string_view name);

// The same cleaning without the separators' replacement: "/", "\\" and ":" are removed.
// For text that is meant as a name already (a name read back from a stored file).
std::optional<std::string> CleanFileName(std::string_view name);

}  // namespace util
