/*
 * Lists sound files by reading the XDG data folders from the environment and walking each one's
 * sounds sub-folder. The walk goes at most two levels below a folder's own entries and skips names
 * with a leading dot. Matches from every folder are merged, duplicates kept, then stably sorted by
 * lower-cased name.
 */
#include "app/prefs/window/controls/sounds.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace prefs_window {
namespace {

namespace fs = std::filesystem;

// Deep enough for <theme>/<variant>/<sound>; a folder deeper than that is no sound theme.
constexpr int kDepth = 3;

// Extensions compare case-insensitively, so "bell.WAV" counts.
bool IsSoundFile(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view known : {".oga", ".ogg", ".wav", ".flac", ".mp3", ".aiff", ".aif", ".au"}) {
    if (ext == known) return true;
  }
  return false;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::vector<std::string> SoundFolders() {
  std::vector<std::string> out;
  // A relative or empty XDG_DATA_HOME is ignored and the HOME fallback used instead.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    out.push_back(std::string(data) + "/sounds");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    out.push_back(std::string(home) + "/.local/share/sounds");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // An unset or empty XDG_DATA_DIRS falls back to /usr/local/share, then /usr/share.
  std::string_view rest = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  while (!rest.empty()) {
    const std::size_t cut = rest.find(':');
    const std::string_view dir = rest.substr(0, cut);
    // Splitting "/a::b:/c" gives /a, an empty entry, b and /c; only the absolute /a and /c are
    // kept.
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (!dir.empty() && dir.front() == '/') out.push_back(std::string(dir) + "/sounds");
  }
  return out;
}

std::vector<Sound> findSounds(const std::vector<std::string>& folders) {
  std::vector<Sound> sounds;
  for (const std::string& folder : folders) {
    std::error_code ec;
    auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
    // A missing folder sets `ec` and is skipped; an error while stepping ends that folder's walk.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const bool hidden = !name.empty() && name.front() == '.';
      if (it->is_directory(ec)) {
        // depth() is 0 for a folder's own entries: theme at 0, variant at 1, sound at 2; a
        // directory reached at depth 2 is not entered, nor is a hidden one.
        if (hidden || it.depth() >= kDepth - 1) it.disable_recursion_pending();
        continue;
      }
      if (hidden || !IsSoundFile(it->path())) continue;
      sounds.push_back({it->path().string(), it->path().stem().string()});
    }
  }
  // Stable, so sounds with equal names keep their folder order.
  std::stable_sort(sounds.begin(), sounds.end(), CompareSoundsByName);
  return sounds;
}

std::vector<Sound> findSounds() {
  return findSounds(SoundFolders());
}

const Sound* soundMatchingPath(const std::string& path, const std::vector<Sound>& sounds) {
  for (const Sound& s : sounds) {
    if (s.path == path) return &s;
  }
  return nullptr;
}

bool CompareSoundsByName(const Sound& a, const Sound& b) {
  return Lower(a.name) < Lower(b.name);
}

}  // namespace prefs_window
