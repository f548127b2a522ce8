// The uploads file: what a save writes and a load gives back, the older records, and
// the damaged file that is kept aside rather than overwritten.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/upload/services/received_files_archive.h"
#include "app/upload/upload_hooks.h"
#include "platform/values/plist/plist.h"
#include "tests/fakes/global_log_capture.h"
#include "tests/support/damaged_plist_text.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_keychains.h"

namespace upload {
namespace {

namespace fs = std::filesystem;

class UploadsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearUploadTables();
    file = UploadsFileRef()->Path();
    fs::remove(file);
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) {
      if (entry.path().filename().string().rfind("Truvane Uploads", 0) == 0) fs::remove(entry.path());
    }
    local = testsupport::MakeTempDir("files");
  }
  void TearDown() override { ClearUploadTables(); }
  // The UIDs of the uploads a load of the file gives.
  static std::set<std::string> LoadedUids() {
    EXPECT_TRUE(LoadUploadQueue().ok());
    std::set<std::string> uids;
    for (const auto& [uid, item] : Uploads().uploadQueue) uids.insert(uid);
    return uids;
  }
  UploadItemRef Make(const std::string& name, std::int32_t state) {
    testsupport::WriteFile(local + "/" + name, "contents of " + name);
    auto item = std::make_shared<UploadItem>();
    item->uid = values::Uuid::Generate();
    item->name = name;
    item->path = local + "/" + name;
    item->fileAlias = *files::MakeAlias(files::FileRef(*item->path));
    item->stateValue = state;
    item->hostName = "ftp://127.0.0.1:2121";
    item->userName = "user";
    item->pass = "s3cret-pass";
    item->uploadPath = "/in";
    item->type = kHostTypeFTP;
    item->bytes = 77;
    item->size = 1000;
    item->count = 2;
    item->batchID = "BATCH";
    item->log = {{"220 ready", LogStyle::kFixedPitch}, {"\rdone", LogStyle::kBold}};
    item->customAttributes["fileid"] = values::Value("42");
    item->startDate = values::Date{1000.0};  // the file keeps whole seconds
    return item;
  }
  std::string file;
  std::string local;
  // The stored-password cipher's key is made in a keychain of the test's own.
  testsupport::TestKeychains keychains_;
};

TEST_F(UploadsFileTest, RoundTripKeepsItemsAndPutsTheUploadingOneFirst) {
  auto waiting = Make("waiting.bin", kUploadWaiting);
  auto finished = Make("finished.bin", kUploadFinished);
  auto uploading = Make("uploading.bin", kUploadUploading);
  AddToQueue(waiting);
  AddToQueue(finished);
  Uploads().queueOrder = {waiting};
  Uploads().uploadQueue[uploading->uidString()] = uploading;
  ReceivedFilesArchiveSlot::Get().SetReceivedFiles(values::Value(values::Array{values::Value("received")}));
  ASSERT_TRUE(SaveUploadQueue().ok());
  EXPECT_FALSE(gUploadQueueDirty);
  const std::string bytes = testsupport::ReadFile(file);
  EXPECT_EQ(bytes.find("s3cret-pass"), std::string::npos) << "the password went out in clear";

  ClearUploadTables();
  ReceivedFilesArchiveSlot::Get().SetReceivedFiles(values::Value());
  ASSERT_TRUE(LoadUploadQueue().ok());
  auto& t = Uploads();
  ASSERT_EQ(t.uploadQueue.size(), 3u);
  ASSERT_EQ(t.queueOrder.size(), 2u);
  EXPECT_EQ(t.queueOrder[0]->name, "uploading.bin");
  EXPECT_EQ(t.queueOrder[0]->stateValue, kUploadWaiting);
  EXPECT_EQ(t.queueOrder[1]->name, "waiting.bin");
  const UploadItemRef back = FindUploadItemByUUID(finished->uidString());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stateValue, kUploadFinished);
  EXPECT_EQ(back->pass, "s3cret-pass");
  EXPECT_EQ(back->log, finished->log);
  EXPECT_EQ(back->customAttributes, finished->customAttributes);
  EXPECT_EQ(back->path, finished->path);
  EXPECT_EQ(back->startDate, finished->startDate);
  EXPECT_EQ(back->count, 2);
  EXPECT_EQ(back->bytes, 77);
  EXPECT_EQ(back->batchID, "BATCH");
  EXPECT_EQ(ReceivedFilesArchiveSlot::Get().CopyReceivedFiles(),
            values::Value(values::Array{values::Value("received")}));
}

TEST_F(UploadsFileTest, WithoutACipherKeyThePasswordStaysInMemoryOnly) {
  keychains_.Lock();
  auto item = Make("p.bin", kUploadWaiting);
  AddToQueue(item);
  ASSERT_TRUE(SaveUploadQueue().ok());
  const std::string bytes = testsupport::ReadFile(file);
  EXPECT_EQ(bytes.find("s3cret-pass"), std::string::npos);
  EXPECT_EQ(bytes.find("<key>epass</key>"), std::string::npos);
  EXPECT_EQ(bytes.find("<key>pass</key>"), std::string::npos);
  EXPECT_TRUE(UploadPasswordsLeftUnenciphered()) << "nothing tells that a save with the key is owed";
}

// A clear password an older file held is not lost to a run without the key: it is written
// back as it was read, and enciphered in its place by the first save that has the key.
TEST_F(UploadsFileTest, AnOlderClearPasswordStaysAsReadUntilTheKeyEnciphersIt) {
  auto older = Make("older.bin", kUploadWaiting);
  values::Value record = EncodeUploadItem(*older);
  record.Put("pass", values::Value("older-clear-pw"));
  record.AsDictionary()->erase("epass");
  values::Value root(
      values::Dictionary{{"objects", values::Value(values::Dictionary{{older->uidString(), record}})},
                         {"order", values::Value(values::Array{values::Value(older->uidString())})}});
  auto written = values::WritePropertyList(root, values::PlistFormat::kXml);
  ASSERT_TRUE(written.ok());
  testsupport::WriteFile(file, std::string(written->begin(), written->end()));

  keychains_.Lock();
  ASSERT_TRUE(LoadUploadQueue().ok());
  ASSERT_TRUE(SaveUploadQueue().ok());
  EXPECT_NE(testsupport::ReadFile(file).find("older-clear-pw"), std::string::npos) << "lost without the key";
  EXPECT_TRUE(UploadPasswordsLeftUnenciphered());

  keychains_.Restore();
  ASSERT_TRUE(SaveUploadQueue().ok());
  const std::string bytes = testsupport::ReadFile(file);
  EXPECT_EQ(bytes.find("older-clear-pw"), std::string::npos) << "still in clear with the key at hand";
  EXPECT_NE(bytes.find("<key>epass</key>"), std::string::npos);
  EXPECT_FALSE(UploadPasswordsLeftUnenciphered());
  ClearUploadTables();
  ASSERT_TRUE(LoadUploadQueue().ok());
  EXPECT_EQ(FindUploadItemByUUID(older->uidString())->pass, "older-clear-pw");
}

// One value the file cannot hold (a name that is not UTF-8) is left out of its record:
// every upload is still saved. A password that cannot be deciphered (its key out of reach)
// is written back as it was stored.
TEST_F(UploadsFileTest, OneBadValueNeverCostsTheOtherUploads) {
  auto good = Make("good.bin", kUploadWaiting);
  auto bad = Make("bad.bin", kUploadWaiting);
  bad->uploadPath = "/in/\xff";
  bad->pass.clear();
  bad->keptPass = values::Bytes{'k', 'e', 'p', 't'};
  AddToQueue(good);
  AddToQueue(bad);
  ASSERT_TRUE(SaveUploadQueue().ok());
  ClearUploadTables();
  ASSERT_TRUE(LoadUploadQueue().ok());
  ASSERT_EQ(Uploads().uploadQueue.size(), 2u);
  const UploadItemRef back = FindUploadItemByUUID(bad->uidString());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "bad.bin");
  EXPECT_EQ(back->keptPass, bad->keptPass) << "the undecipherable password was not kept";
}

// Damage between two runs costs the uploads it touched: a file cut short keeps the uploads
// before the cut, bytes after the end of its list are ignored, and one changed byte costs the
// upload whose record holds it. What could not be read is said with its count, a copy of the
// file is kept aside, and the next save writes what was read.
TEST_F(UploadsFileTest, DamageCostsTheUploadsItTouchedAndIsSaid) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& text, const std::vector<std::size_t>& records)> damage;
    std::vector<int> back;  // which of the file's records come back
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"CutInTheThirdRecord",
       [](const std::string& text, const std::vector<std::size_t>& records) {
         return text.substr(0, records[2] + 40);
       },
       {0, 1},
       "is damaged: 2 uploads were read, 1 could not be."},
      {"TextAfterItsEnd",
       [](const std::string& text, const std::vector<std::size_t>&) {
         return text + "\n<plist/>" + std::string(1, '\0') + "junk";
       },
       {0, 1, 2, 3},
       "holds bytes after the end of its property list, which were ignored."},
      {"OneByteChangedInTheSecondRecord",
       [](const std::string& text, const std::vector<std::size_t>& records) {
         std::string damaged = text;
         damaged[damaged.find("<key>", damaged.find("<dict>", records[1])) + 2] = '#';
         return damaged;
       },
       {0, 2, 3},
       "is damaged: 3 uploads were read, 1 could not be."},
      {"OneByteChangedInTheOrder",
       [](const std::string& text, const std::vector<std::size_t>&) {
         std::string damaged = text;
         damaged[damaged.find("<string>", damaged.find("<key>order</key>")) + 3] = '#';
         return damaged;
       },
       {0, 1, 2, 3},
       "is damaged: 4 uploads were read, 0 could not be."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearUploadTables();
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) {
      if (entry.path().filename().string().rfind("Truvane Uploads", 0) == 0) fs::remove_all(entry.path());
    }
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) AddToQueue(Make(name, kUploadWaiting));
    ASSERT_TRUE(SaveUploadQueue().ok());
    const std::string text = testsupport::ReadFile(file);
    // Each record's key line, in the file's order, and the UID it names.
    std::vector<std::size_t> records;
    std::vector<std::string> uids;
    for (std::size_t at = text.find("\n\t\t<key>"); at != std::string::npos;
         at = text.find("\n\t\t<key>", at + 1)) {
      records.push_back(at);
      const std::size_t from = at + 8;
      uids.push_back(text.substr(from, text.find("</key>", from) - from));
    }
    ASSERT_EQ(records.size(), 4u);
    const std::string damaged = c.damage(text, records);
    testsupport::WriteFile(file, damaged);

    ClearUploadTables();
    GlobalLogCapture log;
    const std::set<std::string> back = LoadedUids();
    std::set<std::string> expected;
    for (const int i : c.back) expected.insert(uids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(back, expected);
    EXPECT_EQ(Uploads().queueOrder.size(), expected.size()) << "an upload that waited no longer waits";
    EXPECT_TRUE(log.Logged(c.logged)) << "the log does not say \"" << c.logged << "\"";
    if (std::string(c.logged).find("is damaged") != std::string::npos) {
      EXPECT_EQ(testsupport::ReadFile(file + ".unreadable"), damaged);
    }
    ASSERT_TRUE(SaveUploadQueue().ok());
    ClearUploadTables();
    GlobalLogCapture again;
    EXPECT_TRUE(LoadUploadQueue().ok());
    EXPECT_EQ(Uploads().uploadQueue.size(), expected.size());
    EXPECT_FALSE(again.Logged("uploads file")) << "the saved file was not whole";
  }
}

// Damage of every kind costs the uploads it touched, told by the nesting of the list's
// elements, never by how the file is laid out: a file indented otherwise, or written on one
// line, keeps every upload but the broken one, and bytes after the end of the list cost
// nothing however many there are (70 MB or 200 MB of zeros after a whole file, as a bad
// disk leaves them: the list is read to its end and the rest is not read at all).
TEST_F(UploadsFileTest, DamageOfEveryKindCostsOnlyTheUploadsItTouched) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> damage;
    testsupport::PlistDamage::Kept kept;
    bool damaged;
    std::size_t lost;
    std::uintmax_t zerosTo = 0;  // the file made this long with zeros after the list
  };
  std::vector<Case> cases;
  for (const testsupport::PlistDamage& d : testsupport::PlistDamages()) {
    cases.push_back({d.name, [d](const std::string& text) { return d.damage(text, "objects"); }, d.kept,
                     d.damaged, d.lost});
  }
  for (const std::uintmax_t size : {std::uintmax_t{70} << 20, std::uintmax_t{200} << 20}) {
    cases.push_back({"ZerosTo" + std::to_string(size >> 20) + "MB",
                     [](const std::string& text) { return text; }, testsupport::PlistDamage::Kept::kAll,
                     false, 0, size});
  }
  std::vector<UploadItemRef> made;
  for (int i = 0; i < 9; ++i) made.push_back(Make("f" + std::to_string(i) + ".bin", kUploadWaiting));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearUploadTables();
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) {
      if (entry.path().filename().string().rfind("Truvane Uploads", 0) == 0) fs::remove_all(entry.path());
    }
    for (const auto& item : made) AddToQueue(item);
    ASSERT_TRUE(SaveUploadQueue().ok());
    const std::string text = testsupport::ReadFile(file);
    // The UIDs in the file's order, which is the order the damage counts them in.
    std::vector<std::string> uids;
    for (const auto& [uid, item] : Uploads().uploadQueue) uids.push_back(uid);
    testsupport::WriteFile(file, c.damage(text));
    if (c.zerosTo > 0) fs::resize_file(file, c.zerosTo);  // sparse: the zeros take no room

    ClearUploadTables();
    GlobalLogCapture log;
    const std::set<std::string> back = LoadedUids();
    std::set<std::string> expected;
    for (std::size_t i = 0; i < uids.size(); ++i) {
      using Kept = testsupport::PlistDamage::Kept;
      if (c.kept == Kept::kAllButTheMiddle && i == uids.size() / 2) continue;
      if (c.kept == Kept::kBeforeTheMiddle && i >= uids.size() / 2) continue;
      expected.insert(uids[i]);
    }
    EXPECT_EQ(back, expected);
    EXPECT_EQ(Uploads().queueOrder.size(), expected.size()) << "an upload that waited no longer waits";
    const std::string said = c.damaged
                                 ? "is damaged: " + std::to_string(expected.size()) + " uploads were read, " +
                                       std::to_string(c.lost) + " could not be."
                                 : "holds bytes after the end of its property list, which were ignored.";
    EXPECT_TRUE(log.Logged(said)) << "the log does not say \"" << said << "\"";
    EXPECT_EQ(fs::exists(file + ".unreadable"), c.damaged);
    // The next save writes what was read, whole.
    ASSERT_TRUE(SaveUploadQueue().ok());
    EXPECT_LT(fs::file_size(file), std::uintmax_t{1} << 20);
  }
}

TEST_F(UploadsFileTest, OlderRecordsLoadAsTheRulesSay) {
  struct Case {
    values::Dictionary record;
    std::int32_t type;
    bool sameUid;
  };
  const values::Bytes uid(16, 0xAB);
  const Case cases[] = {
      {{{"uid", values::Value(values::Data{uid})}, {"hostType", values::Value(0)}},
       kHostTypePeerAddress,
       true},
      {{{"uid", values::Value(values::Data{uid})},
        {"hostType", values::Value(0)},
        {"rendezvous", values::Value(true)}},
       kHostTypeBonjourPeer,
       true},
      {{{"uid", values::Value(values::Data{values::Bytes(15, 1)})}, {"hostType", values::Value(4)}},
       kHostTypeFTPS,
       false},
  };
  for (const Case& c : cases) {
    values::Dictionary record = c.record;
    record["pass"] = values::Value("clear");
    bool wasUploading = true;
    auto item = DecodeUploadItem(values::Value(record), wasUploading);
    ASSERT_TRUE(item);
    EXPECT_FALSE(wasUploading);
    EXPECT_EQ(item->type, c.type);
    EXPECT_EQ(item->pass, "clear");
    EXPECT_EQ(item->uid.bytes[0] == 0xAB && item->uid.bytes[15] == 0xAB, c.sameUid);
  }
}

TEST_F(UploadsFileTest, DamagedFileIsKeptAsideAndNeverOverwritten) {
  const char* damaged[] = {"not a property list", "<?xml version=\"1.0\"?><plist><array/></plist>", ""};
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    testsupport::WriteFile(file, text);
    EXPECT_FALSE(LoadUploadQueue().ok());
    EXPECT_TRUE(Uploads().uploadQueue.empty());
    ASSERT_TRUE(fs::exists(file + ".unreadable"));
    EXPECT_EQ(testsupport::ReadFile(file + ".unreadable"), text);
    AddToQueue(Make("after.bin", kUploadWaiting));
    ASSERT_TRUE(SaveUploadQueue().ok());
    EXPECT_EQ(testsupport::ReadFile(file + ".unreadable"), text);
    EXPECT_TRUE(LoadUploadQueue().ok());
    EXPECT_EQ(Uploads().uploadQueue.size(), 1u);
    fs::remove(file + ".unreadable");
    ClearUploadTables();
  }
}

// A folder, or a link that leads nowhere, in the uploads file's place: the start says which
// file could not be read and that it was kept aside, and the uploads queued after it are
// saved. A save that still fails names the file and the step that failed.
TEST_F(UploadsFileTest, AFolderOrADeadLinkInTheFilesPlaceIsSaidAndPutAside) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"folder", [&] { fs::create_directories(file + "/inside"); }, "(it is a folder)"},
      {"dead link", [&] { fs::create_symlink(local + "/nowhere/Truvane Uploads", file); },
       "(it is a link that leads nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    GlobalLogCapture log;
    EXPECT_FALSE(LoadUploadQueue().ok());
    EXPECT_TRUE(log.Logged("The uploads file \"" + file + "\" could not be read " + c.why)) << c.what;
    EXPECT_TRUE(log.Logged("It was kept as \"" + file + ".unreadable\", and the uploads start empty."));
    EXPECT_TRUE(fs::exists(fs::symlink_status(file + ".unreadable")));
    AddToQueue(Make("waiting.bin", kUploadWaiting));
    ASSERT_TRUE(SaveUploadQueue().ok());
    ClearUploadTables();
    ASSERT_TRUE(LoadUploadQueue().ok());
    EXPECT_EQ(Uploads().uploadQueue.size(), 1u);
    fs::remove_all(file + ".unreadable");
    fs::remove(file);
    ClearUploadTables();
  }

  ASSERT_TRUE(LoadUploadQueue().ok());
  AddToQueue(Make("waiting.bin", kUploadWaiting));
  fs::create_directories(file + "/inside");
  GlobalLogCapture log;
  EXPECT_FALSE(SaveUploadQueue().ok());
  EXPECT_TRUE(
      log.Logged("Couldn't save the uploads file: " + file + ": could not put the new file in place: "))
      << (log.entries().empty() ? std::string("nothing logged") : log.entries().back().second);
  fs::remove_all(file);
}

// A save that cannot be written (a folder in the file's place, as a full disk would refuse
// it) is told once where a person sees it, however often it fails again; the uploads stay
// in memory, marked changed, and the first save that works writes them all. A failure
// after that is told again.
TEST_F(UploadsFileTest, AFailedSaveIsToldOnceAndTheUploadsAreSavedOnceItWorks) {
  ASSERT_TRUE(LoadUploadQueue().ok());
  std::vector<std::string> told;
  UploadHooksSlot::Get().saveFailed = [&told](const std::string& text) { told.push_back(text); };
  struct Restore {
    ~Restore() { UploadHooksSlot::Reset(); }
  } restore;
  AddToQueue(Make("first.bin", kUploadWaiting));
  fs::create_directories(file + "/inside");
  EXPECT_FALSE(SaveUploadQueue().ok());
  AddToQueue(Make("second.bin", kUploadWaiting));
  EXPECT_FALSE(SaveUploadQueue().ok());
  EXPECT_FALSE(SaveUploadQueue().ok());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(
      told[0].rfind("Couldn't save the uploads file: " + file + ": could not put the new file in place: ", 0),
      0u)
      << told[0];
  EXPECT_NE(told[0].find("saved again at the next autosave"), std::string::npos) << told[0];
  EXPECT_TRUE(gUploadQueueDirty);
  EXPECT_EQ(Uploads().uploadQueue.size(), 2u);

  fs::remove_all(file);
  ASSERT_TRUE(SaveUploadQueue().ok());
  EXPECT_FALSE(gUploadQueueDirty);
  EXPECT_EQ(told.size(), 1u);

  fs::remove(file);
  fs::create_directories(file + "/inside");
  AddToQueue(Make("third.bin", kUploadWaiting));
  EXPECT_FALSE(SaveUploadQueue().ok());
  EXPECT_EQ(told.size(), 2u) << "a new failure after a save that worked is told again";
  fs::remove_all(file);
  ASSERT_TRUE(SaveUploadQueue().ok());
  ClearUploadTables();
  ASSERT_TRUE(LoadUploadQueue().ok());
  EXPECT_EQ(Uploads().uploadQueue.size(), 3u);
}

// However long an upload's log grows (a server that keeps it busy for ever), it keeps its
// newest lines within its bound and says that older ones were dropped, and the uploads
// file holding it saves and loads as ever.
TEST_F(UploadsFileTest, AnUploadsLogIsBoundedAndTheFileStillSaves) {
  auto item = Make("busy.bin", kUploadFailed);
  AddToQueue(item);
  const std::string line = "\rstarting upload chunk from 16384 " + std::string(160, 'x');
  for (int i = 0; i < 20000; ++i) AppendLog(*item, {{line + std::to_string(i), LogStyle::kPlain}});
  const std::string text = LogPlainText(item->log);
  EXPECT_LE(text.size(), kMaxUploadLogSize);
  EXPECT_GE(text.size(), kMaxUploadLogSize / 2);
  EXPECT_EQ(item->log.front(), (LogRun{kUploadLogDroppedLine, LogStyle::kBold}));
  EXPECT_TRUE(text.ends_with(line + "19999"));
  EXPECT_EQ(text.find(kUploadLogDroppedLine, 1), std::string::npos) << "said once";
  const UploadLog kept = item->log;
  ASSERT_TRUE(SaveUploadQueue().ok());
  ClearUploadTables();
  ASSERT_TRUE(LoadUploadQueue().ok());
  ASSERT_EQ(Uploads().uploadQueue.size(), 1u);
  EXPECT_EQ(Uploads().uploadQueue.begin()->second->log, kept);

  // One run longer than the bound keeps its newest part from a line start, whole characters.
  UploadLog one = {{std::string(kMaxUploadLogSize, 'a') + "\r\xC3\xA9tat final", LogStyle::kFixedPitch}};
  BoundUploadLog(one);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[1].text, "\xC3\xA9tat final");
  // The cut would fall inside a two-byte character: it moves to the next one.
  std::string accents;
  for (std::size_t i = 0; i < kMaxUploadLogSize / 2; ++i) accents += "\xC3\xA9";
  UploadLog utf8 = {{std::string(kMaxUploadLogSize / 2, 'b') + accents + "z", LogStyle::kPlain}};
  BoundUploadLog(utf8);
  ASSERT_EQ(utf8.size(), 2u);
  EXPECT_TRUE(utf8[1].text.starts_with("\xC3\xA9"));
}

// So many uploads with long logs that the file would pass what a load reads (text that the
// file must escape grows fourfold): each log is saved with its newest lines only, once said
// in the log, and every upload is saved.
TEST_F(UploadsFileTest, ManyLongLogsAreCutSoThatEveryUploadIsStillSaved) {
  GlobalLogCapture globalLog;
  const std::string run = std::string(kMaxUploadLogSize - 4096, '<') + "\rnewest line";
  for (int i = 0; i < 140; ++i) {
    auto item = Make("many" + std::to_string(i) + ".bin", kUploadFailed);
    item->log = {{run, LogStyle::kFixedPitch}};
    AddToQueue(item);
  }
  ASSERT_TRUE(SaveUploadQueue().ok());
  EXPECT_TRUE(globalLog.Logged("each is saved with its newest lines only"));
  EXPECT_EQ(Uploads().uploadQueue.begin()->second->log.size(), 1u) << "the log in memory stays whole";
  ClearUploadTables();
  ASSERT_TRUE(LoadUploadQueue().ok());
  ASSERT_EQ(Uploads().uploadQueue.size(), 140u);
  for (const auto& [key, item] : Uploads().uploadQueue) {
    ASSERT_EQ(item->log.size(), 2u);
    EXPECT_EQ(item->log[0].text, kUploadLogDroppedLine);
    EXPECT_EQ(item->log[1].text, "newest line") << "kept from a line's start";
  }
}

TEST_F(UploadsFileTest, ReaderRefusesWhatIsNotAnUploadsFile) {
  const std::string cases[] = {
      "",
      "<plist><dict><key>objects</key><array/></dict></plist>",
      "<plist><dict><key>objects</key><dict><key>x</key><string>no record</string></dict></dict></plist>",
      std::string(kMaxUploadsFileSize + 1, ' '),
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(ReadUploadsArchive(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        << text.substr(0, 60);
  }
}

}  // namespace
}  // namespace upload
