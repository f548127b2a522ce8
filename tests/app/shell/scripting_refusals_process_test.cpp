// Scripting events that find nothing to act on, through the real program and the real
// sender: the sender exits with 1 and prints why, where an answer of 0 alone would read as
// done; an event that acts still exits with 0.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/app/shell/program_process.h"
#include "tests/support/temp_home.h"

namespace {

using namespace programtest;

TEST(ScriptingRefusalsProcess, TheSenderFailsWithTheReasonWhenAnEventActsOnNothing) {
  WritePreferences({{"Start On Launch", false}});
  const std::string missing = testsupport::TempHome() + "/no-such-file.bin";
  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(std::chrono::seconds(30)));

  struct Row {
    std::vector<std::string> words;
    std::string reason;
  };
  const Row rows[] = {
      {{"--timeout", "10", "TrES", "STRa", "----:fsrf=" + missing},
       "the event failed (error -43): no-such-file.bin could not be sent"},
      {{"--timeout", "10", "TrES", "AEh ", "----:magn=424242"},
       "the event failed (error -1728): No download has the UID 424242."},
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

}  // namespace
