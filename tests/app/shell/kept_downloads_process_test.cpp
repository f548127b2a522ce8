// The shipped program keeping its downloads through a kill -9: what a sender was told was
// taken is on the disk by the time it hears so, and a download that finished is never
// fetched again at the next start, nor written over, nor left with its package's
// bookkeeping beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/values/plist/plist.h"
#include "tests/app/shell/program_process.h"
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

void StartFresh(const values::Dictionary& prefs = {}) {
  fs::remove_all(QueueFile());
  fs::remove_all(LogFile());
  fs::remove_all(DownloadsFolder());
  fs::remove_all(PreferencesFile());
  values::Dictionary all = prefs;
  // The queue stays stopped unless a test starts it.
  all["Start On Launch"] = values::Value(false);
  WritePreferences(all);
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
    EXPECT_EQ(URLsIn(ReadIfExists(QueueFile())), handed);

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

  {
    Program again;
    ASSERT_TRUE(again.WaitUntilAnswering(60s)) << ReadIfExists(again.StandardErrorFile());
    std::string out;
    Send("--timeout 10 TrES StaQ", out);
    EXPECT_EQ(WaitForFinalStatus(uid, 60s), 256) << Info(uid);
    ASSERT_TRUE(again.Quit(60s)) << ReadIfExists(again.StandardErrorFile());
  }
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
  KillAtAndStartAgain({false,
                       [&](const std::string&) {
                         std::error_code ec;
                         return fs::file_size(package + "/downloadInfo", ec) > 0 && !ec;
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

}  // namespace
