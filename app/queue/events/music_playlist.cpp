/*
 * Adds finished songs to an m3u playlist in the music folder. A song is chosen by its extension,
 * and the playlist's file name is made safe first. Adding reads the whole playlist, or starts new
 * text with the header, skips the song if its path is already a line, and replaces the file with
 * the extended text.
 */
#include "app/queue/events/music_playlist.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/files/io/create_items.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/standard_folders.h"

namespace queue {

namespace {

constexpr std::string_view kHeader = "#EXTM3U\n";

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

bool IsSongForMusicLibrary(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  // A name with no dot, or whose only dot comes first as in ".mp3", has no extension and is not a
  // song.
  if (dot == std::string_view::npos || dot == 0) return false;
  static constexpr std::array<std::string_view, 5> kSongs{"mp3", "m4a", "m4p", "aa", "m4b"};
  // The extension is lower-cased before matching, so "Song.MP3" matches "mp3".
  const std::string extension = Lower(fileName.substr(dot + 1));
  return std::find(kSongs.begin(), kSongs.end(), extension) != kSongs.end();
}

files::FileRef MusicPlaylistFile(const std::string& playlistName) {
  std::string name = playlistName;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    name = files::kApplicationFolderName;
  return files::StandardFolderRef(files::StandardFolder::kMusic).Child(name + ".m3u");
}

bool AddSongToMusicPlaylist(const files::FileRef& song, const std::string& playlistName) {
  const files::FileRef playlist = MusicPlaylistFile(playlistName);
  std::string text;
  if (files::Exists(playlist)) {
    auto bytes = files::ReadFileContents(playlist, kMaxPlaylistBytes);
    if (!bytes.ok()) return false;
    text.assign(bytes->begin(), bytes->end());
  } else if (!files::CreateFolder(playlist.Parent(), true, 0777).ok()) {
    return false;
  }
  // A line break in a file name would make two entries of one: such a song is left out.
  const std::string line = song.Path();
  if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) return false;
  // Empty text, whether from a new playlist or an empty file, gets the header. A final newline is
  // ensured so the search below sees whole lines and the new entry starts its own line.
  if (text.empty()) text = kHeader;
  if (text.back() != '\n') text += '\n';
  std::size_t at = 0;
  // Every line is compared whole with the path, and a match returns true without writing. Because
  // the text ends with a newline, find never returns npos inside this loop.
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (std::string_view(text).substr(at, end - at) == line) return true;
    at = end + 1;
  }
  text += line + "\n";
  return files::ReplaceFile(playlist, std::string_view(text), {.mode = 0644}).ok();
}

}  // namespace queue
