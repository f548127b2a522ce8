// A download's rule for a file that changed on the server, as the real transports reach
// it: nginx and vsftpd each serve a version other than the one the held bytes belong to,
// with the harness playing the engine of one download.
#include <gtest/gtest.h>

#include <fstream>

#include "app/engine/urls/url_entries.h"
#include "tests/app/engine/http/http_transport_harness.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/test_servers.h"
#include "tests/support/test_bytes.h"

namespace engine {
namespace {

using testing::FakeDownload;

// The file keeps changing, as an http and an ftp mirror see it in turn: the download starts
// again once, leaves the mirror of the second change to one whole-file connection and gives
// up at the third, whichever scheme each change came through.
TEST(ServerFileVersionTest, MirrorsOfBothKindsShareOneRestartBudget) {
  const std::string content = testsupport::RandomBytes(300007, 88);
  testservers::NginxServer nginx;
  testservers::VsftpdServer vsftpd;
  ASSERT_TRUE(nginx.ok());
  ASSERT_TRUE(vsftpd.ok());
  std::ofstream(nginx.WwwDir() + "/file.bin", std::ios::binary) << content;
  vsftpd.PutFile("file.bin", content);
  const std::string http = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/file.bin";
  const std::string ftp = "ftp://" + vsftpd.User() + ":" + vsftpd.Password() +
                          "@127.0.0.1:" + std::to_string(vsftpd.Port()) + "/file.bin";

  constexpr std::int64_t kHeld = 5000;
  FakeDownload d(http);
  d.facts.totalSize = static_cast<std::int64_t>(content.size());
  d.facts.sizeKnown = true;
  values::Value httpMirror(values::Dictionary{{"url", values::Value(http)}});
  values::Value ftpMirror(values::Dictionary{{"url", values::Value(ftp)}});
  struct Step {
    const char* name;
    values::Value* mirror;
    const char* key;
    const char* staleValue;
    std::uint32_t end;
    bool wholeFileMirror;
  };
  const Step steps[] = {
      {"http, first change", &httpMirror, kEntryETag, "\"0-stale\"", kStreamError | kStreamRestartAll, false},
      {"ftp, second change", &ftpMirror, kEntryDateString, "19990101000000", kStreamError | kStreamRestartAll,
       true},
      {"http, third change", &httpMirror, kEntryETag, "\"0-stale\"", kStreamError | kStreamFatal, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Validators of a version neither server has any more.
    (*step.mirror->AsDictionary())[step.key] = values::Value(std::string(step.staleValue));
    d.entry = *step.mirror;
    d.file = content.substr(0, kHeld);
    ASSERT_TRUE(d.Run({kHeld, kOpenEndLength})) << d.LogText();
    *step.mirror = d.entry;
    EXPECT_EQ(d.ends.back(), step.end) << d.LogText();
    EXPECT_EQ(d.EntryFlag(kEntryNoRestarts), step.wholeFileMirror) << d.LogText();
    EXPECT_NE(d.EntryString(step.key), step.staleValue) << "the entry still names the old version";
  }
  EXPECT_EQ(d.errorText, "The file keeps changing on the server");
}

}  // namespace
}  // namespace engine
