/*
 * Keeps the download-filter table behind gFiltersLock and files finished downloads by it.
 * LoadFilters fills the table from the stored setting or the defaults, SetFilters replaces it
 * while keeping records of known names, and CopyFiltersPreference writes it back in the stored
 * form. FindFilterForFileName picks the first filter whose extension ends a name,
 * MakeFilterDestination turns that filter's name into a folder, and FileElementByFilter moves the
 * file there and rewrites the record. FollowFilterSettings re-files every queue item when the
 * filter settings change.
 */
#include "app/queue/history/download_filters.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/view_ids.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/util/files/file_system_helpers.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/files/io/create_items.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/values/text/string_compare.h"

namespace queue {
namespace {

// Guards gFilters; readers get a copy of the pointer vector from GetFilters and walk it without
// holding the lock.
std::mutex gFiltersLock;
std::vector<FilterRef> gFilters;
bool gFiltersLoaded = false;

// Used when the setting is absent; each default keeps relative true, so its name is a folder
// inside the download folder.
std::vector<FilterRef> DefaultFilters() {
  const auto make = [](std::string name, std::vector<std::string> ext) {
    auto f = std::make_shared<DownloadFilter>();
    f->name = std::move(name);
    f->extensions = std::move(ext);
    return f;
  };
  return {
      make("Applications", {".sit", ".sitx", ".dmg", ".hqx", ".gz", ".tgz", ".bin", ".zip"}),
      make("Documents", {".doc", ".xls", ".pdf", ".txt"}),
      make("Images", {".gif", ".jpg", ".png", ".tiff", ".psd"}),
      make("Music", {".mp3", ".m4a", ".m4p", ".mp4", ".wav", ".aiff"}),
      make("Video", {".mov", ".mpeg", ".mpg", ".avi"}),
  };
}

// "a.zip" -> "a.<n>.zip"; a name without a dot gets ".<n>" at its end.
std::string RetryName(const std::string& name, int n) {
  // The last dot is used: "a.tar.gz" with n 2 becomes "a.tar.2.gz".
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

}  // namespace

std::vector<FilterRef> GetFilters() {
  std::lock_guard lock(gFiltersLock);
  return gFilters;
}

void LoadFilters(const values::Array* filters) {
  std::vector<FilterRef> table;
  if (filters == nullptr) {
    table = DefaultFilters();
  } else {
    for (const values::Value& d : *filters) {
      // Non-dictionary entries are skipped; the name is preset to "F" before the stored one is
      // read, and relative stays true unless stored.
      if (!d.IsDictionary()) continue;
      auto f = std::make_shared<DownloadFilter>();
      f->name = "F";
      d.GetString("name", f->name);
      const values::Array* ext = nullptr;
      if (d.GetArray("extensions", ext) == values::Lookup::kOk) {
        for (const values::Value& e : *ext)
          if (const std::string* s = e.AsString()) f->extensions.push_back(*s);
      }
      bool relative = true;
      if (d.GetBool("relative", relative) == values::Lookup::kOk) f->relative = relative;
      table.push_back(std::move(f));
    }
  }
  // The table is built unlocked and swapped in whole, so a reader never sees it half filled.
  std::lock_guard lock(gFiltersLock);
  gFilters = std::move(table);
  gFiltersLoaded = true;
}

void SetFilters(const std::vector<DownloadFilter>& filters) {
  bool changed = false;
  {
    std::lock_guard lock(gFiltersLock);
    std::vector<FilterRef> table;
    for (const DownloadFilter& given : filters) {
      FilterRef kept;
      // Filters match by name; the loop does not stop, so the last old record with that name is
      // the one kept.
      for (const auto& old : gFilters)
        if (old->name == given.name) kept = old;
      // Updated in place, so every holder of the shared record sees the new extensions, and its
      // open flag survives.
      if (kept) {
        if (kept->extensions != given.extensions || kept->relative != given.relative) changed = true;
        kept->extensions = given.extensions;
        kept->relative = given.relative;
      } else {
        kept = std::make_shared<DownloadFilter>(given);
        kept->tag = kFilterTag;
        kept->open = false;
        changed = true;
      }
      table.push_back(std::move(kept));
    }
    // Catches dropped filters: three old filters and two given with unchanged contents still count
    // as a change.
    if (table.size() != gFilters.size()) changed = true;
    gFilters = std::move(table);
    gFiltersLoaded = true;
  }
  // Runs after the lock is released, so handlers may call GetFilters on the non-recursive mutex.
  if (IsViewDisplayed(kFiltersViewID)) QueueChangeNoticesSlot::Get().DisplayedViewsChanged();
  if (changed) util::RecordChangedSetting(util::kFiltersKey.name);
}

util::SettingsFollower gFilterSettingsFollower{"queue::FollowFilterSettings"};

void FollowFilterSettings() {
  static constexpr std::string_view kFilingKeys[] = {util::kFiltersKey.name, util::kUseFiltersKey.name};
  gFilterSettingsFollower.Follow([](const util::ChangedSettingKeys& changed) {
    // Nothing is re-filed unless the filters or "use filters" changed and keep_filters_organised
    // is on.
    if (!util::AnyChanged(changed, kFilingKeys) || !util::ReadSetting(util::kKeepFiltersOrganisedKey)) return;
    files::FileRef folder;
    if (!util::GetDefaultDownloadFolder(folder)) return;
    std::vector<WrapperRef> all;
    for (const auto& [uid, w] : gQueueItems) all.push_back(w);
    for (const auto& w : all) FileElementByFilter(w, folder);
  });
}

values::Array CopyFiltersPreference() {
  values::Array out;
  for (const auto& f : GetFilters()) {
    values::Array ext;
    for (const auto& e : f->extensions) ext.push_back(values::Value(e));
    out.push_back(values::Value(
        values::Dictionary{{"name", f->name}, {"extensions", std::move(ext)}, {"relative", f->relative}}));
  }
  return out;
}

FilterRef FindFilterForFileName(const std::string& name) {
  // With "use filters" off, no file has a filter; nameless filters are skipped, as they name no
  // folder.
  if (!util::ReadSetting(util::kUseFiltersKey)) return nullptr;
  for (const auto& f : GetFilters()) {
    if (f->name.empty()) continue;
    for (const auto& ext : f->extensions)
      if (values::HasSuffix(name, ext, values::kCaseInsensitive)) return f;
  }
  return nullptr;
}

files::OSErr MakeFilterDestination(const files::FileRef& downloadFolder, files::FileRef& out,
                                   const std::string& folderName, bool relative) {
  // out starts as the download folder, so on every failure it is left there.
  out = downloadFolder;
  if (downloadFolder.empty() || folderName.empty()) return files::fnfErr;
  files::FileRef target;
  if (relative) {
    // A filter's name is one folder inside the download folder, never a way out of it.
    if (folderName == "." || folderName == ".." || folderName.find('/') != std::string::npos)
      return files::fnfErr;
    target = downloadFolder.Child(folderName);
  } else if (folderName[0] == '~') {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return files::fnfErr;
    target = files::FileRef(std::string(home) + folderName.substr(1));
  } else {
    target = files::FileRef(folderName);
  }
  if (!files::Exists(target)) files::CreateFolder(target, true);
  // Links are followed, so a link to a folder counts; a file at that path gives dupFNErr.
  auto info = files::GetCatalogInfo(target, files::LinkMode::kFollow);
  if (!info.ok()) return files::fnfErr;
  if (!info->IsFolder()) return files::dupFNErr;
  out = target;
  return files::noErr;
}

void FileElementByFilter(const WrapperRef& wrapper, const files::FileRef& downloadFolder) {
  if (!wrapper) return;
  DownloadQueueElement& e = wrapper->element();
  // Only finished downloads stored with an absolute location are filed.
  if (!e.completeFile || e.relativeLocation) return;
  std::optional<files::FileRef> file;
  // The complete URL's path is preferred; the alias is the fallback.
  if (const auto& url = DownloadQueueElementGetCompleteURL(e)) {
    if (auto path = url->FileSystemPath()) file = files::FileRef(*path);
  }
  if (!file) file = ResolveAliasField(e.completeFile);
  if (!file) return;
  // The trailing "/" keeps "/d/Downloads2/a" from counting as inside "/d/Downloads".
  if (file->Path().rfind(downloadFolder.Path() + "/", 0) != 0) return;
  files::FileRef destination = downloadFolder;
  // With no filter the destination stays the download folder, so a file in a filter folder moves
  // back.
  if (FilterRef filter = FindFilterForFileName(file->Name())) {
    if (MakeFilterDestination(downloadFolder, destination, filter->name, filter->relative) != files::noErr)
      return;
  }
  if (file->Parent() == destination) return;
  files::FileRef moved;
  const std::string name = file->Name();
  files::OSErr err = MoveAndRenameItem(*file, destination, nullptr, &moved);
  // While the name is taken, "a.zip" is retried as "a.1.zip", "a.2.zip", up to n 9999; any other
  // error stops the retries.
  for (int n = 1; err == files::dupFNErr && n < 10000; ++n) {
    const std::string retry = RetryName(name, n);
    err = MoveAndRenameItem(*file, destination, &retry, &moved);
  }
  if (err != files::noErr) return;
  // The alias is replaced only when one could be made, but the URL always follows the move, and
  // MarkQueueDirty schedules the save.
  if (auto alias = MakeAliasBytes(moved)) e.completeFile = std::move(alias);
  e.completeURL = values::FileUrlFromPath(moved.Path(), false);
  MarkQueueDirty();
}

}  // namespace queue
