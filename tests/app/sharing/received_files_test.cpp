// The list of received files: removal refused while a file arrives and undoable otherwise,
// the stored form across a restart, adoption of unlisted files, and the list following
// the file server's events.
#include "app/sharing/received/received_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/sharing/fileserver/file_server_events.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/download_folder.h"
#include "platform/files/refs/alias.h"
#include "tests/fakes/fake_notifier.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace sharing;

// SetUp empties the global list of received files, makes a "Received Files" folder with a "bob"
// subfolder, stores that folder's alias as the incoming folder, and routes removal undos into
// undone_. TearDown reverses each of these, so no test sees another's entries, hooks or alias.
class ReceivedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearReceivedFilesForTests();
    folder_ = fs::path(testsupport::MakeTempDir("received")) / "Received Files";
    fs::create_directories(folder_ / "bob");
    auto alias = files::MakeAlias(files::FileRef(folder_.string()));
    ASSERT_TRUE(alias.ok());
    // The incoming-folder alias is written only while this region guard is held; it is released
    // when SetUp returns.
    runtime::RegionGuard inside(util::IncomingFolderRegion());
    util::IncomingFolderAlias() = files::AliasToBytes(*alias);
    // The undo hook just collects removed entries, so a test can perform the undo itself by adding
    // them back to the list.
    ReceivedFileHooksSlot::Get().registerUndoRemoved = [this](const ReceivedFileRef& f) {
      undone_.push_back(f);
    };
  }
  void TearDown() override {
    ClearReceivedFilesForTests();
    ReceivedFileHooksSlot::Reset();
    runtime::RegionGuard inside(util::IncomingFolderRegion());
    util::IncomingFolderAlias().reset();
  }
  fs::path folder_;
  std::vector<ReceivedFileRef> undone_;
};

// Builds a file server event carrying only the "UID " string; each test adds the other fields its
// event kind needs.
runtime::EventRef ServerEvent(std::uint32_t kind, const std::string& uid) {
  auto e = runtime::Event::Create(kFileServerEventClass, kind);
  e->SetString(values::FourCC("UID "), uid);
  return e;
}

TEST_F(ReceivedFilesTest, FollowsTheServerAndRefusesRemovalWhileArriving) {
  const std::string uid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  auto cancel = std::make_shared<TransferCancelSource>();
  auto started = ServerEvent(kFileServerReceptionStarted, uid);
  // While arriving, the file reference points at the data inside the UID's ".partial" package, not
  // at the finished file.
  started->SetFileRef(values::FourCC("File"), (folder_ / "bob" / (uid + ".partial") / "data").string());
  started->SetObject(values::FourCC("Canc"), cancel);
  started->SetString(values::FourCC("Fnam"), "notes.txt");
  started->SetString(values::FourCC("Unam"), "bob");
  started->SetString(values::FourCC("IP__"), "127.0.0.1");
  started->SetInt64(values::FourCC("DSiz"), 10);
  started->SetInt64(values::FourCC("Size"), 10);
  HandleFileServerEvent(*started);
  auto file = ReceivedFileFindByUUID(uid);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status(), kReceivedFileReceiving);
  EXPECT_EQ(file->userAtHost(), "bob@127.0.0.1");

  auto progress = ServerEvent(kFileServerReceptionProgress, uid);
  progress->SetInt64(values::FourCC("Tot_"), 4);
  HandleFileServerEvent(*progress);
  // The progress event's "Tot_" total becomes the entry's bytesTransferred.
  EXPECT_EQ(file->bytesTransferred(), 4);

  // Not while it arrives; the stop reaches the connection's cancel source.
  EXPECT_FALSE(ReceivedFileRemove(file));
  EXPECT_EQ(ReceivedFilesCount(), 1u);
  // Cancelling everything signals the cancel source delivered with the start event under "Canc".
  ReceivedFilesCancelAll();
  EXPECT_TRUE(cancel->signalled());

  // An archive written now loads the entry as incomplete: no transfer survives a restart.
  const values::Value stored = ArchiveReceivedFiles();
  ClearReceivedFilesForTests();
  UnarchiveReceivedFiles(stored);
  ASSERT_TRUE(ReceivedFileFindByUUID(uid));
  EXPECT_EQ(ReceivedFileFindByUUID(uid)->status(), kReceivedFileIncomplete);

  // The finished file must exist before the end event that names it is handled.
  testsupport::WriteFile((folder_ / "bob" / "notes.txt").string(), "0123456789");
  auto ended = ServerEvent(kFileServerReceptionEnded, uid);
  ended->SetFileRef(values::FourCC("File"), (folder_ / "bob" / "notes.txt").string());
  ended->SetString(values::FourCC("Name"), "notes.txt");
  ended->SetString(values::FourCC("IP  "), "127.0.0.1");
  HandleFileServerEvent(*ended);
  // Looked up again because clearing the list and unarchiving it replaced the entry that the
  // earlier pointer names.
  file = ReceivedFileFindByUUID(uid);
  EXPECT_EQ(file->status(), kReceivedFileReceived);
  EXPECT_EQ(*file->UpdatePath(), (folder_ / "bob" / "notes.txt").string());

  // Removed, with its undo registered; put back by the undo.
  EXPECT_TRUE(ReceivedFileRemove(file));
  EXPECT_EQ(ReceivedFilesCount(), 0u);
  ASSERT_EQ(undone_.size(), 1u);
  // Adding the collected entry back is the undo; the lookup must then return that same object.
  ReceivedFileAddToList(undone_.front());
  EXPECT_EQ(ReceivedFileFindByUUID(uid), file);
}

// The notice that everything sent to this copy has arrived comes once the last file being
// received ends (finished or not), never while another one still arrives.
TEST_F(ReceivedFilesTest, TheLastReceivedFileEndingPostsAllReceivedFilesComplete) {
  // Captures posted notifications so the test can count them after each event.
  fakes::ScopedFakeNotifier notifier;
  const std::string first = "11111111-2222-3333-4444-555555555555";
  const std::string second = "66666666-7777-8888-9999-AAAAAAAAAAAA";
  for (const std::string& uid : {first, second}) {
    auto started = ServerEvent(kFileServerReceptionStarted, uid);
    started->SetFileRef(values::FourCC("File"), (folder_ / "bob" / (uid + ".partial") / "data").string());
    started->SetObject(values::FourCC("Canc"), std::make_shared<TransferCancelSource>());
    started->SetString(values::FourCC("Fnam"), uid + ".bin");
    started->SetString(values::FourCC("Unam"), "bob");
    started->SetString(values::FourCC("IP__"), "127.0.0.1");
    started->SetInt64(values::FourCC("DSiz"), 10);
    started->SetInt64(values::FourCC("Size"), 10);
    HandleFileServerEvent(*started);
  }
  // notices is the running total expected after each step; only the second file's end brings it to
  // one.
  const struct {
    const char* step;
    runtime::EventRef event;
    std::size_t notices;
  } steps[] = {
      {"progress of the first", ServerEvent(kFileServerReceptionProgress, first), 0},
      {"the first ends, cut off", ServerEvent(kFileServerReceptionEnded, first), 0},
      {"an end without its file's id",
       runtime::Event::Create(kFileServerEventClass, kFileServerReceptionEnded), 0},
      {"the second ends whole", ServerEvent(kFileServerReceptionEnded, second), 1},
  };
  // Only the second file's end event gets a finished file, name and address. The first ends
  // without them, which the test treats as cut off, and that still must not post the notice while
  // the second is arriving.
  testsupport::WriteFile((folder_ / "bob" / "whole.bin").string(), "0123456789");
  steps[3].event->SetFileRef(values::FourCC("File"), (folder_ / "bob" / "whole.bin").string());
  steps[3].event->SetString(values::FourCC("Name"), "whole.bin");
  steps[3].event->SetString(values::FourCC("IP  "), "127.0.0.1");
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    HandleFileServerEvent(*step.event);
    ASSERT_EQ(notifier->posted.size(), step.notices);
  }
  EXPECT_EQ(notifier->posted[0].applicationName, "Truvane");
  EXPECT_EQ(notifier->posted[0].name, "All Received Files Finished");
  EXPECT_EQ(notifier->posted[0].title, "All received files complete");
  EXPECT_EQ(ReceivedFileFindByUUID(second)->status(), kReceivedFileReceived);
}

// The loose top-level file and the two same-named files in different user folders make three. The
// ".partial" package, the hidden folder and the dot file are skipped. Every adopted entry is
// listed as Guest@localhost and received.
TEST_F(ReceivedFilesTest, AdoptsUnlistedFilesOnceAndNeverPackagesOrHiddenOnes) {
  testsupport::WriteFile((folder_ / "loose.bin").string(), "a");
  testsupport::WriteFile((folder_ / "bob" / "same.bin").string(), "b");
  fs::create_directories(folder_ / "Guest");
  testsupport::WriteFile((folder_ / "Guest" / "same.bin").string(), "c");
  fs::create_directories(folder_ / "bob" / "X.partial");
  testsupport::WriteFile((folder_ / "bob" / "X.partial" / "data").string(), "partial");
  fs::create_directories(folder_ / ".hidden");
  testsupport::WriteFile((folder_ / ".hidden" / "h.bin").string(), "h");
  testsupport::WriteFile((folder_ / ".dot").string(), "d");

  AdoptUnlistedReceivedFiles();
  EXPECT_EQ(ReceivedFilesCount(), 3u);
  for (const auto& f : ReceivedFilesCopyArray()) {
    EXPECT_EQ(f->userAtHost(), "Guest@localhost");
    EXPECT_EQ(f->status(), kReceivedFileReceived);
  }
  // A second pass adds nothing, because files already listed are not adopted again.
  AdoptUnlistedReceivedFiles();
  EXPECT_EQ(ReceivedFilesCount(), 3u);
}

// Without a folder alias the received files go to the folder the person last chose, made
// when missing; when it cannot be had, to "Received Files" under the download folder. Either
// way the alias of the folder taken is kept.
TEST_F(ReceivedFilesTest, LostAliasFallsBackToTheLastChosenFolderThenTheDefault) {
  const fs::path base = testsupport::MakeTempDir("chosen");
  // A regular file, so a folder path beneath it cannot be created.
  testsupport::WriteFile((base / "a file").string(), "x");
  files::FileRef downloads;
  ASSERT_TRUE(util::GetDefaultDownloadFolder(downloads));
  const fs::path fallback = fs::path(downloads.Path()) / "Received Files";
  const struct {
    std::string last;
    fs::path expected;
  } cases[] = {
      {(base / "mine" / "incoming").string(), base / "mine" / "incoming"},  // made with its parents
      {(base / "mine" / "incoming").string(), base / "mine" / "incoming"},  // there already
      {"", fallback},
      {(base / "a file" / "below").string(), fallback},  // cannot be made
      {"relative/folder", fallback},
  };
  for (const auto& c : cases) {
    {
      runtime::RegionGuard inside(util::IncomingFolderRegion());
      // Clearing the alias for each case stands for the alias being lost.
      util::IncomingFolderAlias().reset();
    }
    util::ChangeSettings([&](util::Settings& s) { s.lastUploadFolderPath = c.last; });
    // With false, a missing alias gives no folder, and nothing is created.
    EXPECT_FALSE(GetReceivedFilesFolder(false)) << c.last;
    const auto folder = GetReceivedFilesFolder(true);
    ASSERT_TRUE(folder) << c.last;
    EXPECT_EQ(*folder, c.expected) << c.last;
    // The chosen folder exists afterwards, including parents created along the way.
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.last;
    // Found again through its alias, as the next start finds it.
    EXPECT_EQ(GetReceivedFilesFolder(false), c.expected) << c.last;
  }
  // Clears the last-chosen folder setting so later tests do not inherit it.
  util::ChangeSettings([](util::Settings& s) { s.lastUploadFolderPath.clear(); });
}

}  // namespace
