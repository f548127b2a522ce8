// What a sender is told was taken is on the disk before the answer at the cost of its own
// record: appended to the queue journal, never a rewrite of the queue file; a start replays
// the journal over the file, leaving out a torn last entry, and a full save takes it in.

#include "app/queue/storage/queue_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "app/engine/services/download_engine_services.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/history/history.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/storage/queue_file.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/util/settings/keys/setting_keys.h"
#include "tests/app/queue/queue_test_support.h"
#include "tests/fakes/fake_download_engine.h"
#include "tests/fakes/global_log_capture.h"
#include "tests/support/fifo_in_place.h"
#include "tests/support/temp_home.h"

namespace queue {
namespace {

using testing_support::QueueTest;
using values::Number;
using values::Value;

namespace fs = std::filesystem;

class QueueJournalTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    RemoveJournals();
  }
  void TearDown() override {
    QueueTest::TearDown();
    RemoveJournals();
  }
  // The temporary home is shared by the tests of this process: what a test left beside
  // the queue file (journals, the damage kept aside) is no other's.
  static void RemoveJournals() {
    for (const auto& entry : fs::directory_iterator(AppSupportPath())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kQueueJournalName, 0) == 0 || name.rfind(std::string(kQueueFileName) + ".", 0) == 0)
        fs::remove_all(entry.path());
    }
  }

  static std::string JournalPath() { return AppSupportPath() + "/" + kQueueJournalName; }
  static std::string FoldingPath() { return AppSupportPath() + "/" + kQueueJournalFoldingName; }
  static std::uintmax_t JournalSize() {
    std::error_code ec;
    const auto size = fs::file_size(JournalPath(), ec);
    return ec ? 0 : size;
  }

  // A queue of `count` Queued downloads as a start finds it.
  static void StartWithQueue(int count) {
    values::Array records;
    records.reserve(static_cast<std::size_t>(count));
    for (int uid = 1; uid <= count; ++uid) {
      records.push_back(QueueTest::Record(uid, kStatusQueued, {{"queue position", Number::Int32(uid)}}));
    }
    WriteQueueFile(Root(std::move(records)));
    ASSERT_TRUE(LoadQueueFile().ok());
    PrepareQueueFileSaves();
  }

  // Taken as a hand-off takes it: added, then kept before the answer.
  static DownloadUID Accept(const std::string& url, std::int32_t position = 0,
                            const std::optional<std::string>& password = std::nullopt) {
    AddDownloadRequest request;
    request.urlEntries = {Value(values::Dictionary{{"url", url}})};
    request.queuePosition = position;
    if (password) {
      request.useAuth = true;
      request.user = "someone";
      request.password = password;
    }
    const DownloadUID uid = AddDownload(request);
    EXPECT_NE(uid, 0u) << url;
    KeepQueueChanges();
    return uid;
  }

  // The program killed and started again: only what is on the disk comes back.
  static void StartAgain() {
    ASSERT_TRUE(LoadQueueFile().ok());
    EXPECT_QUEUE_CONSISTENT();
  }

  static bool Has(DownloadUID uid) { return LookUpDownloadWrapper(uid) != nullptr; }
};

struct FileIdentity {
  ino_t inode;
  off_t size;
  std::int64_t modified;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity Identify(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A thousand hand-offs into a queue of ten thousand: each appends its own record and
// leaves the queue file as it was; the next start has every one of them, in the library,
// and the next full save takes the journal in.
TEST_F(QueueJournalTest, AThousandAddsIntoALargeQueueWriteTheirRecordsAndNotTheFile) {
  constexpr int kQueued = 10000;
  constexpr int kAdds = 1000;
  ASSERT_NO_FATAL_FAILURE(StartWithQueue(kQueued));
  ASSERT_TRUE(SaveQueueFile().ok());
  const FileIdentity file = Identify(QueueFilePath());

  std::vector<DownloadUID> added;
  for (int i = 0; i < kAdds; ++i)
    added.push_back(Accept("http://127.0.0.1:1/add-" + std::to_string(i) + ".bin"));
  EXPECT_TRUE(Identify(QueueFilePath()) == file) << "the queue file was written for an add";
  // One record each: well under what one record of a full download takes with its keys,
  // however large the queue.
  const std::uintmax_t journaled = JournalSize();
  EXPECT_GT(journaled, static_cast<std::uintmax_t>(kAdds) * 200);
  EXPECT_LT(journaled, static_cast<std::uintmax_t>(kAdds) * 4096);
  EXPECT_LT(journaled, static_cast<std::uintmax_t>(file.size));

  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_EQ(gQueueItems.size(), static_cast<std::size_t>(kQueued + kAdds));
  for (const DownloadUID uid : added) {
    ASSERT_TRUE(Has(uid)) << uid;
    EXPECT_EQ(LookUpDownloadWrapper(uid)->element().foldersContainedIn.count(kMyDownloadsViewID), 1u) << uid;
  }
  EXPECT_EQ(gQueueOrder.back(), added.back());

  ASSERT_TRUE(SaveQueueFile().ok());
  EXPECT_FALSE(fs::exists(JournalPath()));
  EXPECT_FALSE(fs::exists(FoldingPath()));
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_EQ(gQueueItems.size(), static_cast<std::size_t>(kQueued + kAdds));
}

struct TornCase {
  const char* name;
  // Damages the journal; `first` is where the second entry begins.
  std::function<void(std::string& bytes, std::size_t first)> damage;
  bool secondComesBack;
  friend void PrintTo(const TornCase& c, std::ostream* os) { *os << c.name; }
};

class TornJournalTest : public QueueJournalTest, public testing::WithParamInterface<TornCase> {};

// Two hand-offs, then the journal as a kill or a bad disk leaves it: what is whole comes
// back, the rest is left out and said in the transfer log, and what is accepted after
// that start is read at the one after.
TEST_P(TornJournalTest, IsReplayedUpToItsLastWholeEntry) {
  ASSERT_NO_FATAL_FAILURE(StartWithQueue(3));
  const DownloadUID first = Accept("http://127.0.0.1:1/first.bin");
  const std::size_t firstEnd = JournalSize();
  const DownloadUID second = Accept("http://127.0.0.1:1/second.bin");
  std::string bytes = testsupport::ReadFile(JournalPath());
  ASSERT_GT(bytes.size(), firstEnd);
  GetParam().damage(bytes, firstEnd);
  testsupport::WriteFile(JournalPath(), bytes);

  GlobalLogCapture log;
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_TRUE(Has(first));
  EXPECT_EQ(Has(second), GetParam().secondComesBack);
  EXPECT_TRUE(log.Logged("\" was damaged in bytes ")) << "nothing said of the damaged tail";
  EXPECT_EQ(gQueueItems.size(), GetParam().secondComesBack ? 5u : 4u);

  const DownloadUID third = Accept("http://127.0.0.1:1/third.bin");
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_TRUE(Has(first));
  EXPECT_TRUE(Has(third)) << "an entry after the cut was hidden behind the damage";
}

INSTANTIATE_TEST_SUITE_P(
    Damage, TornJournalTest,
    testing::Values(
        TornCase{"CutInTheHeader", [](std::string& b, std::size_t first) { b.resize(first + 6); }, false},
        TornCase{"CutInTheContent", [](std::string& b, std::size_t) { b.resize(b.size() - 10); }, false},
        TornCase{"ByteChangedInTheContent",
                 [](std::string& b, std::size_t first) { b[first + (b.size() - first) / 2] ^= 0x20; }, false},
        TornCase{"LengthPastTheEnd",
                 [](std::string& b, std::size_t first) {
                   for (std::size_t i = 4; i < 8; ++i) b[first + i] = '\x7f';
                 },
                 false},
        TornCase{"ZerosAfterTheLastEntry", [](std::string& b, std::size_t) { b.append(4096, '\0'); }, true}),
    [](const testing::TestParamInfo<TornCase>& info) { return info.param.name; });

// A full save turns the journal into the folding file, writes the queue file, and removes
// the folding file. A kill between any two of these steps loses nothing and brings back
// nothing the queue file had already let go.
TEST_F(QueueJournalTest, AFoldingJournalIsReplayedOnlyOverTheFileItWasMadeFor) {
  ASSERT_NO_FATAL_FAILURE(StartWithQueue(3));
  const DownloadUID kept = Accept("http://127.0.0.1:1/kept.bin");
  const std::string journal = testsupport::ReadFile(JournalPath());
  const std::string before = testsupport::ReadFile(QueueFilePath());
  const std::string base = EncodeJournalBase(util::IdentifyFile(files::FileRef(QueueFilePath())));

  // Killed once the journal was turned, before the file was written.
  fs::remove(JournalPath());
  testsupport::WriteFile(FoldingPath(), journal + base);
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_TRUE(Has(kept));

  // Killed after the file was written without it (it was removed meanwhile), before the
  // folding file went: the file is newer than the journal.
  RemoveDownloads({kept}, {kMyDownloadsViewID}, true, false);
  ASSERT_FALSE(Has(kept));
  ASSERT_TRUE(SaveQueueFile().ok());
  ASSERT_NE(testsupport::ReadFile(QueueFilePath()), before);
  testsupport::WriteFile(FoldingPath(), journal + base);
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_FALSE(Has(kept));
  EXPECT_FALSE(fs::exists(FoldingPath()));
}

// An entry whose record the queue file already holds (a kill after the file was written
// and before the journal went) replaces it: one download, not two.
TEST_F(QueueJournalTest, ReplayingARecordTheFileHoldsKeepsOneCopy) {
  ASSERT_NO_FATAL_FAILURE(StartWithQueue(3));
  const DownloadUID uid = Accept("http://127.0.0.1:1/once.bin");
  const std::string journal = testsupport::ReadFile(JournalPath());
  ASSERT_TRUE(SaveQueueFile().ok());
  testsupport::WriteFile(JournalPath(), journal);
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_TRUE(Has(uid));
  EXPECT_EQ(gQueueItems.size(), 4u);
  EXPECT_EQ(gQueueOrder.size(), 4u);
}

// What the journal carries besides new records: a download removed after it was journaled
// stays removed, one put at the head of the queue comes back there, and one whose
// completion was being kept comes back finished.
TEST_F(QueueJournalTest, RemovalsAndPlacesComeBackAsTheyWereLastKept) {
  ASSERT_NO_FATAL_FAILURE(StartWithQueue(3));
  const DownloadUID removed = Accept("http://127.0.0.1:1/removed.bin");
  RemoveDownloads({removed}, {kMyDownloadsViewID}, true, false);
  const DownloadUID head = Accept("http://127.0.0.1:1/head.bin", 1);
  ASSERT_EQ(gQueueOrder.front(), head);
  auto finished = LookUpDownloadWrapper(2);
  ASSERT_TRUE(finished);
  finished->element().finished = true;
  finished->MarkChanged();
  MarkQueueDirty();
  SaveQueueChangesNow();

  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_FALSE(Has(removed));
  ASSERT_FALSE(gQueueOrder.empty());
  EXPECT_EQ(gQueueOrder.front(), head);
  EXPECT_EQ(gQueueOrder, (std::vector<DownloadUID>{head, 1, 2, 3}));
  EXPECT_TRUE(LookUpDownloadWrapper(2)->element().finished);
}

// The journal holds the record as the queue file would: with the queue enciphered, the
// password is never there in clear, and it comes back whole.
TEST_F(QueueJournalTest, APasswordIsEncipheredAsInTheQueueFile) {
  util::WriteSetting(util::kEncryptQueueKey, true);
  ASSERT_NO_FATAL_FAILURE(StartWithQueue(1));
  const std::string password = "pa55-w0rd-not-in-clear";
  const DownloadUID uid = Accept("http://127.0.0.1:1/secret.bin", 0, password);
  const std::string journal = testsupport::ReadFile(JournalPath());
  EXPECT_EQ(journal.find(password), std::string::npos);
  EXPECT_NE(journal.find("<key>EauthPassword</key>"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  ASSERT_TRUE(Has(uid));
  EXPECT_EQ(LookUpDownloadWrapper(uid)->element().authPassword, password);
}

// What a start finds after a run of kFileRecords downloads in the queue file and kAdds
// hand-offs journaled since, once something damaged it between the runs.
constexpr int kFileRecords = 20;
constexpr int kAdds = 12;

struct DamageScene {
  std::string queueFile, journal, folding;
  std::string journalBytes, queueBytes;
  std::vector<std::size_t> entries;  // where each journal entry starts, then the end
  std::string base;                  // the entry naming the queue file as it is
  std::string userFile;              // someone's own file, which nothing may touch
};

struct DamageCase {
  const char* name;
  std::function<void(DamageScene&)> damage;
  int comeBack;        // downloads the start has
  const char* logged;  // part of what the transfer log says of it
  // How long the start may take: a damage must cost time in proportion to the file.
  std::chrono::seconds within = std::chrono::seconds(20);
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

class DamagedBetweenRunsTest : public QueueJournalTest, public testing::WithParamInterface<DamageCase> {};

std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] ^= 0x04;
  return bytes;
}

// Where the `n`-th record (from 1) of the queue file's text starts.
std::size_t RecordStart(const std::string& text, int n) {
  std::size_t at = text.find("<key>Elements</key>");
  for (int i = 0; i < n; ++i) at = text.find("\n\t\t<dict>", at + 1);
  return at;
}

// Each damage costs what it damaged and no more, is said in the transfer log, and the
// start answers within a small part of the test's time whatever the size of the damage.
// After it, a hand-off is journaled again, not written as a whole queue file.
TEST_P(DamagedBetweenRunsTest, CostsWhatItDamagedAndIsSaid) {
  ASSERT_NO_FATAL_FAILURE(StartWithQueue(kFileRecords));
  ASSERT_TRUE(SaveQueueFile().ok());
  for (int i = 0; i < kAdds; ++i) Accept("http://127.0.0.1:1/add-" + std::to_string(i) + ".bin");
  DamageScene scene;
  scene.queueFile = QueueFilePath();
  scene.journal = JournalPath();
  scene.folding = FoldingPath();
  scene.journalBytes = testsupport::ReadFile(JournalPath());
  scene.queueBytes = testsupport::ReadFile(QueueFilePath());
  // Each entry: magic, length and sum (12 bytes), then its content.
  for (std::size_t at = 0; at + 12 <= scene.journalBytes.size();) {
    scene.entries.push_back(at);
    const auto* length = reinterpret_cast<const std::uint8_t*>(scene.journalBytes.data() + at + 4);
    at += 12 + (length[0] | (length[1] << 8) | (length[2] << 16) | (std::size_t{length[3]} << 24));
  }
  ASSERT_EQ(scene.entries.size(), static_cast<std::size_t>(kAdds));
  scene.entries.push_back(scene.journalBytes.size());
  scene.base = EncodeJournalBase(util::IdentifyFile(files::FileRef(QueueFilePath())));
  scene.userFile = testsupport::MakeTempDir("users") + "/notes.txt";
  testsupport::WriteFile(scene.userFile, "someone's own notes\n");
  GetParam().damage(scene);

  GlobalLogCapture log;
  auto started = std::async(std::launch::async, [] { return LoadQueueFile(); });
  ASSERT_EQ(started.wait_for(GetParam().within), std::future_status::ready) << "the start took too long";
  ASSERT_TRUE(started.get().ok());
  EXPECT_QUEUE_CONSISTENT();
  EXPECT_EQ(gQueueItems.size(), static_cast<std::size_t>(GetParam().comeBack));
  if (*GetParam().logged != '\0') {
    EXPECT_TRUE(log.Logged(GetParam().logged)) << "the log does not say \"" << GetParam().logged << "\"";
  }
  EXPECT_EQ(testsupport::ReadFile(scene.userFile), "someone's own notes\n");
  // As start-up does once the queue is in.
  PrepareQueueFileSaves();

  const util::FileIdentity before = util::IdentifyFile(files::FileRef(QueueFilePath()));
  const DownloadUID after = Accept("http://127.0.0.1:1/after.bin");
  EXPECT_TRUE(util::IdentifyFile(files::FileRef(QueueFilePath())) == before) << "an add wrote the whole file";
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_TRUE(Has(after));
  EXPECT_EQ(gQueueItems.size(), static_cast<std::size_t>(GetParam().comeBack + 1));
  EXPECT_EQ(testsupport::ReadFile(scene.userFile), "someone's own notes\n");
}

// Makes the file `path` `size` bytes long; what it gains reads as zeros and takes no room.
void GrowSparse(const std::string& path, std::uint64_t size) {
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

constexpr std::uint64_t k200MB = std::uint64_t{200} << 20;
constexpr int kAll = kFileRecords + kAdds;

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedBetweenRunsTest,
    testing::Values(
        DamageCase{"JournalByteChangedInEntry6Of12",
                   [](DamageScene& s) {
                     testsupport::WriteFile(s.journal,
                                            Flipped(s.journalBytes, (s.entries[5] + s.entries[6]) / 2));
                   },
                   kAll - 1, "up to 1 download it held could not be read"},
        DamageCase{"JournalLastEntryCut",
                   [](DamageScene& s) {
                     testsupport::WriteFile(s.journal, s.journalBytes.substr(0, s.entries[11] + 40));
                   },
                   kAll - 1, "could not be read"},
        DamageCase{"JournalEntryRepeated",
                   [](DamageScene& s) {
                     testsupport::WriteFile(
                         s.journal,
                         s.journalBytes + s.journalBytes.substr(s.entries[3], s.entries[4] - s.entries[3]));
                   },
                   kAll, ""},
        DamageCase{"JournalZerosAfterTheEnd", [](DamageScene& s) { GrowSparse(s.journal, k200MB); }, kAll,
                   "every download it held was read"},
        DamageCase{"FoldingByteChangedInEntry6Of12",
                   [](DamageScene& s) {
                     fs::remove(s.journal);
                     testsupport::WriteFile(
                         s.folding,
                         s.base + Flipped(s.journalBytes, (s.entries[5] + s.entries[6]) / 2) + s.base);
                   },
                   kAll - 1, "up to 1 download it held could not be read"},
        DamageCase{"FoldingLastEntryCut",
                   [](DamageScene& s) {
                     fs::remove(s.journal);
                     testsupport::WriteFile(s.folding, s.base + s.journalBytes + s.base.substr(0, 30));
                   },
                   kAll, "was damaged in bytes"},
        DamageCase{"OlderFoldingByteChangedInEntry6Of12",
                   [](DamageScene& s) {
                     fs::remove(s.journal);
                     testsupport::WriteFile(
                         s.folding, Flipped(s.journalBytes, (s.entries[5] + s.entries[6]) / 2) + s.base);
                   },
                   kAll - 1, "up to 1 download it held could not be read"},
        DamageCase{"QueueFileCutInRecord8",
                   [](DamageScene& s) {
                     testsupport::WriteFile(s.queueFile,
                                            s.queueBytes.substr(0, RecordStart(s.queueBytes, 8) + 60));
                   },
                   7 + kAdds, "7 downloads were read, what followed the damage could not be"},
        DamageCase{"QueueFileByteChangedInRecord8",
                   [](DamageScene& s) {
                     std::string text = s.queueBytes;
                     text[text.find("<key>", RecordStart(text, 8)) + 4] = 'z';
                     testsupport::WriteFile(s.queueFile, text);
                   },
                   kAll - 1, "19 downloads were read, 1 could not be"},
        DamageCase{"QueueFileByteChangedInRecord11Of20",
                   [](DamageScene& s) {
                     std::string text = s.queueBytes;
                     text[text.find("</key>", RecordStart(text, 11)) + 3] = 'q';
                     testsupport::WriteFile(s.queueFile, text);
                   },
                   kAll - 1, "19 downloads were read, 1 could not be"},
        DamageCase{"QueueFileRecord11OpensBadly",
                   [](DamageScene& s) {
                     std::string text = s.queueBytes;
                     text[RecordStart(text, 11) + 4] = 'D';  // "<dict>" becomes "<Dict>"
                     testsupport::WriteFile(s.queueFile, text);
                   },
                   kAll - 1, "19 downloads were read, 1 could not be"},
        DamageCase{"QueueFileRecord11NeverCloses",
                   [](DamageScene& s) {
                     std::string text = s.queueBytes;
                     const std::size_t close = text.rfind("\n\t\t</dict>", RecordStart(text, 12));
                     text.erase(close, std::string_view("\n\t\t</dict>").size());
                     testsupport::WriteFile(s.queueFile, text);
                   },
                   kAll - 1, "19 downloads were read, 1 could not be"},
        DamageCase{"QueueFileRecords3And11Damaged",
                   [](DamageScene& s) {
                     std::string text = s.queueBytes;
                     for (const int n : {3, 11}) text[text.find("<key>", RecordStart(text, n)) + 2] = '!';
                     testsupport::WriteFile(s.queueFile, text);
                   },
                   kAll - 2, "18 downloads were read, 2 could not be"},
        DamageCase{"JournalURLNotUTF8UnderAGoodSum",
                   [](DamageScene& s) {
                     const std::size_t from = s.entries[5] + 12, to = s.entries[6];
                     std::string content = s.journalBytes.substr(from, to - from);
                     const std::size_t url = content.find("http://");
                     ASSERT_NE(url, std::string::npos);
                     content[url + 7] = '\xFF';
                     testsupport::WriteFile(s.journal, s.journalBytes.substr(0, s.entries[5]) +
                                                           FrameJournalEntry(content) +
                                                           s.journalBytes.substr(s.entries[6]));
                   },
                   kAll - 1, "up to 1 download it held could not be read"},
        DamageCase{"JournalMegabyteOfFalseMarksInEntry6",
                   [](DamageScene& s) {
                     std::string marks;
                     for (int i = 0; i < (1 << 18); ++i) marks += "TQJ1";
                     std::string bytes = s.journalBytes;
                     bytes.insert((s.entries[5] + s.entries[6]) / 2, marks);
                     testsupport::WriteFile(s.journal, bytes);
                   },
                   kAll - 1, "up to 1 download it held could not be read", std::chrono::seconds(4)},
        DamageCase{"QueueFileBytesAfterTheEnd",
                   [](DamageScene& s) {
                     testsupport::WriteFile(s.queueFile,
                                            s.queueBytes + "\n<plist/>" + std::string(1, '\0') + "junk");
                   },
                   kAll, "bytes after the end of its property list"},
        DamageCase{"QueueFileZerosAfterTheEnd", [](DamageScene& s) { GrowSparse(s.queueFile, k200MB); }, kAll,
                   "bytes after the end of its property list"},
        DamageCase{"QueueFileOfZeros",
                   [](DamageScene& s) {
                     GrowSparse(s.queueFile, 0);
                     GrowSparse(s.queueFile, k200MB);
                   },
                   kAdds, "is not a property list"},
        DamageCase{"QueueFileRecordRepeated",
                   [](DamageScene& s) {
                     const std::size_t from = RecordStart(s.queueBytes, 5), to = RecordStart(s.queueBytes, 6);
                     std::string text = s.queueBytes;
                     text.insert(to, s.queueBytes.substr(from, to - from));
                     testsupport::WriteFile(s.queueFile, text);
                   },
                   kAll, "was read once"},
        DamageCase{"FifoInTheJournalsPlace",
                   [](DamageScene& s) {
                     fs::remove(s.journal);
                     ASSERT_TRUE(testsupport::MakeFifo(s.journal));
                   },
                   kFileRecords, "is a FIFO, not a file"},
        DamageCase{"FolderInTheJournalsPlace",
                   [](DamageScene& s) {
                     fs::remove(s.journal);
                     fs::create_directory(s.journal);
                   },
                   kFileRecords, "is a folder, not a file"},
        DamageCase{"LinkInTheJournalsPlace",
                   [](DamageScene& s) {
                     fs::remove(s.journal);
                     fs::create_symlink(s.userFile, s.journal);
                   },
                   kFileRecords, "is a link, not a file"},
        DamageCase{"FifoInTheQueueFilesPlace",
                   [](DamageScene& s) {
                     fs::remove(s.queueFile);
                     ASSERT_TRUE(testsupport::MakeFifo(s.queueFile));
                   },
                   kAdds, "is not a regular file"},
        DamageCase{"LinkInTheQueueFilesPlace",
                   [](DamageScene& s) {
                     fs::remove(s.queueFile);
                     fs::create_symlink(s.userFile, s.queueFile);
                   },
                   kAdds, "It was kept as"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// What a queue's order goes through between two full saves, each change journaled as a
// hand-off or a start keeps it: a start again finds the queued downloads in the order the
// program had them (those that were running come back at the head, as after any stop).
class PlacesJournalTest;
struct PlacesCase {
  const char* name;
  std::function<void(PlacesJournalTest&)> changes;
  friend void PrintTo(const PlacesCase& c, std::ostream* os) { *os << c.name; }
};

class PlacesJournalTest : public QueueJournalTest, public testing::WithParamInterface<PlacesCase> {
 protected:
  void SetUp() override {
    QueueJournalTest::SetUp();
    engine::DownloadEngineServicesSlot::Set(std::make_unique<FakeDownloadEngine>());
    gActiveDownloads.clear();
  }
  void TearDown() override {
    ClearQueueTables();
    engine::DownloadEngineServicesSlot::Set(nullptr);
    gActiveDownloads.clear();
    QueueJournalTest::TearDown();
  }

 public:
  static WrapperRef At(std::size_t place) { return LookUpDownloadWrapper(gQueueOrder.at(place - 1)); }
  void Start(std::size_t place) {
    const WrapperRef w = At(place);
    ASSERT_EQ(StartDownload(w), 0);
    started.push_back(w->uid());
    SaveQueueChangesNow();
  }
  static void Hold(std::size_t place) {
    PutElementOnHold(At(place));
    SaveQueueChangesNow();
  }
  static void Requeue(DownloadUID uid) {
    RequeueElement(LookUpDownloadWrapper(uid));
    SaveQueueChangesNow();
  }
  static void Remove(std::size_t place) {
    RemoveDownloads({At(place)->uid()}, {kMyDownloadsViewID}, true, false);
    SaveQueueChangesNow();
  }
  void AddAt(std::int32_t place) {
    Accept("http://127.0.0.1:1/added-" + std::to_string(++adds) + ".bin", place);
  }
  static void MoveTo(std::size_t place, std::int32_t to) {
    MoveElementToQueuePosition(At(place), to);
    SaveQueueChangesNow();
  }
  static void Steps(const std::vector<std::size_t>& places, std::int32_t steps) {
    std::vector<WrapperRef> moving;
    for (const std::size_t place : places) moving.push_back(At(place));
    MoveQueuedElements(moving, steps);
    SaveQueueChangesNow();
  }
  static void Top(const std::vector<std::size_t>& places) {
    std::vector<WrapperRef> moving;
    for (const std::size_t place : places) moving.push_back(At(place));
    MoveQueuedToTop(moving);
    SaveQueueChangesNow();
  }

  std::vector<DownloadUID> started;
  int adds = 0;
};

TEST_P(PlacesJournalTest, ComeBackInTheOrderTheQueueHad) {
  ASSERT_NO_FATAL_FAILURE(StartWithQueue(12));
  ASSERT_TRUE(SaveQueueFile().ok());
  const FileIdentity file = Identify(QueueFilePath());
  GetParam().changes(*this);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_QUEUE_CONSISTENT();
  const std::vector<DownloadUID> live = gQueueOrder;
  ASSERT_TRUE(Identify(QueueFilePath()) == file) << "the changes were not journaled";

  ASSERT_NO_FATAL_FAILURE(StartAgain());
  std::vector<DownloadUID> queued = gQueueOrder;
  std::erase_if(queued, [&](DownloadUID uid) {
    return std::find(started.begin(), started.end(), uid) != started.end();
  });
  EXPECT_EQ(queued, live);
  EXPECT_EQ(gQueueOrder.size(), live.size() + started.size());
}

INSTANTIATE_TEST_SUITE_P(Changes, PlacesJournalTest,
                         testing::Values(PlacesCase{"StartsAtTheHead",
                                                    [](PlacesJournalTest& t) {
                                                      for (int i = 0; i < 3; ++i) t.Start(1);
                                                    }},
                                         PlacesCase{"StartThenAddsAtTheHeadAndBetween",
                                                    [](PlacesJournalTest& t) {
                                                      t.Start(1);
                                                      t.AddAt(1);
                                                      t.AddAt(3);
                                                      t.Start(1);
                                                      t.AddAt(2);
                                                    }},
                                         PlacesCase{"HoldsAndRemovalsInTheMiddle",
                                                    [](PlacesJournalTest& t) {
                                                      PlacesJournalTest::Hold(4);
                                                      PlacesJournalTest::Remove(2);
                                                      t.Start(1);
                                                      PlacesJournalTest::Remove(9);
                                                      PlacesJournalTest::Requeue(5);
                                                    }},
                                         PlacesCase{"MovesUpDownAndToTheTop",
                                                    [](PlacesJournalTest& t) {
                                                      PlacesJournalTest::MoveTo(10, 2);
                                                      PlacesJournalTest::MoveTo(1, 7);
                                                      t.Start(1);
                                                      PlacesJournalTest::Steps({3, 8}, -2);
                                                      PlacesJournalTest::Steps({1, 5}, 3);
                                                      PlacesJournalTest::Top({6, 11});
                                                      t.AddAt(4);
                                                    }},
                                         PlacesCase{"ManyChangesOneAfterAnother",
                                                    [](PlacesJournalTest& t) {
                                                      for (int i = 0; i < 6; ++i) {
                                                        t.AddAt(1 + (i % 3));
                                                        PlacesJournalTest::MoveTo(
                                                            2 + static_cast<std::size_t>(i), 1 + i * 2);
                                                        t.Start(1 + static_cast<std::size_t>(i % 2));
                                                        PlacesJournalTest::Remove(3);
                                                      }
                                                    }}),
                         [](const testing::TestParamInfo<PlacesCase>& info) {
                           return std::string(info.param.name);
                         });

// A start moves every queued download up one place; the journal keeps that move, not each
// download's new place, so it costs about the started record however long the queue.
TEST_F(PlacesJournalTest, AStartInALongQueueJournalsAboutItsOwnRecord) {
  ASSERT_NO_FATAL_FAILURE(StartWithQueue(2000));
  ASSERT_TRUE(SaveQueueFile().ok());
  Start(1);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GT(JournalSize(), 0u);
  EXPECT_LT(JournalSize(), 4096u);
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_EQ(gQueueOrder.front(), started.front());
  EXPECT_EQ(gQueueOrder.at(1), 2u);
  EXPECT_EQ(gQueueOrder.back(), 2000u);
}

// What the history goes through between two full saves, each completion journaled as the
// program keeps it: a start again finds every download at the place in the history it had.
class HistoryJournalTest : public PlacesJournalTest {
 public:
  // `queued` Queued downloads (UIDs 1 up) and a history of `finished` (UIDs 1001 up, the
  // first the newest), as a start finds them.
  static void StartWithHistory(int queued, int finished) {
    values::Array records;
    for (int uid = 1; uid <= queued; ++uid) {
      records.push_back(QueueTest::Record(uid, kStatusQueued, {{"queue position", Number::Int32(uid)}}));
    }
    for (int place = 1; place <= finished; ++place) {
      records.push_back(QueueTest::Record(1000 + place, kStatusCompleted,
                                          {{"history position", Number::Int32(place)},
                                           {"end date", Number::Float64(values::Now() - place)}}));
    }
    WriteQueueFile(Root(std::move(records)));
    ASSERT_TRUE(LoadQueueFile().ok());
    PrepareQueueFileSaves();
  }
  // Done as a transfer's end leaves it: completed, then to the top of the history.
  static void Complete(DownloadUID uid) {
    const WrapperRef w = LookUpDownloadWrapper(uid);
    ASSERT_NE(w, nullptr) << uid;
    w->setStatus(kStatusCompleted);
    w->setEndDate(values::Now());
    AddToHistory(w);
    SaveQueueChangesNow();
  }
  // The head of the queue started, and done.
  static void Finish(PlacesJournalTest& t) {
    t.Start(1);
    if (!t.started.empty()) Complete(t.started.back());
  }
  static void Forget(DownloadUID uid) {
    RemoveFromHistory({uid});
    SaveQueueChangesNow();
  }
  // Each download in the history by its place there.
  static std::map<std::int32_t, DownloadUID> History() {
    std::map<std::int32_t, DownloadUID> places;
    for (const auto& [uid, w] : gQueueItems) {
      const std::int32_t place = std::as_const(*w).element().historyPosition;
      if (place >= 1) {
        EXPECT_TRUE(places.emplace(place, uid).second) << "two at place " << place;
      }
    }
    return places;
  }
};

TEST_P(HistoryJournalTest, ComeBackInTheOrderTheHistoryHad) {
  ASSERT_NO_FATAL_FAILURE(StartWithHistory(6, 8));
  ASSERT_TRUE(SaveQueueFile().ok());
  const FileIdentity file = Identify(QueueFilePath());
  GetParam().changes(*this);
  ASSERT_FALSE(HasFatalFailure());
  const std::map<std::int32_t, DownloadUID> live = History();
  ASSERT_TRUE(Identify(QueueFilePath()) == file) << "the changes were not journaled";

  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_EQ(History(), live);
}

INSTANTIATE_TEST_SUITE_P(Changes, HistoryJournalTest,
                         testing::Values(PlacesCase{"CompletionsOneAfterAnother",
                                                    [](PlacesJournalTest& t) {
                                                      for (int i = 0; i < 3; ++i)
                                                        HistoryJournalTest::Finish(t);
                                                    }},
                                         PlacesCase{"RemovalsBetweenCompletions",
                                                    [](PlacesJournalTest& t) {
                                                      HistoryJournalTest::Forget(1003);
                                                      HistoryJournalTest::Finish(t);
                                                      HistoryJournalTest::Forget(1008);
                                                      HistoryJournalTest::Forget(1001);
                                                      HistoryJournalTest::Finish(t);
                                                    }},
                                         PlacesCase{"OneInTheHistoryCompletesAgain",
                                                    [](PlacesJournalTest& t) {
                                                      HistoryJournalTest::Finish(t);
                                                      HistoryJournalTest::Complete(1005);
                                                      HistoryJournalTest::Finish(t);
                                                      HistoryJournalTest::Complete(t.started.front());
                                                    }},
                                         PlacesCase{"StartsAndCompletionsMixed",
                                                    [](PlacesJournalTest& t) {
                                                      t.Start(1);
                                                      HistoryJournalTest::Finish(t);
                                                      HistoryJournalTest::Forget(1004);
                                                      t.Start(2);
                                                      HistoryJournalTest::Complete(t.started.front());
                                                    }}),
                         [](const testing::TestParamInfo<PlacesCase>& info) {
                           return std::string(info.param.name);
                         });

// A completion moves every download in the history down one place; the journal keeps that
// move, not each download's new place, so it costs about the completed record however long
// the history.
TEST_F(HistoryJournalTest, ACompletionWithALongHistoryJournalsAboutItsOwnRecord) {
  ASSERT_NO_FATAL_FAILURE(StartWithHistory(3, kHistoryLimit - 1));
  ASSERT_TRUE(SaveQueueFile().ok());
  const std::map<std::int32_t, DownloadUID> before = History();
  Start(1);
  ASSERT_FALSE(HasFatalFailure());
  const std::uintmax_t started = JournalSize();
  ASSERT_NO_FATAL_FAILURE(Complete(1));
  EXPECT_GT(JournalSize(), started);
  EXPECT_LT(JournalSize() - started, 4096u);
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  const std::map<std::int32_t, DownloadUID> after = History();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.at(1), 1u);
  EXPECT_EQ(after.at(2), before.at(1));
  EXPECT_EQ(after.at(kHistoryLimit), before.at(kHistoryLimit - 1));
}

// A download taken into or out of My Downloads or a user folder, its record otherwise the
// same: the journal keeps it at the cost of that record, never the whole queue file, and a
// start after a kill lists each download where it was.
struct ListingCase {
  const char* name;
  std::function<void(ViewID mine)> change;
};

class FolderListingJournalTest : public QueueJournalTest, public testing::WithParamInterface<ListingCase> {
 public:
  // Which of My Downloads and `mine` list each download.
  static std::map<DownloadUID, std::set<ViewID>> Listings(ViewID mine) {
    std::map<DownloadUID, std::set<ViewID>> listed;
    for (const ViewID id : {kMyDownloadsViewID, mine}) {
      const FolderRef folder = LookUpFolder(id);
      EXPECT_TRUE(folder) << id;
      if (!folder) continue;
      for (const auto& [uid, w] : folder->Items()) listed[uid].insert(id);
    }
    for (const auto& [uid, w] : gQueueItems) {
      const std::set<ViewID>& in = w->element().foldersContainedIn;
      EXPECT_EQ(in.count(kMyDownloadsViewID) + in.count(mine), listed[uid].size()) << uid;
    }
    return listed;
  }
};

TEST_P(FolderListingJournalTest, ComesBackListedWhereItWas) {
  // Queued 1 to 3 and finished 1001 to 1003, all in My Downloads; 2 and 1002 in a user
  // folder too.
  ASSERT_NO_FATAL_FAILURE(HistoryJournalTest::StartWithHistory(3, 3));
  const ViewID mine = NewFolderUID();
  AddFolder(mine, "Mine");
  for (const auto& [uid, w] : gQueueItems) AddElementToListableFolder(kMyDownloadsViewID, w);
  for (const DownloadUID uid : {2u, 1002u}) AddElementToFolder(LookUpDownloadWrapper(uid), mine);
  ASSERT_TRUE(SaveQueueFile().ok());
  ASSERT_NO_FATAL_FAILURE(StartAgain());
  PrepareQueueFileSaves();
  const std::map<DownloadUID, std::set<ViewID>> saved = Listings(mine);
  const FileIdentity file = Identify(QueueFilePath());

  GetParam().change(mine);
  KeepQueueChanges();
  const std::map<DownloadUID, std::set<ViewID>> live = Listings(mine);
  ASSERT_NE(live, saved) << "the change changed no listing";
  EXPECT_TRUE(Identify(QueueFilePath()) == file) << "the whole queue file was written";
  EXPECT_GT(JournalSize(), 0u);
  EXPECT_LT(JournalSize(), 4096u);

  ASSERT_NO_FATAL_FAILURE(StartAgain());
  EXPECT_EQ(Listings(mine), live);
  EXPECT_EQ(HistoryJournalTest::History().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FolderListingJournalTest,
    testing::Values(
        ListingCase{"IntoAUserFolder",
                    [](ViewID mine) { AddElementToFolder(LookUpDownloadWrapper(1), mine); }},
        ListingCase{"OutOfAUserFolder",
                    [](ViewID mine) { RemoveDownloadsFromFolder({2}, mine, false, true); }},
        ListingCase{"OutOfMyDownloadsWhileTheHistoryKeepsIt",
                    [](ViewID) { RemoveDownloadsFromFolder({1001}, kMyDownloadsViewID, false, false); }},
        ListingCase{"OutOfMyDownloadsWhileAUserFolderKeepsIt",
                    [](ViewID) { RemoveDownloadsFromFolder({1002}, kMyDownloadsViewID, false, true); }},
        ListingCase{"TakenOutAndPutBackByUndo",
                    [](ViewID mine) {
                      RemoveDownloadsFromFolder({1002}, mine, false, true);
                      KeepQueueChanges();
                      TruvaneUndo::Shared().EndGrouping();
                      RemoveDownloadsFromFolder({1003}, kMyDownloadsViewID, false, true);
                      TruvaneUndo::Shared().EndGrouping();
                      TruvaneUndoPerformUndo();
                      EXPECT_TRUE(LookUpFolder(kMyDownloadsViewID)->Items().count(1003));
                    }}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace queue
