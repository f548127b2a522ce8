// Uploads to the file-hosting service: the chunk sizes, the form fields and the exact bytes
// of a chunk's body, what the API's and the chunk scripts' replies are read as, and whole
// uploads through the real queue and engine against a loopback stand-in of the service
// (its API, its two chunk scripts, a busy answer, bad bodies), stopped and started again
// from the service's own count.

#include "app/upload/engine/file_host_upload.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/network/exchange_bound.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/uploads_file.h"
#include "app/upload/queue/uploads_journal.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/net/proxy/proxy_settings.h"
#include "platform/values/dates/clock.h"
#include "platform/values/digest.h"
#include "tests/app/upload/upload_test_support.h"
#include "tests/servers/file_host_test_server.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RunUntil;
using upload::FileHostChunk;

TEST(FileHostChunkSizeTest, FirstChunkSmallLaterChunksPacedAndCapped) {
  struct Case {
    const char* what;
    std::int64_t fileSize, offset;
    int samples;
    double rate;
    FileHostChunk chunk;
  };
  const Case cases[] = {
      {"a small file goes in one chunk", 10000, 0, 0, 0, {10000, true}},
      {"3 MB starts with 16 KiB", 3000000, 0, 20, 100, {16384, false}},
      {"100 KB/s: 45 seconds' worth", 10000000, 16384, 20, 100, {4608000, false}},
      {"100 KB/s with 3 MB left: the rest", 3000000 + 16384, 16384, 20, 100, {3000000, true}},
      {"10 KB/s: at least 1 MiB", 3000000, 16384, 20, 10, {1048576, false}},
      {"too few samples: 1 MiB", 30000000, 16384, 9, 100, {1048576, false}},
      {"a fast line is capped", 90000000, 16384, 30, 10000, {9999999, false}},
      {"the rest when less remains", 3000000, 2000000, 20, 10, {1000000, true}},
      {"exactly a chunk left is the last", 16384 + 1048576, 16384, 0, 0, {1048576, true}},
      {"nothing left", 5000, 5000, 0, 0, {0, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upload::FileHostChunkSize(c.fileSize, c.offset, c.samples, c.rate), c.chunk) << c.what;
  }
}

TEST(FileHostBodyTest, FieldsInOrderForEachAccountAndChunk) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const values::Dictionary started{{"fileid", values::Value("123")}, {"killcode", values::Value("456")}};
  struct Case {
    const char* what;
    values::Dictionary attributes;
    upload::FileHostAccount account;
    std::int64_t offset;
    bool last;
    Fields fields;
  };
  const Case cases[] = {
      {"nothing known, one chunk", {}, {}, 0, true, {{"rsapi_v1", "1"}}},
      {"first of several", {}, {}, 0, false, {{"rsapi_v1", "1"}, {"incomplete", "1"}}},
      {"the item's user beats the setting",
       {},
       {.itemUser = "me",
        .itemPassword = "pw",
        .settingLogin = "set",
        .settingPassword = "",
        .settingLoginExists = true,
        .accountType = 1},
       0,
       false,
       {{"login", "me"}, {"password", "pw"}, {"rsapi_v1", "1"}, {"incomplete", "1"}}},
      {"a premium account logs in",
       {},
       {.itemUser = "",
        .itemPassword = "",
        .settingLogin = "acct",
        .settingPassword = "spw",
        .settingLoginExists = true,
        .accountType = 2},
       0,
       true,
       {{"login", "acct"}, {"password", "spw"}, {"rsapi_v1", "1"}}},
      {"other accounts are free account ids",
       {},
       {.itemUser = "",
        .itemPassword = "",
        .settingLogin = "free",
        .settingPassword = "",
        .settingLoginExists = true,
        .accountType = 1},
       0,
       true,
       {{"freeaccountid", "free"}, {"rsapi_v1", "1"}}},
      {"a resumed file's last chunk is complete",
       started,
       {},
       5000,
       true,
       {{"fileid", "123"}, {"killcode", "456"}, {"rsapi_v1", "1"}, {"complete", "1"}}},
      {"a resumed file's middle chunk",
       started,
       {},
       5000,
       false,
       {{"fileid", "123"}, {"killcode", "456"}, {"rsapi_v1", "1"}, {"incomplete", "1"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upload::FileHostFields(c.attributes, c.account, c.offset, c.last), c.fields) << c.what;
  }
}

TEST(FileHostBodyTest, ExactBytesAroundTheChunk) {
  const upload::FileHostBody body = upload::BuildRapidShareUploadBody(
      "--TRRSBoundary12345", {{"fileid", "9"}, {"rsapi_v1", "1"}}, "a \xC3\xA9.bin", 100);
  EXPECT_EQ(body.contentType, "multipart/form-data; boundary=TRRSBoundary12345");
  EXPECT_EQ(body.fields,
            "--TRRSBoundary12345\r\nContent-Disposition: form-data; name=\"fileid\"\r\n\r\n9\r\n"
            "--TRRSBoundary12345\r\nContent-Disposition: form-data; name=\"rsapi_v1\"\r\n\r\n1\r\n"
            "--TRRSBoundary12345\r\nContent-Disposition: form-data; name=\"filecontent\"; "
            "filename=\"a \xC3\xA9.bin\"\r\n\r\n");
  EXPECT_EQ(body.footer, "\r\n--TRRSBoundary12345--\r\n");
  EXPECT_EQ(body.contentLength, static_cast<std::int64_t>(body.fields.size() + body.footer.size() + 100));
  const upload::FileHostBody unnamed = upload::BuildRapidShareUploadBody("--B", {}, "", 0);
  EXPECT_NE(unnamed.fields.find("filename=\"Unknown file\""), std::string::npos);
}

TEST(FileHostRepliesTest, APIAnswersAndChunkReplies) {
  struct APICase {
    std::string body;
    std::optional<std::int64_t> number;
  };
  const APICase api[] = {
      {"7", 7},
      {"123456789012", 123456789012},
      {"1234567890123", std::nullopt},  // 13 characters
      {"", std::nullopt},
      {"\xE9\xFF"
       "1",
       std::nullopt},
      {"12\n", 12},
      {"ERROR: x", std::nullopt},
      {"-5", std::nullopt},
  };
  for (const APICase& c : api) {
    EXPECT_EQ(upload::ParseFileHostAPIBody(c.body), c.number) << c.body;
  }
  const upload::FileHostReply first = upload::ParseFileHostReply(
      "File1.1=http://h/files/4242/a.bin\nFile1.2=http://h/files/4242/a.bin?killcode=99887\nFile1.3=1\n");
  EXPECT_EQ(first.fileID, "4242");
  EXPECT_EQ(first.killCode, "99887");
  EXPECT_EQ(first.downloadURL, "http://h/files/4242/a.bin");
  EXPECT_EQ(first.killURL, "http://h/files/4242/a.bin?killcode=99887");
  EXPECT_FALSE(first.complete);
  EXPECT_FALSE(first.chunkCount);
  EXPECT_EQ(upload::ParseFileHostReply("CHUNK,1064960").chunkCount, 1064960);
  struct CompleteCase {
    const char* text;
    std::optional<std::int64_t> held;
  };
  const CompleteCase completes[] = {{"complete,3000000", 3000000},
                                    {"COMPLETE,3000000\n", 3000000},
                                    {"COMPLETE,0cc175b9c0f1b6a831c399e269772661", std::nullopt},
                                    {"COMPLETE,", std::nullopt},
                                    {"COMPLETE,1234567890123456789", std::nullopt}};
  for (const CompleteCase& c : completes) {
    const upload::FileHostReply reply = upload::ParseFileHostReply(c.text);
    EXPECT_TRUE(reply.complete) << c.text;
    EXPECT_EQ(reply.completeCount, c.held) << c.text;
  }
  const upload::FileHostReply none = upload::ParseFileHostReply("ERROR: File not found.");
  EXPECT_TRUE(none.fileID.empty() && none.killCode.empty() && !none.complete && !none.chunkCount);
}

// The first request of a stretch of the stand-in's log: lines of requests that began before
// it (their end, a chunk cut short) are passed over.
std::string FirstRequest(const std::string& log) {
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if ((line.rfind("GET ", 0) == 0 || line.rfind("POST ", 0) == 0) &&
        line.find("cut short") == std::string::npos)
      return line;
  }
  return {};
}

// The bytes of the file the stand-in was sent in chunk POSTs read whole ("POST PATH FIELDS
// BYTES" lines).
std::int64_t PostedFileBytes(const std::string& log) {
  std::int64_t total = 0;
  for (std::size_t at = log.find("\nPOST "); at != std::string::npos; at = log.find("\nPOST ", at + 1)) {
    const std::size_t end = log.find('\n', at + 1);
    const std::string line = log.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (line.find("cut short") != std::string::npos) continue;
    total += std::max<std::int64_t>(0, std::atoll(line.c_str() + line.rfind(' ') + 1));
  }
  return total;
}

class FileHostUploadTest : public uploadtest::UploadsFixture {
 protected:
  void Point(const testservers::FileHostServer& server) {
    util::WriteSetting(util::kFileHostAPIHostKey, server.APIHost());
    util::WriteSetting(util::kFileHostUploadServerPatternKey, server.UploadServerPattern());
  }
  void TearDown() override {
    engine::SetExchangeTimeScale(1.0);
    util::RemoveSetting(util::kFileHostAPIHostKey);
    util::RemoveSetting(util::kFileHostUploadServerPatternKey);
    UploadsFixture::TearDown();
  }
  static std::string Attribute(const upload::UploadItem& item, const char* key) {
    auto found = item.customAttributes.find(key);
    return found != item.customAttributes.end() && found->second.AsString() ? *found->second.AsString()
                                                                            : std::string();
  }
  static std::string Log(const upload::UploadItem& item) { return upload::LogPlainText(item.log); }
  // An upload of `body` as `name` to the stand-in, started and run until the stand-in holds
  // the chunk its hold fault names; null, the failure said, when it does not come to that.
  upload::UploadItemRef StartUntilHeld(const testservers::FileHostServer& server, const std::string& name,
                                       const std::string& body) {
    Point(server);
    const std::string local = testsupport::MakeTempDir("filehost") + "/" + name;
    testsupport::WriteFile(local, body);
    auto item = upload::UploadItemEnqueueRapidShareFile(local);
    if (!item || !upload::StartUpload(item)) {
      ADD_FAILURE() << "the upload of " << name << " did not start";
      return nullptr;
    }
    if (!RunUntil([&] { return server.Requests().find("HOLDING") != std::string::npos; }, 30s)) {
      ADD_FAILURE() << Log(*item) << server.Requests();
      return nullptr;
    }
    return item;
  }
  // Starts the stopped item again: the service is asked for its count before anything is
  // sent (the stopped upload's last chunk may still be logged first, cut short, by the
  // stand-in's other connection), the file is never begun again, and the service ends
  // holding it whole under the id it had.
  static void StartAgainGoesOnFromTheCount(const testservers::FileHostServer& server,
                                           const upload::UploadItemRef& item, const std::string& body) {
    const std::string fileID = Attribute(*item, "fileid");
    const std::size_t before = server.Requests().size();
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
    EXPECT_EQ(Attribute(*item, "fileid"), fileID);
    EXPECT_EQ(values::Sha1Hex(server.Held(fileID)), values::Sha1Hex(body))
        << server.Held(fileID).size() << "\n"
        << server.Requests() << Log(*item);
    const std::string again = server.Requests().substr(before);
    EXPECT_EQ(
        FirstRequest(again).rfind(
            "GET /cgi-bin/rsapi.cgi sub=checkincomplete_v1&fileid=" + fileID + "&killcode=77" + fileID, 0),
        0u)
        << again;
    EXPECT_EQ(again.find("upload.cgi"), std::string::npos) << "the file was begun again: " << again;
  }
};

// A 3 MB file in chunks: 16 KiB to the upload script, a busy resume script answered 421
// and tried again after the count was asked, then the rest; the service holds it whole
// and the item keeps the links.
TEST_F(FileHostUploadTest, ThreeMegabytesGoUpInChunksAndTheLinksAreKept) {
  testservers::FileHostServer server("busy-resume");
  ASSERT_TRUE(server.ok());
  Point(server);
  upload::SetUploadTimeScale(0.02);
  const std::string local = testsupport::MakeTempDir("filehost") + "/three.bin";
  const std::string body = testsupport::RandomBytes(3 * 1000 * 1000, 5);
  testsupport::WriteFile(local, body);
  auto item = upload::UploadItemEnqueueRapidShareFile(local);
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item) << server.Requests();
  const std::string fileID = Attribute(*item, "fileid");
  ASSERT_FALSE(fileID.empty()) << Log(*item);
  EXPECT_EQ(values::Sha1Hex(server.Held(fileID)), values::Sha1Hex(body));
  EXPECT_EQ(Attribute(*item, "killcode"), "77" + fileID);
  EXPECT_EQ(Attribute(*item, "ulServer"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(Attribute(*item, "downloadurl"),
            "http://" + server.APIHost() + "/files/" + fileID + "/three.bin");
  EXPECT_EQ(Attribute(*item, "killurl"),
            "http://" + server.APIHost() + "/files/" + fileID + "/three.bin?killcode=77" + fileID);
  const std::string requests = server.Requests();
  EXPECT_NE(requests.find("POST /cgi-bin/upload.cgi [('filename', 'three.bin'), ('incomplete', '1'), "
                          "('rsapi_v1', '1')] 16384"),
            std::string::npos)
      << requests;
  EXPECT_NE(requests.find("('complete', '1')"), std::string::npos) << requests;
  EXPECT_NE(Log(*item).find("Server is busy, retrying in 20 seconds"), std::string::npos) << Log(*item);
}

// The file id the disk holds for the one upload (its journal's last word, else the uploads
// file's), "" when none: what a program killed now would resume from.
std::string KeptFileID() {
  auto file = upload::UploadsFileRef();
  if (!file.ok()) return {};
  auto fileIDOf = [](const values::Value& record) {
    const values::Value* attributes = nullptr;
    std::string id;
    if (record.GetDictionary("customAttributes", attributes) == values::Lookup::kOk)
      attributes->GetString("fileid", id);
    return id;
  };
  const std::string journal = file->Parent().Child(upload::kUploadsJournalName).Path();
  std::string id;
  if (std::filesystem::exists(file->Path())) {
    const std::string bytes = testsupport::ReadFile(file->Path());
    if (auto archive = upload::ReadUploadsArchive(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) {
      for (const auto& entry : archive->items) {
        const std::string kept = fileIDOf(upload::EncodeUploadItem(*entry.item));
        if (!kept.empty()) id = kept;
      }
    }
  }
  if (std::filesystem::exists(journal)) {
    const std::string bytes = testsupport::ReadFile(journal);
    const upload::UploadsJournal read = upload::ReadUploadsJournal(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (const auto& entry : read.entries) {
      for (const auto& record : entry.records) id = fileIDOf(record.record);
    }
  }
  return id;
}

// The service's answer to the first chunk names the file; the worker's next request (the
// count asked for that file) must not go before the main thread has put that name on the
// disk, or a program killed in between begins the file again at its next start. With the
// main thread held still, no request may name the file; once it runs, the request goes,
// and by then the disk holds the name.
TEST_F(FileHostUploadTest, NoRequestNamesTheFileBeforeTheServicesNameForItIsKept) {
  testservers::FileHostServer server("hold-upload");
  ASSERT_TRUE(server.ok());
  const std::string body = testsupport::RandomBytes(200 * 1000, 8);
  auto item = StartUntilHeld(server, "kept.bin", body);
  ASSERT_TRUE(item);
  const std::string fileID = "1001";
  const std::string naming = "fileid=" + fileID;
  EXPECT_EQ(KeptFileID(), "");
  server.Release();
  // The main thread does not run here: whatever the worker posts waits in its queue. The
  // worker's answer comes within milliseconds of the release when nothing holds it back;
  // the bound only ends the wait for a request that must not come.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  bool named = false;
  while (!named && std::chrono::steady_clock::now() < deadline) {
    named = server.Requests().find(naming) != std::string::npos;
    if (!named) std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(named) << "a request named the file before its name was kept:\n" << server.Requests();
  ASSERT_TRUE(RunUntil([&] { return server.Requests().find(naming) != std::string::npos; }, 30s))
      << Log(*item) << server.Requests();
  EXPECT_EQ(KeptFileID(), fileID) << server.Requests();
  ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
  EXPECT_EQ(values::Sha1Hex(server.Held(fileID)), values::Sha1Hex(body));
}

// Files of this process can grow no further while it lives: every write of the uploads file
// and its journal fails (EFBIG), as on a full disk, and nothing else changes.
class NoFileGrows {
 public:
  NoFileGrows() {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    signal_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, before_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoFileGrows() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, signal_);
  }
  NoFileGrows(const NoFileGrows&) = delete;
  NoFileGrows& operator=(const NoFileGrows&) = delete;

 private:
  rlimit before_{};
  sighandler_t signal_ = SIG_DFL;
};

// The service's name for the file cannot be put on the disk (a full disk): the upload goes
// no further than a restart would know, and ends failed saying why. Started again after the
// program was killed, from what the disk holds, the file goes up once: the service never
// holds it whole twice.
TEST_F(FileHostUploadTest, ANameTheDiskCannotTakeEndsTheUploadAndARestartSendsTheFileOnce) {
  testservers::FileHostServer server("hold-upload");
  ASSERT_TRUE(server.ok());
  const std::string body = testsupport::RandomBytes(200 * 1000, 13);
  auto item = StartUntilHeld(server, "unsaved.bin", body);
  ASSERT_TRUE(item);
  {
    NoFileGrows full;
    server.Release();
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
  }
  EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
  EXPECT_NE(item->lastFailure.find("could not be saved"), std::string::npos) << item->lastFailure;
  EXPECT_EQ(server.Requests().find("fileid=1001"), std::string::npos)
      << "a request named the file the disk does not know:\n"
      << server.Requests();
  EXPECT_EQ(KeptFileID(), "");

  // The next start, after a kill: only what the disk holds.
  upload::ClearUploadTables();
  ASSERT_TRUE(upload::LoadUploadQueue().ok());
  ASSERT_EQ(upload::Uploads().queueOrder.size(), 1u);
  auto again = upload::Uploads().queueOrder.front();
  ASSERT_TRUE(upload::StartUpload(again));
  ASSERT_TRUE(RunUntilFinal(again, 60s)) << Log(*again);
  EXPECT_EQ(again->stateValue, upload::kUploadFinished) << Log(*again);
  EXPECT_EQ(values::Sha1Hex(server.Held(Attribute(*again, "fileid"))), values::Sha1Hex(body));
  EXPECT_EQ(uploadtest::Occurrences(server.Requests(), "('complete', '1')"), 1u)
      << "the file went up whole twice:\n"
      << server.Requests();
}

// Stopped while the service holds a chunk it was sent whole and has not answered yet: the
// service keeps that chunk whatever becomes of the connection, so the stop waits for its
// answer; started again (as after a restart, from what the item keeps), the service is
// asked for its count before anything is sent, and the rest follows.
TEST_F(FileHostUploadTest, AStartedUploadGoesOnFromTheServicesCount) {
  testservers::FileHostServer server("hold-resume");
  ASSERT_TRUE(server.ok());
  const std::string body = testsupport::RandomBytes(3 * 1000 * 1000 + 17, 6);
  auto item = StartUntilHeld(server, "again.bin", body);
  ASSERT_TRUE(item);
  upload::CancelUpload(item);
  ASSERT_TRUE(RunUntil(
      [&] { return Log(*item).find("Stopping once the service has answered") != std::string::npos; }, 30s))
      << Log(*item);
  server.Release();
  ASSERT_TRUE(RunUntilFinal(item, 30s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadCancelled) << Log(*item);
  const std::string fileID = Attribute(*item, "fileid");
  EXPECT_EQ(server.Held(fileID), body.substr(0, 16384 + 1048576)) << server.Requests();

  StartAgainGoesOnFromTheCount(server, item, body);
}

// A service that never answers a chunk it was sent whole keeps the stop no longer than the
// bound; when it takes that chunk late, after the stop, and the upload is started again,
// the file the service ends up with is still the file (resumed or sent again).
TEST_F(FileHostUploadTest, AStopWaitsForAnUnansweredChunkOnlySoLong) {
  testservers::FileHostServer server("hold-resume");
  ASSERT_TRUE(server.ok());
  upload::SetUploadTimeScale(0.05);
  const std::string body = testsupport::RandomBytes(3 * 1000 * 1000 + 5, 12);
  auto item = StartUntilHeld(server, "late.bin", body);
  ASSERT_TRUE(item);
  upload::CancelUpload(item);
  ASSERT_TRUE(RunUntilFinal(item, 30s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadCancelled) << Log(*item);
  EXPECT_NE(Log(*item).find("Stopping once the service has answered"), std::string::npos) << Log(*item);
  // The service takes the held chunk before the upload starts again; a chunk it kept later
  // only after answering a later one would leave a file no sender can see is wrong.
  const std::string fileID = Attribute(*item, "fileid");
  const std::size_t before = server.Held(fileID).size();
  server.Release();
  ASSERT_TRUE(RunUntil([&] { return server.Held(fileID).size() > before; }, 30s)) << server.Requests();
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item);
  EXPECT_EQ(values::Sha1Hex(server.Held(Attribute(*item, "fileid"))), values::Sha1Hex(body))
      << server.Requests() << Log(*item);
}

// A service that holds more of the file than was sent for it (a stopped chunk that reached
// it late and then came again), after a middle chunk or when it says the file is complete,
// can never hold the file: it is sent again from its start as a new file, never reported
// finished with the wrong bytes.
TEST_F(FileHostUploadTest, AServiceHoldingMoreThanWasSentGetsTheFileAgain) {
  struct Case {
    const char* fault;
    std::size_t size;
  };
  const Case cases[] = {{"extra-resume", 3 * 1000 * 1000 + 3},  // a middle chunk kept twice
                        {"extra-resume", 600 * 1000}};          // the last chunk kept twice
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(c.size));
    testservers::FileHostServer server(c.fault);
    ASSERT_TRUE(server.ok());
    Point(server);
    const std::string local = testsupport::MakeTempDir("filehost") + "/twice.bin";
    const std::string body = testsupport::RandomBytes(c.size, 11);
    testsupport::WriteFile(local, body);
    auto item = upload::UploadItemEnqueueRapidShareFile(local);
    ASSERT_TRUE(item);
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item) << server.Requests();
    const std::string fileID = Attribute(*item, "fileid");
    EXPECT_EQ(values::Sha1Hex(server.Held(fileID)), values::Sha1Hex(body)) << server.Requests();
    EXPECT_EQ(Attribute(*item, "killcode"), "77" + fileID);
    EXPECT_NE(Log(*item).find("The service holds more of the file than was sent"), std::string::npos)
        << Log(*item);
    const std::string requests = server.Requests();
    // The file begun again is a new file: its first chunk names no old one.
    EXPECT_NE(requests.find("POST /cgi-bin/upload.cgi [('filename', 'twice.bin'), ('incomplete', '1'), "
                            "('rsapi_v1', '1')] 16384",
                            requests.find("POST /cgi-bin/upload.cgi") + 1),
              std::string::npos)
        << requests;
  }
}

// A service whose count of the file lies (stays 0, stays at the first chunk, grows by a
// byte a chunk, goes back and forth, or goes beyond the file) ends the upload as failed
// after a few chunks, with a log line that says what it answered, instead of being sent
// the file (and the password) for ever; nothing near the bound on what one upload may
// send goes to it.
TEST_F(FileHostUploadTest, AServiceWhoseCountLiesEndsTheUploadAsFailed) {
  struct Case {
    const char* fault;
    const char* line;
  };
  const Case cases[] = {
      {"zero-count", "holds 0 bytes of the file after each of the last 3 chunks sent to it"},
      {"drop-resume", "holds 16384 bytes of the file after each of the last 3 chunks sent to it"},
      {"over-count", "holds 999999999999 bytes of a file of 3000003 bytes"},
      {"crawl-count", "holds 16385, 16386 and 16387 bytes of the file after 3 of the chunks sent to it"},
      {"back-count", "; as its count goes back, the upload was stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    testservers::FileHostServer server(c.fault);
    ASSERT_TRUE(server.ok());
    Point(server);
    const std::string local = testsupport::MakeTempDir("filehost") + "/lied.bin";
    testsupport::WriteFile(local, testsupport::RandomBytes(3 * 1000 * 1000 + 3, 13));
    auto item = upload::UploadItemEnqueueRapidShareFile(local);
    ASSERT_TRUE(item);
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
    EXPECT_NE(Log(*item).find(c.line), std::string::npos) << Log(*item);
    const std::string requests = server.Requests();
    std::size_t posts = 0;
    for (std::size_t at = requests.find("BEGIN POST"); at != std::string::npos;
         at = requests.find("BEGIN POST", at + 1))
      ++posts;
    EXPECT_LE(posts, 4u) << requests;
    EXPECT_LE(PostedFileBytes(requests), 3 * 1000 * 1000 + 3 + 2 * 1048576) << requests;
    EXPECT_EQ(Log(*item).find("held more of the file than was sent"), std::string::npos) << Log(*item);
  }
}

// However the service answers, one upload sends it a few times the file at most (and a
// chunk more, so that a small file still gets its tries).
TEST(FileHostCountsTest, TheSendBoundAndEachCountIsJudgedAgainstTheChunkSent) {
  EXPECT_EQ(upload::FileHostSendLimit(0), upload::kMinimumChunkSize);
  EXPECT_EQ(upload::FileHostSendLimit(50'000'000), 150'000'000 + upload::kMinimumChunkSize);

  using V = upload::FileHostCountVerdict;
  struct Answer {
    std::int64_t count, offset, size;
    V verdict;
  };
  struct Case {
    const char* name;
    std::vector<Answer> answers;
  };
  const Case cases[] = {
      {"true counts grow", {{16384, 0, 16384, V::kGrew}, {1064960, 16384, 1048576, V::kGrew}}},
      {"half a chunk is enough", {{8192, 0, 16384, V::kGrew}, {532480, 8192, 1048576, V::kGrew}}},
      {"a byte a chunk",
       {{16384, 0, 16384, V::kGrew},
        {16385, 16384, 1048576, V::kShort},
        {16386, 16385, 1048576, V::kShort},
        {16387, 16386, 1048576, V::kTooOftenShort}}},
      {"short now and then, each time counted",
       {{16384, 0, 16384, V::kGrew},
        {16385, 16384, 1048576, V::kShort},
        {1064961, 16385, 1048576, V::kGrew},
        {1064962, 1064961, 1048576, V::kShort},
        {2113538, 1064962, 1048576, V::kGrew},
        {2113538, 2113538, 1048576, V::kTooOftenShort}}},
      {"true, then half",
       {{16384, 0, 16384, V::kGrew},
        {1064960, 16384, 1048576, V::kGrew},
        {1056768, 1064960, 1048576, V::kWentBack}}},
      {"more than was sent", {{16384, 0, 16384, V::kGrew}, {1064961, 16384, 1048576, V::kBeyondSent}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upload::FileHostCountHistory history;
    for (const Answer& a : c.answers)
      EXPECT_EQ(upload::JudgeFileHostChunkCount(history, a.count, a.offset, a.size), a.verdict) << a.count;
  }
}

// Stopped at whatever point the upload has reached once the service named the file (asking
// its count, in the middle of a chunk, or with a chunk sent whole) and started again: the
// stop leaves the service holding only whole chunks it has answered, so the count asked
// first is the count to go on from.
TEST_F(FileHostUploadTest, StoppedAtAnyPointTheUploadGoesOnFromTheServicesCount) {
  testservers::FileHostServer server;
  ASSERT_TRUE(server.ok());
  Point(server);
  const std::string local = testsupport::MakeTempDir("filehost") + "/again.bin";
  const std::string body = testsupport::RandomBytes(3 * 1000 * 1000 + 17, 6);
  testsupport::WriteFile(local, body);
  auto item = upload::UploadItemEnqueueRapidShareFile(local);
  ASSERT_TRUE(item);
  {
    // Held to 512 KiB/s, the file takes seconds: a loaded machine that is slow to see the
    // file named still stops it before the service holds it whole.
    auto limiter = engine::BandwidthLimiter::Start("test upload limiter");
    ASSERT_TRUE(limiter);
    engine::SetLimiterQueue(engine::TransferDirection::kUpload, limiter->queue());
    engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, true);
    limiter->SetRate(512 * 1024);
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntil([&] { return !Attribute(*item, "killcode").empty(); }, 30s)) << Log(*item);
    upload::CancelUpload(item);
    ASSERT_TRUE(RunUntilFinal(item));
    engine::SetBandwidthLimitOn(engine::TransferDirection::kUpload, false);
    engine::SetLimiterQueue(engine::TransferDirection::kUpload, 0);
  }
  const std::string fileID = Attribute(*item, "fileid");
  const std::size_t held = server.Held(fileID).size();
  ASSERT_GT(held, 0u);
  ASSERT_LT(held, body.size());

  StartAgainGoesOnFromTheCount(server, item, body);
}

// With an HTTP proxy set, the API is asked through it (here the stand-in itself, reached
// in absolute form for a service name that only the proxy knows), while the chunks go
// straight to the upload server.
TEST_F(FileHostUploadTest, TheAPIIsAskedThroughTheProxy) {
  testservers::FileHostServer server;
  ASSERT_TRUE(server.ok());
  Point(server);
  util::WriteSetting(util::kFileHostAPIHostKey, "api.filehost.invalid");
  net::ProxySettings proxies;
  proxies.http = net::ProxyServer{.host = "127.0.0.1", .port = server.Port(), .user = "", .password = ""};
  net::ProxySettingsSource::Shared().SetPreferenceDictionary(proxies.ToDictionary());
  struct Restore {
    ~Restore() { net::ProxySettingsSource::Shared().SetPreferenceDictionary(std::nullopt); }
  } restore;
  const std::string local = testsupport::MakeTempDir("filehost") + "/proxied.bin";
  const std::string body = testsupport::RandomBytes(20000, 9);
  testsupport::WriteFile(local, body);
  auto item = upload::UploadItemEnqueueRapidShareFile(local);
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 30s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFinished) << Log(*item) << server.Requests();
  EXPECT_EQ(values::Sha1Hex(server.Held(Attribute(*item, "fileid"))), values::Sha1Hex(body));
  const std::string requests = server.Requests();
  EXPECT_EQ(
      requests.rfind("PROXIED GET api.filehost.invalid\nGET /cgi-bin/rsapi.cgi sub=nextuploadserver_v1", 0),
      0u)
      << requests;
}

// The API's bad answers and a first reply without a kill code end the upload as failed,
// each with its log line.
TEST_F(FileHostUploadTest, BadAnswersEndTheUploadAsFailed) {
  struct Case {
    const char* fault;
    const char* line;
  };
  const Case cases[] = {{"long-server", "bad response body"},
                        {"latin1-server", "bad response body"},
                        {"no-killcode", "Response did not contain fileid & killcode"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    testservers::FileHostServer server(c.fault);
    ASSERT_TRUE(server.ok());
    Point(server);
    const std::string local = testsupport::MakeTempDir("filehost") + "/bad.bin";
    testsupport::WriteFile(local, testsupport::RandomBytes(40000, 8));
    auto item = upload::UploadItemEnqueueRapidShareFile(local);
    ASSERT_TRUE(item);
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 30s)) << Log(*item);
    EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
    EXPECT_NE(Log(*item).find(c.line), std::string::npos) << Log(*item);
  }
}

// A completion count below the file's size says the service lost bytes it was sent and
// said it kept: the upload ends at the first such answer, saying what the service
// answered, and the file is never sent again.
TEST_F(FileHostUploadTest, ACompletionShortOfTheFileEndsTheUploadAtTheFirstAnswer) {
  testservers::FileHostServer server("short-complete");
  ASSERT_TRUE(server.ok());
  Point(server);
  const std::string local = testsupport::MakeTempDir("filehost") + "/short.bin";
  testsupport::WriteFile(local, testsupport::RandomBytes(600 * 1000, 14));
  auto item = upload::UploadItemEnqueueRapidShareFile(local);
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
  const std::string log = Log(*item);
  EXPECT_NE(log.find("The service answered that the file is complete with 300000 bytes of a file of 600000 "
                     "bytes; the upload was stopped"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("held more of the file than was sent"), std::string::npos) << log;
  EXPECT_EQ(log.find("sent again from its start"), std::string::npos) << log;
  const std::string requests = server.Requests();
  std::size_t starts = 0;
  for (std::size_t at = requests.find("/cgi-bin/upload.cgi"); at != std::string::npos;
       at = requests.find("/cgi-bin/upload.cgi", at + 1))
    ++starts;
  EXPECT_EQ(starts, 1u) << requests;
  EXPECT_EQ(item->failureReason(),
            "The service answered that the file is complete with 300000 bytes of a file of 600000 bytes; the "
            "upload was stopped");
}

// A service that never answers, or answers a byte every little while, never keeps an
// upload "uploading": each exchange (the API's question, a chunk's POST) is bounded by
// silence and as a whole, given up, tried again by the upload's rule and, after as many
// attempts as a download gets, failed with the reason in its log and its row.
TEST_F(FileHostUploadTest, AServiceThatNeverAnswersOrTricklesFailsTheUploadWithTheReason) {
  struct Case {
    const char* fault;
    const char* reasons[2];  // what the row may say: the bound that ran out
  };
  const Case cases[] = {
      // Silence ends it; the scaled bounds are close, so a loaded machine may let the whole
      // exchange's run out first now and then.
      {"silent-server", {"The server did not answer for", "The exchange with the server did not end within"}},
      {"silent-chunk", {"The server did not answer for", "The exchange with the server did not end within"}},
      // A byte now and then keeps the silence bound away; the whole exchange's ends it (a
      // loaded machine may let the silence one run out first now and then).
      {"trickle-server",
       {"The exchange with the server did not end within", "The server did not answer for"}},
      {"trickle-chunk", {"The exchange with the server did not end within", "The server did not answer for"}},
  };
  engine::SetExchangeTimeScale(0.02);  // silence 1.2 s, the whole exchange about as long
  upload::SetUploadTimeScale(0.01);    // a retry every 0.1 s
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    testservers::FileHostServer server(c.fault);
    ASSERT_TRUE(server.ok());
    Point(server);
    const std::string local = testsupport::MakeTempDir("filehost") + "/slow.bin";
    testsupport::WriteFile(local, testsupport::RandomBytes(40000, 15));
    auto item = upload::UploadItemEnqueueRapidShareFile(local);
    ASSERT_TRUE(item);
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << Log(*item) << server.Requests();
    EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
    const std::string log = Log(*item);
    EXPECT_NE(log.find("Giving up on this server after 8 failed attempts: "), std::string::npos) << log;
    const std::string reason = item->failureReason();
    EXPECT_TRUE(reason.rfind(c.reasons[0], 0) == 0 || (c.reasons[1] && reason.rfind(c.reasons[1], 0) == 0))
        << reason;
    EXPECT_TRUE(log.find(c.reasons[0]) != std::string::npos ||
                (c.reasons[1] && log.find(c.reasons[1]) != std::string::npos))
        << log;
  }
}

// A service that cannot be reached (nothing listens on its port): while the upload waits
// to try again its row says when, and after as many failed attempts in a row as a download
// is given it ends as failed, its log saying why.
TEST_F(FileHostUploadTest, AnUnreachableServiceIsRetriedVisiblyThenTheUploadFails) {
  testservers::RefusingPort closed;
  ASSERT_NE(closed.port(), 0);
  util::WriteSetting(util::kFileHostAPIHostKey, "127.0.0.1:" + std::to_string(closed.port()));
  upload::SetUploadTimeScale(0.02);  // a retry every 0.2 s
  const std::string local = testsupport::MakeTempDir("filehost") + "/nowhere.bin";
  testsupport::WriteFile(local, testsupport::RandomBytes(5000, 21));
  auto item = upload::UploadItemEnqueueRapidShareFile(local);
  ASSERT_TRUE(item);
  ASSERT_TRUE(upload::StartUpload(item));
  bool sawRetryTime = false;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (item->stateValue == upload::kUploadUploading && item->retryAt() > values::Now())
          sawRetryTime = true;
        return item->stateValue != upload::kUploadUploading && !item->controller;
      },
      30s))
      << Log(*item);
  EXPECT_TRUE(sawRetryTime) << Log(*item);
  EXPECT_EQ(item->stateValue, upload::kUploadFailed) << Log(*item);
  EXPECT_EQ(item->retryAt(), 0);
  const std::string log = Log(*item);
  EXPECT_NE(log.find("Giving up on this server after 8 failed attempts: 127.0.0.1:" +
                     std::to_string(closed.port()) + " could not be reached (Connection refused)"),
            std::string::npos)
      << log;
  std::size_t retries = 0;
  for (std::size_t at = log.find("Retrying in 10 seconds"); at != std::string::npos;
       at = log.find("Retrying in 10 seconds", at + 1))
    ++retries;
  EXPECT_EQ(retries, 8u) << log;
}

}  // namespace
