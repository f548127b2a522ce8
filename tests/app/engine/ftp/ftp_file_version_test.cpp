// Whether a connection may continue the bytes a download holds, by the version the FTP
// server names now.
#include "app/engine/ftp/ftp_file_version.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Each row pairs the version already held with the server's current answer and a resume offset,
// and expects one verdict.
TEST(FTPFileVersionTest, OnlyTheSameVersionIsContinued) {
  using V = FTPFileVersion;
  using enum FTPResumeVerdict;
  struct Case {
    const char* what;
    V held;
    V answer;
    // Bytes already held; with an offset of 4000 and an answer of size 4000 the download is
    // already whole, while an answer of 3000 counts as changed.
    std::int64_t offset;
    FTPResumeVerdict verdict;
  };
  // Two differing times; only whether they match matters to the verdicts.
  const std::string t1 = "20240101000000";
  const std::string t2 = "20240202000000";
  for (const Case& c : {
           // A size of -1 or an empty time marks a value that is unknown, and an unknown side
           // never counts as a change by itself.
           Case{"same size and time", {4000, t1}, {4000, t1}, 1000, kGoOn},
           Case{"same size, new time", {4000, t1}, {4000, t2}, 1000, kChanged},
           Case{"new size, no times", {4000, {}}, {5000, {}}, 1000, kChanged},
           Case{"new size, same time", {4000, t1}, {5000, t1}, 1000, kChanged},
           Case{"nothing held yet", {-1, {}}, {4000, t1}, 0, kGoOn},
           Case{"no size told", {4000, t1}, {-1, t1}, 1000, kGoOn},
           Case{"no time told", {4000, t1}, {4000, {}}, 1000, kGoOn},
           Case{"cut to nothing", {4000, {}}, {0, {}}, 1000, kChanged},
           Case{"resumed at the end, size unknown", {-1, t1}, {4000, t1}, 4000, kAlreadyWhole},
           Case{"resumed at the end, nothing held", {-1, {}}, {4000, {}}, 4000, kAlreadyWhole},
           Case{"resumed at the end, new time", {-1, t1}, {4000, t2}, 4000, kChanged},
           Case{"resumed past the end", {-1, {}}, {3000, {}}, 4000, kChanged},
           Case{"from the start of an empty file", {-1, {}}, {0, {}}, 0, kGoOn},
       }) {
    // Streaming the label names the failing row.
    EXPECT_EQ(JudgeFTPResume(c.held, c.answer, c.offset), c.verdict) << c.what;
  }
}

}  // namespace
}  // namespace engine
