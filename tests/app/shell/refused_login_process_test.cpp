// Credentials that were sent and refused, in the real program without a display: a wrong
// FTP password (the server's 530) and a wrong proxy password (the proxy's 407 to the
// answer) each end the download as failed, and its status and the log say that the server,
// or the proxy by its own name, refused the user name and password, with its reply -
// never that none were given.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/shell/program_process.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/test_servers.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

TEST(RefusedLoginProcess, TheServerOrTheProxyThatRefusedIsNamedWithItsReply) {
  testservers::VsftpdServer ftp;
  ASSERT_TRUE(ftp.ok());
  ftp.PutFile("locked.bin", testsupport::RandomBytes(5000, 3));
  // A proxy that answers a wrong answer with 407, as Squid does.
  testservers::ScriptedDigestProxy proxy("puser", "ppass");
  ASSERT_TRUE(proxy.ok());
  const std::string proxyName = "127.0.0.1:" + std::to_string(proxy.Port());

  Program program({{"http_proxy", "http://puser:wrong@" + proxyName}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s)) << ReadIfExists(program.StandardErrorFile());

  const std::string ftpServer = "127.0.0.1:" + std::to_string(ftp.Port());
  const struct {
    const char* name;
    std::string url;
    std::string said;  // what Info says after "Failed, ... transferred: "
  } cases[] = {
      {"ftp", "ftp://" + ftp.User() + ":wrong@" + ftpServer + "/locked.bin",
       "The server " + ftpServer + " refused the user name and password: 530"},
      {"proxy", "http://files.test:1/open.bin",
       "The proxy " + proxyName + " refused the user name and password: HTTP/1.1 407"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uid = AddAndStart(c.url);
    ASSERT_FALSE(uid.empty());
    EXPECT_EQ(WaitForFinalStatus(uid, 60s), 128) << Info(uid);
    const std::string info = Info(uid);
    EXPECT_NE(info.find(c.said), std::string::npos) << info;
    std::string log;
    Send("--timeout 5 TrES TLog ----:magn=" + uid, log);
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
    EXPECT_EQ(log.find("No user name and password were given"), std::string::npos) << log;
  }
  EXPECT_TRUE(program.Quit(30s)) << ReadIfExists(program.StandardErrorFile());
  EXPECT_EQ(ReadIfExists(LogFile()).find("No user name and password were given"), std::string::npos);
}

}  // namespace
