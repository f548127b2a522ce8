// The shipped program keeping its downloads through a kill -9: what a sender was told was
// taken is on the disk by the time it hears so, a download that finished is never
// fetched again at the next start, nor written over, nor left with its package's
// bookkeeping beside it, and bytes left on disk are never joined to those of a file that
// changed on the server meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/engine/task/resume_file.h"
#include "app/queue/storage/queue_journal.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/program_process.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

// The URLs of the downloads in `text` (the queue file, or the program's list of its queue)
// that lead to the refusing port these tests hand over.
std::set<std::string> URLsIn(const std::string& text) {
  std::set<std::string> urls;
  const std::string lead = "http://127.0.0.1:1/";
  for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '<' && text[end] != '\n' && text[end] != '\r' &&
           text[end] != '\t')
      ++end;
    urls.insert(text.substr(at, end - at));
  }
  return urls;
}

// Where what was accepted since the queue file was written is kept, beside it.
std::string QueueJournal() {
  return QueueFile().substr(0, QueueFile().rfind('/')) + "/Truvane Queue.journal";
}
std::string QueueJournalFolding() {
  return QueueJournal() + ".folding";
}

void StartFresh(const values::Dictionary& prefs = {}) {
  fs::remove_all(QueueFile());
  fs::remove_all(QueueJournal());
  fs::remove_all(QueueJournalFolding());
  fs::remove_all(LogFile());
  fs::remove_all(DownloadsFolder());
  fs::remove_all(PreferencesFile());
  values::Dictionary all = prefs;
  // The queue stays stopped unless a test starts it.
  all["Start On Launch"] = values::Value(false);
  WritePreferences(all);
}

// Starts the program again, starts its queue, and waits until download `uid` finished.
void StartAgainUntilFinished(const std::string& uid) {
  Program again;
  ASSERT_TRUE(again.WaitUntilAnswering(60s)) << ReadIfExists(again.StandardErrorFile());
  std::string out;
  Send("--timeout 10 TrES StaQ", out);
  EXPECT_EQ(WaitForFinalStatus(uid, 60s), 256) << Info(uid);
  ASSERT_TRUE(again.Quit(60s)) << ReadIfExists(again.StandardErrorFile());
}

// Ten hand-offs of three URLs each, the queue stopped, killed the moment the last one is
// answered: every download is in the queue file, and the next start has them all. The
// scripting suite's hand-off (as the browser host and scripts send it) and the "addurl"
// service, as a desktop action sends it.
TEST(KeptDownloadsProcess, DownloadsHandedOverSurviveAKillRightAfterTheAnswer) {
  struct Sender {
    const char* name;
    std::function<SendResult(const std::vector<std::string>& urls)> send;
  };
  const Sender senders[] = {
      {"AUrl",
       [](const std::vector<std::string>& urls) {
         // A key given more than once makes a list.
         std::vector<std::string> words{"--timeout", "20", "TrES", "AUrl"};
         for (const std::string& url : urls) words.push_back("----:TEXT=" + url);
         words.push_back("Stqu:bool=false");
         return SendWords(words);
       }},
      {"addurl service",
       [](const std::vector<std::string>& urls) {
         std::string text;
         for (const std::string& url : urls) text += url + "\n";
         return SendWords({"--timeout", "20", "serv", "perf", "----:TEXT=addurl", "TEXT:utf8=" + text});
       }},
  };
  for (const Sender& sender : senders) {
    SCOPED_TRACE(sender.name);
    StartFresh();
    std::set<std::string> handed;
    {
      Program program;
      ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
      for (int event = 0; event < 10; ++event) {
        std::vector<std::string> urls;
        for (int i = 0; i < 3; ++i) {
          urls.push_back("http://127.0.0.1:1/" + std::string(sender.name[0] == 'A' ? "a" : "s") +
                         std::to_string(event) + "-" + std::to_string(i) + ".bin");
          handed.insert(urls.back());
        }
        const SendResult sent = sender.send(urls);
        ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
      }
      program.Kill();
    }
    // On the disk: in the queue file, or in the journal the next start replays over it.
    EXPECT_EQ(URLsIn(ReadIfExists(QueueFile()) + ReadIfExists(QueueJournalFolding()) +
                     ReadIfExists(QueueJournal())),
              handed);

    Program again;
    ASSERT_TRUE(again.WaitUntilAnswering(60s)) << ReadIfExists(again.StandardErrorFile());
    std::string listed;
    ASSERT_EQ(Send("--timeout 10 TrES LQue", listed), 0);
    EXPECT_EQ(URLsIn(listed), handed);
    again.Kill();
  }
}

// The downloads of the payload in the folder where finished files are filed, and the
// partial packages in the download folder: what a finished download leaves on disk.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t RequestsFor(const std::string& log, const std::string& path) {
  std::size_t n = 0;
  const std::string text = ReadIfExists(log);
  for (std::size_t at = text.find(" " + path + " "); at != std::string::npos;
       at = text.find(" " + path + " ", at + 1))
    ++n;
  return n;
}

// A download from a real server killed at one moment around its end. However the moment
// falls, the next start ends with the one filed file, whole, nothing left of its package,
// and a download that had finished is not fetched again.
struct Moment {
  bool finished;  // the download had finished when it was killed
  std::function<bool(const std::string& uid)> reached;
  values::Dictionary prefs;
};

std::string FiledPayload() {
  return FiledBinFolder() + "/payload.bin";
}

void KillAtAndStartAgain(const Moment& moment) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string body = testsupport::RandomBytes(3 * 1024 * 1024 + 123, 7);
  testsupport::WriteFile(nginx.WwwDir() + "/payload.bin", body);
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/payload.bin";
  const std::string filed = FiledPayload();
  StartFresh(moment.prefs);
  std::size_t requestsAtKill = 0;
  std::string uid;
  {
    Program program;
    ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
    uid = AddAndStart(url);
    ASSERT_FALSE(uid.empty());
    bool reached = false;
    for (const auto deadline = Clock::now() + 60s;
         !(reached = moment.reached(uid)) && Clock::now() < deadline;)
      std::this_thread::sleep_for(2ms);
    program.Kill();
    ASSERT_TRUE(reached);
    requestsAtKill = RequestsFor(nginx.HeadersLogPath(), "/payload.bin");
  }

  ASSERT_NO_FATAL_FAILURE(StartAgainUntilFinished(uid));
  if (moment.finished) {
    EXPECT_EQ(RequestsFor(nginx.HeadersLogPath(), "/payload.bin"), requestsAtKill)
        << ReadIfExists(nginx.HeadersLogPath());
  }
  ASSERT_TRUE(fs::exists(filed));
  EXPECT_TRUE(ReadIfExists(filed) == body) << "the filed file is not the server's";
  EXPECT_EQ(Entries(FiledBinFolder()), std::vector<std::string>{"payload.bin"});
  for (const std::string& name : Entries(DownloadsFolder()))
    EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
}

TEST(KeptDownloadsProcess, AKillInTheMiddleOfTheTransferResumesIntoTheOneFile) {
  const std::string package = DownloadsFolder() + "/payload.bin.partial";
  KillAtAndStartAgain(
      {false,
       [&](const std::string&) {
         engine::RangeList saved;
         return engine::ReadRangesFile(files::FileRef(package + "/downloadInfo"), -1, saved).ok() &&
                engine::SumRangeLengths(saved) > 0;
       },
       {{"Bandwidth Settings",
         values::Value(values::Dictionary{{"limit", values::Value(std::int64_t{1} << 20)},
                                          {"status", values::Value(true)}})}}});
}

TEST(KeptDownloadsProcess, AKillOnceTheStatusSaysFinishedFetchesNothingAgain) {
  KillAtAndStartAgain({true,
                       [](const std::string& uid) {
                         std::string out;
                         return Send("--timeout 5 TrES JSta ----:magn=" + uid, out) == 0 &&
                                LastLine(out) == "256";
                       },
                       {}});
}

TEST(KeptDownloadsProcess, AKillOnceTheLogSaysCompleteFetchesNothingAgain) {
  KillAtAndStartAgain({true,
                       [](const std::string&) {
                         return ReadIfExists(LogFile()).find("/payload.bin complete") != std::string::npos;
                       },
                       {}});
}

TEST(KeptDownloadsProcess, AKillTheMomentTheFileIsFiledFetchesNothingAgain) {
  KillAtAndStartAgain({true, [](const std::string&) { return fs::exists(FiledPayload()); }, {}});
}

// ---- A package whose bookkeeping claims more than it holds

// The first download is killed once its first bytes are on disk; what it left is then
// damaged, as a crash, a full disk or a hand edit can leave it. The next start must see
// it, say so, and file the server's file byte for byte, never a file with holes of zeros.
struct DamageCase {
  const char* name;
  // Given the package and the length of the server's bytes at the data file's start.
  std::function<void(const std::string& package, std::size_t held)> damage;
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

std::size_t CommonPrefix(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

class DamagedPackage : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPackage, IsToldAndFetchedAgainIntoTheServersFile) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string body = testsupport::RandomBytes(4 * 1024 * 1024 + 77, 11);
  testsupport::WriteFile(nginx.WwwDir() + "/payload.bin", body);
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/payload.bin";
  const std::string package = DownloadsFolder() + "/payload.bin.partial";
  StartFresh({{"Bandwidth Settings",
               values::Value(values::Dictionary{{"limit", values::Value(std::int64_t{512} * 1024)},
                                                {"status", values::Value(true)}})}});
  std::string uid;
  std::size_t held = 0;
  {
    Program program;
    ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
    uid = AddAndStart(url);
    ASSERT_FALSE(uid.empty());
    bool reached = false;
    for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline;
         std::this_thread::sleep_for(2ms)) {
      if ((reached = CommonPrefix(ReadIfExists(package + "/payload.bin"), body) >= 4096 &&
                     fs::exists(package + "/downloadVersion")))
        break;
    }
    program.Kill();
    ASSERT_TRUE(reached) << ReadIfExists(LogFile());
    held = CommonPrefix(ReadIfExists(package + "/payload.bin"), body);
    ASSERT_LT(held, body.size()) << "the download ended before the kill";
  }
  GetParam().damage(package, held);

  // The next start runs at full speed.
  values::Dictionary prefs;
  prefs["Start On Launch"] = values::Value(false);
  WritePreferences(prefs);
  std::string transferLog;
  {
    Program again;
    ASSERT_TRUE(again.WaitUntilAnswering(60s)) << ReadIfExists(again.StandardErrorFile());
    std::string out;
    Send("--timeout 10 TrES StaQ", out);
    EXPECT_EQ(WaitForFinalStatus(uid, 60s), 256) << Info(uid);
    Send("--timeout 10 TrES TLog ----:magn=" + uid, transferLog);
    ASSERT_TRUE(again.Quit(60s)) << ReadIfExists(again.StandardErrorFile());
  }
  const std::string filed = FiledPayload();
  ASSERT_TRUE(fs::exists(filed)) << transferLog;
  const std::string got = ReadIfExists(filed);
  EXPECT_EQ(got.size(), body.size());
  EXPECT_TRUE(got == body) << "the filed file is not the server's: " << CommonPrefix(got, body)
                           << " bytes agree\n"
                           << transferLog;
  EXPECT_NE(transferLog.find("payload.bin.partial\" is damaged"), std::string::npos) << transferLog;
  for (const std::string& name : Entries(DownloadsFolder()))
    EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(
    KeptDownloadsProcess, DamagedPackage,
    testing::Values(
        // The ranges name what really is on disk; the version file's size is far below it.
        DamageCase{"VersionSizeBelowTheReceivedBytes",
                   [](const std::string& package, std::size_t held) {
                     std::string version = ReadIfExists(package + "/downloadVersion");
                     std::string kept;
                     std::size_t at = 0;
                     for (std::size_t lf; (lf = version.find('\n', at)) != std::string::npos; at = lf + 1) {
                       const std::string line = version.substr(at, lf - at);
                       if (line.rfind("size=", 0) == 0) continue;
                       kept += line + "\n";
                       if (line == "version") kept += "size=100\n";
                     }
                     testsupport::WriteFile(package + "/downloadVersion", kept);
                     testsupport::WriteFile(package + "/downloadInfo", "0," + std::to_string(held) + "\n");
                   }},
        // A range that reaches past the file's end.
        DamageCase{"RangePastTheEnd",
                   [](const std::string& package, std::size_t) {
                     testsupport::WriteFile(package + "/downloadInfo", "0,99999999999\n");
                   }}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// ---- A kill between a download's new package and the save of the record naming it

// Applies `edit` to the record `uid` in `records` (an array of the queue's dictionaries);
// whether the record was there.
bool EditRecordIn(values::Value& records, const std::string& uid,
                  const std::function<void(values::Value&)>& edit) {
  bool found = false;
  if (values::Array* all = records.AsArray()) {
    for (values::Value& e : *all) {
      std::int64_t id = 0;
      if (e.GetInt64("UID", id) != values::Lookup::kOk || std::to_string(id) != uid) continue;
      found = true;
      edit(e);
    }
  }
  return found;
}

// The record `uid` as a kill before a save would have left it: `edit` applied wherever the
// queue keeps it, the queue file when one was written and every entry of the journal that
// the saves before an answer append to.
void EditTheKeptRecord(const std::string& uid, const std::function<void(values::Value&)>& edit) {
  bool found = false;
  if (fs::exists(QueueFile())) {
    auto read = values::ReadPropertyListFile(QueueFile());
    ASSERT_TRUE(read.ok());
    values::Value queue = *read;
    values::Dictionary* top = queue.AsDictionary();
    ASSERT_NE(top, nullptr);
    auto elements = top->find("Elements");
    ASSERT_TRUE(elements != top->end() && elements->second.IsArray());
    found = EditRecordIn(elements->second, uid, edit) || found;
    auto bytes = values::WritePropertyList(queue, values::PlistFormat::kXml);
    ASSERT_TRUE(bytes.ok());
    testsupport::WriteFile(QueueFile(), std::string(bytes->begin(), bytes->end()));
  }
  // Both journals: a save that had begun leaves the one it was folding in, which names the
  // queue file it applies over; that file may have been edited above, so it is named anew.
  for (const std::string& path : {QueueJournalFolding(), QueueJournal()}) {
    if (!fs::exists(path)) continue;
    const std::string held = ReadIfExists(path);
    queue::ParsedJournal journal =
        queue::ParseQueueJournal(std::span(reinterpret_cast<const std::uint8_t*>(held.data()), held.size()));
    // The kill may land in the middle of an append: an entry cut at the end is one the save
    // never finished, as a start drops it; damage anywhere before it is a fault.
    const std::string whole = held.substr(0, journal.validLength);
    ASSERT_FALSE(
        queue::ParseQueueJournal(std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()))
            .damaged)
        << path;
    std::string rewritten;
    for (values::Value& entry : journal.entries) {
      values::Dictionary* changes = entry.AsDictionary();
      ASSERT_NE(changes, nullptr);
      if (auto records = changes->find("Records"); records != changes->end())
        found = EditRecordIn(records->second, uid, edit) || found;
      auto bytes = values::WritePropertyList(entry, values::PlistFormat::kXml);
      ASSERT_TRUE(bytes.ok());
      rewritten += queue::FrameJournalEntry(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    if (journal.base) rewritten += queue::EncodeJournalBase(util::IdentifyFile(files::FileRef(QueueFile())));
    testsupport::WriteFile(path, rewritten);
  }
  ASSERT_TRUE(found) << "no record " << uid << " in the queue file or its journal";
}

// The record as a kill before its save leaves it: it names no package yet.
void ForgetThePackage(const std::string& uid) {
  EditTheKeptRecord(uid, [](values::Value& record) { record.Erase("file alias"); });
}

// Killed the moment the package is complete on disk ("properties.plist" is its last file),
// with the queue file as if the record's save had not come yet: the next start resumes
// into that package, and nothing of a package stays beside the filed file.
TEST(KeptDownloadsProcess, AKillBeforeTheRecordNamesItsPackageLeavesNoPackageBehind) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::string body = testsupport::RandomBytes(2 * 1024 * 1024 + 5, 13);
  testsupport::WriteFile(nginx.WwwDir() + "/payload.bin", body);
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/payload.bin";
  const std::string package = DownloadsFolder() + "/payload.bin.partial";
  // No encipherment, so that the test can edit the queue file; slow, so that the kill
  // comes while the download runs.
  StartFresh({{"Bandwidth Settings",
               values::Value(values::Dictionary{{"limit", values::Value(std::int64_t{256} * 1024)},
                                                {"status", values::Value(true)}})},
              {"encrypt queue", values::Value(false)}});
  std::string uid;
  {
    Program program;
    ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
    uid = AddAndStart(url);
    ASSERT_FALSE(uid.empty());
    bool made = false;
    for (const auto deadline = Clock::now() + 60s;
         !(made = fs::exists(package + "/properties.plist")) && Clock::now() < deadline;)
      std::this_thread::sleep_for(2ms);
    program.Kill();
    ASSERT_TRUE(made) << ReadIfExists(LogFile());
  }
  ASSERT_NO_FATAL_FAILURE(ForgetThePackage(uid));

  values::Dictionary prefs;
  prefs["Start On Launch"] = values::Value(false);
  prefs["encrypt queue"] = values::Value(false);
  WritePreferences(prefs);
  ASSERT_NO_FATAL_FAILURE(StartAgainUntilFinished(uid));
  const std::string filed = FiledPayload();
  ASSERT_TRUE(fs::exists(filed)) << ReadIfExists(LogFile());
  EXPECT_TRUE(ReadIfExists(filed) == body) << "the filed file is not the server's";
  EXPECT_EQ(Entries(FiledBinFolder()), std::vector<std::string>{"payload.bin"});
  for (const std::string& name : Entries(DownloadsFolder()))
    EXPECT_EQ(name.find(".partial"), std::string::npos) << name << "\n" << ReadIfExists(LogFile());
}

// ---- A kill, then a change of the file on the server

// The server side of the next tests: one file, first in one version, then in another.
class ChangingFile {
 public:
  virtual ~ChangingFile() = default;
  virtual bool ok() const = 0;
  virtual std::string Url() const = 0;
  // The file's content and its modification time (what Last-Modified and MDTM name).
  virtual void Put(const std::string& bytes, fs::file_time_type when) = 0;
  // What the server said, where it keeps an account of it (shown when a download stalls).
  virtual std::string Log() const { return {}; }
};

class VsftpdFile final : public ChangingFile {
 public:
  bool ok() const override { return server_.ok(); }
  std::string Url() const override {
    return "ftp://" + server_.User() + ":" + server_.Password() +
           "@127.0.0.1:" + std::to_string(server_.Port()) + "/payload.bin";
  }
  void Put(const std::string& bytes, fs::file_time_type when) override {
    server_.PutFile("payload.bin", bytes);
    fs::last_write_time(server_.FilesDir() + "/payload.bin", when);
  }
  std::string Log() const override { return server_.ProtocolLog(); }

 private:
  testservers::VsftpdServer server_{{.log_protocol = true}};
};

// An FTP server that names no time for its files (no MDTM): only its size and its bytes
// tell a version.
class FtpWithoutTimesFile final : public ChangingFile {
 public:
  bool ok() const override { return server_.ok(); }
  std::string Url() const override { return server_.Url("ftp", "payload.bin"); }
  void Put(const std::string& bytes, fs::file_time_type when) override {
    server_.PutFile("payload.bin", bytes);
    fs::last_write_time(server_.FilesDir() + "/payload.bin", when);
  }

 private:
  testservers::PyftpdlibServer server_{{.mdtm = false}};
};

// nginx naming its versions by Last-Modified alone, as many static servers do.
class NginxWithoutETagFile final : public ChangingFile {
 public:
  NginxWithoutETagFile() { fs::create_directories(server_.WwwDir() + "/noetag"); }
  bool ok() const override { return server_.ok(); }
  std::string Url() const override {
    return "http://127.0.0.1:" + std::to_string(server_.HttpPort()) + "/noetag/payload.bin";
  }
  void Put(const std::string& bytes, fs::file_time_type when) override {
    const std::string path = server_.WwwDir() + "/noetag/payload.bin";
    testsupport::WriteFile(path, bytes);
    fs::last_write_time(path, when);
  }

 private:
  testservers::NginxServer server_;
};

// The record as a kill before its save leaves it: the record names neither the size
// nor the version the download has learned, only what it was added with.
void ForgetWhatTheQueueLearned(const std::string& uid) {
  EditTheKeptRecord(uid, [](values::Value& e) {
    e.Put("file size", values::Number::Int64(0));
    values::Dictionary* record = e.AsDictionary();
    ASSERT_NE(record, nullptr);
    auto urls = record->find("url data");
    ASSERT_TRUE(urls != record->end() && urls->second.IsArray());
    for (values::Value& entry : *urls->second.AsArray()) {
      entry.Erase("ETag");
      entry.Erase("dateString");
    }
  });
}

enum class ServerKind { kVsftpd, kFtpWithoutTimes, kNginxWithoutETag };
enum class KillMoment { kFirstBytes, kRangesSaved };

struct ChangedFileCase {
  const char* name;
  ServerKind server;
  KillMoment moment;
};

// The download is killed right after its first bytes land in the data file (its start is
// no longer zeros: the file may be given its full length before any byte comes), or once
// the ranges file lists received bytes (its timer first writes them 0.3 s after the start
// and then every 15 s, so the first run is held to a rate that keeps it going past that),
// with the queue file as if its save had not come yet. The file then changes on the
// server, in place (the same size, only the time tells) or to another size, and the next
// start must file the new version, byte for byte.
class ChangedFileAfterAKill : public testing::TestWithParam<ChangedFileCase> {};

TEST_P(ChangedFileAfterAKill, IsFetchedAnewNeverJoined) {
  const ChangedFileCase& c = GetParam();
  constexpr std::size_t kOldSize = 16 * 1024 * 1024 + 123;
  const std::string package = DownloadsFolder() + "/payload.bin.partial";
  const std::function<bool()> reached = [&]() -> bool {
    if (c.moment == KillMoment::kFirstBytes) {
      std::ifstream data(package + "/payload.bin", std::ios::binary);
      std::string start(4096, '\0');
      data.read(start.data(), static_cast<std::streamsize>(start.size()));
      start.resize(static_cast<std::size_t>(data.gcount()));
      return start.find_first_not_of('\0') != std::string::npos;
    }
    engine::RangeList saved;
    return engine::ReadRangesFile(files::FileRef(package + "/downloadInfo"), -1, saved).ok() &&
           engine::SumRangeLengths(saved) > 0;
  };
  unsigned seed = 40;
  for (const bool sameSize : {true, false}) {
    SCOPED_TRACE(sameSize ? "the same size" : "another size");
    std::unique_ptr<ChangingFile> server;
    if (c.server == ServerKind::kVsftpd) {
      server = std::make_unique<VsftpdFile>();
    } else if (c.server == ServerKind::kFtpWithoutTimes) {
      server = std::make_unique<FtpWithoutTimesFile>();
    } else {
      server = std::make_unique<NginxWithoutETagFile>();
    }
    ASSERT_TRUE(server->ok());
    const std::string before = testsupport::RandomBytes(kOldSize, seed++);
    const std::string after = testsupport::RandomBytes(sameSize ? kOldSize : kOldSize + 54321, seed++);
    const auto now = fs::file_time_type::clock::now();
    server->Put(before, now - std::chrono::hours(1));
    // No encipherment, so that the test can edit the queue file.
    StartFresh({{"Bandwidth Settings",
                 values::Value(values::Dictionary{{"limit", values::Value(std::int64_t{768} * 1024)},
                                                  {"status", values::Value(true)}})},
                {"encrypt queue", values::Value(false)}});
    std::string uid;
    {
      Program program;
      ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
      uid = AddAndStart(server->Url());
      ASSERT_FALSE(uid.empty());
      bool done = false;
      for (const auto deadline = Clock::now() + 60s; !(done = reached()) && Clock::now() < deadline;)
        std::this_thread::sleep_for(2ms);
      program.Kill();
      ASSERT_TRUE(done) << ReadIfExists(LogFile()) << "\nthe server's log:\n" << server->Log();
    }
    engine::RangeList saved;
    (void)engine::ReadRangesFile(files::FileRef(package + "/downloadInfo"), -1, saved);
    ASSERT_LT(engine::SumRangeLengths(saved), static_cast<std::int64_t>(kOldSize))
        << "the download ended before the kill: nothing was left to resume\n"
        << ReadIfExists(package + "/downloadInfo");
    ForgetWhatTheQueueLearned(uid);
    server->Put(after, now);

    // The next start runs at full speed.
    values::Dictionary prefs;
    prefs["Start On Launch"] = values::Value(false);
    prefs["encrypt queue"] = values::Value(false);
    WritePreferences(prefs);
    ASSERT_NO_FATAL_FAILURE(StartAgainUntilFinished(uid));
    const std::string filed = FiledPayload();
    ASSERT_TRUE(fs::exists(filed)) << ReadIfExists(LogFile());
    const std::string got = ReadIfExists(filed);
    EXPECT_EQ(got.size(), after.size());
    EXPECT_TRUE(got == after) << "the filed file is not the server's new version\n"
                              << ReadIfExists(LogFile());
  }
}

INSTANTIATE_TEST_SUITE_P(
    KeptDownloadsProcess, ChangedFileAfterAKill,
    testing::Values(
        ChangedFileCase{"FTPFirstBytes", ServerKind::kVsftpd, KillMoment::kFirstBytes},
        ChangedFileCase{"FTPRangesSaved", ServerKind::kVsftpd, KillMoment::kRangesSaved},
        ChangedFileCase{"FTPWithoutTimesFirstBytes", ServerKind::kFtpWithoutTimes, KillMoment::kFirstBytes},
        ChangedFileCase{"FTPWithoutTimesRangesSaved", ServerKind::kFtpWithoutTimes, KillMoment::kRangesSaved},
        ChangedFileCase{"NoETagFirstBytes", ServerKind::kNginxWithoutETag, KillMoment::kFirstBytes},
        ChangedFileCase{"NoETagRangesSaved", ServerKind::kNginxWithoutETag, KillMoment::kRangesSaved}),
    [](const testing::TestParamInfo<ChangedFileCase>& info) { return std::string(info.param.name); });

}  // namespace
