/*
 * Exercises where downloads go. GetDefaultDownloadFolder resolves a stored folder alias and falls
 * back in order through a last saved path, the system Downloads folder and a named folder under
 * Documents; it then stores the alias of whichever folder it settles on.
 * ChooseDefaultDownloadFolder and GetSessionDownloadFolder may ask through a folder dialog,
 * depending on downloadMode. The fixture gives each test a fresh preference store and a scripted
 * fake dialog, and clears the loaded alias and session state so that no test sees another's folder
 * or answer.
 */
#include "app/util/settings/values/download_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/util/helpers/session_helpers.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/files/refs/alias.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/prefs/preference_store.h"
#include "tests/fakes/folder_dialog_service_fake.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

using namespace util;
using namespace ui;

class DownloadFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<prefs::PreferenceStore>(testsupport::MakeTempDir("prefs"));
    SetSettingsPreferences(store_.get());
    auto dialog = std::make_unique<FakeFolderDialogService>();
    // A raw pointer is kept before ownership moves into the slot, so tests can script answers and
    // read the recorded calls; it stays valid until TearDown empties the slot.
    dialog_ = dialog.get();
    util::FolderDialogServiceSlot::Set(std::move(dialog));
    // Drops any alias already loaded, so resolution starts from the preferences rather than from a
    // previous test's folder.
    DisposeDefaultFolderAlias();
    ResetSessionState();
  }
  void TearDown() override {
    // Unregisters the store before store_ is destroyed, so the settings code is not left holding a
    // pointer to a freed store.
    SetSettingsPreferences(nullptr);
    util::FolderDialogServiceSlot::Set(nullptr);
    DisposeDefaultFolderAlias();
  }

  // If no folder is found, the test fails but this still returns, giving the path of an empty
  // FileRef.
  std::string DefaultFolder() {
    files::FileRef folder;
    EXPECT_TRUE(GetDefaultDownloadFolder(folder));
    return folder.Path();
  }
  // Returns nullopt both when nothing is stored and when the stored bytes do not parse as an
  // alias, so callers cannot tell these two cases apart.
  std::optional<std::string> StoredAliasPath() {
    const std::optional<values::Bytes> bytes = store_->GetData("Default folder alias");
    if (!bytes) return std::nullopt;
    files::Result<files::AliasRecord> alias = files::AliasFromBytes(*bytes);
    if (!alias.ok()) return std::nullopt;
    return alias->path;
  }

  std::unique_ptr<prefs::PreferenceStore> store_;
  FakeFolderDialogService* dialog_ = nullptr;
};

TEST_F(DownloadFolderTest, FallbackOrder) {
  const std::string downloads = files::StandardFolderRef(files::StandardFolder::kDownloads).Path();
  const std::string fallback =
      files::StandardFolderRef(files::StandardFolder::kDocuments).Child("Truvane 5").Path();

  // With nothing stored, the system Downloads folder is chosen and its alias is written back.
  EXPECT_EQ(downloads, DefaultFolder());
  EXPECT_EQ(downloads, StoredAliasPath());

  // A file where the Downloads folder should be: it cannot be used, and is left as it is.
  DisposeDefaultFolderAlias();
  fs::remove_all(downloads);
  testsupport::WriteFile(downloads, "not a folder");
  fs::remove_all(fallback);
  EXPECT_EQ(fallback, DefaultFolder());
  // The Documents fallback is created when it is missing, not merely named.
  EXPECT_TRUE(fs::is_directory(fallback));  // made on first use
  EXPECT_EQ(fallback, StoredAliasPath());
  EXPECT_EQ(testsupport::ReadFile(downloads), "not a folder");

  // Neither can be had: no folder, and none is claimed.
  DisposeDefaultFolderAlias();
  fs::remove_all(fallback);
  testsupport::WriteFile(fallback, "not a folder either");
  files::FileRef folder;
  // When both places are blocked by files, the call reports failure instead of creating anything.
  EXPECT_FALSE(GetDefaultDownloadFolder(folder));

  // Removes the two blocking files so the standard places are free again.
  fs::remove(fallback);
  fs::remove(downloads);
}

TEST_F(DownloadFolderTest, ARenamedFolderIsFoundAndItsAliasStoredAgain) {
  const std::string parent = testsupport::MakeTempDir("dl");
  fs::create_directory(parent + "/Incoming");
  ASSERT_TRUE(SetDefaultDownloadFolder(files::FileRef(parent + "/Incoming")));
  // The alias still resolves after the rename, and the new path is what gets stored again.
  fs::rename(parent + "/Incoming", parent + "/Arrivals");

  EXPECT_EQ(parent + "/Arrivals", DefaultFolder());
  EXPECT_EQ(parent + "/Arrivals", StoredAliasPath());
}

TEST_F(DownloadFolderTest, ADeletedFolderFallsBackToItsLastPathThenToTheDefault) {
  const std::string parent = testsupport::MakeTempDir("dl");
  fs::create_directory(parent + "/Mine");
  ASSERT_TRUE(SetDefaultDownloadFolder(files::FileRef(parent + "/Mine")));
  // "last default folder" is consulted only once the alias no longer resolves, because the folder
  // it names is deleted next.
  store_->Set("last default folder", parent + "/Saved/Here");
  fs::remove_all(parent + "/Mine");

  EXPECT_EQ(parent + "/Saved/Here", DefaultFolder());
  EXPECT_TRUE(fs::is_directory(parent + "/Saved/Here"));  // made again, parents too
  EXPECT_EQ(parent + "/Saved/Here", StoredAliasPath());

  // A path where a file stands cannot be the folder: the system's folder is used.
  DisposeDefaultFolderAlias();
  testsupport::WriteFile(parent + "/plain", "x");
  store_->Set("last default folder", parent + "/plain");
  // A saved path that names a plain file is skipped, and the system Downloads folder is used
  // instead.
  EXPECT_EQ(files::StandardFolderRef(files::StandardFolder::kDownloads).Path(), DefaultFolder());
}

TEST_F(DownloadFolderTest, ThePathTheWindowWritesIsReadToo) {
  const std::string parent = testsupport::MakeTempDir("dl");
  // A path stored under "last default path" is also accepted as the saved folder.
  store_->Set("last default path", parent + "/FromWindow");
  EXPECT_EQ(parent + "/FromWindow", DefaultFolder());
}

TEST_F(DownloadFolderTest, AskingForAFolder) {
  const std::string chosen = testsupport::MakeTempDir("chosen");
  const std::string downloads = files::StandardFolderRef(files::StandardFolder::kDownloads).Path();
  struct Case {
    const char* what;
    int mode;
    std::optional<util::ChooseFolderAnswer> answer;
    bool cancelled;
    std::string folder;
    std::size_t dialogs;
  };
  // Mode 1 never opens the dialog, even with an answer queued. Mode 2 opens it once, at Downloads.
  // Only a cancel returns true. A chosen folder is used only if it exists; otherwise, and when no
  // answer is queued, Downloads is used.
  const Case cases[] = {
      {"mode 1 never asks", 1, util::ChooseFolderAnswer{util::ChooseFolderAnswer::Kind::kCancelled, ""},
       false, downloads, 0},
      {"mode 2, chosen", 2, util::ChooseFolderAnswer{util::ChooseFolderAnswer::Kind::kChosen, chosen}, false,
       chosen, 1},
      {"mode 2, cancelled", 2, util::ChooseFolderAnswer{util::ChooseFolderAnswer::Kind::kCancelled, ""}, true,
       downloads, 1},
      {"mode 2, no dialog", 2, std::nullopt, false, downloads, 1},
      {"mode 2, chosen folder gone", 2,
       util::ChooseFolderAnswer{util::ChooseFolderAnswer::Kind::kChosen, chosen + "/gone"}, false, downloads,
       1},
  };
  for (const Case& c : cases) {
    SetPreferenceValue("downloadMode", c.mode);
    dialog_->answers.clear();
    dialog_->openedAt.clear();
    if (c.answer) dialog_->answers.push_back(*c.answer);
    files::FileRef folder;
    // The return value reports cancellation, not success.
    EXPECT_EQ(c.cancelled, ChooseDefaultDownloadFolder(folder)) << c.what;
    EXPECT_EQ(c.folder, folder.Path()) << c.what;
    // ASSERT rather than EXPECT, so openedAt[0] below is never read when no dialog was recorded.
    ASSERT_EQ(c.dialogs, dialog_->openedAt.size()) << c.what;
    if (c.dialogs) {
      EXPECT_EQ(downloads, dialog_->openedAt[0]) << c.what;  // opens at the default folder
      // The dialog is opened under a fixed state key, compared here as a four-character code.
      EXPECT_EQ(values::FourCC("Alwa"), dialog_->stateKeys[0]);
    }
  }
}

TEST_F(DownloadFolderTest, OneQuestionPerSessionWithItsAnswerRemembered) {
  SetPreferenceValue("downloadMode", 2);
  dialog_->answers = {{util::ChooseFolderAnswer::Kind::kCancelled, ""},
                      {util::ChooseFolderAnswer::Kind::kChosen, testsupport::MakeTempDir("second")}};
  files::FileRef folder;
  // The first call takes the queued cancel and returns true. The second call reuses that answer
  // without opening the dialog.
  EXPECT_TRUE(GetSessionDownloadFolder(folder));
  EXPECT_TRUE(GetSessionDownloadFolder(folder));  // the same session: not asked again
  EXPECT_EQ(1u, dialog_->openedAt.size());

  ResetSessionState();
  // After a session reset the dialog is asked again; the chosen answer gives false and sets the
  // folder to the chosen path.
  EXPECT_FALSE(GetSessionDownloadFolder(folder));
  EXPECT_EQ(dialog_->openedAt.size(), 2u);
  EXPECT_NE(std::string::npos, folder.Path().find("second"));
}

TEST_F(DownloadFolderTest, AppSupportFolderIsMadeOnFirstUse) {
  const std::string expected = files::StandardFolderRef(files::StandardFolder::kApplicationSupport).Path();
  fs::remove_all(expected);
  files::FileRef folder;
  EXPECT_EQ(files::noErr, GetAppSupportFolder(&folder));
  EXPECT_EQ(expected, folder.Path());
  EXPECT_TRUE(fs::is_directory(expected));
  // A null out-pointer is accepted; the folder is still ensured and noErr returned.
  EXPECT_EQ(files::noErr, GetAppSupportFolder(nullptr));
}

TEST_F(DownloadFolderTest, AliasIsSavedWithTheSettings) {
  const std::string parent = testsupport::MakeTempDir("dl");
  // Loading nullopt clears the alias, so no bytes can be copied out.
  LoadDefaultFolderAlias(std::nullopt);
  EXPECT_FALSE(CopyDefaultFolderAliasBytes().has_value());
  ASSERT_TRUE(SetDefaultDownloadFolder(files::FileRef(parent)));
  const std::optional<values::Bytes> bytes = CopyDefaultFolderAliasBytes();
  ASSERT_TRUE(bytes.has_value());
  DisposeDefaultFolderAlias();
  // Bytes that do not parse as an alias leave no folder known rather than keeping the previous
  // one.
  LoadDefaultFolderAlias(values::Bytes{1, 2, 3});  // not an alias: no folder known
  EXPECT_FALSE(CopyDefaultFolderAliasBytes().has_value());
  // Reloading the saved bytes restores the folder, which shows the copied bytes round-trip.
  LoadDefaultFolderAlias(*bytes);
  EXPECT_EQ(parent, DefaultFolder());
}

}  // namespace
