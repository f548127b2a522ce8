#pragma once
// The uploads file "Truvane Uploads" in the application-support folder: an XML property
// list {"objects": {UID text: upload record}, "order": [UID text of each waiting upload],
// "received files": [the received files' records, kept for peer sharing]}.
//
// An upload record holds the keys "count", "uid" (16 bytes), "fileName", "uploadPath",
// "alog" (the log's runs: [{"text", "style"}]), "fileSize", "state", "bytesTransferred",
// "host", "user", "domain", "epass" (the password as UTF-16 with a byte-order mark,
// enciphered with the stored-password cipher; left out when that cannot be done: the
// password is then kept in memory only, never in clear text), "hostType", "rendezvous",
// "fileAlias", "startDate", "endDate", "path", "timeElapsedBeforeTask", "speed",
// "batchID", "customAttributes". Read also: "pass" (an older clear-text password, only
// when "epass" gave none; written back as it was read until it can be enciphered, so that
// a run without the key keeps it); "hostType" 0 (older files) is 3, or 2 with
// "rendezvous".
//
// Nothing queued may be lost to a failed write or a damaged file:
// - a save writes a new hidden file beside it (files::ReplaceFile, durable_replace.h),
//   flushes it, reads it back and checks that it parses and holds every upload, and only
//   then renames it over the old file; it is made at the autosave and at quit, while what
//   must reach the disk at once (an accepted upload, a start, an end) goes to the uploads
//   journal at the cost of its own record (uploads_journal.h), which the save takes in and
//   a load replays;
// - damage costs the uploads it touched: what still reads of a damaged file is kept (bytes
//   after its end are ignored), said, and a copy of the file kept aside
//   ("Truvane Uploads.unreadable"); a file of which nothing reads is moved aside
//   (".unreadable", ".unreadable.1", ...) and the queue starts empty; when it cannot be
//   moved, saving is refused for the rest of the run rather than overwrite it.
// When the file is missing, "Truvane 3 Uploads" in the preferences folder is read.
//
// At load nothing runs: an upload that was uploading waits again, at the head of the
// waiting list, ahead of the saved order.
//
// Main thread only (the reader `ReadUploadsArchive` is a pure function).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/upload/queue/upload_item.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"

namespace upload {

inline constexpr const char kUploadsFileName[] = "Truvane Uploads";
inline constexpr const char kOlderUploadsFileName[] = "Truvane 3 Uploads";
// Far beyond any real queue; a larger file is damaged.
inline constexpr std::size_t kMaxUploadsFileSize = std::size_t{64} << 20;

struct UploadsArchive {
  struct Entry {
    UploadItemRef item;
    bool wasUploading = false;
  };
  std::vector<Entry> items;  // in the file's order of "objects"
  std::vector<std::string> order;
  values::Value receivedFiles;
};

// Parses the file's bytes; nothing when they are not an uploads file. Touches no file
// (aliases are not resolved here).
std::optional<UploadsArchive> ReadUploadsArchive(std::span<const std::uint8_t> bytes);
// What can still be had of an uploads file that does not read whole, from the layout the
// save writes (one upload per record under "objects", tab-indented): bytes after the end of
// its property list are ignored; otherwise each upload record that still reads is kept and
// each that does not costs itself alone (the order and the received files likewise, as far
// as they read; without the order, the waiting uploads wait in the file's order). Nothing
// when the bytes hold nothing of an uploads file.
struct UploadsSalvage {
  UploadsArchive archive;
  bool trailing = false;  // the list was whole, with bytes after its end
  std::size_t lost = 0;   // upload records that could not be read
};
std::optional<UploadsSalvage> SalvageUploadsArchive(std::span<const std::uint8_t> bytes);
// `unenciphered`: set when the password could not be enciphered for want of the key.
values::Value EncodeUploadItem(const UploadItem& item, bool* unenciphered = nullptr);
UploadItemRef DecodeUploadItem(const values::Value& record, bool& wasUploading);

files::Result<files::FileRef> UploadsFileRef();
files::Status SaveUploadQueue();
files::Status LoadUploadQueue();
// Reads the passwords kept as stored when the uploads were read (their key still being
// looked for, or out of reach then). Main thread.
void DecipherKeptUploadPasswords();
// The same for one upload; true when its password was read now. On a main thread that
// must not wait on the keychain, a key not at hand leaves the password kept.
bool DecipherKeptUploadPassword(UploadItem& item);
bool UploadsFileSaveBlocked();
// Whether the last save could not encipher a password for want of the key (it left it
// out, or kept an older clear one as it was): once the key is at hand, a save writes it.
bool UploadPasswordsLeftUnenciphered();

}  // namespace upload
