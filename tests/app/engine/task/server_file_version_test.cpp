// A download's rule for a file that changed on the server, as the real transports reach
// it: nginx and vsftpd each serve a version other than the one the held bytes belong to,
// with the harness playing the engine of one download.
#include <gtest/gtest.h>

#include <fstream>

#include "app/engine/network/accepted_certificates.h"
#include "app/engine/task/server_file_version.h"
#include "app/engine/urls/url_entries.h"
#include "app/util/files/file_names.h"
#include "tests/app/engine/http/http_transport_harness.h"
#include "tests/platform/net/net_test_support.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/test_servers.h"

namespace engine {
namespace {

using testing::FakeDownload;

const std::string& Content() {
  static const std::string content = net::testing::PatternBytes(300007);
  return content;
}

class ServerFileVersionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)util::GetFileNameCharacterSet(); }
  void SetUp() override {
    ASSERT_TRUE(nginx_.ok());
    ASSERT_TRUE(vsftpd_.ok());
    std::ofstream(nginx_.WwwDir() + "/file.bin", std::ios::binary) << Content();
    vsftpd_.PutFile("file.bin", Content());
    LoadAcceptedCertificates(values::Value(), values::Value());
  }
  std::string Http() const { return "http://127.0.0.1:" + std::to_string(nginx_.HttpPort()) + "/file.bin"; }
  std::string Ftp() const {
    return "ftp://" + vsftpd_.User() + ":" + vsftpd_.Password() + "@127.0.0.1:" + std::to_string(vsftpd_.Port()) +
           "/file.bin";
  }

  testservers::NginxServer nginx_;
  testservers::VsftpdServer vsftpd_;
};

// The file keeps changing, as an http and an ftp mirror see it in turn: the download starts
// again once, leaves the mirror of the second change to one whole-file connection and gives
// up at the third, whichever scheme each change came through.
TEST_F(ServerFileVersionTest, MirrorsOfBothKindsShareOneRestartBudget) {
  constexpr std::int64_t kHeld = 5000;
  FakeDownload d(Http());
  d.facts.totalSize = static_cast<std::int64_t>(Content().size());
  d.facts.sizeKnown = true;
  // Validators of a version neither server has any more.
  values::Value httpMirror(values::Dictionary{{"url", values::Value(Http())}});
  values::Value ftpMirror(values::Dictionary{{"url", values::Value(Ftp())}});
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
    (*step.mirror->AsDictionary())[step.key] = values::Value(std::string(step.staleValue));
    d.entry = *step.mirror;
    d.file = Content().substr(0, kHeld);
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
