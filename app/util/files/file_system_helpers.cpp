/*
 * Works on file-system items by reference: touching dates, editing the stored Finder information,
 * moving and renaming, exchanging two files' contents, and deleting folder trees. After an edit of
 * the Finder information, the code touches the parent folder's modification date, which also tells
 * the installed notifier that the folder changed. When the atomic exchange is unsupported,
 * ExchangeFileContents falls back to journalled renames under temporary names drawn from one
 * counter. Errors come back as OSErr codes taken from the failing status.
 */
#include "app/util/files/file_system_helpers.h"

#include <sys/stat.h>
#include <climits>
#include <cstdio>

#include <utility>
#include <vector>

#include "app/util/services/finder_notifier_service.h"
#include "platform/files/io/rename.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/tree/folder_iterator.h"
#include "platform/files/tree/tree_ops.h"

using files::FileRef;
using files::OSErr;

namespace {

void NotifyFolderChanged(const FileRef& folder) {
  FinderNotifierSlot::Get().NotifyFolderChanged(folder);
}

// Reads the stored Finder information, sets or clears `bits` in its flags, and replaces creator
// and type only when they are given and non-zero. It then writes everything back with the extended
// part unchanged. With bits 0 and set, the flags stay as they were.
OSErr UpdateStoredFinderFlags(const FileRef& item, bool set, std::uint16_t bits,
                              std::optional<values::FourCharCode> creator = std::nullopt,
                              std::optional<values::FourCharCode> type = std::nullopt) {
  FinderInfo info;
  ExtendedFinderInfo ext;
  if (files::Status s = ReadStoredFinderInfo(item, info, ext); !s.ok()) return s.code();
  const std::uint16_t flags = info.Flags();
  info.SetFlags(set ? (flags | bits) : (flags & ~bits));
  if (creator && *creator != 0) info.SetCreator(*creator);
  if (type && *type != 0) info.SetType(*type);
  return WriteStoredFinderInfo(item, info, ext).code();
}

bool IsExistingFolder(const FileRef& folder) {
  auto info = files::GetCatalogInfo(folder, files::LinkMode::kFollow);
  return info.ok() && info->IsFolder();
}

}  // namespace

OSErr TouchItemModificationDate(const FileRef& item) {
  auto info = files::GetCatalogInfo(item);
  if (!info.ok()) return info.code();
  files::FileTime now = files::FileTime::Now();
  // Bumping the time by one second when the clock shows the stored time makes the stored date
  // change even if the clock has not moved on.
  if (now == info->modification_time) now.seconds += 1;
  if (files::Status s = files::SetModificationTime(item, now); !s.ok()) return s.code();
  // A folder is announced itself, and a file through the folder that holds it.
  NotifyFolderChanged(info->IsFolder() ? item : item.Parent());
  return files::noErr;
}

OSErr SetFileTypeAndCreator(const FileRef& item, values::FourCharCode creator, values::FourCharCode type) {
  auto info = files::GetCatalogInfo(item, files::LinkMode::kFollow);
  if (!info.ok()) return info.code();
  // Folders are refused with notAFileErr. Bits 0 with set leaves the flags alone, so only creator
  // and type change.
  if (info->IsFolder()) return files::notAFileErr;
  const OSErr err = UpdateStoredFinderFlags(item, true, 0, creator, type);
  if (err != files::noErr) return err;
  // Touching the parent folder dates the change and announces it in the folder that lists the
  // item.
  return TouchItemModificationDate(item.Parent());
}

OSErr SetFinderFlags(const FileRef& item, bool set, std::uint16_t bits) {
  if (!files::Exists(item)) return files::fnfErr;
  const OSErr err = UpdateStoredFinderFlags(item, set, bits);
  if (err != files::noErr) return err;
  return TouchItemModificationDate(item.Parent());
}

OSErr SetCustomIconFinderFlag(const FileRef& item) {
  return SetFinderFlags(item, true, kFinderFlagHasCustomIcon);
}

OSErr GetItemFinderInfo(const FileRef& item, FinderInfo* info, ExtendedFinderInfo* ext_info,
                        bool* is_folder) {
  // Only the kinds of information whose output pointer is non-null are asked for.
  CatalogInfoBitmap which = kCatInfoNone;
  if (info) which |= kCatInfoFinderInfo;
  if (ext_info) which |= kCatInfoExtFinderInfo;
  if (is_folder != nullptr) which |= kCatInfoNodeFlags;
  auto catalog = GetItemCatalogInfo(item, which);
  if (!catalog.ok()) return catalog.code();
  if (info) *info = catalog->finder_info;
  if (ext_info) *ext_info = catalog->ext_finder_info;
  if (is_folder) *is_folder = catalog->IsFolder();
  return files::noErr;
}

OSErr MakeUniqueTempName(std::uint32_t& counter, const FileRef& folder1, const FileRef& folder2,
                         std::string& name) {
  // A missing folder would make every name look free.
  if (!IsExistingFolder(folder1) || !IsExistingFolder(folder2)) return files::dirNFErr;
  // Each try formats the counter as eight upper-case hex digits and advances it, even for the name
  // returned. A counter of 0x1F gives "0000001F" and leaves 0x20 for the next call; past FFFFFFFF
  // the counter wraps to 00000000.
  for (;;) {
    char candidate[9];
    std::snprintf(candidate, sizeof candidate, "%08X", counter);
    ++counter;
    bool free_everywhere = true;
    for (const FileRef* folder : {&folder1, &folder2}) {
      auto info = files::GetCatalogInfo(folder->Child(candidate));
      if (info.ok()) {
        free_everywhere = false;
        break;
      }
      // A name is taken when either folder holds it. Any error other than not-found ends the
      // search with that error.
      if (info.code() != files::fnfErr) return info.code();
    }
    if (free_everywhere) {
      name = candidate;
      return files::noErr;
    }
  }
}

OSErr MoveAndRenameItem(const FileRef& item, const FileRef& destination_folder, const std::string* new_name,
                        FileRef* new_item) {
  // A null output is refused; otherwise the output names the item as it stands until the move
  // succeeds.
  if (!new_item) return files::paramErr;
  *new_item = item;
  auto item_info = files::GetCatalogInfo(item);
  if (!item_info.ok()) return item_info.code();
  auto dest_info = files::GetCatalogInfo(destination_folder, files::LinkMode::kFollow);
  if (!dest_info.ok()) return dest_info.code();
  // The destination is followed through links and must be a folder on the same device as the item,
  // since a rename cannot cross devices.
  if (!dest_info->IsFolder()) return files::dirNFErr;
  if (dest_info->device != item_info->device) return files::diffVolErr;
  std::string name = item.Name();
  if (new_name) {
    // A new name is checked before anything moves; without one, the item keeps its own name.
    if (files::Status s = files::ValidateItemName(*new_name); !s.ok()) return s.code();
    name = *new_name;
  }
  // One renameat2 with RENAME_NOREPLACE moves and renames at once: nothing is ever left under
  // a temporary name, and a taken name fails before anything changed.
  const FileRef target = destination_folder.Child(name);
  if (files::Status s = files::RenameNoReplace(item, target); !s.ok()) return s.code();
  *new_item = target;
  return files::noErr;
}

namespace {

// Renames done so far, undone newest first when a later step fails.
class RenameJournal {
 public:
  // Only renames that succeeded are recorded, so Undo reverses exactly those renames.
  files::Status Rename(const FileRef& from, const FileRef& to) {
    files::Status s = files::RenameNoReplace(from, to);
    if (s.ok()) done_.emplace_back(from, to);
    return s;
  }
  void Undo() {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) files::RenameNoReplace(it->second, it->first);
    done_.clear();
  }

 private:
  std::vector<std::pair<FileRef, FileRef>> done_;
};

OSErr EmulateExchange(const FileRef& a, const FileRef& b) {
  const FileRef folder_a = a.Parent();
  const FileRef folder_b = b.Parent();
  std::uint32_t counter = kTempNameCounterStart;
  std::string temp_a, temp_b;
  if (OSErr err = MakeUniqueTempName(counter, folder_a, folder_b, temp_a); err != files::noErr) return err;
  // Both names come from one counter, so they differ even when a and b share a folder.
  if (OSErr err = MakeUniqueTempName(counter, folder_a, folder_b, temp_b); err != files::noErr) return err;
  // Each file goes aside under its temporary name and then into the other's place. The
  // catalog information is not copied across: it travels with the contents here, as it does
  // with the atomic exchange, so both ways give the same result.
  RenameJournal journal;
  const std::pair<FileRef, FileRef> steps[] = {
      {a, folder_a.Child(temp_a)},
      {b, folder_b.Child(temp_b)},
      {folder_a.Child(temp_a), b},
      {folder_b.Child(temp_b), a},
  };
  // Take a = /d/x and b = /d/y with temporary names T1 and T2. The steps rename x to T1, y to T2,
  // T1 to y and T2 to x. A failure at the third step undoes the second step and then the first.
  for (const auto& [from, to] : steps) {
    if (files::Status s = journal.Rename(from, to); !s.ok()) {
      journal.Undo();
      return s.code();
    }
  }
  return files::noErr;
}

}  // namespace

OSErr ExchangeFileContents(const FileRef& file_a, const FileRef& file_b, FileRef* new_a, FileRef* new_b) {
  if (!new_a || !new_b) return files::paramErr;
  *new_a = file_a;
  *new_b = file_b;
  auto info_a = files::GetCatalogInfo(file_a);
  if (!info_a.ok()) return info_a.code();
  auto info_b = files::GetCatalogInfo(file_b);
  if (!info_b.ok()) return info_b.code();
  if (info_a->device != info_b->device) return files::diffVolErr;
  if (info_a->IsFolder() || info_b->IsFolder()) return files::notAFileErr;
  // The existence, device and folder checks run before the identity test. A missing item or a
  // folder therefore fails even when both references are equal; equal references to files then
  // need no exchange.
  if (file_a == file_b) return files::noErr;
  const files::Status atomic = files::ExchangeAtomically(file_a, file_b);
  // Any result of the atomic exchange other than unsupported, whether success or error, is final;
  // only unsupported falls back to the renames.
  if (!atomic.IsUnsupported()) return atomic.code();
  // References here name places, so the new references are the old ones: each still names
  // the file that now sits at its name.
  return EmulateExchange(file_a, file_b);
}

void DeleteFolderContents(const FileRef& folder, OSErr& result) {
  // A read-only folder keeps its entries from being deleted: unlock it first. Errors of
  // unlocking are left for the deletions to report.
  if (auto info = files::GetCatalogInfo(folder); info.ok() && !(info->mode & S_IWUSR)) {
    files::SetPermissions(folder, info->mode | S_IRWXU);
  }
  auto iterator = files::FolderIterator::Open(folder);
  if (!iterator.ok()) {
    result = iterator.code();
    return;
  }
  std::vector<files::FolderEntry> entry;
  for (;;) {
    entry.clear();
    // One entry is read per call, and each entry is deleted before the next is read.
    const files::Status s = iterator->ReadBulk(1, entry);
    // Reaching the end of the folder is the only way out with noErr; the first other error stops
    // the walk and stays in `result`.
    if (s.code() == files::errFSNoMoreItems) {
      result = files::noErr;
      return;
    }
    if (!s.ok()) {
      result = s.code();
      return;
    }
    const files::FolderEntry& item = entry.front();
    if (item.info.IsFolder()) {
      // Subfolders are emptied depth first and then deleted like any other entry.
      DeleteFolderContents(item.ref, result);
      if (result != files::noErr) return;
    }
    result = files::DeleteItem(item.ref).code();
    if (result != files::noErr) return;
  }
}

OSErr DeleteFolderTree(const FileRef& folder) {
  auto info = files::GetCatalogInfo(folder);
  if (!info.ok()) return info.code();
  // A file is refused with dirNFErr; a folder is emptied and then removed itself.
  if (!info->IsFolder()) return files::dirNFErr;
  OSErr result = files::noErr;
  DeleteFolderContents(folder, result);
  if (result != files::noErr) return result;
  return files::DeleteItem(folder).code();
}

std::optional<std::string> StringWithFSRef(const FileRef& ref) {
  // Empty references and paths of PATH_MAX bytes or more give nothing.
  if (ref.empty() || ref.Path().size() >= PATH_MAX) return std::nullopt;
  return ref.Path();
}

bool GetFSRef(const std::string& path, FileRef* ref) {
  if (!ref) return false;
  // Only a path that names an existing item gives a reference; on failure `*ref` is left
  // untouched.
  auto existing = files::MakeExistingRef(path);
  if (!existing.ok()) return false;
  *ref = *existing;
  return true;
}
