#pragma once
// Download filters: groups of file extensions, each with a destination folder. The
// completion step asks which filter a finished file's name belongs to and files it into
// that filter's folder; when the filters change, every finished download in the download
// folder can be re-filed.
//
// A filter's name is its key and its destination: a folder of that name inside the
// download folder (relative) or a path, "~" meaning the home folder. Filters are tried in
// the order the settings list them; the first whose extension ends the name (any case)
// wins. The settings store's load at start-up fills the table once (LoadFilters); after that
// the Filters pane and the Filters row's "Clear all filters" change it (SetFilters). The
// table is a setting as "use filters" is: a change of either is told by the notice of
// changed settings, and their follower here re-files (FollowFilterSettings).
//
// Main thread only; the table has a lock because the sharing server's listings read it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/queue/record/download_queue_wrapper.h"
#include "app/util/settings/store/settings_changes.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"
#include "platform/values/value.h"

namespace queue {

inline constexpr std::uint32_t kFilterTag = 0x46696C74;  // 'Filt'

struct DownloadFilter {
  std::uint32_t tag = kFilterTag;
  std::string name;
  std::vector<std::string> extensions;
  bool relative = true;
  bool open = false;
};
using FilterRef = std::shared_ptr<DownloadFilter>;

// The filter table in its order.
std::vector<FilterRef> GetFilters();
// The stored "Filters" array of {"name", "extensions", "relative"}, or nullptr when the
// setting is absent (the table then holds the default filters).
void LoadFilters(const values::Array* filters);
// Replaces the table (records of a known name are updated in place and keep their open
// flag) and refills the Filters view when shown; a table that differs is recorded as a
// change of the "Filters" setting (settings_changes.h), for the notice to tell.
void SetFilters(const std::vector<DownloadFilter>& filters);
// From here on, a change of the filters or of "use filters" re-files every download while
// "keep_filters_organised" is on. Start-up calls it; gFilterSettingsFollower holds its listener.
void FollowFilterSettings();
extern util::SettingsFollower gFilterSettingsFollower;
// The table as the "Filters" setting stores it.
values::Array CopyFiltersPreference();

FilterRef FindFilterForFileName(const std::string& name);
// 0 with `out` the folder; -48 (out: the download folder) when the name is taken by a
// file; -43 when it cannot be made.
files::OSErr MakeFilterDestination(const files::FileRef& downloadFolder, files::FileRef& out,
                                   const std::string& folderName, bool relative);
// Moves the download's finished file into its filter's folder (or back to the download
// folder when no filter takes it); files outside the download folder stay.
void FileElementByFilter(const WrapperRef& wrapper, const files::FileRef& downloadFolder);

}  // namespace queue
