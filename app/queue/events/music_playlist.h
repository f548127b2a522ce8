#pragma once
// Finished songs go to the music library: the desktop's music players read playlists from
// the user's music folder ("XDG_MUSIC_DIR", else ~/Music), so a song is added to the
// playlist "<name>.m3u" there, made on first need with its "#EXTM3U" header. The song stays
// where it was filed; the playlist names it by its absolute path, once.
//
// A playlist that cannot be read or written is left as it is: adding a song is a courtesy
// of the finished download, never its failure. A playlist over kMaxPlaylistBytes is not
// read and gets nothing.
//
// Main thread (the completion of a download).

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/refs/file_ref.h"

namespace queue {

inline constexpr std::size_t kMaxPlaylistBytes = 16 * 1024 * 1024;

// Whether a finished file is a song for the music library, by its name's extension.
bool IsSongForMusicLibrary(std::string_view fileName);

// The playlist file of `playlistName` in the music folder; a name that cannot be a file
// name (empty, "." or "..", or with a "/") is replaced by the program's name.
files::FileRef MusicPlaylistFile(const std::string& playlistName);

// Adds `song` to the playlist of `playlistName`; false when the playlist could not be had.
bool AddSongToMusicPlaylist(const files::FileRef& song, const std::string& playlistName);

}  // namespace queue
