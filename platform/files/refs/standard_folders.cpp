/*
 * Turns each StandardFolder value into a path computed from the environment on every call, and can
 * check or create that folder. StandardFolderRef picks the source for each value: the XDG base
 * variables through BaseFolder, the user-dirs.dirs file and then the environment through UserDir,
 * HOME or the password database through HomePath, or TMPDIR. FindStandardFolder resolves the path
 * and accepts it only when a directory stands there. Otherwise, when asked, it creates the folder
 * with its parents.
 */
#include "platform/files/refs/standard_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/files/io/create_items.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/refs/user_dirs.h"

namespace files {

namespace {

// Maps an unset variable to an empty string, so callers test emptiness alone and treat unset and
// empty alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomePath() {
  std::string home = Env("HOME");
  if (!home.empty() && home.front() == '/') return home;
  // Holds the strings getpwuid_r writes for the real user id's entry. If the lookup fails, finds
  // no entry or has no home field, the result is "/".
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir) {
    return result->pw_dir;
  }
  return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
std::string BaseFolder(const char* variable, std::string_view fallback_under_home) {
  std::string value = Env(variable);
  if (!value.empty() && value.front() == '/') return value;
  return HomePath() + "/" + std::string(fallback_under_home);
}

// Lookup order: the key in $XDG_CONFIG_HOME/user-dirs.dirs (read up to 64 KiB), then an absolute
// value of the environment variable of the same name, then home plus fallback_name. A missing or
// unreadable file only skips the first step.
std::string UserDir(const char* key, const char* fallback_name) {
  const std::string home = HomePath();
  const FileRef file = FileRef(BaseFolder("XDG_CONFIG_HOME", ".config")).Child("user-dirs.dirs");
  if (auto bytes = ReadFileContents(file, 64 * 1024); bytes.ok()) {
    const auto dirs =
        ParseUserDirs(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), home);
    if (auto it = dirs.find(key); it != dirs.end()) return it->second;
  }
  std::string value = Env(key);
  if (!value.empty() && value.front() == '/') return value;
  return home + "/" + fallback_name;
}

// These folders hold only the program's own data, so FindStandardFolder creates them with mode
// 0700 and the user's folders with 0777.
bool IsProgramFolder(StandardFolder which) {
  switch (which) {
    case StandardFolder::kApplicationSupport:
    case StandardFolder::kPreferences:
    case StandardFolder::kLogs:
    case StandardFolder::kCaches:
    case StandardFolder::kTrash:
      return true;
    default:
      return false;
  }
}

}  // namespace

FileRef StandardFolderRef(StandardFolder which) {
  switch (which) {
    case StandardFolder::kApplicationSupport:
      return FileRef(BaseFolder("XDG_DATA_HOME", ".local/share")).Child(kApplicationFolderName);
    case StandardFolder::kPreferences:
      return FileRef(BaseFolder("XDG_CONFIG_HOME", ".config")).Child(kApplicationFolderName);
    case StandardFolder::kLogs:
      return FileRef(BaseFolder("XDG_STATE_HOME", ".local/state")).Child(kApplicationFolderName);
    case StandardFolder::kCaches:
      return FileRef(BaseFolder("XDG_CACHE_HOME", ".cache")).Child(kApplicationFolderName);
    case StandardFolder::kDownloads:
      return FileRef(UserDir("XDG_DOWNLOAD_DIR", "Downloads"));
    case StandardFolder::kDocuments:
      return FileRef(UserDir("XDG_DOCUMENTS_DIR", "Documents"));
    case StandardFolder::kDesktop:
      return FileRef(UserDir("XDG_DESKTOP_DIR", "Desktop"));
    case StandardFolder::kMusic:
      return FileRef(UserDir("XDG_MUSIC_DIR", "Music"));
    case StandardFolder::kHome:
      return FileRef(HomePath());
    case StandardFolder::kTemporary: {
      std::string tmp = Env("TMPDIR");
      // Example: TMPDIR=relative/dir is not absolute, so the result is /tmp.
      return FileRef(!tmp.empty() && tmp.front() == '/' ? tmp : "/tmp");
    }
    case StandardFolder::kTrash:
      return FileRef(BaseFolder("XDG_DATA_HOME", ".local/share")).Child("Trash");
  }
  // Reached only for a value outside the listed enumerators, giving an empty FileRef.
  return FileRef();
}

Result<FileRef> FindStandardFolder(StandardFolder which, bool create) {
  const FileRef folder = StandardFolderRef(which);
  struct stat st;
  // stat follows links, so a symbolic link to a folder counts as the folder.
  if (stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return Status(dirNFErr, ENOTDIR);
    return folder;
  }
  // Without create, the errno of the failed stat is returned.
  if (!create) return Status::FromErrno(errno);
  if (Status s = CreateFolder(folder, true, IsProgramFolder(which) ? 0700 : 0777); !s.ok()) return s;
  return folder;
}

}  // namespace files
