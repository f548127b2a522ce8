// Without a display nobody can answer an alert, a sheet or a dialog: the real program,
// started headless, is led down each road that raises one (a metalink file it cannot read,
// opened or downloaded; an upload whose file is gone, whose folder the server lacks or
// whose peer is not there, or whose login the server refuses; a bookmarks file; a question
// asked by a script; a favourite server that refuses; a download whose server asks for a
// password, or offers a certificate nobody trusted). Each time the question is written to
// the transfer log with the answer given at once, the program goes on answering scripts,
// and a quit event or SIGTERM ends it cleanly.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/uploads_file.h"
#include "platform/files/refs/alias.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/program_process.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/test_certificates.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;

// What a case needs while it runs: the servers it started, the files it made.
struct Scene {
  std::unique_ptr<testservers::NginxServer> nginx;
  std::unique_ptr<testservers::VsftpdServer> ftp;
  std::unique_ptr<testservers::RefusingPort> refusing;
  std::string folder;  // a fresh folder for the case's files
};

struct QuestionCase {
  const char* name;
  // Files and preferences the run starts from.
  std::function<void(Scene&)> before;
  // Sent once the program answers; false when it could not be sent (a script that waits
  // for an answer nobody gives times out).
  std::function<bool(Scene&)> raise;
  // Texts the log must hold, each on the question's line.
  std::vector<std::string> logged;
  bool endWithSignal;  // SIGTERM, else the quit event
};

std::string UploadsFile() {
  return testsupport::TempHome() + "/.local/share/Truvane/Truvane Uploads";
}

// Opens `path` as a file handed to the program. The direct parameter is a list: a second
// item, a file that is not there (refused with a log line of its own), makes it one.
bool OpenDocument(const std::string& path) {
  const SendResult r = SendWords({"--timeout", "15", "aevt", "odoc", "----:fsrf=" + path,
                                  "----:fsrf=" + testsupport::TempHome() + "/no-extension"});
  // Answered: done (0), or failed with the reason the file that is not there gives (1).
  return r.status == 0 || r.status == 1;
}

// With `password` in the older clear-text key (the test has no stored-password key).
void WriteUploads(const upload::UploadItem& item, const std::string& password = "") {
  values::Value record = upload::EncodeUploadItem(item);
  if (!password.empty()) record.Put("pass", values::Value(password));
  const values::Value root(
      values::Dictionary{{"objects", values::Value(values::Dictionary{{item.uidString(), record}})},
                         {"order", values::Value(values::Array{values::Value(item.uidString())})}});
  auto bytes = values::WritePropertyList(root, values::PlistFormat::kXml);
  ASSERT_TRUE(bytes.ok());
  testsupport::WriteFile(UploadsFile(), std::string(bytes->begin(), bytes->end()));
}

// An upload waiting in the uploads file, started with the program.
upload::UploadItem WaitingUpload(const std::string& path, std::int32_t type, const std::string& host) {
  upload::UploadItem item;
  item.uid = values::Uuid::Generate();
  item.name = fs::path(path).filename().string();
  item.path = path;
  item.fileAlias = *files::MakeAlias(files::FileRef(path));
  item.size = 5;
  item.hostName = host;
  item.userName = "someone";
  item.uploadPath = "/";
  item.type = type;
  return item;
}

void StartUploadsAtLaunch() {
  WritePreferences(
      {{"start ul on launch", values::Value(true)}, {"start ul if connected", values::Value(false)}});
}

const std::string kMetalink4 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\">\n"
    "  <file name=\"example.iso\"><size>10</size><url>http://127.0.0.1:9/example.iso</url></file>\n"
    "</metalink>\n";
const std::string kDamagedMetalink =
    "<?xml version=\"1.0\"?><metalink version=\"3.0\" xmlns=\"http://www.metalinker.org/\"><files><file "
    "name=\"a.iso\"><resources><url>http://127.0.0.1:9/a.iso</url>";

const QuestionCase kCases[] = {
    {"DamagedMetalinkOpened",
     [](Scene& s) { testsupport::WriteFile(s.folder + "/damaged.metalink", kDamagedMetalink); },
     [](Scene& s) { return OpenDocument(s.folder + "/damaged.metalink"); },
     {"Alert (no display; answered \"OK\"): damaged.metalink does not appear to be a valid metalink file."},
     true},
    {"Metalink4Opened",
     [](Scene& s) { testsupport::WriteFile(s.folder + "/release.metalink", kMetalink4); },
     [](Scene& s) { return OpenDocument(s.folder + "/release.metalink"); },
     {"Alert (no display; answered \"OK\"): release.metalink does not appear to be a valid metalink file. It "
      "is "
      "a Metalink 4 file (RFC 5854). Only metalink files of version 3.0 can be read."},
     false},
    {"DownloadedMetalinkIsDamaged",
     [](Scene& s) {
       s.nginx = std::make_unique<testservers::NginxServer>();
       ASSERT_TRUE(s.nginx->ok());
       testsupport::WriteFile(s.nginx->WwwDir() + "/dl/broken.metalink", kDamagedMetalink);
     },
     [](Scene& s) {
       return !AddAndStart("http://127.0.0.1:" + std::to_string(s.nginx->HttpPort()) + "/dl/broken.metalink")
                   .empty();
     },
     {"Alert (no display; answered \"OK\"): broken.metalink does not appear to be a valid metalink file."},
     true},
    {"UploadWhoseFileIsGone",
     [](Scene& s) {
       s.refusing = std::make_unique<testservers::RefusingPort>();
       const std::string path = s.folder + "/gone.bin";
       testsupport::WriteFile(path, "bytes");
       WriteUploads(WaitingUpload(path, upload::kHostTypeFTP,
                                  "ftp://127.0.0.1:" + std::to_string(s.refusing->port())));
       fs::remove(path);
       StartUploadsAtLaunch();
     },
     [](Scene&) { return true; },
     {"Alert (no display; answered \"OK\"): The file gone.bin could not be uploaded because it could not be "
      "found"},
     false},
    {"UploadToAPeerNotFound",
     [](Scene& s) {
       const std::string path = s.folder + "/for-peer.bin";
       testsupport::WriteFile(path, "bytes");
       WriteUploads(WaitingUpload(path, upload::kHostTypeBonjourPeer, "Nowhere Mac"));
       StartUploadsAtLaunch();
     },
     [](Scene&) { return true; },
     {"Alert (no display; answered \"OK\"): The computer named Nowhere Mac could not be found on the "
      "network."},
     true},
    {"UploadIntoAFolderTheServerLacks",
     [](Scene& s) {
       s.ftp = std::make_unique<testservers::VsftpdServer>();
       ASSERT_TRUE(s.ftp->ok());
       const std::string path = s.folder + "/sent.bin";
       testsupport::WriteFile(path, "bytes");
       upload::UploadItem item =
           WaitingUpload(path, upload::kHostTypeFTP, "ftp://127.0.0.1:" + std::to_string(s.ftp->Port()));
       item.userName = s.ftp->User();
       item.uploadPath = s.ftp->FilesDir() + "/no-such-folder";
       WriteUploads(item, s.ftp->Password());
       StartUploadsAtLaunch();
     },
     [](Scene&) { return true; },
     {"Alert (no display; answered \"OK\"): The file \"sent.bin\" could not be uploaded to",
      "no-such-folder could not be found on the server."},
     true},
    {"DownloadAsksForAPassword",
     [](Scene& s) {
       s.nginx = std::make_unique<testservers::NginxServer>();
       ASSERT_TRUE(s.nginx->ok());
       testsupport::WriteFile(s.nginx->WwwDir() + "/locked/asked.bin", "bytes");
     },
     [](Scene& s) {
       return !AddAndStart("http://127.0.0.1:" + std::to_string(s.nginx->HttpPort()) + "/locked/asked.bin")
                   .empty();
     },
     {"Password Required (no display; answered \"Cancel\"): A user name and password are needed to download "
      "asked.bin from 127.0.0.1:"},
     false},
    {"DownloadFromASelfSignedServer",
     [](Scene& s) {
       s.nginx = std::make_unique<testservers::NginxServer>(
           std::map<std::string, testservers::TestIdentity>{{"self", testservers::MakeSelfSigned({})}});
       ASSERT_TRUE(s.nginx->ok());
       testsupport::WriteFile(s.nginx->WwwDir() + "/secret.bin", "bytes");
     },
     [](Scene& s) {
       return !AddAndStart("https://localhost:" + std::to_string(s.nginx->HttpsPort("self")) + "/secret.bin")
                   .empty();
     },
     {"Verify Certificate (no display; answered \"Cancel\"): The ",
      "certificate for localhost is unknown. Do you still want to connect?"},
     true},
    {"UploadLoginRefused",
     [](Scene& s) {
       s.ftp = std::make_unique<testservers::VsftpdServer>();
       ASSERT_TRUE(s.ftp->ok());
       const std::string path = s.folder + "/refused.bin";
       testsupport::WriteFile(path, "bytes");
       upload::UploadItem item =
           WaitingUpload(path, upload::kHostTypeFTP, "ftp://127.0.0.1:" + std::to_string(s.ftp->Port()));
       item.userName = s.ftp->User();
       item.uploadPath = "%2F" + s.ftp->FilesDir();
       WriteUploads(item, "not the password");
       StartUploadsAtLaunch();
     },
     [](Scene&) { return true; },
     {"Upload of refused.bin failed (no display; answered \"Cancel\"): The "},
     false},
    {"BookmarksFileOpened",
     [](Scene& s) { testsupport::WriteFile(s.folder + "/servers.fetchshortcuts", "no bookmarks in here"); },
     [](Scene& s) { return OpenDocument(s.folder + "/servers.fetchshortcuts"); },
     {"Alert (no display; answered \"OK\"): 0 bookmarks were imported."},
     false},
    {"QueueClearedByAScript",
     [](Scene& s) {
       s.refusing = std::make_unique<testservers::RefusingPort>();
       // A stopped queue: a download that is trying its server is not cleared, and asks nothing.
       WritePreferences({{"Start On Launch", false}});
     },
     [](Scene& s) {
       std::string out;
       if (Send("--timeout 10 TrES AUrl '----:TEXT=http://127.0.0.1:" + std::to_string(s.refusing->port()) +
                    "/kept.bin' Stqu:bool=false",
                out) != 0)
         return false;
       // Nobody says yes: the queue is kept, and the script is answered that it was not
       // cleared.
       return Send("--timeout 10 TrES AClr", out) == 1;
     },
     {"(no display; answered \"Cancel\"): You are about to delete all downloads. Do you want to move the "
      "associated files to the trash?"},
     true},
    {"FavouriteServerRefuses",
     [](Scene& s) {
       s.refusing = std::make_unique<testservers::RefusingPort>();
       const values::Dictionary entry{
           {"address", values::Value("127.0.0.1:" + std::to_string(s.refusing->port()))},
           {"user", values::Value("someone")},
           {"hostType", values::Value(1)},
           {"autoconnect", values::Value(true)}};
       WritePreferences(
           {{"Favouritesv2", values::Value(values::Dictionary{{"Refusing server", values::Value(entry)}})},
            {"Start On Launch", false}});
     },
     [](Scene&) { return true; },
     {"Alert (no display; answered \"OK\"): The connection to the FTP server", "has failed."},
     false},
};

class HeadlessQuestions : public ::testing::TestWithParam<QuestionCase> {
 protected:
  void SetUp() override {
    // Each case starts from nothing of the one before.
    for (const char* sub : {"/.local/share/Truvane", "/.config/Truvane", "/.local/state/Truvane"})
      fs::remove_all(testsupport::TempHome() + sub);
    scene_.folder = testsupport::MakeTempDir(GetParam().name);
  }
  Scene scene_;
};

// The log's line that holds `text`, or "".
std::string LineWith(const std::string& log, const std::string& text) {
  const auto at = log.find(text);
  if (at == std::string::npos) return {};
  const auto begin = log.rfind('\n', at);
  const auto end = log.find('\n', at);
  return log.substr(
      begin == std::string::npos ? 0 : begin + 1,
      end == std::string::npos ? std::string::npos : end - (begin == std::string::npos ? 0 : begin + 1));
}

bool LogHolds(const std::string& log, const std::vector<std::string>& texts) {
  const std::string line = LineWith(log, texts.front());
  if (line.empty()) return false;
  for (const std::string& text : texts)
    if (line.find(text) == std::string::npos) return false;
  return true;
}

TEST_P(HeadlessQuestions, TheQuestionIsLoggedAndAnsweredAndTheProgramGoesOn) {
  const QuestionCase& c = GetParam();
  c.before(scene_);
  if (HasFatalFailure()) return;

  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(std::chrono::seconds(30)))
      << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(c.raise(scene_)) << "the script was not answered";
  // The log reaches its file within half a minute.
  const bool logged =
      WaitUntil(std::chrono::seconds(60), [&] { return LogHolds(ReadIfExists(LogFile()), c.logged); });
  EXPECT_TRUE(logged) << ReadIfExists(LogFile()) << ReadIfExists(program.StandardErrorFile());
  std::string out;
  EXPECT_EQ(Send("--timeout 10 TrES GQSt", out), 0) << "scripts are still answered";

  int status = -1;
  if (c.endWithSignal) {
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(30), status)) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    EXPECT_TRUE(program.Quit(std::chrono::seconds(30))) << "the quit event did not end the program";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, HeadlessQuestions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QuestionCase>& info) { return info.param.name; });

}  // namespace
