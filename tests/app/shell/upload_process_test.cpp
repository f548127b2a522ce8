// The uploads in the shipped program: an upload waiting in the uploads file is started by
// the program itself (uploads start at launch), the program is killed in the middle of
// it, and the next run goes on from what reached the server, to a byte-exact file; the
// same for an upload to the file-hosting service, which the next run asks how much it
// holds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/uploads_file.h"
#include "platform/values/digest.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/file_host_test_server.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/secret_service_session.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;

std::string UploadsFile() {
  return StoredUploadsFile();
}

void WritePrefs(bool limited, bool startUploads = true) {
  // Started at once, not when a network interface is up: loopback is all the test uses.
  values::Dictionary prefs{{"start ul on launch", values::Value(startUploads)},
                           {"start ul if connected", values::Value(false)}};
  if (limited) {
    prefs["Upload Bandwidth Settings"] = values::Value(
        values::Dictionary{{"limit", values::Value(512 * 1024)}, {"status", values::Value(true)}});
  }
  WritePreferences(prefs);
}

// The saved state of the one upload (in the uploads file or its journal), or -1.
std::int64_t SavedState() {
  for (const auto& [key, record] : KeptUploadRecords()) {
    std::int64_t state = -1;
    record.GetInt64("state", state);
    return state;
  }
  return -1;
}

// The saved state of every upload, by file name.
std::map<std::string, std::int64_t> SavedStates() {
  std::map<std::string, std::int64_t> states;
  for (const auto& [key, record] : KeptUploadRecords()) {
    std::string name;
    std::int64_t state = -1;
    record.GetString("fileName", name);
    record.GetInt64("state", state);
    states[name] = state;
  }
  return states;
}

TEST(UploadProcess, KilledMidUploadAndStartedAgainTheUploadResumesByteExact) {
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("toupload") + "/payload.bin";
  const std::string body = testsupport::RandomBytes(6 * 1024 * 1024 + 3, 99);
  testsupport::WriteFile(local, body);
  const std::string remote = server.FilesDir() + "/payload.bin";

  // The upload waits in the uploads file as the send-files window would have left it. The
  // test has no stored-password key, so the password goes in the older clear-text key.
  const upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:" + std::to_string(server.Port()),
                                              server.User(), "%2F" + server.FilesDir());
  ASSERT_TRUE(WriteStoredUploads({{item.uidString(), StoredUploadRecord(item, server.Password())}}, true));
  WritePrefs(true);

  {
    Program first;
    ASSERT_TRUE(first.WaitUntilAnswering(std::chrono::seconds(30)));
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    bool midway = false;
    while (Clock::now() < deadline && !midway) {
      std::error_code ec;
      const auto size = fs::file_size(remote, ec);
      midway = !ec && size > 1024 * 1024 && size < body.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(midway) << ReadIfExists(first.StandardErrorFile());
    first.Kill();
  }
  // The start was saved at once: the next run knows the upload was under way.
  EXPECT_EQ(SavedState(), upload::kUploadUploading);
  ASSERT_LT(fs::file_size(remote), body.size());

  WritePrefs(false);
  Program second;
  ASSERT_TRUE(second.WaitUntilAnswering(std::chrono::seconds(30)));
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline && SavedState() != upload::kUploadFinished)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(SavedState(), upload::kUploadFinished) << ReadIfExists(second.StandardErrorFile());
  EXPECT_TRUE(second.Quit(std::chrono::seconds(30)));

  EXPECT_EQ(values::Sha1Hex(ReadIfExists(remote)), values::Sha1Hex(body));
  bool appended = false;
  for (const auto& command : server.Commands()) appended |= command.rfind("APPE payload.bin", 0) == 0;
  EXPECT_TRUE(appended) << "the second run sent the file again from its start";
}

// A server held to a rate goes on writing what had reached it after the program is killed,
// for seconds. The next run, started at once, asks the server's size until it stands before
// it appends, and believes the append only at the server's size after it: the file ends
// byte-exact and the upload is finished.
TEST(UploadProcess, KilledWhileARatedServerStillWritesTheNextRunEndsByteExact) {
  testservers::VsftpdServer server({.max_rate = 300000, .log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("toupload") + "/rated.bin";
  const std::string body = testsupport::RandomBytes(3 * 1024 * 1024 + 5, 73);
  testsupport::WriteFile(local, body);
  const std::string remote = server.FilesDir() + "/rated.bin";
  const upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:" + std::to_string(server.Port()),
                                              server.User(), "%2F" + server.FilesDir());
  ASSERT_TRUE(WriteStoredUploads({{item.uidString(), StoredUploadRecord(item, server.Password())}}, true));
  WritePrefs(false);

  const auto remoteSize = [&] {
    std::error_code ec;
    const auto size = fs::file_size(remote, ec);
    return ec ? std::uintmax_t{0} : size;
  };
  {
    Program first;
    ASSERT_TRUE(first.WaitUntilAnswering(std::chrono::seconds(30)));
    ASSERT_TRUE(WaitUntil(std::chrono::seconds(40), [&] { return remoteSize() > 256 * 1024; }))
        << ReadIfExists(first.StandardErrorFile());
    first.Kill();
  }
  ASSERT_LT(remoteSize(), body.size());

  Program second;
  ASSERT_TRUE(second.WaitUntilAnswering(std::chrono::seconds(30)));
  EXPECT_TRUE(WaitUntil(std::chrono::seconds(90), [&] {
    const std::int64_t state = SavedState();
    return state != upload::kUploadUploading && state != upload::kUploadWaiting;
  }));
  EXPECT_EQ(SavedState(), upload::kUploadFinished) << ReadIfExists(second.StandardErrorFile());
  EXPECT_TRUE(second.Quit(std::chrono::seconds(30)));
  EXPECT_EQ(values::Sha1Hex(ReadIfExists(remote)), values::Sha1Hex(body)) << remoteSize() << " bytes";
}

// An upload started at launch whose password is stored enciphered, on a real display, while
// the desktop's Secret Service takes calls and never answers them. The upload does not go
// without its password while the key is still looked for: it neither fails nor asks, and
// once the silent service has failed and the key comes from the file store, it logs in
// once and finishes. When no keychain holds the key, it goes without the password and
// asks for one, as for any missing password. (One case a test: each waits out the silent
// service.)
struct KeyCase {
  const char* name;
  bool keyKept;  // the file store still holds the key the password was enciphered with
};
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}
class StoredPasswordUpload : public ::testing::TestWithParam<KeyCase> {};

TEST_P(StoredPasswordUpload, WaitsForItsKeyAndIsAskedForOnlyWhenTheKeyIsOutOfReach) {
  namespace fs = std::filesystem;
  const KeyCase c = GetParam();
  fs::remove(UploadsFile());
  // The file store (its items and its key) and the private Secret Service's keyring.
  const std::string store = testsupport::TempHome() + "/.local/share/Truvane/Truvane Keychain";
  const std::string storeKey = testsupport::TempHome() + "/.config/Truvane/Truvane Keychain Key";
  for (const std::string& path : {store, storeKey, testsupport::TempHome() + "/.local/share/keyrings"})
    fs::remove_all(path);
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("keyed") + "/keyed.bin";
  const std::string body = testsupport::RandomBytes(64 * 1024 + 5, 41);
  testsupport::WriteFile(local, body);

  upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:" + std::to_string(server.Port()),
                                        server.User(), "%2F" + server.FilesDir());
  item.pass = server.Password();
  // Enciphered here with a key made in the file store, which the program reads too.
  const values::Value record = upload::EncodeUploadItem(item);
  ASSERT_NE(record.Find("epass"), nullptr) << "the test could not encipher the password";
  ASSERT_TRUE(WriteStoredUploads({{item.uidString(), record}}, true));
  if (!c.keyKept) {
    fs::remove_all(store);
    fs::remove_all(storeKey);
  }
  WritePrefs(false);

  testservers::SecretServiceSession keyring;
  ASSERT_TRUE(keyring.ok());
  keyring.Freeze();
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Program program({{"DISPLAY", x.display()},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"DBUS_SESSION_BUS_ADDRESS", keyring.BusAddress()}});
  ASSERT_TRUE(program.WaitUntilAnswering(std::chrono::seconds(30)))
      << ReadIfExists(program.StandardErrorFile());
  const std::string asked = "Upload of keyed.bin failed";
  std::set<std::int64_t> states;
  bool askedMeanwhile = false;
  // Until the upload has an outcome: finished, failed, or asking.
  WaitUntil(std::chrono::seconds(90), [&] {
    const std::int64_t state = SavedState();
    states.insert(state);
    askedMeanwhile = askedMeanwhile || FindWindowBox(x.display(), asked).has_value();
    return askedMeanwhile || state == upload::kUploadFinished || state == upload::kUploadFailed ||
           state == upload::kUploadCredentialsRefused;
  });
  if (c.keyKept) {
    EXPECT_FALSE(askedMeanwhile) << "the password the program holds was asked for";
    EXPECT_EQ(states.count(upload::kUploadFailed) + states.count(upload::kUploadCredentialsRefused), 0u)
        << "the upload failed while its key was looked for";
    EXPECT_TRUE(WaitUntil(std::chrono::seconds(10), [] { return SavedState() == upload::kUploadFinished; }))
        << SavedState() << "\n"
        << ReadIfExists(program.StandardErrorFile());
    int logins = 0;
    for (const auto& command : server.Commands()) logins += command.rfind("PASS", 0) == 0;
    EXPECT_EQ(logins, 1) << "the upload logged in without its password first";
    EXPECT_EQ(values::Sha1Hex(ReadIfExists(server.FilesDir() + "/keyed.bin")), values::Sha1Hex(body));
  } else {
    EXPECT_TRUE(askedMeanwhile) << "a password no key can read was not asked for\n"
                                << WindowTree(x.display());
    KeepScreen(x.display(), "upload_password_asked_without_key");
  }
  EXPECT_TRUE(program.Quit(std::chrono::seconds(30))) << ReadIfExists(program.StandardErrorFile());
}

INSTANTIATE_TEST_SUITE_P(UploadProcess, StoredPasswordUpload,
                         ::testing::Values(KeyCase{"KeyFoundLate", true}, KeyCase{"KeyOutOfReach", false}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           return std::string(info.param.name);
                         });

// A saved custom attribute of the one upload ("" when none).
std::string SavedAttribute(const std::string& key) {
  for (const auto& [uid, record] : KeptUploadRecords()) {
    const values::Value* attributes = nullptr;
    std::string value;
    if (record.GetDictionary("customAttributes", attributes) == values::Lookup::kOk)
      attributes->GetString(key, value);
    return value;
  }
  return {};
}

// A file handed off for the file-hosting service goes up in chunks; the program is killed
// after the service took part of it. The file id and kill code were kept at once, so the
// next run asks the service how much it holds and sends only the rest: one file on the
// service, byte for byte, never begun a second time.
TEST(UploadProcess, KilledMidUploadToTheFileHostTheNextRunResumesFromTheServicesCount) {
  fs::remove(UploadsFile());
  testservers::FileHostServer server;
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("filehostrun") + "/hosted.bin";
  const std::string body = testsupport::RandomBytes(3 * 1000 * 1000 + 21, 77);
  testsupport::WriteFile(local, body);
  auto writePrefs = [&](bool limited) {
    values::Dictionary prefs{
        {"start ul on launch", values::Value(true)},
        {"start ul if connected", values::Value(false)},
        {"Start On Launch", values::Value(false)},
        {"file host API host", values::Value(server.APIHost())},
        {"file host upload server pattern", values::Value(server.UploadServerPattern())}};
    if (limited) {
      prefs["Upload Bandwidth Settings"] = values::Value(
          values::Dictionary{{"limit", values::Value(256 * 1024)}, {"status", values::Value(true)}});
    }
    WritePreferences(prefs);
  };
  writePrefs(true);
  // The service's first file id.
  const std::string fileID = "1001";
  {
    Program first;
    ASSERT_TRUE(first.WaitUntilAnswering(std::chrono::seconds(30)));
    const SendResult sent = SendWords({"--timeout", "10", "TrES", "STRa", "----:fsrf=" + local});
    ASSERT_EQ(sent.status, 0) << sent.err;
    // The first chunk and at least one more taken, the file not yet whole.
    ASSERT_TRUE(
        WaitUntil(std::chrono::seconds(60), [&] { return server.Held(fileID).size() >= 16384 + 1048576; }))
        << server.Requests() << ReadIfExists(first.StandardErrorFile());
    ASSERT_LT(server.Held(fileID).size(), body.size());
    first.Kill();
  }
  // What the next run resumes from was kept at once.
  EXPECT_EQ(SavedAttribute("fileid"), fileID);
  EXPECT_EQ(SavedAttribute("killcode"), "77" + fileID);
  EXPECT_EQ(SavedState(), upload::kUploadUploading);

  writePrefs(false);
  const std::size_t before = server.Requests().size();
  Program second;
  ASSERT_TRUE(second.WaitUntilAnswering(std::chrono::seconds(30)));
  EXPECT_TRUE(WaitUntil(std::chrono::seconds(60), [] { return SavedState() == upload::kUploadFinished; }))
      << SavedState() << "\n"
      << server.Requests().substr(before) << ReadIfExists(second.StandardErrorFile());
  EXPECT_TRUE(second.Quit(std::chrono::seconds(30)));

  EXPECT_EQ(values::Sha1Hex(server.Held(fileID)), values::Sha1Hex(body)) << server.Held(fileID).size();
  const std::string again = server.Requests().substr(before);
  EXPECT_NE(
      again.find("GET /cgi-bin/rsapi.cgi sub=checkincomplete_v1&fileid=" + fileID + "&killcode=77" + fileID),
      std::string::npos)
      << again;
  EXPECT_EQ(again.find("upload.cgi"), std::string::npos) << "the file was begun again: " << again;
  EXPECT_NE(again.find("('complete', '1')"), std::string::npos) << again;
  EXPECT_EQ(SavedAttribute("killurl"),
            "http://" + server.APIHost() + "/files/" + fileID + "/hosted.bin?killcode=77" + fileID);
}

// Killed at a random instant in the first chunks of an upload to the file-hosting service
// (from the first chunk's arrival at the service to well into the second): once any request
// named the file the service gave an id for, the next run goes on with that id and never
// begins the file again; whatever the instant, the service ends holding the file whole. The
// instants are drawn anew each run; the seed is printed with a failure.
TEST(UploadProcess, KilledInTheFirstChunksToTheFileHostTheFileIsNeverBegunTwice) {
  testservers::FileHostServer server;
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("filehostkills") + "/killed.bin";
  const std::string body = testsupport::RandomBytes(300 * 1000 + 7, 31);
  testsupport::WriteFile(local, body);
  auto writePrefs = [&](bool limited) {
    values::Dictionary prefs{
        {"start ul on launch", values::Value(true)},
        {"start ul if connected", values::Value(false)},
        {"Start On Launch", values::Value(false)},
        {"file host API host", values::Value(server.APIHost())},
        {"file host upload server pattern", values::Value(server.UploadServerPattern())}};
    if (limited) {
      prefs["Upload Bandwidth Settings"] = values::Value(
          values::Dictionary{{"limit", values::Value(256 * 1024)}, {"status", values::Value(true)}});
    }
    WritePreferences(prefs);
  };
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // Milliseconds: half anywhere in 400 ms, half in the first 30, where the first answer is
  // read, kept and followed by the next request.
  std::uniform_int_distribution<int> anywhere(0, 400), early(0, 30), which(0, 1);
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr int kKills = 5;
  for (int run = 0; run < kKills; ++run) {
    fs::remove(UploadsFile());
    fs::remove(UploadsFile() + ".journal");
    writePrefs(true);
    // The service's ids count up from 1001, one per file begun.
    const std::size_t before = server.Requests().size();
    int waited = 0;
    std::string fileID;
    {
      Program first;
      ASSERT_TRUE(first.WaitUntilAnswering(std::chrono::seconds(30)));
      const SendResult sent = SendWords({"--timeout", "10", "TrES", "STRa", "----:fsrf=" + local});
      ASSERT_EQ(sent.status, 0) << sent.err;
      ASSERT_TRUE(WaitUntil(std::chrono::seconds(60), [&] {
        return server.Requests().find("POST /cgi-bin/upload.cgi", before) != std::string::npos;
      })) << server.Requests().substr(before);
      waited = which(random) != 0 ? anywhere(random) : early(random);
      std::this_thread::sleep_for(std::chrono::milliseconds(waited));
      first.Kill();
    }
    const std::string beforeKill = server.Requests().substr(before);
    const std::size_t named = beforeKill.find("fileid=");
    if (named != std::string::npos) {
      fileID =
          beforeKill.substr(named + 7, beforeKill.find_first_not_of("0123456789", named + 7) - named - 7);
    }
    SCOPED_TRACE("run " + std::to_string(run) + ", killed " + std::to_string(waited) +
                 " ms after the first chunk reached the service");

    writePrefs(false);
    const std::size_t restarted = server.Requests().size();
    Program second;
    ASSERT_TRUE(second.WaitUntilAnswering(std::chrono::seconds(30)));
    EXPECT_TRUE(WaitUntil(std::chrono::seconds(60), [] { return SavedState() == upload::kUploadFinished; }))
        << SavedState() << "\n"
        << server.Requests().substr(before) << ReadIfExists(second.StandardErrorFile());
    EXPECT_TRUE(second.Quit(std::chrono::seconds(30)));
    const std::string again = server.Requests().substr(restarted);
    if (!fileID.empty()) {
      EXPECT_EQ(again.find("upload.cgi"), std::string::npos)
          << "file " << fileID << " was named before the kill, and begun again after it:\n"
          << beforeKill << "--- after the restart:\n"
          << again;
      EXPECT_EQ(SavedAttribute("fileid"), fileID);
    }
    EXPECT_EQ(values::Sha1Hex(server.Held(SavedAttribute("fileid"))), values::Sha1Hex(body))
        << server.Requests().substr(before);
  }
}

// The Finder menu's hand-off queues its files for the file-hosting service in the real
// upload queue; with the uploads not started they wait, and the uploads file keeps them.
TEST(UploadProcess, HandedOffFilesWaitInTheUploadsFile) {
  fs::remove(UploadsFile());
  const std::string dir = testsupport::MakeTempDir("handoff");
  testsupport::WriteFile(dir + "/one.txt", "1");
  testsupport::WriteFile(dir + "/two.txt", "2");
  WritePrefs(false, false);
  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(std::chrono::seconds(30)));
  const SendResult sent = SendWords(
      {"--timeout", "10", "TrES", "STRa", "----:fsrf=" + dir + "/one.txt", "----:fsrf=" + dir + "/two.txt"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  ASSERT_TRUE(program.Quit(std::chrono::seconds(30)));

  auto root = values::ReadPropertyListFile(UploadsFile());
  ASSERT_TRUE(root.ok()) << root.error();
  const values::Value* objects = nullptr;
  const values::Array* order = nullptr;
  ASSERT_EQ(root->GetDictionary("objects", objects), values::Lookup::kOk);
  ASSERT_EQ(root->GetArray("order", order), values::Lookup::kOk);
  EXPECT_EQ(order->size(), 2u);
  std::set<std::string> names;
  for (const auto& [key, record] : *objects->AsDictionary()) {
    std::int64_t type = 0;
    std::int64_t state = 0;
    std::string name;
    record.GetInt64("hostType", type);
    record.GetInt64("state", state);
    record.GetString("fileName", name);
    EXPECT_EQ(type, upload::kHostTypeFileHosting);
    EXPECT_EQ(state, upload::kUploadWaiting);
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.txt"}));
}

// Several uploads waiting at launch: each is sent once, in the waiting list's order, and
// every one ends finished. (Every start used to take the item after the head: the first
// upload never ran and finished ones were sent again.)
TEST(UploadProcess, FourWaitingUploadsAreEachSentOnce) {
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string dir = testsupport::MakeTempDir("four");
  const std::vector<std::string> names = {"one.bin", "two.bin", "three.bin", "four.bin"};
  values::Dictionary objects;
  values::Array order;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string local = dir + "/" + names[i];
    testsupport::WriteFile(local, testsupport::RandomBytes(64 * 1024 + i, static_cast<unsigned>(i + 1)));
    upload::UploadItem item;
    item.uid = values::Uuid::Generate();
    item.name = names[i];
    item.path = local;
    item.fileAlias = *files::MakeAlias(files::FileRef(local));
    item.size = static_cast<std::int64_t>(64 * 1024 + i);
    item.hostName = "ftp://127.0.0.1:" + std::to_string(server.Port());
    item.userName = server.User();
    item.uploadPath = "%2F" + server.FilesDir();
    item.type = upload::kHostTypeFTP;
    values::Value record = upload::EncodeUploadItem(item);
    record.Put("pass", values::Value(server.Password()));
    objects[item.uidString()] = record;
    order.push_back(values::Value(item.uidString()));
  }
  values::Value root(
      values::Dictionary{{"objects", values::Value(objects)}, {"order", values::Value(order)}});
  auto bytes = values::WritePropertyList(root, values::PlistFormat::kXml);
  ASSERT_TRUE(bytes.ok());
  testsupport::WriteFile(UploadsFile(), std::string(bytes->begin(), bytes->end()));
  // One at a time, so that the order of the starts shows in the server's log.
  WritePreferences({{"start ul on launch", values::Value(true)},
                    {"start ul if connected", values::Value(false)},
                    {"max sim uploads", values::Value(1)}});

  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(std::chrono::seconds(30)));
  const auto allFinished = [&] {
    const auto states = SavedStates();
    if (states.size() != names.size()) return false;
    for (const auto& [name, state] : states) {
      if (state != upload::kUploadFinished) return false;
    }
    return true;
  };
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  while (Clock::now() < deadline && !allFinished())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(allFinished()) << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(program.Quit(std::chrono::seconds(30)));

  std::vector<std::string> stored;
  for (const auto& command : server.Commands()) {
    if (command.rfind("STOR ", 0) == 0 || command.rfind("APPE ", 0) == 0) stored.push_back(command.substr(5));
  }
  EXPECT_EQ(stored, names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadIfExists(server.FilesDir() + "/" + names[i]), testsupport::ReadFile(dir + "/" + names[i]))
        << names[i];
  }
}

}  // namespace
