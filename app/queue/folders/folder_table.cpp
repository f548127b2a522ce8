/*
 * Holds the table of folders by view id behind gFoldersLock, builds the built-in folders with
 * their default columns and sort, hands out new ids for user and smart folders, and adds downloads
 * to and removes them from folders. Membership is kept on both sides: in the folder's items map
 * and in the element's foldersContainedIn set, and each change to that set is noted with
 * NoteFolderListing. The id counters are plain globals set by ResetFolderUIDCounters or
 * SetFolderUIDCounters and advanced by Allot under the lock.
 */
#include "app/queue/folders/folder_table.h"

#include <initializer_list>

#include "app/queue/record/queue_tables.h"
#include "app/queue/record/record_change_log.h"

namespace queue {

std::map<ViewID, FolderRef> gFolders;
runtime::CriticalRegion gFoldersLock;

namespace {

// Starts one above kFirstUserFolderID, so that id can only be handed out after the counter wraps.
ViewID gUserFolderCounter = kFirstUserFolderID + 1;
ViewID gSmartFolderCounter = kFirstUserSmartFolderID;

// Fills props and sizes from the front, and entries not listed keep FolderColumnOptions' defaults;
// each list must fit its array.
FolderColumnOptions Columns(std::initializer_list<std::uint32_t> props,
                            std::initializer_list<std::uint16_t> sizes) {
  FolderColumnOptions o;
  std::size_t i = 0;
  for (std::uint32_t p : props) o.props[i++] = p;
  i = 0;
  for (std::uint16_t s : sizes) o.sizes[i++] = s;
  return o;
}

const std::initializer_list<std::uint32_t> kLibraryColumns = {1025, 1026, 1028, 1027, 1034, 1029,
                                                              1032, 1035, 1036, 1031, 1037};
const std::initializer_list<std::uint32_t> kFTPHostColumns = {1025, 1027, 8025, 1042, 1041, 1040, 1043};

FolderRef MakeFolder(ViewID uid, FolderColumnOptions options, std::uint32_t sort, std::uint16_t order,
                     std::uint32_t flags = 0) {
  auto folder = std::make_shared<TRFolder>();
  folder->setUid(uid);
  folder->setOptions(options);
  folder->setSort(sort);
  folder->setSortOrder(order);
  folder->setFlags(flags);
  return folder;
}

// Steps 2 and 3 of the allotment: wrap into the range, skip ids in use. A full range would
// never end, so after one lap the search gives up and hands out 0 (no folder).
ViewID Allot(ViewID& counter, ViewID bottom, ViewID top) {
  std::lock_guard lock(gFoldersLock);
  // counter ends one past the id handed out. Example with bottom 10, top 12, counter 12 and 12 in
  // use: 12 is tried and counter becomes 14, then candidate 13 wraps to 10 with counter 11; a free
  // 10 is returned, and the next call starts at 11.
  ViewID candidate = counter++;
  const ViewID span = top - bottom + 1;
  // span+1 tries, so every id in the range is looked at before 0 is returned.
  for (ViewID tries = 0; tries <= span; ++tries) {
    if (candidate > top) {
      candidate = bottom;
      counter = bottom + 1;
    }
    if (gFolders.count(candidate) == 0) return candidate;
    ++candidate;
    ++counter;
  }
  return 0;
}

}  // namespace

void ClearFolderTable() {
  std::lock_guard lock(gFoldersLock);
  gFolders.clear();
}

FolderRef LookUpFolder(ViewID uid) {
  std::lock_guard lock(gFoldersLock);
  auto it = gFolders.find(uid);
  // The lock covers only the find; the caller gets a shared reference, or null.
  return it == gFolders.end() ? nullptr : it->second;
}

void AddFolderToFolderTable(FolderRef folder, ViewID uid) {
  std::lock_guard lock(gFoldersLock);
  // emplace keeps an existing entry, so a second folder with the same id is ignored.
  gFolders.emplace(uid, std::move(folder));
}

FolderRef CreateBuiltInFolder(ViewID uid) {
  // Returns a new folder that is not yet in the table, with the default columns, widths, sort and
  // order for a built-in id; any other id gives null. FTP and WebDAV hosts share one setup, and My
  // Servers gets no widths.
  switch (uid) {
    case kMyDownloadsViewID:
      return MakeFolder(uid, Columns(kLibraryColumns, {0, 150, 0, 100, 150, 120, 150, 150, 0, 0, 0}), 10000,
                        1);
    case kHistoryViewID:
      return MakeFolder(uid, Columns(kLibraryColumns, {0, 0, 0, 100, 150, 120, 150, 150, 0, 0, 0}), 10000, 1);
    case kPeerHostsViewID:
      return MakeFolder(uid, Columns({1025, 1027, 3072, 8025}, {0, 0, 120, 150}), 10000, 1);
    case kFTPHostsViewID:
    case kWebDAVHostsViewID:
      return MakeFolder(uid, Columns(kFTPHostColumns, {0, 0, 120, 150, 0, 100, 0}), 7001, 2);
    case kIDiskHostsViewID:
      return MakeFolder(uid, Columns({1025, 1027, 8025, 1043}, {0, 0, 120, 150}), 7001, 2);
    case kFiltersViewID:
      return MakeFolder(uid, Columns({1025, 1026, 1027, 1035}, {0, 0, 0, 120}), 1, 1);
    case kMyUploadsViewID:
      return MakeFolder(
          uid, Columns({1025, 1026, 1028, 1027, 1034, 1029, 1035, 7024}, {0, 150, 0, 100, 150, 0, 150, 0}),
          10, 2);
    case kReceivedFilesViewID:
      return MakeFolder(uid, Columns({1025, 1026, 1028, 1027, 8024, 1029, 7024}, {0, 0, 0, 0, 150, 0, 0}),
                        7000, 2);
    case kMyServersViewID:
      return MakeFolder(uid, Columns({2050, 2051, 2048, 2049, 2052}, {}), 1026, 2);
    default:
      break;
  }
  return nullptr;
}

bool IsStorableFolderID(ViewID uid) {
  if (uid >= kFirstUserFolderID) return true;
  return uid == 1 || uid == 2 || uid == 4 || uid == 7 || (uid >= 20 && uid <= 25) || IsDateFolderID(uid);
}

FolderColumnOptions DefaultUserFolderOptions() {
  return Columns(kLibraryColumns, {0, 0, 0, 100});
}

void ResetFolderUIDCounters() {
  gUserFolderCounter = kFirstUserFolderID + 1;
  gSmartFolderCounter = kFirstUserSmartFolderID;
}

void SetFolderUIDCounters(ViewID userFolderCounter, ViewID smartFolderCounter) {
  gUserFolderCounter = userFolderCounter;
  gSmartFolderCounter = smartFolderCounter;
}

ViewID NewFolderUID() {
  // The top id of the user range is never allotted.
  return Allot(gUserFolderCounter, kFirstUserFolderID, kLastUserFolderID - 1);
}

ViewID NewSmartFolderUID() {
  return Allot(gSmartFolderCounter, kFirstUserSmartFolderID, kLastUserSmartFolderID);
}

namespace {

void AddToFolder(const FolderRef& folder, const WrapperRef& wrapper) {
  std::lock_guard lock(folder->itemsLock());
  // Only a new entry updates the element's set and notes the listing, so adding the same download
  // twice does nothing the second time.
  if (folder->items().emplace(wrapper->uid(), wrapper).second) {
    wrapper->element().foldersContainedIn.insert(folder->uid());
    NoteFolderListing(wrapper->uid());
  }
}

}  // namespace

void PutElementInFolder(ViewID folderUID, const WrapperRef& wrapper) {
  std::lock_guard lock(gFoldersLock);
  FolderRef folder = LookUpFolder(folderUID);
  // A folder without items takes no downloads here.
  if (folder && folder->HasItems()) AddToFolder(folder, wrapper);
}

void AddElementToListableFolder(ViewID folderUID, const WrapperRef& wrapper) {
  // Only My Downloads and user folders take downloads, and a missing folder is skipped; unlike
  // PutElementInFolder, HasItems is not asked.
  if (folderUID != kMyDownloadsViewID && !IsUserFolderID(folderUID)) return;
  std::lock_guard lock(gFoldersLock);
  if (FolderRef folder = LookUpFolder(folderUID)) AddToFolder(folder, wrapper);
}

void RemoveElementFromFolder(const WrapperRef& wrapper, ViewID folderUID) {
  std::lock_guard lock(gFoldersLock);
  if (FolderRef folder = LookUpFolder(folderUID)) {
    std::lock_guard items(folder->itemsLock());
    folder->items().erase(wrapper->uid());
  }
  // The element's set is cleaned even when the folder is gone, and the listing is noted only when
  // the set really named the folder.
  if (wrapper->element().foldersContainedIn.erase(folderUID) != 0) NoteFolderListing(wrapper->uid());
}

std::map<DownloadUID, WrapperRef>* GetAllDownloadsItems() {
  // Looked up each time rather than kept: a reload of the queue makes a new folder 1.
  FolderRef folder = LookUpFolder(kMyDownloadsViewID);
  return folder ? &folder->items() : nullptr;
}

std::size_t GetFolderItemCount(ViewID uid) {
  FolderRef folder = LookUpFolder(uid);
  // 0 for a missing folder or for one without items.
  if (!folder || !folder->HasItems()) return 0;
  return folder->Items().size();
}

}  // namespace queue
