#pragma once
// Uploads to the file-hosting service (host type 8), over plain HTTP in chunks:
//   step 18 asks the API which numbered upload server takes the file (kept as "ulServer");
//   step 1 asks the API how many bytes of a started file the service holds (when the item
//          has a "fileid" and "killcode" from an earlier chunk, also after a restart);
//   step 2 POSTs one chunk as multipart/form-data to upload.cgi (the first, from 0) or
//          uploadresume.cgi (the later ones); the first reply names the file id, kill
//          code, download and kill links, each later one the service's new count, the
//          last one "COMPLETE,".
// The service this was written for is gone: its API host and the pattern that turns an
// upload-server number into a host name ("%d" replaced) are settings, either of them may
// carry a ":port" (80 otherwise).
//
// The password travels in clear text, as the service's plain-HTTP interface requires.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/upload/engine/upload_record.h"

namespace upload {

// Where the service is when the settings (util::kFileHostAPIHostKey,
// util::kFileHostUploadServerPatternKey) do not say.
inline constexpr char kFileHostDefaultAPIHost[] = "api.rapidshare.com";
inline constexpr char kFileHostDefaultUploadServerPattern[] = "rs%d.rapidshare.com";

inline constexpr std::int64_t kFirstChunkSize = 16384;
inline constexpr std::int64_t kMinimumChunkSize = 1048576;
inline constexpr std::int64_t kMaximumChunkSize = 9999999;

struct FileHostChunk {
  std::int64_t size = 0;
  bool last = false;
  bool operator==(const FileHostChunk&) const = default;
};

// The next chunk from `resumeOffset`: 16 KiB for the first; later about 45 seconds' worth
// at the measured rate (KB/s, trusted only after more than 9 samples) but at least 1 MiB;
// never above 9,999,999 bytes; what remains when that is no more.
FileHostChunk FileHostChunkSize(std::int64_t fileSize, std::int64_t resumeOffset, int sampleCount,
                                double rateKBps);

// The upload server's host for its number: "%d" of the pattern replaced by the number.
std::string FileHostUploadServer(const std::string& pattern, std::int64_t number);

// One form field: `delimiter` CR LF, the Content-Disposition line, a blank line, the value,
// CR LF.
void AppendMultipartField(std::string& body, const std::string& delimiter, const std::string& name,
                          const std::string& value);

// What one chunk's request carries around the file's bytes.
struct FileHostBody {
  std::string contentType;  // "multipart/form-data; boundary=..."
  std::string fields;       // the form fields and the file part's head
  std::string footer;
  std::int64_t contentLength = 0;
};
// `delimiter` opens every section of the body (the "--TRRSBoundary..." text); the
// boundary declared in the Content-Type is that text without its leading "--": a reader
// that follows the multipart rules finds each section, and so does one that looks for
// the delimiter as it stands.
FileHostBody BuildRapidShareUploadBody(const std::string& delimiter,
                                       const std::vector<std::pair<std::string, std::string>>& fields,
                                       const std::string& fileName, std::int64_t chunkSize);

// The form fields of a chunk, in order: fileid and killcode when known; the account;
// rsapi_v1; complete (last chunk of a file resumed above 0) or incomplete (not the last).
struct FileHostAccount {
  std::string itemUser, itemPassword;
  std::string settingLogin, settingPassword;
  bool settingLoginExists = false;
  std::int64_t accountType = 1;
};
std::vector<std::pair<std::string, std::string>> FileHostFields(const values::Dictionary& attributes,
                                                                const FileHostAccount& account,
                                                                std::int64_t resumeOffset, bool last);

// What the API's short answer means: a number of at most 12 characters of UTF-8 text.
// Nothing for a body of 13 characters or more, text that is no UTF-8, or no number.
std::optional<std::int64_t> ParseFileHostAPIBody(const std::string& body);

// What a chunk's reply says: the first group of each expression, empty when it does not match.
struct FileHostReply {
  std::string fileID, killCode, killURL, downloadURL;
  bool complete = false;
  std::optional<std::int64_t> completeCount;  // "COMPLETE,<bytes held>" when it says so
  std::optional<std::int64_t> chunkCount;
};
FileHostReply ParseFileHostReply(const std::string& text);

// What the service's count after a chunk sent whole says, judged against what it
// answered before (`history`, updated):
//  - kGrew: it grew past the highest count it gave by at least half the chunk;
//  - kShort: it grew less (or not at all), fewer than kFileHostShortCountsAllowed times
//    over the file's life: the upload goes on from that count;
//  - kTooOftenShort: the last of those times: the upload ends;
//  - kWentBack: it is below a count the service gave before, which a service that keeps
//    what it is sent never answers: the upload ends;
//  - kBeyondSent: more than the file up to the chunk's end (a stopped chunk that reached
//    it late): the file is begun afresh, unless the service has answered short counts
//    before, when it is one more count that says nothing true and the upload ends.
enum class FileHostCountVerdict { kGrew, kShort, kTooOftenShort, kWentBack, kBeyondSent };
inline constexpr std::size_t kFileHostShortCountsAllowed = 3;
FileHostCountVerdict JudgeFileHostChunkCount(FileHostCountHistory& history, std::int64_t count,
                                             std::int64_t chunkOffset, std::int64_t chunkSize);

// The file bytes one upload may send to the service over its life, however the service
// answers: a few times the file, and at least one minimum chunk more, so that a small
// file still gets its tries.
inline constexpr std::int64_t kFileHostSendFactor = 3;
std::int64_t FileHostSendLimit(std::int64_t fileSize);

int FileHostUploadStep(UploadRecord& r);
// A stop while a chunk has been sent whole: the service appends it whether or not its
// answer is read, so the worker waits for that answer (at most kFileHostStopAnswerWait
// seconds) and keeps what it says before it ends; a count asked later then includes it.
bool FileHostHoldStopForAnswer(UploadRecord& r);
inline constexpr double kFileHostStopAnswerWait = 20;
void CloseFileHostConnection(FileHostConnection& c);

}  // namespace upload
