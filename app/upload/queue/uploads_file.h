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
// - damage costs the uploads it touched: what still reads of a damaged file is kept (the
//   file is read up to the end of its property list, and what follows is ignored), said,
//   and a copy of the file kept aside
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
#include <functional>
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
// Far beyond any real queue; a longer property list is damaged (bytes after its end do not
// count).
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
// What reading the uploads file gave.
struct UploadsRead {
  std::optional<UploadsArchive> archive;  // none: nothing of an uploads file could be read
  bool damaged = false;                   // damage was found: what could be read around it is kept
  bool trailing = false;                  // the list was whole, with bytes after its end
  std::size_t lost = 0;                   // upload records that could not be read
  std::string error;                      // what was found wrong
};
// Reads the bytes at an offset into the buffer; 0 at the end.
using ReadUploadsBytes = std::function<files::Result<std::size_t>(std::uint64_t, std::span<std::uint8_t>)>;
// Reads the uploads file's XML text `piece` bytes at a time, up to the end of its property
// list, which must come within kMaxUploadsFileSize: whatever follows is ignored. Damage
// costs the upload records it touched; the order and the received files keep what reads
// of them (in a damaged file, the waiting uploads the order does not list wait after it, in
// the file's order). Touches no file.
UploadsRead ReadUploadsText(const ReadUploadsBytes& readAt, std::size_t piece);
// An uploads file's bytes read as a load reads them, XML text `piece` bytes at a time, a
// binary list or text in another encoding whole.
UploadsRead ReadUploadsFileBytes(std::span<const std::uint8_t> bytes, std::size_t piece);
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
