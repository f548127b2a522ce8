/*
 * Keeps the default download folder as one process-wide alias record, mirrored into the "Default
 * folder alias" preference by StoreAlias whenever it is found again or replaced.
 * GetDefaultDownloadFolder tries to resolve that record first, then falls back to the last known
 * path and then to FindDefaultDownloadFolder, and remembers whichever folder it lands on as the
 * new alias. ChooseDefaultDownloadFolder starts from that folder and, in download mode 2, lets the
 * folder dialog service replace it. GetSessionDownloadFolder keeps that answer in gSession while
 * gSessionDownloadFolderAsked stays set. The settings store and the preferences window reach the
 * same record through the Load, Copy, Set and Dispose functions.
 */
#include "app/util/settings/values/download_folder.h"

#include "app/util/files/file_bridges.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/services/folder_dialog_service.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/files/refs/alias.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/prefs/preference_store.h"

namespace util {

namespace {

// The preference key under which StoreAlias saves the alias bytes.
constexpr std::string_view kDefaultFolderAliasKey = "Default folder alias";

// The record every function here shares; it is empty when nothing was loaded, after it stopped
// resolving to a folder, or after DisposeDefaultFolderAlias.
std::optional<files::AliasRecord> gDefaultFolderAlias;

// The session's answer; whether it was asked in this session is gSessionDownloadFolderAsked.
struct SessionFolder {
  files::FileRef folder;
  bool cancelled = false;
};
// Holds the last answer across calls; only GetSessionDownloadFolder overwrites it, when it asks
// again.
SessionFolder gSession;

// With no alias held, the stored preference is left as it was rather than cleared.
void StoreAlias() {
  if (gDefaultFolderAlias)
    SetPreferenceValue(kDefaultFolderAliasKey, values::Data{files::AliasToBytes(*gDefaultFolderAlias)});
}

// The folder at a path, made with its parents when missing; nothing when something else
// stands there or it cannot be made.
std::optional<files::FileRef> MakeFolderAt(const std::string& path) {
  // Empty and relative paths are refused before the file system is touched.
  if (path.empty() || path.front() != '/') return std::nullopt;
  files::FileRef folder(path);
  if (!CreateDirectoryAtPath(folder.Path())) return std::nullopt;
  return folder;
}

// The folder's last known path. The preferences window writes it as "last default path";
// older settings have it as "last default folder". Either will do, the first one set.
std::optional<std::string> LastDefaultFolderPath() {
  prefs::PreferenceStore& store = SettingsPreferences();
  // When both keys are set the older one wins, because it is tried first; an empty string counts
  // as unset.
  for (std::string_view key : {"last default folder", "last default path"}) {
    if (std::optional<std::string> path = store.GetString(key); path && !path->empty()) return path;
  }
  return std::nullopt;
}

// On failure the held alias is left as it is; inside GetDefaultDownloadFolder it is already empty
// by then, so no alias gets stored.
void RememberFolder(const files::FileRef& folder) {
  files::Result<files::AliasRecord> alias = files::MakeAlias(folder);
  if (alias.ok()) gDefaultFolderAlias = std::move(alias).value();
}

}  // namespace

bool FindDefaultDownloadFolder(files::FileRef& folder) {
  // Downloads cannot be had where something else stands in its place or it cannot be made.
  files::Result<files::FileRef> downloads =
      files::FindStandardFolder(files::StandardFolder::kDownloads, true);
  if (downloads.ok()) {
    folder = *downloads;
    return true;
  }
  // This is only reached when Downloads cannot be had: Documents is looked up, made when missing,
  // and the fallback folder is created inside it.
  files::Result<files::FileRef> documents =
      files::FindStandardFolder(files::StandardFolder::kDocuments, true);
  if (!documents.ok()) return false;
  const files::FileRef fallback = documents->Child(kFallbackDownloadFolderName);
  if (!CreateDirectoryAtPath(fallback.Path())) return false;
  folder = fallback;
  return true;
}

bool GetDefaultDownloadFolder(files::FileRef& folder) {
  if (gDefaultFolderAlias) {
    files::Result<files::AliasResolution> resolved = files::ResolveAlias(*gDefaultFolderAlias);
    // A record that resolves to something other than a folder is dropped just like one that fails
    // to resolve, and the path fallbacks below take over.
    if (resolved.ok() && gDefaultFolderAlias->is_folder) {
      folder = resolved->ref;
      // When the resolver reports the record as updated, the preference is rewritten from the held
      // record.
      if (resolved->updated) StoreAlias();
      return true;
    }
    gDefaultFolderAlias.reset();
  }

  bool found = false;
  if (std::optional<std::string> path = LastDefaultFolderPath()) {
    if (std::optional<files::FileRef> last = MakeFolderAt(*path)) {
      folder = *last;
      found = true;
    }
  }
  // The order is the last known path first, then Downloads or the Documents fallback.
  if (!found) found = FindDefaultDownloadFolder(folder);
  if (found) RememberFolder(folder);
  StoreAlias();
  return found;
}

bool ChooseDefaultDownloadFolder(files::FileRef& folder) {
  GetDefaultDownloadFolder(folder);
  // In any other mode the function answers false, with folder already holding the default and no
  // dialog shown.
  if (PrefIntegerForKey("downloadMode") != 2) return false;

  const util::ChooseFolderAnswer answer =
      util::FolderDialogServiceSlot::Get().ChooseFolder(folder.Path(), values::FourCC("Alwa"));
  switch (answer.kind) {
    case util::ChooseFolderAnswer::Kind::kNotShown:
      return false;
    case util::ChooseFolderAnswer::Kind::kCancelled:
      return true;
    case util::ChooseFolderAnswer::Kind::kChosen:
      // A chosen folder that cannot be made into a reference leaves the default in place; either
      // way the answer is false.
      if (files::Result<files::FileRef> chosen = files::MakeExistingRef(answer.folder); chosen.ok())
        folder = *chosen;
      return false;
  }
  return false;
}

bool GetSessionDownloadFolder(files::FileRef& folder) {
  // Only the first call in a session asks; later calls hand back the cached folder and cancelled
  // flag unchanged.
  if (!gSessionDownloadFolderAsked) {
    gSession.cancelled = ChooseDefaultDownloadFolder(gSession.folder);
    gSessionDownloadFolderAsked = true;
  }
  folder = gSession.folder;
  return gSession.cancelled;
}

files::OSErr GetAppSupportFolder(files::FileRef* folder) {
  files::Result<files::FileRef> support =
      files::FindStandardFolder(files::StandardFolder::kApplicationSupport, true);
  if (!support.ok()) return support.code();
  // A null folder only checks that the support folder can be found or made.
  if (folder != nullptr) *folder = *support;
  return files::noErr;
}

void LoadDefaultFolderAlias(const std::optional<values::Bytes>& bytes) {
  // It is cleared first, so missing or unreadable bytes leave no earlier alias behind.
  gDefaultFolderAlias.reset();
  if (!bytes) return;
  files::Result<files::AliasRecord> alias = files::AliasFromBytes(*bytes);
  if (alias.ok()) gDefaultFolderAlias = std::move(alias).value();
}

std::optional<values::Bytes> CopyDefaultFolderAliasBytes() {
  if (!gDefaultFolderAlias) return std::nullopt;
  return files::AliasToBytes(*gDefaultFolderAlias);
}

bool SetDefaultDownloadFolder(const files::FileRef& folder) {
  files::Result<files::AliasRecord> alias = files::MakeAlias(folder);
  // On failure the held alias and its stored preference stay untouched.
  if (!alias.ok()) return false;
  gDefaultFolderAlias = std::move(alias).value();
  StoreAlias();
  return true;
}

void DisposeDefaultFolderAlias() {
  gDefaultFolderAlias.reset();
}

}  // namespace util
