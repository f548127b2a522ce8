#pragma once
// How the FTP browser names its folders and files as URLs and as request paths.
//
// A folder's path gets a trailing "/" and is percent-escaped. In absolute form one
// leading "/" is dropped and the top-folder mark put in front, so that the server reads the
// path from its root rather than from the login folder. "/" alone gives the bare server URL:
//   host h, path "pub":  ftp://h/pub/   absolute ftp://h/%2Fpub/
//   host h, path "":     ftp://h        absolute ftp://h/%2F
// A file is its folder's absolute URL with the escaped name appended; a file of the root
// folder reads "/%2Fname", never "/%2F/name".
//
// The tree holds names and paths as UTF-8 text. A server names its files in UTF-8 or, when
// it lists names that are not UTF-8, in ISO Latin 1: what goes to it (a request path, the
// escapes of a URL) is in the bytes it uses, so that "café" reaches a Latin-1 server as the
// four bytes it listed ("caf%E9"), and what comes back from it is read the same way.

#include <optional>
#include <string>

#include "platform/values/url/url_escape.h"

namespace browser {

// kUtf8 or kIsoLatin1.
using FTPNameEncoding = values::EscapeEncoding;

// The tree's paths start at the server's top folder; the command client reads a path
// without the top-folder mark from the login folder (app/engine/ftp/ftp_path.h), so every
// path the tree hands it carries the mark. A character ISO Latin 1 lacks goes as "?".
std::string FTPRequestPath(const std::string& treePath, FTPNameEncoding encoding = FTPNameEncoding::kUtf8);
// A name or path as the server sent it (or was sent it), as the tree's text.
std::string FTPTextFromServer(const std::string& bytes, FTPNameEncoding encoding);

// Nothing when the path cannot be escaped (a character the encoding lacks) or the result
// is no URL.
std::optional<std::string> FTPFolderURL(const std::string& host, const std::string& path, bool secure,
                                        bool absolutize, FTPNameEncoding encoding = FTPNameEncoding::kUtf8);
std::optional<std::string> FTPFileURL(const std::string& folderURL, const std::string& name,
                                      FTPNameEncoding encoding = FTPNameEncoding::kUtf8);

}  // namespace browser
