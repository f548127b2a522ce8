// The one verdict on an upload's end that FTP and WebDAV share.

#include "app/upload/engine/upload_end_verdict.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using upload::StoredFileVerdict;

// Each case gives the server's reported size, which may be absent, the local size and how many
// whole resends came before; the verdict and its log line follow from these alone.
TEST(UploadEndVerdictTest, TheServersSizeDecidesOnceAndThenFails) {
  struct Case {
    std::optional<std::int64_t> server;
    std::int64_t file;
    int wholeSends;
    StoredFileVerdict verdict;
    const char* line;
  };
  // Equal sizes finish, even 0 against 0; an absent size finishes unchecked; a mismatch asks for a
  // whole resend while none has been made, and fails once one has, so 1100 against 1000 resends at
  // 0 sends but fails at 1.
  const std::vector<Case> cases = {
      {1000, 1000, 0, StoredFileVerdict::kFinished, "\rThe server's file has the 1000 bytes of this one\r"},
      {1000, 1000, 1, StoredFileVerdict::kFinished, "\rThe server's file has the 1000 bytes of this one\r"},
      {0, 0, 0, StoredFileVerdict::kFinished, "\rThe server's file has the 0 bytes of this one\r"},
      {std::nullopt, 1000, 0, StoredFileVerdict::kFinished,
       "\rThe server does not tell the size of its file: it cannot be checked\r"},
      {std::nullopt, 1000, 5, StoredFileVerdict::kFinished,
       "\rThe server does not tell the size of its file: it cannot be checked\r"},
      {1100, 1000, 0, StoredFileVerdict::kSendWhole,
       "\rThe server's file has 1100 bytes instead of 1000 after the upload: the file is sent again whole\r"},
      {900, 1000, 0, StoredFileVerdict::kSendWhole,
       "\rThe server's file has 900 bytes instead of 1000 after the upload: the file is sent again whole\r"},
      {0, 1000, 0, StoredFileVerdict::kSendWhole,
       "\rThe server's file has 0 bytes instead of 1000 after the upload: the file is sent again whole\r"},
      {1100, 1000, 1, StoredFileVerdict::kFail,
       "\rThe server's file has 1100 bytes instead of 1000 after the upload\r"},
      {-1, 1000, 2, StoredFileVerdict::kFail,
       "\rThe server's file has -1 bytes instead of 1000 after the upload\r"},
  };
  for (const Case& c : cases) {
    // The expected log line names each case, so a failing comparison shows which case it came
    // from.
    SCOPED_TRACE(c.line);
    const upload::StoredFileJudgement judged = upload::JudgeStoredFile(c.server, c.file, c.wholeSends);
    EXPECT_EQ(judged.verdict, c.verdict);
    EXPECT_EQ(judged.logLine, c.line);
  }
}

}  // namespace
