// The shipped program keeping what it accepted: uploads handed off are on the disk by the
// time the sender hears they were taken, so a kill right after loses none of them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/upload/queue/upload_item.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/program_process.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

std::string UploadsFile() {
  return testsupport::TempHome() + "/.local/share/Truvane/Truvane Uploads";
}

// The file names of the uploads the uploads file holds.
std::set<std::string> SavedUploadNames() {
  std::set<std::string> names;
  auto root = values::ReadPropertyListFile(UploadsFile());
  const values::Value* objects = nullptr;
  if (!root.ok() || root->GetDictionary("objects", objects) != values::Lookup::kOk) return names;
  for (const auto& [key, record] : *objects->AsDictionary()) {
    std::string name;
    record.GetString("fileName", name);
    names.insert(name);
  }
  return names;
}

void WaitingUploadsOnly() {
  WritePreferences({{"start ul on launch", values::Value(false)}, {"start ul if connected", values::Value(false)}});
}

// Ten files handed off in one event, and ten more each in its own: killed the moment the
// last hand-off is answered, the program has kept every one of them.
TEST(SavedQueuesProcess, UploadsHandedOffSurviveAKillRightAfterTheAnswer) {
  fs::remove(UploadsFile());
  WaitingUploadsOnly();
  const std::string dir = testsupport::MakeTempDir("kept");
  std::vector<std::string> together{"TrES", "STRa"};
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    testsupport::WriteFile(dir + "/" + name, name);
    names.insert(name);
    if (i < 10) together.push_back("----:fsrf=" + dir + "/" + name);
  }
  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
  std::vector<std::string> words = {"--timeout", "20"};
  words.insert(words.end(), together.begin(), together.end());
  const SendResult sent = SendWords(words);
  ASSERT_EQ(sent.status, 0) << sent.err;
  for (int i = 10; i < 20; ++i) {
    const SendResult one = SendWords(
        {"--timeout", "20", "TrES", "STRa", "----:fsrf=" + dir + "/file" + std::to_string(i) + ".txt"});
    ASSERT_EQ(one.status, 0) << one.err;
  }
  program.Kill();
  EXPECT_EQ(SavedUploadNames(), names);
}

}  // namespace
