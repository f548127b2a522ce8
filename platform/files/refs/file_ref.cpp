/*
 * Normalises paths into FileRef values and derives names, parents, children and containment from
 * the path text alone. Only CurrentFolder, used for relative paths, and MakeExistingRef ask the
 * system. Every constructor call passes through Normalise, so derived references are normalised
 * too.
 */
#include "platform/files/refs/file_ref.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

#include <vector>

namespace files {

namespace {

std::string CurrentFolder() {
  std::string buffer(PATH_MAX, '\0');
  // When the current folder cannot be read, a relative path is taken from the root.
  if (!getcwd(buffer.data(), buffer.size())) return "/";
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// Lexical normalisation only: ".." removes the previous component even when it is a
// symbolic link, which is what a caller who wrote the path means.
std::string Normalise(std::string_view path) {
  // With current folder /home/u, "a/./b/../c" becomes "/home/u/a/c". A ".." at the root has
  // nothing to remove, so "/.." gives "/".
  std::string full;
  if (path.empty()) return full;
  if (path.front() != '/') {
    full = CurrentFolder();
    full += '/';
  }
  full.append(path);
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

}  // namespace

FileRef::FileRef(std::string_view path) : path_(Normalise(path)) {}

std::string FileRef::Name() const {
  if (path_.empty() || IsRoot()) return path_;
  return path_.substr(path_.rfind('/') + 1);
}

FileRef FileRef::Parent() const {
  if (path_.empty() || IsRoot()) return *this;
  const auto slash = path_.rfind('/');
  // A slash at index 0 means the parent is the root: "/a" gives "/".
  return FileRef(slash == 0 ? std::string_view("/") : std::string_view(path_).substr(0, slash));
}

// The result is normalised, so a name holding ".." can lead outside this folder.
FileRef FileRef::Child(std::string_view name) const {
  return FileRef(path_ + "/" + std::string(name));
}

bool FileRef::Contains(const FileRef& other) const {
  if (empty() || other.empty()) return false;
  if (IsRoot()) return true;
  // The '/' check after the prefix keeps "/ab" from counting as inside "/a".
  return other.path_ == path_ ||
         (other.path_.size() > path_.size() && other.path_.compare(0, path_.size(), path_) == 0 &&
          other.path_[path_.size()] == '/');
}

Result<FileRef> MakeExistingRef(std::string_view path) {
  if (path.empty()) return Status(fnfErr);
  FileRef ref(path);
  struct stat st;
  if (lstat(ref.c_str(), &st) != 0) return Status::FromErrno(errno);
  return ref;
}

Status ValidateItemName(std::string_view name) {
  // A NUL inside the string_view would cut the name short once it is passed on as a C string.
  if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX ||
      name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return Status(bdNamErr);
  }
  return Status();
}

}  // namespace files
