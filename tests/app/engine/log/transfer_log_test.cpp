#include "app/engine/log/transfer_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "app/engine/services/transfer_log_records.h"
#include "platform/runtime/loop/clock.h"
#include "platform/values/dates/clock.h"
#include "platform/values/dates/date_time.h"
#include "tests/platform/files/small_tmpfs.h"
#include "tests/support/temp_home.h"

namespace {

// Records what the log asks of its windows.
class RecordingWindows : public engine::TransferLogWindowService {
 public:
  std::string globalText;
  int scrolls = 0;
  std::vector<engine::TransferInfoWindowId> redraws;
  void AppendGlobalLogText(const std::string& entry) override { globalText += entry; }
  void ScrollGlobalLogToEnd() override { ++scrolls; }
  void ShowGlobalLogWindow() override {}
  void RequestTransferInfoRedraw(engine::TransferInfoWindowId window) override { redraws.push_back(window); }
};

// The queue's side: the records of the test's downloads by UID.
class Records : public engine::TransferLogRecords {
 public:
  explicit Records(std::map<std::uint32_t, engine::TransferLogRecord>& records) : records_(records) {}
  engine::TransferLogRecord* Find(std::uint32_t uid) override {
    auto it = records_.find(uid);
    return it == records_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::uint32_t, engine::TransferLogRecord>& records_;
};

class TransferLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto windows = std::make_unique<RecordingWindows>();
    windows_ = windows.get();
    engine::TransferLogWindowServiceSlot::Set(std::move(windows));
    engine::TransferLogRecordsSlot::Set(std::make_unique<Records>(records_));
    values::SetDefaultTimeZone(values::TimeZone::Gmt());
  }
  void TearDown() override {
    engine::TransferLogWindowServiceSlot::Set(nullptr);
    engine::TransferLogRecordsSlot::Set(nullptr);
    values::SetDefaultTimeZone(std::nullopt);
  }

  RecordingWindows* windows_ = nullptr;
  std::map<std::uint32_t, engine::TransferLogRecord> records_;
  // 2001-01-02 03:04:05 GMT
  std::shared_ptr<values::ManualClock> wallClock_ =
      std::make_shared<values::ManualClock>(86400 + 3 * 3600 + 245);
  values::ScopedClock useWallClock_{wallClock_};
};

}  // namespace

TEST_F(TransferLogTest, GlobalEntriesAreFormattedAndReachTheFileEvery25Seconds) {
  runtime::ScopedFakeClock upTime;
  const std::string folder = testsupport::MakeTempDir();
  const files::FileRef file(folder + "/" + engine::kGlobalLogFileName);
  auto loop = runtime::RunLoop::Current();
  {
    engine::GlobalLog log(file);
    log.StartFileTimer(*loop);
    log.AddMessage(false, "Queue started");
    const std::string expected = "2001-01-02 03:04:05 +0000\rQueue started\r\r";
    EXPECT_EQ(log.Text(), expected);
    EXPECT_EQ(windows_->globalText, expected);

    upTime.Advance(std::chrono::seconds(24));
    loop->PerformPass();
    EXPECT_FALSE(std::filesystem::exists(file.Path()));  // not before the tick

    upTime.Advance(std::chrono::seconds(1));
    loop->PerformPass();
    // Created with exactly the pending text, lines ended the Linux way.
    EXPECT_EQ(testsupport::ReadFile(file.Path()), "2001-01-02 03:04:05 +0000\nQueue started\n\n");
    EXPECT_EQ(windows_->scrolls, 1);

    log.AddMessage(true, "Couldn't open the queue file.");
    log.AddMessage(true, "Timed out", "ftp://anon:secret@host.example/f.zip");
    upTime.Advance(std::chrono::seconds(25));
    loop->PerformPass();
    EXPECT_EQ(testsupport::ReadFile(file.Path()),
              "2001-01-02 03:04:05 +0000\nQueue started\n\n"
              "2001-01-02 03:04:05 +0000\nError occurred:Couldn't open the queue file.\n\n"
              "2001-01-02 03:04:05 +0000\nError occurred while attempting to download URL "
              "ftp://anon:<hidden>@host.example/f.zip:Timed out\n\n");

    log.AddMessage(false, "Application quitting");
  }  // closing writes what is pending
  EXPECT_TRUE(testsupport::ReadFile(file.Path()).ends_with("\nApplication quitting\n\n"));
}

// The file is for tail, less and grep: one line per line, whatever a message ends its
// lines with; a file an older version wrote with "\r" alone is appended to, not rewritten.
TEST_F(TransferLogTest, FileLinesEndWithNewlineAndAnOldFileIsAppendedTo) {
  const std::string folder = testsupport::MakeTempDir();
  const files::FileRef file(folder + "/" + engine::kGlobalLogFileName);
  const std::string old = "2000-01-01 00:00:00 +0000\rOld entry\r\r";
  testsupport::WriteFile(file.Path(), old);
  {
    engine::GlobalLog log(file);
    log.AddMessage(false, "Two\r\nlines\nand one\r");
    EXPECT_EQ(log.Text(), "2001-01-02 03:04:05 +0000\rTwo\r\nlines\nand one\r\r\r");
  }
  EXPECT_EQ(testsupport::ReadFile(file.Path()), old + "2001-01-02 03:04:05 +0000\nTwo\nlines\nand one\n\n\n");
}

// A long run keeps only the tail of its log in memory, cut at a line start; the file has
// every entry.
TEST_F(TransferLogTest, TextInMemoryIsABoundedTailAndTheFileKeepsEverything) {
  const files::FileRef file(testsupport::MakeTempDir() + "/" + engine::kGlobalLogFileName);
  const std::string filler(1000, 'x');
  const std::size_t entries = 3 * engine::kGlobalLogTextLimit / filler.size();
  {
    engine::GlobalLog log(file);
    for (std::size_t i = 0; i < entries; ++i)
      log.AddMessage(false, "entry " + std::to_string(i) + " " + filler);
    EXPECT_LE(log.Text().size(), engine::kGlobalLogTextLimit);
    EXPECT_GE(log.Text().size(), engine::kGlobalLogTextLimit - 2 * filler.size());
    EXPECT_TRUE(log.Text().starts_with("2001-01-02 03:04:05 +0000\r") || log.Text().starts_with("entry ") ||
                log.Text().starts_with("\r"))
        << log.Text().substr(0, 40);
    EXPECT_TRUE(log.Text().ends_with("entry " + std::to_string(entries - 1) + " " + filler + "\r\r"));
    EXPECT_EQ(log.Text().find("entry 0 "), std::string::npos);
  }
  const std::string written = testsupport::ReadFile(file.Path());
  EXPECT_NE(written.find("\nentry 0 " + filler + "\n"), std::string::npos);
  EXPECT_NE(written.find("\nentry " + std::to_string(entries - 1) + " " + filler + "\n"), std::string::npos);
}

// The file stays bounded however much is logged: past its limit only the newest half is
// kept, from the first whole line in it.
TEST(TransferLogFile, TrimKeepsTheNewestHalfFromALineStart) {
  const struct {
    std::string content;
    std::uintmax_t limit;
    std::string kept;
  } cases[] = {
      {"one\ntwo\nthree\n", 100, "one\ntwo\nthree\n"},  // within the limit: untouched
      {"one\ntwo\nthree\n", 14, "one\ntwo\nthree\n"},   // at the limit
      {"one\ntwo\nthree\nfour\n", 16, "four\n"},        // the last 8 bytes cut "three"
      {"aaaa\nbbbbbbb\nc\n", 12, "c\n"},
      {"no line end at all", 10, ""},
  };
  const std::string folder = testsupport::MakeTempDir();
  for (const auto& c : cases) {
    const std::string path = folder + "/log.txt";
    testsupport::WriteFile(path, c.content);
    EXPECT_EQ(engine::TrimGlobalLogFile(path, c.limit), "");
    EXPECT_EQ(testsupport::ReadFile(path), c.kept) << c.content << " / " << c.limit;
    EXPECT_FALSE(std::filesystem::exists(path + ".trimmed"));
  }
}

TEST_F(TransferLogTest, AFullFileIsCutToItsNewestHalfWhenWritten) {
  const files::FileRef file(testsupport::MakeTempDir() + "/" + engine::kGlobalLogFileName);
  const std::string line = "Failed login from 192.0.2.1\n";
  std::string old;
  while (old.size() <= engine::kGlobalLogFileLimit) old += line;
  testsupport::WriteFile(file.Path(), old);
  {
    engine::GlobalLog log(file);
    log.AddMessage(false, "The newest entry");
  }
  const std::string written = testsupport::ReadFile(file.Path());
  EXPECT_LE(written.size(), engine::kGlobalLogFileLimit / 2);
  EXPECT_TRUE(written.starts_with(line)) << written.substr(0, 40);
  EXPECT_TRUE(written.ends_with("The newest entry\n\n")) << written.substr(written.size() - 40);
}

// A log that cannot be written says so in the window, once, and not at every tick; what
// was logged meanwhile, the report with it, reaches the file whole once there is room.
TEST_F(TransferLogTest, AFileThatCannotBeWrittenIsReportedOnceUntilWritingWorksAgain) {
  testsupport::SmallTmpfs tmpfs("64k");
  TRUVANE_REQUIRE_TMPFS(tmpfs);
  const files::FileRef file(tmpfs.path() + "/" + engine::kGlobalLogFileName);
  const std::string filler = tmpfs.path() + "/filler";
  {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    // One page of room: the first entry is half written when the disk is full.
    ASSERT_EQ(::ftruncate(fd, size - 4096), 0);
    ::close(fd);
  }
  auto reports = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("The log file could not be written"); at != std::string::npos;
         at = text.find("The log file could not be written", at + 1))
      ++n;
    return n;
  };
  engine::GlobalLog log(file);
  log.AddMessage(false, std::string(8192, 'a'));
  log.WritePendingToFile();
  EXPECT_EQ(reports(log.Text()), 1u);
  EXPECT_NE(log.Text().find("Error occurred:The log file could not be written (" + file.Path() + ": "),
            std::string::npos);
  log.AddMessage(false, std::string(8192, 'b'));
  log.WritePendingToFile();
  EXPECT_EQ(reports(log.Text()), 1u);

  std::filesystem::remove(filler);
  log.AddMessage(false, "Room again");
  log.WritePendingToFile();
  const std::string written = testsupport::ReadFile(file.Path());
  EXPECT_EQ(reports(written), 1u);
  EXPECT_NE(written.find("\n" + std::string(8192, 'a') + "\n"), std::string::npos);
  EXPECT_NE(written.find("\n" + std::string(8192, 'b') + "\n"), std::string::npos);
  EXPECT_TRUE(written.ends_with("Room again\n\n"));
  // Four entries (a, the report, b, "Room again"), each once: the half-written one was
  // taken back before it was written again.
  std::size_t entries = 0;
  for (std::size_t at = written.find("+0000\n"); at != std::string::npos;
       at = written.find("+0000\n", at + 1))
    ++entries;
  EXPECT_EQ(entries, 4u);
}

// Entries appended to a log that then cannot be cut (no room for its kept half) are in the
// file once: the failed cut is reported, and the next write does not append them again.
TEST_F(TransferLogTest, AnAppendedEntryIsNotWrittenAgainWhenTheCutFails) {
  testsupport::SmallTmpfs tmpfs("12m");
  TRUVANE_REQUIRE_TMPFS(tmpfs);
  const files::FileRef file(tmpfs.path() + "/" + engine::kGlobalLogFileName);
  std::string old;
  const std::string line = "Failed login from 192.0.2.1\n";
  while (old.size() + line.size() <= engine::kGlobalLogFileLimit) old += line;
  testsupport::WriteFile(file.Path(), old);
  {
    // Room for an entry, not for the 4 MiB the cut keeps.
    const std::string filler = tmpfs.path() + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    ASSERT_EQ(::ftruncate(fd, size - 256 * 1024), 0);
    ::close(fd);
  }
  engine::GlobalLog log(file);
  log.AddMessage(false, "Only once");
  log.WritePendingToFile();
  EXPECT_NE(log.Text().find("Error occurred:The log file could not be cut to its newest half (" +
                            file.Path() + ": could not write the new file: "),
            std::string::npos)
      << log.Text();
  log.WritePendingToFile();  // the report itself
  const std::string written = testsupport::ReadFile(file.Path());
  EXPECT_TRUE(written.starts_with(old));
  std::size_t copies = 0;
  for (auto at = written.find("Only once"); at != std::string::npos; at = written.find("Only once", at + 1))
    ++copies;
  EXPECT_EQ(copies, 1u);
  EXPECT_NE(written.find("could not be cut to its newest half"), std::string::npos);
}

TEST_F(TransferLogTest, OutsideTextIsAnArgumentNotAFormat) {
  engine::GlobalLog log(files::FileRef(testsupport::MakeTempDir() + "/log.txt"));
  log.AddMessage(false, values::Format("Peer said %@", {"100% done %@ %d"}));
  EXPECT_EQ(log.Text(), "2001-01-02 03:04:05 +0000\rPeer said 100% done %@ %d\r\r");
}

// Start-up reads its files before it makes the log: what those readers report (a file set
// aside, a value left out) is logged once the log exists, and only once.
TEST_F(TransferLogTest, MessagesFromBeforeTheLogAreLoggedWhenItIsMade) {
  ASSERT_EQ(engine::CurrentGlobalLog(), nullptr);
  engine::CloseGlobalLog();  // drops what earlier tests left held
  engine::LogMessageToGlobalLog(true, "The uploads file could not be read (%@).", {"damaged"});
  engine::LogErrorForURLToGlobalLog("http://example.com/a", "Held for %@", {"a URL"});
  // A run that logs on and on without a log holds a bounded number, the earliest.
  for (int i = 0; i < 1000; ++i) engine::LogMessageToGlobalLog(false, "filler %@", {std::to_string(i)});
  engine::CreateGlobalLogWindow();
  ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
  const std::string text = engine::CurrentGlobalLog()->Text();
  engine::CloseGlobalLog();
  EXPECT_NE(text.find("Error occurred:The uploads file could not be read (damaged).\r"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Held for a URL"), std::string::npos) << text;
  EXPECT_NE(text.find("http://example.com/a"), std::string::npos) << text;
  EXPECT_NE(text.find("filler 0\r"), std::string::npos) << text;
  EXPECT_EQ(text.find("filler 999\r"), std::string::npos) << text;

  engine::CreateGlobalLogWindow();
  ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
  const std::string again = engine::CurrentGlobalLog()->Text();
  engine::CloseGlobalLog();
  EXPECT_EQ(again.find("filler"), std::string::npos) << again;
}

TEST_F(TransferLogTest, DefaultFileIsInTheStateFolder) {
  auto file = engine::GlobalLogFile();
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->Name(), "Truvane Log.txt");
  EXPECT_EQ(file->Parent().Name(), "Truvane");
}

TEST(TransferLogSecrets, RedactionTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"GET /f HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: a\r\n",
       "GET /f HTTP/1.1\r\nAuthorization: <hidden>\r\nHost: a\r\n"},
      {"proxy-authorization: Digest x\rCookie: sid=1; t=2\rSet-Cookie: a=b\rX-Session-Key: k\r",
       "proxy-authorization: <hidden>\rCookie: <hidden>\rSet-Cookie: <hidden>\rX-Session-Key: <hidden>\r"},
      {"Location: https://u:p@x.example:8443/a?b=c", "Location: https://u:<hidden>@x.example:8443/a?b=c"},
      {"see ftp://user@host/ and http://h/x:y@z", "see ftp://user@host/ and http://h/x:y@z"},
      {"Cookies are nice: yes", "Cookies are nice: yes"},
      {"Content-Length: 12", "Content-Length: 12"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::RedactSecretsForLog(c.in), c.out) << c.in;
}

TEST_F(TransferLogTest, AppendNormalisesLinesAndHidesSecrets) {
  records_[7].log = std::string();
  engine::AppendTransferLog("a\r\nb\nc\r", 7, nullptr);
  engine::AppendTransferLog("Cookie: sid=42\n", 7, nullptr);
  EXPECT_EQ(*records_[7].log, "a\rb\rc\rCookie: <hidden>\r");
  engine::AppendTransferLog("dropped", 8, nullptr);  // not in the queue
  records_[9];                                       // loaded from the queue file: no log yet
  engine::AppendTransferLog("dropped", 9, nullptr);
  EXPECT_FALSE(records_[9].log.has_value());
}

TEST_F(TransferLogTest, RedrawProtocolWithAnOpenWindow) {
  engine::TransferLogRecord& r = records_[5];
  r.log = std::string();
  r.window = 77;
  EXPECT_EQ(engine::TransferInfoWindowText(r), "No transfer information to display.");

  engine::AppendTransferLog("one\r", 5, nullptr);
  engine::AppendTransferLog("two\r", 5, nullptr);
  EXPECT_EQ(windows_->redraws, (std::vector<engine::TransferInfoWindowId>{77}));  // one request for both
  auto first = engine::TakeUnshownTransferLog(5);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->replace);  // replaces the placeholder
  EXPECT_EQ(first->text, "one\rtwo\r");

  engine::AppendTransferLog("th\u00e9\r", 5, nullptr);
  auto second = engine::TakeUnshownTransferLog(5);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->replace);
  EXPECT_EQ(second->text, "th\u00e9\r");
  EXPECT_EQ(r.cleanSize, 12);
  EXPECT_FALSE(engine::TakeUnshownTransferLog(5).has_value());  // no request out

  engine::AppendTransferLog("own record\r", 5, &r);  // a caller's record never asks for a redraw
  EXPECT_EQ(windows_->redraws.size(), 2u);

  // A new run empties the log and the window; later lines are asked for again.
  engine::RefreshTransferLogView(5, nullptr);
  auto emptied = engine::TakeUnshownTransferLog(5);
  ASSERT_TRUE(emptied.has_value());
  EXPECT_TRUE(emptied->replace);
  EXPECT_EQ(emptied->text, "");
  engine::AppendTransferLog("again\r", 5, nullptr);
  EXPECT_EQ(windows_->redraws.back(), 77u);
  EXPECT_EQ(engine::TakeUnshownTransferLog(5)->text, "again\r");
}

TEST_F(TransferLogTest, OpeningTheWindowShowsTheWholeLog) {
  engine::TransferLogRecord& r = records_[3];
  r.log = "x\ry\r";
  r.logDirty = true;
  EXPECT_EQ(engine::TransferInfoWindowText(r), "x\ry\r");
  EXPECT_EQ(r.cleanSize, 4);
  EXPECT_FALSE(r.logDirty);
}
