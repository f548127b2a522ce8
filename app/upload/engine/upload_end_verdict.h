#pragma once
// When an upload is finished: one verdict for every kind of server that tells the size of
// what it holds once a store ended.
//
// Used by FTP after an append and after every send from the file's start that followed one
// (the size SIZE gives), and by WebDAV after a resumed PUT and after the whole PUT that
// followed a refused or misplaced range (the getcontentlength of a PROPFIND). The others
// cannot answer it:
// - another copy of the program (peer_upload.h) asks "uploadStatus" before it sends and
//   takes its receiver's 200 as the end: the receiver writes the package itself and has no
//   question for its size after the POST;
// - the file-hosting service (file_host_upload.h) tells a count of the bytes it took after
//   each chunk and "COMPLETE," after the last; its own count history judges each chunk, and
//   nothing tells the size of the finished file.

#include <cstdint>
#include <optional>
#include <string>

namespace upload {

// Sends of a file from its start after the server's size did not match, before the upload
// fails rather than send it for ever.
inline constexpr int kMaxWholeSends = 1;

enum class StoredFileVerdict {
  kFinished,   // the server holds the file's size, or cannot tell one
  kSendWhole,  // another size: the file goes again from its first byte
  kFail,       // another size after the whole sends allowed
};

struct StoredFileJudgement {
  StoredFileVerdict verdict = StoredFileVerdict::kFinished;
  // What the upload's log says of it; a failure's line is its reason as well.
  std::string logLine;
};

// `serverSize`: what the server says it holds (nothing when it does not tell);
// `fileSize`: the local file's; `wholeSends`: the sends from the file's start made already
// after such a check.
StoredFileJudgement JudgeStoredFile(std::optional<std::int64_t> serverSize, std::int64_t fileSize,
                                    int wholeSends);

}  // namespace upload
