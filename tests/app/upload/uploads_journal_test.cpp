// The uploads journal: what must reach the disk at once (an accepted upload, a start, an
// end) is kept at the cost of its own record, comes back at the next start as the whole
// file would have kept it, is taken in by the next whole save, and survives a kill -9 and
// a damaged entry.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/upload/engine/upload_engine.h"
#include "app/upload/events/upload_event_codes.h"
#include "app/upload/events/upload_event_handler.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/upload/queue/uploads_journal.h"
#include "app/upload/upload_hooks.h"
#include "app/util/storage/framed_journal.h"
#include "tests/fakes/global_log_capture.h"
#include "tests/support/damaged_plist_text.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace upload {
namespace {

namespace fs = std::filesystem;

class UploadsJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearUploadTables();
    UploadHooksSlot::Reset();
    file = UploadsFileRef()->Path();
    journal = fs::path(file).parent_path() / kUploadsJournalName;
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) {
      if (entry.path().filename().string().rfind("Truvane Uploads", 0) == 0) fs::remove(entry.path());
    }
  }
  void TearDown() override {
    ClearUploadTables();
    UploadHooksSlot::Reset();
  }

  static UploadItemRef Item(const std::string& name) {
    auto item = std::make_shared<UploadItem>();
    item->uid = values::Uuid::Generate();
    item->name = name;
    item->hostName = "ftp://127.0.0.1:2121";
    item->uploadPath = "/in";
    return item;
  }
  static UploadItemRef Named(const std::string& name) {
    for (const auto& [uid, item] : Uploads().uploadQueue) {
      if (item->name == name) return item;
    }
    return nullptr;
  }
  // The waiting list, and every upload with its state: "A16 B64".
  static std::string Order() {
    std::string s;
    for (const auto& item : Uploads().queueOrder) s += item->name;
    return s;
  }
  static std::string States() {
    std::map<std::string, std::string> byName;
    for (const auto& [uid, item] : Uploads().uploadQueue)
      byName[item->name] += std::to_string(item->stateValue) + ",";
    std::string s;
    for (const auto& [name, states] : byName) s += name + states;
    return s;
  }
  // A, B and C waiting, in the uploads file.
  void SavedABC() {
    for (const char* name : {"A", "B", "C"}) AddToQueue(Item(name));
    ASSERT_TRUE(SaveUploadQueue().ok());
  }
  // As the engine's start does, without a worker.
  static void Start(const UploadItemRef& item) {
    std::erase(Uploads().queueOrder, item);
    item->SetState(kUploadUploading);
    Uploads().activeUploads.push_back(item);
    SaveUploadChangesNow();
  }
  static void End(const UploadItemRef& item, std::int32_t code) {
    auto report = std::make_shared<UploadEndReport>();
    report->endCode = code;
    report->uid = item->uidString();
    report->fileName = item->name;
    runtime::Event event(kUploadEventClass, kUploadEventEnded);
    event.SetObject(runtime::kParamDirectObject, report);
    HandleUploadEvent(event);
  }
  // The next start, after the program ended without saving.
  static void Restart() {
    ClearUploadTables();
    ASSERT_TRUE(LoadUploadQueue().ok());
  }
  std::string file;
  fs::path journal;
};

// Each change the program keeps at once comes back at the next start, and none rewrote the
// uploads file: it cost its own record.
TEST_F(UploadsJournalTest, ChangesKeptAtOnceComeBackWithoutTheFileRewritten) {
  struct Case {
    const char* change;
    std::function<void()> make;
    const char* order;   // the waiting list after the restart
    const char* states;  // every upload's state after it
  };
  const Case cases[] = {
      {"an accepted upload",
       [] {
         AddToQueue(Item("D"));
         SaveAddedUploads();
       },
       "ABCD", "A16,B16,C16,D16,"},
      {"a start: it waits again, first", [] { Start(Named("B")); }, "BAC", "A16,B16,C16,"},
      {"a finished upload, under its new identity only",
       [] {
         Start(Named("B"));
         End(Named("B"), kUploadEndFinished);
       },
       "AC", "A16,B64,C16,"},
      {"a failed one",
       [] {
         Start(Named("C"));
         End(Named("C"), kUploadEndFailed);
       },
       "AB", "A16,B16,C1,"},
      {"one cancelled to be sent again: first in the list",
       [] {
         const UploadItemRef c = Named("C");
         Start(c);
         c->requeueAfterCancellation = true;
         End(c, kUploadEndCancelled);
       },
       "CAB", "A16,B16,C16,"},
      {"a removal, kept with the next accepted upload",
       [] {
         RemoveFromQueue(Named("A"), false);
         AddToQueue(Item("D"));
         SaveAddedUploads();
       },
       "BCD", "B16,C16,D16,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    SetUp();
    SavedABC();
    const util::FileIdentity saved = util::IdentifyFile(files::FileRef(file));
    c.make();
    EXPECT_EQ(util::IdentifyFile(files::FileRef(file)), saved) << "the whole file was written";
    EXPECT_TRUE(fs::exists(journal));
    Restart();
    EXPECT_EQ(Order(), c.order);
    EXPECT_EQ(States(), c.states);
    // Taken into the file by the start that replayed it: a second start finds the same.
    EXPECT_FALSE(fs::exists(journal));
    Restart();
    EXPECT_EQ(Order(), c.order);
    EXPECT_EQ(States(), c.states);
  }
}

// A whole save first moves the journal into the folding file, naming the uploads file it
// applies over. Killed before the new file is in place, the next start replays it, also
// over a copy of the data folder (new inodes, the same bytes and times); killed after, it
// was taken in by that save: the start passes it over, says so, and what came after it is
// not undone.
TEST_F(UploadsJournalTest, AFoldingFileLeftByAKillReplaysOnlyOverTheFileItNames) {
  const fs::path folding = fs::path(file).parent_path() / kUploadsJournalFoldingName;
  struct Case {
    const char* name;
    std::function<void()> afterFolding;  // what happened between the fold and the kill
    const char* order;
    const char* states;
    const char* logged;  // "" when nothing is to be said
  };
  const fs::path kept = fs::path(file).parent_path() / "folding before the save";
  const std::vector<Case> cases = {
      {"KilledBeforeTheNewFileWentIn", [] {}, "BAC", "A16,B16,C16,", ""},
      {"KilledBeforeAndTheFolderCopied",
       [&] {
         // As `cp -a` of the data folder gives it: the same bytes and times, a new inode.
         const fs::path copy = file + ".copy";
         ASSERT_EQ(std::system(("cp -a '" + file + "' '" + copy.string() + "'").c_str()), 0);
         fs::rename(copy, file);
       },
       "BAC", "A16,B16,C16,", ""},
      {"KilledAfterTheNewFileWentIn",
       [&] {
         fs::copy_file(folding, kept);
         End(Named("B"), kUploadEndFinished);
         ASSERT_TRUE(SaveUploadQueue().ok());
         EXPECT_FALSE(fs::exists(folding)) << "the save did not retire the folding file";
         fs::rename(kept, folding);  // as a kill right after the new file went in leaves it
       },
       "AC", "A16,B64,C16,", "were not replayed over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SavedABC();
    Start(Named("B"));
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_TRUE(FoldUploadsJournal(files::FileRef(file)));
    EXPECT_FALSE(fs::exists(journal));
    ASSERT_TRUE(fs::exists(folding));
    ASSERT_NO_FATAL_FAILURE(c.afterFolding());

    GlobalLogCapture log;
    Restart();
    EXPECT_EQ(Order(), c.order);
    EXPECT_EQ(States(), c.states);
    if (*c.logged) {
      EXPECT_TRUE(log.Logged(c.logged)) << "passed over without a word";
    }
    EXPECT_FALSE(fs::exists(folding));
    // Taken in whole: a second start finds the same.
    Restart();
    EXPECT_EQ(Order(), c.order);
    EXPECT_EQ(States(), c.states);
  }
}

// Whatever became of the uploads file between a kill and the next start (damaged, cut,
// lengthened by zeros or garbage, repeated, copied with its folder), what the journal kept
// since it was written comes back over what still reads of it: an upload accepted since, and
// one started since (the very upload the damage cost, where it cost one), which waits first.
TEST_F(UploadsJournalTest, WhateverBecameOfTheFileTheJournalComesBackOverIt) {
  using Kept = testsupport::PlistDamage::Kept;
  struct Case {
    std::string name;
    std::function<void()> damage;
    Kept kept;
  };
  const auto rewrite = [this](const std::function<std::string(const std::string&)>& change) {
    return [this, change] { testsupport::WriteFile(file, change(testsupport::ReadFile(file))); };
  };
  std::vector<Case> cases;
  for (const testsupport::PlistDamage& d : testsupport::PlistDamages())
    cases.push_back(
        {d.name, rewrite([d](const std::string& text) { return d.damage(text, "objects"); }), d.kept});
  cases.push_back({"ZerosTo70MB", [this] { fs::resize_file(file, std::uintmax_t{70} << 20); }, Kept::kAll});
  cases.push_back({"GarbageAfterTheEnd", rewrite([](const std::string& text) {
                     return text + testsupport::RandomBytes(8 << 20, 5);
                   }),
                   Kept::kAll});
  cases.push_back({"Repeated", rewrite([](const std::string& text) { return text + text; }), Kept::kAll});
  cases.push_back({"TheDataFolderCopied",
                   [this] {
                     const fs::path folder = fs::path(file).parent_path();
                     const std::string copy = folder.string() + ".copy";
                     fs::remove_all(copy);
                     ASSERT_EQ(std::system(("cp -a '" + folder.string() + "' '" + copy + "'").c_str()), 0);
                     fs::remove_all(folder);
                     fs::rename(copy, folder);
                   },
                   Kept::kAll});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) {
      names.push_back("f" + std::to_string(i));
      AddToQueue(Item(names.back()));
    }
    ASSERT_TRUE(SaveUploadQueue().ok());
    // The names in the file's order, which is the order the damage counts them in.
    std::vector<std::string> inFile;
    for (const auto& [uid, item] : Uploads().uploadQueue) inFile.push_back(item->name);
    const std::string middle = inFile[inFile.size() / 2];
    Start(Named(middle));
    AddToQueue(Item("J"));
    SaveAddedUploads();
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_NO_FATAL_FAILURE(c.damage());

    GlobalLogCapture log;
    Restart();
    std::set<std::string> expected{middle, "J"};
    for (std::size_t i = 0; i < inFile.size(); ++i) {
      if (c.kept == Kept::kBeforeTheMiddle && i >= inFile.size() / 2) continue;
      if (c.kept == Kept::kAllButTheMiddle && i == inFile.size() / 2) continue;
      expected.insert(inFile[i]);
    }
    std::set<std::string> back;
    for (const auto& [uid, item] : Uploads().uploadQueue) back.insert(item->name);
    EXPECT_EQ(back, expected);
    ASSERT_FALSE(Uploads().queueOrder.empty());
    EXPECT_EQ(Uploads().queueOrder.front()->name, middle) << "the started upload does not wait first";
    EXPECT_EQ(Uploads().queueOrder.size(), expected.size()) << "an upload no longer waits";
    EXPECT_FALSE(log.Logged("were not replayed")) << "the journal was passed over";
    // Written whole at that start: a second one finds the same.
    Restart();
    back.clear();
    for (const auto& [uid, item] : Uploads().uploadQueue) back.insert(item->name);
    EXPECT_EQ(back, expected);
  }
}

// A damaged entry costs that entry alone: the accepted uploads before and after it come
// back, the log says so, and the journal as it was is kept aside.
TEST_F(UploadsJournalTest, ADamagedEntryCostsThatEntryAlone) {
  SavedABC();
  std::vector<std::uintmax_t> ends;
  for (const char* name : {"D", "E", "F"}) {
    AddToQueue(Item(name));
    SaveAddedUploads();
    ends.push_back(fs::file_size(journal));
  }
  std::string bytes = testsupport::ReadFile(journal.string());
  bytes[static_cast<std::size_t>(ends[0] + (ends[1] - ends[0]) / 2)] ^= 0x20;  // inside E's entry
  testsupport::WriteFile(journal.string(), bytes);

  GlobalLogCapture log;
  Restart();
  EXPECT_EQ(Order(), "ABCDF");
  EXPECT_TRUE(log.Logged("was damaged in bytes")) << "the loss went unsaid";
  EXPECT_TRUE(log.Logged("up to 1 upload it held could not be read, the others were"));
  bool keptAside = false;
  for (const auto& entry : fs::directory_iterator(journal.parent_path()))
    keptAside |=
        entry.path().filename().string().rfind(std::string(kUploadsJournalName) + ".damaged", 0) == 0;
  EXPECT_TRUE(keptAside);
}

// Whatever damages the journal between two runs costs what it touched and no more, is said
// in the transfer log, and leaves a journal the next change is appended to (never the whole
// uploads file written for it): a FIFO, a folder or a link in its place is moved aside, never
// followed; an entry of text that is not UTF-8 under a good sum, or one broken by a megabyte
// of false entry marks, costs that entry, read in time and counted as the uploads it held.
TEST_F(UploadsJournalTest, DamageBetweenRunsCostsWhatItTouchedAndIsSaid) {
  struct Case {
    const char* name;
    std::function<void(const std::string& bytes, const std::vector<std::size_t>& starts)> damage;
    const char* order;  // what waits after the start
    const char* logged;
  };
  const std::string userFile = testsupport::MakeTempDir("users") + "/notes.txt";
  const std::vector<Case> cases = {
      {"FifoInItsPlace",
       [&](const std::string&, const std::vector<std::size_t>&) {
         fs::remove(journal);
         ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
       },
       "ABC", "is a FIFO, not a file. It was moved to"},
      {"FolderInItsPlace",
       [&](const std::string&, const std::vector<std::size_t>&) {
         fs::remove(journal);
         fs::create_directories(journal / "inside");
       },
       "ABC", "is a folder, not a file. It was moved to"},
      {"LinkInItsPlace",
       [&](const std::string&, const std::vector<std::size_t>&) {
         fs::remove(journal);
         fs::create_symlink(userFile, journal);
       },
       "ABC", "is a link, not a file. It was moved to"},
      {"TextNotUTF8UnderAGoodSum",
       [&](const std::string& bytes, const std::vector<std::size_t>& starts) {
         std::string content = bytes.substr(starts[1] + util::kFrameHeaderSize, starts[2] - starts[1] - 12);
         const std::size_t host = content.find("127.0.0.1");
         ASSERT_NE(host, std::string::npos);
         content[host] = '\xC3';
         testsupport::WriteFile(journal.string(), bytes.substr(0, starts[1]) +
                                                      util::FrameEntry({{'T', 'U', 'J', '1'}}, content) +
                                                      bytes.substr(starts[2]));
       },
       "ABCDF", "up to 1 upload it held could not be read, the others were"},
      {"MegabyteOfFalseMarksInAnEntry",
       [&](const std::string& bytes, const std::vector<std::size_t>& starts) {
         std::string marks;
         for (int i = 0; i < (1 << 18); ++i) marks += "TUJ1";
         std::string damaged = bytes;
         damaged.insert((starts[1] + starts[2]) / 2, marks);
         testsupport::WriteFile(journal.string(), damaged);
       },
       "ABCDF", "up to 1 upload it held could not be read, the others were"},
  };
  testsupport::WriteFile(userFile, "someone's own notes\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearUploadTables();
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) {
      if (entry.path().filename().string().rfind("Truvane Uploads", 0) == 0) fs::remove_all(entry.path());
    }
    ASSERT_NO_FATAL_FAILURE(SavedABC());
    std::vector<std::size_t> starts{0};
    for (const char* name : {"D", "E", "F"}) {
      AddToQueue(Item(name));
      SaveAddedUploads();
      starts.push_back(static_cast<std::size_t>(fs::file_size(journal)));
    }
    ASSERT_NO_FATAL_FAILURE(c.damage(testsupport::ReadFile(journal.string()), starts));

    GlobalLogCapture log;
    const auto began = std::chrono::steady_clock::now();
    Restart();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4)) << "the start took too long";
    EXPECT_EQ(Order(), c.order);
    EXPECT_TRUE(log.Logged(c.logged)) << "the log does not say \"" << c.logged << "\"";
    EXPECT_EQ(testsupport::ReadFile(userFile), "someone's own notes\n");

    // The next change costs its own record: the file stays as it is.
    const std::string before = testsupport::ReadFile(file);
    AddToQueue(Item("G"));
    SaveAddedUploads();
    EXPECT_EQ(testsupport::ReadFile(file), before) << "an added upload rewrote the whole file";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(journal)));
    Restart();
    EXPECT_EQ(Order(), std::string(c.order) + "G");
  }
}

// Killed (-9) right after an upload's acceptance was answered, the program finds each
// accepted upload exactly once at its next start.
TEST_F(UploadsJournalTest, KilledAfterTheAnswerEachAcceptedUploadComesBackOnce) {
  SavedABC();
  int answers[2];
  ASSERT_EQ(::pipe(answers), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(answers[0]);
    for (const char* name : {"D", "E"}) {
      AddToQueue(Item(name));
      SaveAddedUploads();
      if (::write(answers[1], name, 1) != 1) ::_exit(1);  // the answer
    }
    for (;;) ::pause();
  }
  ::close(answers[1]);
  std::string answered;
  char c = 0;
  pollfd ready{answers[0], POLLIN, 0};
  while (answered.size() < 2 && ::poll(&ready, 1, 20000) == 1 && ::read(answers[0], &c, 1) == 1)
    answered += c;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(answers[0]);
  ASSERT_EQ(answered, "DE");

  Restart();
  EXPECT_EQ(Order(), "ABCDE");
  EXPECT_EQ(States(), "A16,B16,C16,D16,E16,");
}

}  // namespace
}  // namespace upload
