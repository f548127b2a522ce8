// The "shared" flag of the folders, kept in step with the sharing users' view lists.

#include <algorithm>
#include <set>
#include <vector>

#include "app/queue/folders/folder_table.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/util/settings/sharing/sharing_users.h"

namespace queue {
namespace {

// True at the first user whose view list holds uid.
bool InSomeViewList(ViewID uid) {
  runtime::RegionGuard inside(util::SharingUsersRegion());
  for (const auto& [name, user] : util::SharingUsers()) {
    if (std::find(user.viewUIDs.begin(), user.viewUIDs.end(), uid) != user.viewUIDs.end()) return true;
  }
  return false;
}

// Every other flag bit is kept.
void SetShared(TRFolder& folder, bool shared) {
  folder.setFlags(shared ? folder.flags() | kFolderFlagShared : folder.flags() & ~kFolderFlagShared);
}

}  // namespace

// Removes uid from every user's view list and download list under the sharing users' region.
void RemoveFolderFromSharingUsers(ViewID uid) {
  runtime::RegionGuard inside(util::SharingUsersRegion());
  for (auto& [name, user] : util::SharingUsers()) {
    std::erase(user.viewUIDs, uid);
    std::erase(user.downloadUIDs, uid);
  }
}

// The flag follows membership in any user's view list. The notice goes out only for ids above
// 0xFFFFF, whether or not a folder exists.
void UpdateFolderSharedState(ViewID uid) {
  const bool shared = InSomeViewList(uid);
  if (FolderRef folder = LookUpFolder(uid)) SetShared(*folder, shared);
  if (uid > 0xFFFFF) QueueChangeNoticesSlot::Get().FolderFlagsChanged({uid});
}

void UnshareFolder(ViewID uid) {
  RemoveFolderFromSharingUsers(uid);
  if (FolderRef folder = LookUpFolder(uid)) SetShared(*folder, false);
  QueueChangeNoticesSlot::Get().FolderFlagsChanged({uid});
}

void RefreshSharedFolderFlags() {
  // After the walk, ids holds only the flipped folders' ids and the listed ids that have no
  // folder. The notice is sent even when the list is empty.
  std::set<ViewID> ids;
  {
    runtime::RegionGuard inside(util::SharingUsersRegion());
    for (const auto& [name, user] : util::SharingUsers())
      ids.insert(user.viewUIDs.begin(), user.viewUIDs.end());
  }
  {
    runtime::RegionGuard folders(gFoldersLock);
    for (const auto& [uid, folder] : gFolders) {
      const bool member = ids.count(uid) != 0;
      const bool flagged = (folder->flags() & kFolderFlagShared) != 0;
      if (member == flagged) {
        ids.erase(uid);
      } else {
        ids.insert(uid);
        SetShared(*folder, member);
      }
    }
  }
  std::vector<std::uint32_t> changed;
  for (ViewID id : ids) {
    if (id > 0xFFFFF) changed.push_back(id);
  }
  QueueChangeNoticesSlot::Get().FolderFlagsChanged(changed);
}

}  // namespace queue
