// Scripting events that find nothing to act on, through the real program and the real
// sender: the sender exits with 1 and prints why, where an answer of 0 alone would read as
// done; an event that acts still exits with 0.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/app/shell/program_process.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;

// A port of 127.0.0.1 where nothing listens: one the system chose, and closed again.
int ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0)
    port = ntohs(at.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

TEST(ScriptingRefusalsProcess, TheSenderFailsWithTheReasonWhenAnEventActsOnNothing) {
  WritePreferences({{"Start On Launch", false}});
  const std::string missing = testsupport::TempHome() + "/no-such-file.bin";
  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(std::chrono::seconds(30)));

  struct Row {
    std::vector<std::string> words;
    std::string reason;
  };
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  const Row rows[] = {
      {{"--timeout", "10", "TrES", "STRa", "----:fsrf=" + missing},
       "the event failed (error -43): no-such-file.bin could not be sent"},
      {{"--timeout", "10", "TrES", "AEh ", "----:magn=424242"},
       "the event failed (error -1728): No download has the UID 424242."},
      {{"--timeout", "10", "TrES", "CHos", "----:TEXT=" + closed},
       "the event failed (error -10000): Nothing answers at " + closed + "."},
      {{"--timeout", "10", "TrES", "CHos", "----:TEXT=127.0.0.1:2550\nx"},
       "(error -50): The address holds a line break"},
      {{"--timeout", "10", "TrES", "CHos", "----:TEXT=127.0.0.1:99999999999999999999"},
       "(error -50): The port \"99999999999999999999\" is no number from 1 to 65535."},
      {{"--timeout", "10", "GURL", "GURL"}, "(error -50): No URL was given"},
      {{"--timeout", "10", "TrES", "SPor", "----:shor=0"},
       "(error -50): A download needs at least one connection"},
  };
  for (const Row& row : rows) {
    const SendResult sent = SendWords(row.words);
    EXPECT_EQ(sent.status, 1) << row.words[3] << ": " << sent.out << sent.err;
    EXPECT_NE(sent.err.find(row.reason), std::string::npos) << row.words[3] << ": " << sent.err;
  }

  // The same events acting on something exit with 0.
  SendResult sent = SendWords({"--timeout", "10", "TrES", "AUrl", "----:TEXT=http://127.0.0.1:9/held.bin"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  const std::string uid = LastLine(sent.out);
  sent = SendWords({"--timeout", "10", "TrES", "AEh ", "----:magn=" + uid});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(LastLine(SendWords({"--timeout", "10", "TrES", "JSta", "----:magn=" + uid}).out), "32")
      << "the download is held";
  EXPECT_TRUE(program.Quit(std::chrono::seconds(30))) << ReadIfExists(program.StandardErrorFile());
}

// A count of connections set by a script is kept as the preferences window keeps it:
// written before the answer, so that a kill right after loses nothing, and kept by a quit.
TEST(ScriptingRefusalsProcess, ConnectionsSetByAScriptSurviveAKillAndAQuit) {
  WritePreferences({{"Start On Launch", false}});
  struct Row {
    const char* ending;
    const char* count;
  };
  for (const Row row : {Row{"kill", "7"}, Row{"quit", "9"}}) {
    SCOPED_TRACE(row.ending);
    {
      Program program;
      ASSERT_TRUE(program.WaitUntilAnswering(std::chrono::seconds(30)));
      const SendResult sent =
          SendWords({"--timeout", "10", "TrES", "SPor", std::string("----:shor=") + row.count});
      ASSERT_EQ(sent.status, 0) << sent.err;
      if (std::string(row.ending) == "kill") {
        program.Kill();
      } else {
        ASSERT_TRUE(program.Quit(std::chrono::seconds(30))) << ReadIfExists(program.StandardErrorFile());
      }
    }
    const values::Value prefs = ReadPreferences();
    std::int64_t saved = 0;
    EXPECT_EQ(prefs.GetInt64("Default Ports", saved), values::Lookup::kOk);
    EXPECT_EQ(saved, std::stoll(row.count));
    EXPECT_NE(prefs.Find("Start On Launch"), nullptr) << "the other settings stay";
  }
}

}  // namespace
