#pragma once
// The sounds the preferences window offers for "a download has finished" and "the queue
// has finished": the sound files of the desktop's sound folders.
//
// The folders hold sound themes in sub-folders (freedesktop/stereo/complete.oga), so each
// is searched a few levels deep. Names beginning with "." are skipped; a sound's name is
// its file name without the extension. The list is sorted by name ignoring case.

#include <string>
#include <vector>

namespace prefs_window {

struct Sound {
  std::string path;
  std::string name;
  bool operator==(const Sound&) const = default;
};

// The user's sound folder ($XDG_DATA_HOME/sounds) and the system's
// (<each of $XDG_DATA_DIRS>/sounds, /usr/share/sounds when unset).
std::vector<std::string> SoundFolders();
std::vector<Sound> findSounds(const std::vector<std::string>& folders);
std::vector<Sound> findSounds();
// The first sound whose path is `path` (exact comparison), or nullptr.
const Sound* soundMatchingPath(const std::string& path, const std::vector<Sound>& sounds);
bool CompareSoundsByName(const Sound& a, const Sound& b);

}  // namespace prefs_window
