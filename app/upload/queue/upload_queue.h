#pragma once
// The upload queue: every upload that exists (`uploadQueue`, keyed by the item's UID
// text), the waiting list whose head starts first (`queueOrder`) and the uploads whose
// worker runs (`activeUploads`).
//
// Invariants: an item in activeUploads is uploading (32); an uploading item is not
// waiting in queueOrder; every item of queueOrder and activeUploads is in uploadQueue.
// `gUploadQueueDirty` is set by every change the uploads file keeps and cleared by a save.
//
// Main thread only; the tables have no lock (workers only post events).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/upload/queue/upload_item.h"
#include "platform/files/os_error.h"

namespace upload {

struct UploadTables {
  std::map<std::string, UploadItemRef> uploadQueue;
  std::vector<UploadItemRef> queueOrder;
  std::vector<UploadItemRef> activeUploads;
  // The uploads that ended finished, and failed, since the last end-of-uploads notice (the
  // notice counts them).
  int endedComplete = 0;
  int endedFailed = 0;
};
UploadTables& Uploads();
extern bool gUploadQueueDirty;

// "not found" of a waiting index.
inline constexpr std::uint32_t kNotWaiting = 0x7FFFFFFF;

// Stores the item, appends it to the waiting order, and has the uploads file saved on the
// main loop's next turn (adds in one turn share the save); false when an item with the
// same UID text is already there.
bool AddToQueue(const UploadItemRef& item);
// Saves the uploads file now when uploads were added since it was last saved for an add:
// a hand-off calls it before it answers, so that an upload it accepted is on the disk by
// then, and answers with the failure (said in the transfer log) when it is not.
files::Status SaveAddedUploads();
// What an answer says of its own adds: `mark` is UploadAddCount() before its handler ran.
// Nothing to keep when it added nothing; else whatever is noted and not yet on the disk is
// kept now, with that outcome, whichever keeping took the adds first and failed.
std::uint64_t UploadAddCount();
files::Status SaveAddedUploadsSince(std::uint64_t mark);
// Starts the worker (or the Bonjour resolution); false when it could not start. An upload
// whose password is kept enciphered while its key is still being looked for does not go
// without it: it waits in the waiting list and starts once the search is over
// (StartUploadsWaitingForKey), without the password when the key was not found (the
// server then asks for it, as for any missing password).
bool StartUpload(const UploadItemRef& item);
// Once a search for the stored-password key is over (the passwords read that it allows):
// the uploads asked to start meanwhile start.
void StartUploadsWaitingForKey();
// Stop request to a running worker; with requeue the item waits again, first.
void CancelUpload(const UploadItemRef& item);
void CancelAndRequeue(const UploadItemRef& item);
void ReleaseController(UploadItem& item);
// Nothing for an uploading item.
void RemoveFromQueue(const UploadItemRef& item, bool trashFile);
// An upload whose adding was refused to its sender: gone, with no undo (nothing for an
// uploading item).
void WithdrawFromQueue(const std::string& uid);

std::uint32_t WaitingIndex(const UploadItem& item);
void AddToWaitingList(const UploadItemRef& item);
void RemoveFromWaitingList(const UploadItemRef& item);
// Moves the block of the given waiting items |delta| places (up when delta < 0); items
// already packed at the end they move to stay.
void MoveUploadItemsInWaitingList(const std::vector<UploadItemRef>& items, std::int16_t delta);

UploadItemRef FindUploadItemByUUID(const std::string& uid);
// After a completion: a new UID, so that a finished worker's late events find nothing.
void RenewUID(const UploadItemRef& item);
void FreezeElapsedTime(UploadItem& item);
void AppendLog(UploadItem& item, const UploadLog& lines);

void CheckFiles();
// Host as the items store it: type 2 the service name, others "host:port".
void CancelUploadsToHost(const std::string& host, int port, const std::string& user,
                         const std::string& password, std::int32_t type);
std::int32_t CountUploadsToHost(const std::string& host, int port, const std::string& user,
                                const std::string& password, std::int32_t type);
void RemoveAllUploads(bool trashFiles);
void DeleteItemsWithMask(std::int32_t mask, bool trashFiles);
// Whether DeleteItemsWithMask would remove any upload: the clearing commands are offered
// only then.
bool HasUploadsToClear(std::int32_t mask);
bool DeleteItemsWithNoFile();
bool UploadsInStateHaveFile(std::int32_t mask);

// Starts the first of the waiting list that need not wait for its password's key; false
// when there is none.
bool StartNextUpload();
void RequeueActiveUploads();
// Clearing with the confirmation of its kind (finished: mask 64, inactive: mask 8).
void ClearFinishedUploads(bool interactive);
void ClearInactiveUploads(bool interactive);

// Empties every table (tests; a load replaces the tables).
void ClearUploadTables();

}  // namespace upload
