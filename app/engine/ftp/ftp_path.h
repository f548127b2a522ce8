#pragma once
// Where an FTP path starts. Every path that names a place on an FTP server is read by this
// one rule: a download's or a folder scan's URL, a request path of the remote browser or of
// a folder upload, an upload's folder, a favourite's and the connect dialog's folder.
//
// A path that begins with "%2F" or "/%2F" starts at the server's top folder; any other
// path, one that begins with "/" included, starts at the login folder, as the login's PWD
// gives it. "/" alone is the login folder, "%2F" alone the top folder:
//   login /home/bob:  "pub/f"  /home/bob/pub/f    "/pub/f"  /home/bob/pub/f
//                     "%2Fpub/f"  /pub/f          "/%2F/pub/f"  /pub/f
// Servers that confine a login to its home (a chroot) show the same folder both ways; the
// others do not, and a path read once one way and once the other lands in two places.

#include <string>
#include <string_view>

namespace engine {

// A path from the server's top folder to `rest` (its leading "/" dropped): the one writer
// of the mark that FTPPathStartsAtTop reads. "" gives the top folder itself.
std::string FTPPathFromTop(std::string_view rest);

// Whether `path` starts at the server's top folder. The mark is matched without case, as
// every percent escape is.
bool FTPPathStartsAtTop(std::string_view path);

// What follows the folder the path starts at: the path without its top-folder mark and
// without leading "/".
std::string_view FTPPathRest(std::string_view path);

// The folder or file a path names on the server, for a path whose only escape is the
// top-folder mark (request paths, upload folders, typed folders). `login_folder` is the
// absolute folder PWD gave, or empty when the login told none: a login-folder path then
// stays relative, for the server to read against its own login folder. The result keeps
// a trailing "/" of the path; the top folder reads "/" and, with a known login folder,
// the login folder reads as PWD gave it.
std::string FTPServerPath(std::string_view path, std::string_view login_folder);

// The same for a URL's percent-escaped path: the mark is read before the escapes are
// removed, so that "%2F" further along (a "/" inside a name) never moves the start. Each
// escape becomes the byte it names, whatever text the bytes make: a server that names its
// files in ISO Latin 1 is sent "caf%E9" as the four bytes it listed.
std::string FTPServerPathOfEscaped(std::string_view escaped_path, std::string_view login_folder);

// A file's path split where the last "/" is: the folder it lies in (escapes removed, read
// by the rule as above, with its trailing "/"; empty for a file of the login folder when
// the login folder is not known) and its name (escapes removed, as bytes).
struct FTPFilePlace {
  std::string folder;
  std::string name;
};
FTPFilePlace FTPFilePlaceOfEscaped(std::string_view escaped_path, std::string_view login_folder);

}  // namespace engine
