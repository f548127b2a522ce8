/*
 * Builds the 42-row default plug-in type table once from a constant array and merges a user's
 * stored list into it when that list predates kPluginTypesBaseVersion. BuildDefaultPluginTypes
 * turns each PluginTypeRow into a four-key dictionary, and defaultPluginTypes caches the result
 * for the life of the process. UpdatePluginTypes reads that cached table, takes its extensions as
 * the set of known types, and returns the defaults followed by the user's entries whose extension
 * is not in that set. It does not write anything itself: the caller stores whatever the returned
 * PluginTypesUpdate asks for.
 */
#include "app/util/settings/values/plugin_file_types.h"

#include <set>
#include <string>

namespace util {

namespace {

// The plain constant form of one row; the Boolean and the three C strings become the dictionary
// entries of the same names.
struct PluginTypeRow {
  bool enabled;
  const char* extension;
  const char* mimetypes;
  const char* description;
};

// Fourteen rows are enabled: the archive and installer types a browser cannot open itself.
constexpr PluginTypeRow kDefaultPluginTypeRows[] = {
    {false, "mov", "video/quicktime", "Quicktime Movie"},
    {true, "torrent", "application/x-bittorrent", "Bittorrent file"},
    {false, "taz", "application/x-compress", "Compressed Tape ARchive"},
    {false, "aa", "audio/audible, audio/x-audible, audio/vnd.audible.aax", "Audible Content"},
    {false, "aax", "audio/vnd.audible.aax", "EnhancedAudible Content"},
    {false, "doc", "application/msword", "Microsoft Word file"},
    {false, "ps", "application/postscript", "Postscript file"},
    {false, "eps", "application/postscript", "EPS file"},
    {false, "cpt", "application/mac-compactpro", "Compact Pro archive"},
    {false, "avi", "application/x-msvideo, video/x-msvideo, video/avi, application/octet-stream",
     "AVI video file"},
    {false, "pdf", "application/pdf", "PDF document"},
    {false, "mp3",
     "application/x-octet-stream, audio/mpeg, audio/x-mpeg3, audio/mpeg3, audio/mp3, audio/x-mp3, "
     "audio/x-mpeg, application/octet-stream",
     "MPEG Layer 3 Audio"},
    {true, "sitx", "application/x-stuffit", "Stuffit Archive"},
    {false, "prc", "application/x-pilot", "Palm Digital Book"},
    {false, "pdb", "chemical/x-pdb", "Palm Digital Book"},
    {false, "rar", "application/x-rar-compressed, application/octet-stream, application/x-rar",
     "RAR archive"},
    {true, "sit", "application/x-stuffit, application/stuffit, application/x-sit", "Stuffit Archive"},
    {true, "bin", "application/octet-stream, application/x-macbinary, application/macbinary",
     "MacBinary file"},
    {true, "hqx", "application/mac-binhex40", "BinHex file"},
    {true, "bz2", "application/x-bzip2, application/bzip2, application/x-bz2, application/octet-stream",
     "bzip2 archive"},
    {true, "tbz", "application/x-bzip2", "tbz archive"},
    {true, "zip",
     "application/zip-compressed, application/zip, application/x-zip-compressed, application/x-zip",
     "Zip archive"},
    {true, "gz", "application/x-gzip, application/octet-stream, application/x-tar", "GZip archive"},
    {false, "mpg", "video/mpeg, video/x-mpeg", "MPEG video"},
    {false, "wmv", "video/x-ms-wmv, video/ms-wmv, video/x-msvideo, video/msvideo",
     "Windows Media Player Video"},
    {false, "mp4", "video/mp4", "MPEG-4 Video file"},
    {false, "mpg4", "video/mp4", "MPEG-4 Video file"},
    {false, "asf", "video/x-ms-asf", "Windows Media Player Video"},
    {false, "mpeg", "video/x-mpeg, video/mpeg", "MPEG video"},
    {false, "dvi", "application/x-dvi", "DVI file"},
    {false, "ppt", "application/vnd.ms-powerpoint", "PowerPoint presentation"},
    {true, "dmg",
     "application/x-diskcopy, application/binary, application/dmg, application/x-apple-diskimage, "
     "application/disk-image, application/octet-stream, application/x-disk-image, "
     "application/force-download, dmg",
     "Disk Image"},
    {true, "tgz", "application/x-tar, application/x-gzip, application/octet-stream, application/x-gtar",
     "Gzipped tar archive"},
    {false, "lha", "application/octet-stream", "LHA archive"},
    {false, "lzh", "application/octet-stream", "LZH archive"},
    {true, "exe", "application/octet-stream", "Windows executable"},
    {true, "tar", "application/x-tar", "Tape ARchive"},
    {false, "shn", "audio/shorten, audio/x-shorten", "Shorten audio file"},
    {false, "flac", "audio/x-flac, application/x-flac", "FLAC (Free Lossless Audio Codec)"},
    {true, "urls", "application/x-url-list", "Streamload data"},
    {false, "xls", "application/vnd.ms-excel", "Microsoft Excel document"},
    {false, "qtz", "application/x-quartzcomposer", "Quartz Composer file"},
};

// Rows keep the array's order, so the preferences pane and the merged list show the types in this
// sequence.
values::Array BuildDefaultPluginTypes() {
  values::Array out;
  for (const PluginTypeRow& row : kDefaultPluginTypeRows) {
    out.emplace_back(values::Dictionary{
        {"enabled", row.enabled},
        {"extension", row.extension},
        {"mimetypes", row.mimetypes},
        {"description", row.description},
    });
  }
  return out;
}

}  // namespace

const values::Array& defaultPluginTypes() {
  // A function-local static is initialised once, even with concurrent first calls, and the
  // returned reference stays valid until exit.
  static const values::Array table = BuildDefaultPluginTypes();
  return table;
}

PluginTypesUpdate UpdatePluginTypes(std::int64_t storedBaseVersion, const values::Array* userTypes) {
  PluginTypesUpdate update;
  // Version 0 means nothing was ever stored and a current or newer version needs no merge; in both
  // cases only the version is recorded and pluginTypes stays empty, so no list is written.
  if (storedBaseVersion == 0 || storedBaseVersion >= kPluginTypesBaseVersion) {
    update.storeBaseVersion = true;
    return update;
  }
  // A list from an older table. Without a list there is nothing to bring up to date, and
  // the version stays as stored, so a list that turns up later is still merged.
  if (userTypes == nullptr) return update;

  const values::Array& defaults = defaultPluginTypes();
  // The transparent comparator allows lookups by string without building a temporary key.
  std::set<std::string, std::less<>> defaultExtensions;
  // Every default row has a string "extension", because BuildDefaultPluginTypes sets one on each,
  // so Find never yields null here.
  for (const values::Value& row : defaults) defaultExtensions.insert(row.Find("extension")->StringOr(""));

  // The defaults come first and win: a user's row for "zip" with enabled false is dropped, and the
  // default zip row comes back enabled.
  values::Array merged = defaults;
  for (const values::Value& entry : *userTypes) {
    if (!entry.IsDictionary()) continue;  // not a file type at all
    const values::Value* extension = entry.Find("extension");
    const std::string* text = extension != nullptr ? extension->AsString() : nullptr;
    // Matching is exact and case-sensitive, so "ZIP" is kept as an extra type; a dictionary with
    // no string extension is kept as well.
    if (text != nullptr && defaultExtensions.contains(*text)) continue;
    merged.push_back(entry);
  }
  // For example, stored version 7 with the user list [zip, xyz, a string] gives the 42 defaults
  // plus xyz, 43 rows in all, with the string skipped.
  update.pluginTypes = std::move(merged);
  update.storeBaseVersion = true;
  return update;
}

}  // namespace util
