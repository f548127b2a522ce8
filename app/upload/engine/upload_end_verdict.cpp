/*
 * Turns the size a server reports into an end verdict. No size finishes unchecked, and an equal
 * size finishes. A different size asks for one more send from the first byte until wholeSends
 * reaches kMaxWholeSends, and then fails.
 */
#include "app/upload/engine/upload_end_verdict.h"

#include "platform/values/text/format.h"

namespace upload {

StoredFileJudgement JudgeStoredFile(std::optional<std::int64_t> serverSize, std::int64_t fileSize,
                                    int wholeSends) {
  if (!serverSize) {
    return {StoredFileVerdict::kFinished,
            "\rThe server does not tell the size of its file: it cannot be checked\r"};
  }
  if (*serverSize == fileSize) {
    return {StoredFileVerdict::kFinished,
            values::Format("\rThe server's file has the %lld bytes of this one\r",
                           {static_cast<long long>(fileSize)})};
  }
  const std::string reason =
      values::Format("The server's file has %lld bytes instead of %lld after the upload",
                     {static_cast<long long>(*serverSize), static_cast<long long>(fileSize)});
  // With kMaxWholeSends at 1, a first mismatch (wholeSends 0) sends the file again, and a mismatch
  // after that send (wholeSends 1) fails.
  if (wholeSends >= kMaxWholeSends) return {StoredFileVerdict::kFail, "\r" + reason + "\r"};
  return {StoredFileVerdict::kSendWhole, "\r" + reason + ": the file is sent again whole\r"};
}

}  // namespace upload
