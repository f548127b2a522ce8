// The shipped program keeping what it accepted: uploads handed off are on the disk by the
// time the sender hears they were taken, so a kill right after loses none of them; a save
// of the uploads file or of the queue file that fails (a folder in the place of the file
// and of its journal, as a full disk would) is said once on standard error, headless, the
// entries stay in memory, and a later save writes them once the place is free again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/queue/storage/queue_journal.h"
#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/uploads_journal.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

std::string UploadsFile() {
  return testsupport::TempHome() + "/.local/share/Truvane/Truvane Uploads";
}

// The uploads file and its journal go: the next start finds no uploads.
void RemoveUploads() {
  fs::remove(UploadsFile());
  fs::remove(fs::path(UploadsFile()).parent_path() / upload::kUploadsJournalName);
}

// The file names of the uploads the next start finds (in the uploads file or its journal).
std::set<std::string> SavedUploadNames() {
  std::set<std::string> names;
  for (const auto& [key, record] : KeptUploadRecords()) {
    std::string name;
    record.GetString("fileName", name);
    names.insert(name);
  }
  return names;
}

// The URLs of the downloads the queue file holds.
std::set<std::string> SavedDownloadURLs() {
  std::set<std::string> urls;
  auto root = values::ReadPropertyListFile(QueueFile());
  if (!root.ok()) return urls;
  const std::string text = ReadIfExists(QueueFile());
  for (std::size_t at = text.find("http://127.0.0.1:1/"); at != std::string::npos;
       at = text.find("http://127.0.0.1:1/", at + 1))
    urls.insert(text.substr(at, text.find('<', at) - at));
  return urls;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void WaitingUploadsOnly() {
  WritePreferences(
      {{"start ul on launch", values::Value(false)}, {"start ul if connected", values::Value(false)}});
}

// Ten files handed off in one event, and ten more each in its own: killed the moment the
// last hand-off is answered, the program has kept every one of them.
TEST(SavedQueuesProcess, UploadsHandedOffSurviveAKillRightAfterTheAnswer) {
  RemoveUploads();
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

// Headless, a save that cannot be written is said on standard error, once however often it
// fails again, and each sender hears that what it handed over was not saved; what it handed
// over leaves nothing of itself, and the saves work again once the file's place is free.
TEST(SavedQueuesProcess, AFailedSaveIsSaidOnceAndTriedAgainUntilItWorks) {
  RemoveUploads();
  fs::remove(QueueFile());
  WaitingUploadsOnly();
  const std::string dir = testsupport::MakeTempDir("unsaved");
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) testsupport::WriteFile(dir + "/" + name, name);
  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());

  // Folders (not empty) where the files and their journals go: no save can put a file
  // there. A journal moves a folder in its place aside, unless every name it would take is
  // taken too: then nothing can keep a change.
  const std::string folder = fs::path(QueueFile()).parent_path().string() + "/";
  const std::string journals[] = {folder + upload::kUploadsJournalName, folder + queue::kQueueJournalName};
  std::vector<std::string> places = {UploadsFile(), QueueFile(), journals[0], journals[1]};
  for (const std::string& journal : journals) {
    places.push_back(journal + ".unreadable");
    for (int n = 1; n < 1000; ++n) places.push_back(journal + ".unreadable." + std::to_string(n));
  }
  for (const std::string& place : places) {
    fs::remove(place);
    fs::create_directories(place + "/blocked");
  }
  std::string out;
  // Refused, not answered as kept: a sender that heard "taken" would drop its own copy.
  const auto refused = [](const SendResult& sent) {
    return sent.status == 1 && sent.err.find("could not be saved") != std::string::npos;
  };
  for (const char* name : {"one.txt", "two.txt"}) {
    const SendResult sent = SendWords({"--timeout", "20", "TrES", "STRa", "----:fsrf=" + dir + "/" + name});
    ASSERT_TRUE(refused(sent)) << sent.status << " " << sent.out << sent.err;
  }
  // Downloads are saved as they start.
  for (const char* name : {"a.bin", "b.bin"}) {
    const SendResult sent =
        SendWords({"--timeout", "10", "TrES", "AUrl", std::string("----:TEXT=http://127.0.0.1:1/") + name,
                   "Stqu:bool=true"});
    ASSERT_TRUE(refused(sent)) << sent.status << " " << sent.out << sent.err;
    EXPECT_EQ(sent.out, "") << "no UID: the download is not reported as kept";
  }
  Send("--timeout 10 TrES StaQ", out);
  EXPECT_TRUE(WaitUntil(30s, [&] {
    const std::string err = ReadIfExists(program.StandardErrorFile());
    return err.find("Couldn't save the uploads file") != std::string::npos &&
           err.find("Couldn't save the queue file") != std::string::npos;
  })) << ReadIfExists(program.StandardErrorFile());
  // A later add fails to save as well, without another word.
  const SendResult later =
      SendWords({"--timeout", "10", "TrES", "AUrl", "----:TEXT=http://127.0.0.1:1/c.bin", "Stqu:bool=true"});
  ASSERT_TRUE(refused(later)) << later.status << " " << later.out << later.err;
  const SendResult third = SendWords({"--timeout", "20", "TrES", "STRa", "----:fsrf=" + dir + "/three.txt"});
  ASSERT_TRUE(refused(third)) << third.status << " " << third.out << third.err;
  ASSERT_EQ(Send("--timeout 5 TrES GQSt", out), 0);
  const std::string err = ReadIfExists(program.StandardErrorFile());
  EXPECT_EQ(Occurrences(err, "Couldn't save the uploads file"), 1u) << err;
  EXPECT_EQ(Occurrences(err, "Couldn't save the queue file"), 1u) << err;

  // Space again: the quit's save writes. A refused upload or download leaves nothing of
  // itself: its sender kept it, and a later save must not send or fetch it a second time.
  for (const std::string& place : places) fs::remove_all(place);
  ASSERT_TRUE(program.Quit(60s)) << ReadIfExists(program.StandardErrorFile());
  EXPECT_EQ(SavedUploadNames(), std::set<std::string>{});
  EXPECT_EQ(SavedDownloadURLs(), std::set<std::string>{}) << ReadIfExists(QueueFile());
}

}  // namespace
