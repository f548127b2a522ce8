/*
 * Reads one leading "/" and then the "%2F" mark to decide whether a path starts at the server's
 * top folder, strips both to get the rest, and joins that rest onto "/" or onto the login folder.
 * The escaped variants remove percent escapes only after the mark is read and the path is split.
 */
#include "app/engine/ftp/ftp_path.h"

#include "platform/values/url/url_escape.h"

namespace engine {
namespace {

constexpr std::string_view kTopFolderMark = "%2F";

bool StartsWithMark(std::string_view path) {
  // Matches "%2F" or "%2f"; shorter paths never match.
  return path.size() >= 3 && path[0] == '%' && path[1] == '2' && (path[2] == 'F' || path[2] == 'f');
}

std::string_view WithoutLeadingSlashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

std::string Unescaped(std::string_view text) {
  return values::PercentUnescapeBytes(text);
}

// `rest` is what follows the start, escapes already removed.
std::string Join(bool from_top, std::string_view rest, std::string_view login_folder) {
  // An empty rest gives "/", the top folder itself.
  if (from_top) return "/" + std::string(rest);
  if (login_folder.empty()) return std::string(rest);
  std::string out(login_folder);
  // Login "/home/bob" and rest "pub" give "/home/bob/pub"; an empty rest keeps the login folder
  // exactly as given.
  if (!out.ends_with('/') && !rest.empty()) out += '/';
  return out + std::string(rest);
}

}  // namespace

std::string FTPPathFromTop(std::string_view rest) {
  return std::string(kTopFolderMark) + std::string(WithoutLeadingSlashes(rest));
}

bool FTPPathStartsAtTop(std::string_view path) {
  // Only one "/" may precede the mark: "//%2F" starts at the login folder.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return StartsWithMark(path);
}

std::string_view FTPPathRest(std::string_view path) {
  if (FTPPathStartsAtTop(path)) {
    if (path.front() == '/') path.remove_prefix(1);
    path.remove_prefix(3);
  }
  return WithoutLeadingSlashes(path);
}

std::string FTPServerPath(std::string_view path, std::string_view login_folder) {
  return Join(FTPPathStartsAtTop(path), FTPPathRest(path), login_folder);
}

std::string FTPServerPathOfEscaped(std::string_view escaped_path, std::string_view login_folder) {
  return Join(FTPPathStartsAtTop(escaped_path), Unescaped(FTPPathRest(escaped_path)), login_folder);
}

FTPFilePlace FTPFilePlaceOfEscaped(std::string_view escaped_path, std::string_view login_folder) {
  const bool from_top = FTPPathStartsAtTop(escaped_path);
  const std::string_view rest = FTPPathRest(escaped_path);
  // Split before unescaping: "%2Fpub/a%2Fb" gives folder "/pub/" and name "a/b".
  const std::size_t slash = rest.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  return {Join(from_top, Unescaped(folder), login_folder), Unescaped(name)};
}

}  // namespace engine
