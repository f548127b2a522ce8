// A program that dies while a download completes: the queue file and the disk as they are
// at each instant of the completion, and what the next start makes of them. The finished
// file is filed once, never fetched again over, and nothing of its package stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/queue/events/completion.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/storage/queue_file.h"
#include "app/util/settings/keys/setting_keys.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/support/temp_home.h"
// This test program's fsync is the recorder's.
#define TRUVANE_FSYNC_RECORDER
#include "tests/support/fsync_recorder.h"
// Includes the recorder's header too: after it, so that the recorder is defined once.
#include "tests/app/queue/queue_save_watch.h"

namespace queue {
namespace {

namespace fs = std::filesystem;
using testing_support::QueueSaveKind;
using testing_support::QueueSaveWatch;
using testing_support::SavedQueueFiles;

class InterruptedCompletionTest : public testing_support::DownloadTest {
 public:
  void SetUp() override {
    DownloadTest::SetUp();
    dir = testsupport::MakeTempDir("filed");
    package = dir + "/f.dat.partial";
  }

  // A download of f.dat into `dir`, started (its package made) and its data all there,
  // as the task leaves it when it reports done.
  WrapperRef StartedAndDone() {
    AddDownloadRequest r = Request({"http://a.example/f.dat"});
    r.destination = MakeAliasBytes(files::FileRef(dir));
    WrapperRef w = LookUpDownloadWrapper(AddDownload(r));
    EXPECT_EQ(StartDownload(w), 0);
    testsupport::WriteFile(package + "/f.dat", body);
    testsupport::WriteFile(package + "/downloadInfo", "0,10\n");
    testsupport::WriteFile(package + "/downloadVersion", "version\nsize=10\nend\n");
    return w;
  }

  // The task's "done", as the event handler applies it.
  static void Complete(const WrapperRef& w) {
    std::erase(gActiveDownloads, w->uid());
    w->element().controller.reset();
    w->element().stopSource.reset();
    w->setStatus(kStatusCompleted);
    files::FileRef file(w->element().fileAlias ? *ResolveAliasField(w->element().fileAlias)
                                               : files::FileRef());
    CompleteDownload(w, file);
  }

  // A start of the program: the queue from the disk, and the completions its end cut short.
  static files::Status Restart() {
    std::vector<DownloadUID> wereRunning;
    const files::Status loaded = LoadQueueFile(&wereRunning);
    if (loaded.ok()) RecoverInterruptedCompletions(wereRunning);
    return loaded;
  }

  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir, package;
  const std::string body = "0123456789";
};

// The queue file says the download finished, and where it goes, before the file leaves its
// package; once filed, the package goes and the record keeps only the filed file.
TEST_F(InterruptedCompletionTest, CompletionIsSavedBeforeTheFileLeavesItsPackage) {
  WrapperRef w = StartedAndDone();
  const DownloadUID uid = w->uid();
  bool inPackageAtSave = false;
  std::optional<SavedQueueFiles> saved;
  std::atomic<int> later = 0;
  std::atomic<int> wholeFiles = 0;
  {
    // The first save is before the filing; the one after it keeps the filed place. Both
    // cost the download's record (the journal), never the whole queue file.
    const QueueSaveWatch watch([&](QueueSaveKind kind, const std::string& path) {
      if (kind == QueueSaveKind::kWholeFile) ++wholeFiles;
      if (!saved) {
        inPackageAtSave = fs::exists(package + "/f.dat");
        saved = SavedQueueFiles::At(kind, path);
      } else {
        ++later;
      }
    });
    Complete(w);
    FinishQueueFileSaves();
  }

  EXPECT_TRUE(inPackageAtSave);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(wholeFiles, 0);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"f.dat"});
  EXPECT_EQ(testsupport::ReadFile(dir + "/f.dat"), body);
  EXPECT_FALSE(w->element().fileAlias);
  // What a start finds of that save.
  ASSERT_TRUE(saved);
  saved->PutBack();
  ASSERT_TRUE(LoadQueueFile().ok());
  WrapperRef loaded = LookUpDownloadWrapper(uid);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->element().finished);
  ASSERT_TRUE(DownloadQueueElementGetCompleteURL(loaded->element()));
  EXPECT_EQ(values::PathFromFileUrl(*loaded->element().completeURL).value_or(""), dir + "/f.dat");
}

// With finished downloads removed at once, the completion takes the download out of My
// Downloads while the history keeps it: that too costs its record, never the whole queue
// file, and a start after a kill finds it only in the history.
TEST_F(InterruptedCompletionTest, ACompletionThatLeavesMyDownloadsWritesOnlyItsRecord) {
  util::WriteSetting(util::kRemoveWhenKey, util::RemoveFinished::kWhenFinished);
  WrapperRef w = StartedAndDone();
  const DownloadUID uid = w->uid();
  std::atomic<int> wholeFiles = 0;
  {
    const QueueSaveWatch watch([&](QueueSaveKind kind, const std::string&) {
      if (kind == QueueSaveKind::kWholeFile) ++wholeFiles;
    });
    Complete(w);
    FinishQueueFileSaves();
  }
  util::RemoveSetting(util::kRemoveWhenKey);
  EXPECT_EQ(wholeFiles, 0);
  ASSERT_TRUE(LookUpDownloadWrapper(uid));
  EXPECT_EQ(LookUpFolder(kMyDownloadsViewID)->Items().count(uid), 0u);

  ASSERT_TRUE(Restart().ok());
  const WrapperRef loaded = LookUpDownloadWrapper(uid);
  ASSERT_TRUE(loaded);
  EXPECT_GE(loaded->element().historyPosition, 1);
  EXPECT_TRUE(loaded->element().foldersContainedIn.empty());
  EXPECT_EQ(LookUpFolder(kMyDownloadsViewID)->Items().count(uid), 0u);
}

// The filed name is on the disk before the save that names the filed place: the folder
// the file went into is flushed after the move, so a power cut cannot leave a queue file
// that names a file its folder does not hold.
TEST_F(InterruptedCompletionTest, TheFolderOfTheFiledFileIsFlushedBeforeItIsSaved) {
  WrapperRef w = StartedAndDone();
  std::optional<bool> flushedAtSave;
  {
    // The last save: the one that names the filed place.
    const QueueSaveWatch watch([&](QueueSaveKind, const std::string&) {
      flushedAtSave = testsupport::WasFlushed(fs::canonical(dir));
    });
    Complete(w);
    FinishQueueFileSaves();
  }
  ASSERT_TRUE(flushedAtSave);
  EXPECT_TRUE(*flushedAtSave);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"f.dat"});
}

// Every instant a kill can fall on, from the save that says "finished" on: the queue file
// as the program left it, the disk as it was, and the next start files the file once,
// records it, and clears the package. A queue file of an older run that still said
// "running" while the file had been filed is read the same way.
TEST_F(InterruptedCompletionTest, EachInstantOfAKillEndsWithTheOneFiledFile) {
  // A package being deleted loses its files one by one before the folder goes.
  enum class Disk {
    kDataInPackage,
    kFiledPackageLeft,
    kFiledPackageHalfGone,
    kFiledPackageEmptied,
    kFiledPackageGone
  };
  struct Case {
    const char* name;
    bool savedFinished;  // the queue file is the one the completion saved, else the start's
    Disk disk;
  };
  const Case cases[] = {
      {"killed after the save, before the move", true, Disk::kDataInPackage},
      {"killed after the move, before the package went", true, Disk::kFiledPackageLeft},
      {"killed while the package went, its ranges gone", true, Disk::kFiledPackageHalfGone},
      {"killed while the package went, its files gone", true, Disk::kFiledPackageEmptied},
      {"killed after the package went, before the next save", true, Disk::kFiledPackageGone},
      {"saved as running, filed, package left", false, Disk::kFiledPackageLeft},
      {"saved as running, filed, package half gone", false, Disk::kFiledPackageHalfGone},
      {"saved as running, filed, package gone", false, Disk::kFiledPackageGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearQueueTables();
    ClearFolderTable();
    AddMissingBuiltInFolders();
    fs::remove_all(dir);
    fs::create_directories(dir);
    WrapperRef w = StartedAndDone();
    const DownloadUID uid = w->uid();
    ASSERT_TRUE(SaveQueueFile().ok());
    const SavedQueueFiles startSave = SavedQueueFiles::Now();
    std::optional<SavedQueueFiles> completionSave;
    const std::string kept = testsupport::MakeTempDir("kept") + "/package";
    fs::copy(package, kept, fs::copy_options::recursive);
    {
      const QueueSaveWatch watch([&](QueueSaveKind kind, const std::string& path) {
        if (!completionSave) completionSave = SavedQueueFiles::At(kind, path);
      });
      Complete(w);
      FinishQueueFileSaves();
    }
    ASSERT_TRUE(completionSave);

    // The disk and the queue file at the kill.
    (c.savedFinished ? *completionSave : startSave).PutBack();
    if (c.disk != Disk::kFiledPackageGone) fs::copy(kept, package, fs::copy_options::recursive);
    if (c.disk == Disk::kDataInPackage) {
      fs::remove(dir + "/f.dat");
    } else if (c.disk == Disk::kFiledPackageLeft) {
      fs::remove(package + "/f.dat");
    } else if (c.disk == Disk::kFiledPackageHalfGone) {
      fs::remove(package + "/f.dat");
      fs::remove(package + "/downloadInfo");
    } else if (c.disk == Disk::kFiledPackageEmptied) {
      for (const std::string& name : Entries(package)) fs::remove(package + "/" + name);
    }

    ASSERT_TRUE(Restart().ok());
    WrapperRef loaded = LookUpDownloadWrapper(uid);
    ASSERT_TRUE(loaded);
    DownloadQueueElement& e = loaded->element();
    EXPECT_EQ(loaded->status(), kStatusCompleted);
    EXPECT_TRUE(e.finished);
    EXPECT_FALSE(e.fileAlias);
    ASSERT_TRUE(DownloadQueueElementGetCompleteURL(e));
    EXPECT_EQ(values::PathFromFileUrl(*e.completeURL).value_or(""), dir + "/f.dat");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"f.dat"});
    EXPECT_EQ(testsupport::ReadFile(dir + "/f.dat"), body);
    EXPECT_TRUE(gQueueOrder.empty());
    EXPECT_QUEUE_CONSISTENT();
  }
}

// A download cut off in the middle stays where it was: queued again, resuming from its
// package.
TEST_F(InterruptedCompletionTest, ADownloadCutOffInItsPackageResumes) {
  WrapperRef w = StartedAndDone();
  const DownloadUID uid = w->uid();
  ASSERT_TRUE(SaveQueueFile().ok());
  ASSERT_TRUE(Restart().ok());
  WrapperRef loaded = LookUpDownloadWrapper(uid);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status(), kStatusQueued);
  EXPECT_FALSE(loaded->element().finished);
  EXPECT_EQ(ResolveAliasField(loaded->element().fileAlias).value_or(files::FileRef()).Path(),
            package + "/f.dat");
  ASSERT_EQ(StartDownload(loaded), 0);
  ASSERT_FALSE(engine->tasks.empty());
  EXPECT_EQ(engine->tasks.back().state->dataFile, package + "/f.dat");
}

// A start never writes into a file that has left its package, nor into a finished
// download's file: it makes a new package, and the file stays as it is, with nothing
// beside it.
TEST_F(InterruptedCompletionTest, AStartNeverWritesIntoAFiledFile) {
  for (const bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "finished" : "filed");
    ClearQueueTables();
    ClearFolderTable();
    AddMissingBuiltInFolders();
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine->tasks.clear();
    testsupport::WriteFile(dir + "/f.dat", body);
    AddDownloadRequest r = Request({"http://a.example/f.dat"});
    r.destination = MakeAliasBytes(files::FileRef(dir));
    WrapperRef w = LookUpDownloadWrapper(AddDownload(r));
    if (finished) {
      fs::create_directories(package);
      fs::rename(dir + "/f.dat", package + "/f.dat");
      testsupport::WriteFile(package + "/downloadInfo", "0,10\n");
      w->element().finished = true;
    }
    const std::string file = finished ? package + "/f.dat" : dir + "/f.dat";
    w->element().fileAlias = MakeAliasBytes(files::FileRef(file));
    ASSERT_EQ(StartDownload(w), 0);
    ASSERT_EQ(engine->tasks.size(), 1u);
    EXPECT_NE(engine->tasks[0].state->dataFile, file);
    EXPECT_TRUE(IsInPartialPackage(files::FileRef(engine->tasks[0].state->dataFile)));
    EXPECT_EQ(testsupport::ReadFile(file), body);
    EXPECT_FALSE(fs::exists(dir + "/downloadInfo"));
  }
}

// Everything accepted is saved: in the main loop's next turn, or at once when a hand-off
// asks before it answers; one save for all accepted since the last.
TEST_F(InterruptedCompletionTest, AcceptedDownloadsAreSavedOnceBeforeTheAnswer) {
  KeepQueueChanges();  // what earlier tests of this process accepted
  int saves = 0;
  const QueueSaveWatch watch([&](QueueSaveKind, const std::string&) { ++saves; });
  KeepQueueChanges();
  EXPECT_EQ(saves, 0);
  Add("http://a.example/1");
  Add("http://a.example/2");
  KeepQueueChanges();
  EXPECT_EQ(saves, 1);
  KeepQueueChanges();
  EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace queue
