// The shipped program keeping every change it answered for through a kill -9: a download
// removed, held, queued again or stopped, or the queue stopped under a running download, is
// found so at the next start, not back in the queue where a running queue would fetch it again. Each change
// is made in a program that starts from a queue file written whole (a clean quit), killed as soon as the
// change is answered, and read back by the next start. With the data folder on a full file system, a change
// that could not be kept is answered with an error, which the transfer log explains, and every change
// answered as made is there at the next start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/app/shell/program_process.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/platform/files/small_tmpfs.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

// The queued downloads lead to a port that refuses: nothing of them runs unless started.
const std::string kRefused = "http://127.0.0.1:1/";

// Statuses as the scripting suite answers them.
constexpr long kDownloading = 4, kQueued = 16, kHeld = 32, kStopped = 64;

std::string JournalOf(const std::string& file) {
  return fs::path(file).parent_path().string() + "/Truvane Queue.journal";
}

void StartFresh() {
  for (const std::string& path :
       {QueueFile(), JournalOf(QueueFile()), JournalOf(QueueFile()) + ".folding", LogFile()})
    fs::remove_all(path);
  fs::remove_all(DownloadsFolder());
  // The queue stays stopped unless a case starts a download itself.
  WritePreferences({{"Start On Launch", values::Value(false)}});
}

// Hands the URL over without starting the queue; the new download's UID, or empty.
std::string Add(const std::string& url) {
  const SendResult sent =
      SendWords({"--timeout", "10", "TrES", "AUrl", "----:TEXT=" + url, "Stqu:bool=false"});
  return sent.status == 0 ? LastLine(sent.out) : std::string();
}

long StatusOf(const std::string& uid) {
  std::string out;
  if (Send("--timeout 5 TrES JSta ----:magn=" + uid, out) != 0) return -1;
  return std::strtol(LastLine(out).c_str(), nullptr, 10);
}

// The UIDs of every download in the queue.
std::set<std::string> Listed() {
  std::set<std::string> uids;
  std::string out;
  if (Send("--timeout 10 TrES LQue", out) != 0) return {"(no answer)"};
  for (std::size_t at = out.find("Host: "); at != std::string::npos; at = out.find("Host: ", at + 1)) {
    const std::size_t tab = out.find('\t', at);
    if (tab == std::string::npos) break;
    uids.insert(out.substr(tab + 1, out.find('\t', tab + 1) - tab - 1));
  }
  return uids;
}

// Starts the queue, and waits until it runs. Senders are answered while the program still
// starts, and its start stops the queue, and what the queue runs, unless its settings say
// otherwise: a queue started before that is started at the end of the start instead.
bool StartQueue() {
  if (SendWords({"--timeout", "10", "TrES", "StaQ"}).status != 0) return false;
  return WaitUntil(30s, [] { return LastLine(SendWords({"--timeout", "5", "TrES", "GQSt"}).out) == "true"; });
}

// One change, as a sender makes it.
struct Change {
  const char* name;
  // Before the change, in a program whose state is then written whole by a clean quit:
  // the downloads the change works on.
  std::function<std::vector<std::string>()> prepare;
  // The change itself, up to its answer (and, for a change a task carries out after the
  // answer, up to the program saying it is made).
  std::function<void(const std::vector<std::string>& uids)> make;
  // What the next start must find.
  std::function<void(const std::vector<std::string>& uids)> check;
};

TEST(KeptChangesProcess, EveryAnsweredChangeSurvivesAKillRightAfterItsAnswer) {
  // A stop needs a download that runs: sent at 64 KB/s, it runs for minutes unless stopped.
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  testsupport::WriteFile(nginx.WwwDir() + "/slow/long.bin", std::string(16 << 20, 'l'));
  const std::string slow = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/slow/long.bin";

  const auto expectStatus = [](long status) {
    return [status](const std::vector<std::string>& uids) {
      for (const std::string& uid : uids) EXPECT_EQ(StatusOf(uid), status) << Info(uid);
    };
  };
  const auto send = [](const std::string& event, const std::string& uid, const std::string& answer) {
    const SendResult sent = SendWords({"--timeout", "10", "TrES", event, "----:magn=" + uid});
    ASSERT_EQ(sent.status, 0) << event << " " << sent.out << sent.err;
    if (!answer.empty()) {
      EXPECT_EQ(LastLine(sent.out), answer) << event;
    }
  };
  // Some bytes of the slow download are in: it runs and has something to keep.
  const auto running = [](const std::string& uid) {
    ASSERT_TRUE(WaitUntil(30s, [&] {
      return StatusOf(uid) == kDownloading && Info(uid).find("Downloading, 0 bytes") != 0;
    })) << Info(uid);
  };
  // What the status line said once the change was made; the next start must say the same.
  std::string saidBeforeTheKill;
  const auto queued = [](int n) {
    return [n] {
      std::vector<std::string> uids;
      for (int i = 0; i < n; ++i) uids.push_back(Add(kRefused + "kept" + std::to_string(i) + ".bin"));
      return uids;
    };
  };

  const Change changes[] = {
      {"remove", queued(2), [&](const std::vector<std::string>& uids) { send("ARem", uids[0], "0"); },
       [](const std::vector<std::string>& uids) {
         const std::set<std::string> listed = Listed();
         EXPECT_EQ(listed.count(uids[0]), 0u) << "the removed download came back";
         EXPECT_EQ(listed.count(uids[1]), 1u);
       }},
      {"hold", queued(2), [&](const std::vector<std::string>& uids) { send("AEh ", uids[0], ""); },
       [&](const std::vector<std::string>& uids) {
         EXPECT_EQ(StatusOf(uids[0]), kHeld) << Info(uids[0]);
         EXPECT_EQ(StatusOf(uids[1]), kQueued) << Info(uids[1]);
       }},
      {"queue again",
       [&] {
         std::vector<std::string> uids = queued(1)();
         send("AEh ", uids[0], "");
         return uids;
       },
       [&](const std::vector<std::string>& uids) { send("AEq ", uids[0], ""); }, expectStatus(kQueued)},
      // The answer comes before the task has stopped: the change is made once the status
      // says so.
      {"stop a running download", [&] { return std::vector<std::string>{Add(slow)}; },
       [&](const std::vector<std::string>& uids) {
         ASSERT_TRUE(StartQueue());
         running(uids[0]);
         send("Canc", uids[0], "0");
         ASSERT_TRUE(WaitUntil(20s, [&] { return StatusOf(uids[0]) == kStopped; })) << Info(uids[0]);
       },
       expectStatus(kStopped)},
      // A download the queue runs goes back to the head of the queue, with the bytes it had.
      {"stop the queue", [&] { return std::vector<std::string>{Add(slow)}; },
       [&](const std::vector<std::string>& uids) {
         ASSERT_TRUE(StartQueue());
         running(uids[0]);
         ASSERT_EQ(SendWords({"--timeout", "10", "TrES", "StoQ"}).status, 0);
         ASSERT_TRUE(WaitUntil(20s, [&] { return StatusOf(uids[0]) == kQueued; })) << Info(uids[0]);
         saidBeforeTheKill = Info(uids[0]);
       },
       [&](const std::vector<std::string>& uids) {
         EXPECT_EQ(StatusOf(uids[0]), kQueued);
         EXPECT_EQ(Info(uids[0]), saidBeforeTheKill);
       }},
  };

  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    StartFresh();
    std::vector<std::string> uids;
    {
      Program before;
      ASSERT_TRUE(before.WaitUntilAnswering(60s)) << ReadIfExists(before.StandardErrorFile());
      uids = change.prepare();
      for (const std::string& uid : uids) ASSERT_FALSE(uid.empty());
      ASSERT_TRUE(before.Quit(60s)) << ReadIfExists(before.StandardErrorFile());
    }
    {
      Program program;
      ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
      change.make(uids);
      program.Kill();
    }
    Program again;
    ASSERT_TRUE(again.WaitUntilAnswering(60s)) << ReadIfExists(again.StandardErrorFile());
    change.check(uids);
    again.Kill();
  }
  // The tests after this one in the same home start from no queue.
  StartFresh();
}

// Takes every byte a file system has left: big writes, then small ones, until it refuses
// even one.
void Fill(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  const std::string chunk(64 * 1024, 'f');
  for (std::size_t size : {chunk.size(), std::size_t{512}, std::size_t{1}}) {
    while (::write(fd, chunk.data(), size) > 0) {
    }
  }
  const int error = errno;
  ::close(fd);
  ASSERT_EQ(error, ENOSPC);
}

TEST(KeptChangesProcess, AChangeNeitherTheJournalNorTheFileTookIsAnsweredWithAnError) {
  testsupport::SmallTmpfs data("512k");
  TRUVANE_REQUIRE_TMPFS(data);
  const std::vector<std::pair<std::string, std::string>> env{{"XDG_DATA_HOME", data.path()}};
  const std::string uploadsFile = data.path() + "/Truvane/Truvane Uploads";
  fs::remove_all(LogFile());
  WritePreferences({{"Start On Launch", values::Value(false)},
                    {"start ul on launch", values::Value(false)},
                    {"start ul if connected", values::Value(false)}});
  const std::string files = testsupport::MakeTempDir("to-send");

  // Written whole while there is room: four waiting downloads, the last held.
  std::vector<std::string> before;
  {
    Program program(env);
    ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
    for (int i = 0; i < 4; ++i) before.push_back(Add(kRefused + "before" + std::to_string(i) + ".bin"));
    for (const std::string& uid : before) ASSERT_FALSE(uid.empty());
    ASSERT_EQ(SendWords({"--timeout", "10", "TrES", "AEh ", "----:magn=" + before[3]}).status, 0);
    ASSERT_TRUE(program.Quit(60s)) << ReadIfExists(program.StandardErrorFile());
  }

  // Each kind of change a sender is answered for, on a full file system. What it was
  // answered, and how to see at the next start that it is there.
  struct Answered {
    std::string what;
    SendResult answer;
    std::function<bool()> kept;
    bool upload = false;
  };
  std::vector<Answered> answered;
  std::string log;
  {
    Program program(env);
    ASSERT_TRUE(program.WaitUntilAnswering(60s)) << ReadIfExists(program.StandardErrorFile());
    ASSERT_NO_FATAL_FAILURE(Fill(data.path()));
    const auto change = [&](const std::string& what, std::vector<std::string> words,
                            std::function<bool(const SendResult&)> kept, bool upload = false) {
      words.insert(words.begin(), {"--timeout", "20", "TrES"});
      Answered a{what, SendWords(words), {}, upload};
      a.kept = [kept, answer = a.answer] { return kept(answer); };
      answered.push_back(std::move(a));
    };
    for (int i = 0; i < 12; ++i) {
      change("add " + std::to_string(i),
             {"AUrl", "----:TEXT=" + kRefused + "full" + std::to_string(i) + ".bin", "Stqu:bool=false"},
             [](const SendResult& answer) { return Listed().count(LastLine(answer.out)) == 1; });
    }
    change("remove", {"ARem", "----:magn=" + before[0]},
           [&](const SendResult&) { return Listed().count(before[0]) == 0; });
    change("hold", {"AEh ", "----:magn=" + before[1]},
           [&](const SendResult&) { return StatusOf(before[1]) == 32; });
    change("queue again", {"AEq ", "----:magn=" + before[3]},
           [&](const SendResult&) { return StatusOf(before[3]) == 16; });
    for (int i = 0; i < 6; ++i) {
      const std::string name = "upload" + std::to_string(i) + ".txt";
      testsupport::WriteFile(files + "/" + name, name);
      change(
          "upload " + name, {"STRa", "----:fsrf=" + files + "/" + name},
          [&uploadsFile, name](const SendResult&) {
            for (const auto& [uid, record] : KeptUploadRecords(uploadsFile)) {
              std::string kept;
              record.GetString("fileName", kept);
              if (kept == name) return true;
            }
            return false;
          },
          true);
    }
    // The log says why (it is not on the full file system).
    const auto refusedOf = [&](bool upload) {
      return std::any_of(answered.begin(), answered.end(),
                         [&](const Answered& a) { return a.upload == upload && a.answer.status != 0; });
    };
    WaitUntil(20s, [&] {
      // Headless, what a person must see goes to standard error as well.
      log = ReadIfExists(LogFile()) + ReadIfExists(program.StandardErrorFile());
      return (!refusedOf(false) || log.find("Couldn't save the queue file") != std::string::npos) &&
             (!refusedOf(true) || log.find("Couldn't write the uploads journal") != std::string::npos ||
              log.find("Couldn't save the uploads file") != std::string::npos);
    });
    program.Kill();
  }

  fs::remove(data.path() + "/filler");
  Program again(env);
  ASSERT_TRUE(again.WaitUntilAnswering(60s)) << ReadIfExists(again.StandardErrorFile());
  int refusedDownloads = 0, refusedUploads = 0;
  for (const Answered& a : answered) {
    SCOPED_TRACE(a.what);
    if (a.answer.status == 0) {
      EXPECT_TRUE(a.kept()) << "answered as made, and lost: " << a.answer.out;
      continue;
    }
    // Refused: the sender hears why, with no answer that says it was made, and the log
    // says what could not be written.
    EXPECT_EQ(a.answer.status, 1) << a.answer.err;
    EXPECT_NE(a.answer.err.find("could not be saved"), std::string::npos) << a.answer.err;
    EXPECT_EQ(a.answer.out, "");
    ++(a.upload ? refusedUploads : refusedDownloads);
  }
  // A full disk refuses what it cannot hold: without a refusal of each kind, the answers
  // above said nothing of a failure.
  EXPECT_GT(refusedDownloads, 0) << log;
  EXPECT_GT(refusedUploads, 0) << log;
  if (refusedDownloads > 0) {
    EXPECT_NE(log.find("Couldn't save the queue file"), std::string::npos) << log;
  }
  if (refusedUploads > 0) {
    EXPECT_TRUE(log.find("Couldn't write the uploads journal") != std::string::npos ||
                log.find("Couldn't save the uploads file") != std::string::npos)
        << log;
  }
  again.Kill();
}

}  // namespace
