#pragma once
// The queue's saves as the disk sees them, in a test program whose fsync is the recorder's
// (tests/support/fsync_recorder.h): a test looks at the disk and the queue the instant a
// save is flushed, without standing in for the save.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/queue/storage/queue_file.h"
#include "app/queue/storage/queue_journal.h"
#include "tests/support/fsync_recorder.h"
#include "tests/support/temp_home.h"

namespace queue::testing_support {

enum class QueueSaveKind {
  kWholeFile,  // the whole file, flushed under its temporary name before it takes the file's place
  kJournal,    // the journal, flushed with the entry a save appended (or with the mark a
               // whole save puts before it takes the entries in)
};

// Calls `saved` with the path flushed at each flush of the queue file or its journal, on
// the saving thread, for as long as the object lives.
class QueueSaveWatch {
 public:
  explicit QueueSaveWatch(std::function<void(QueueSaveKind kind, const std::string& path)> saved)
      : watch_([folder = Folder(), saved = std::move(saved)](const std::string& path) {
          const std::filesystem::path flushed(path);
          if (flushed.parent_path() != folder) return;
          const std::string name = flushed.filename().string();
          if (name == kQueueJournalName) {
            saved(QueueSaveKind::kJournal, path);
          } else if (name.starts_with("." + std::string(kQueueFileName) + ".")) {
            saved(QueueSaveKind::kWholeFile, path);
          }
        }) {}

 private:
  static std::filesystem::path Folder() {
    auto file = QueueFileRef();
    return file.ok() ? std::filesystem::weakly_canonical(file->Path()).parent_path()
                     : std::filesystem::path();
  }

  testsupport::FlushWatch watch_;
};

// What a start finds of the queue on the disk: the queue file and its journal, each
// missing or with its bytes.
struct SavedQueueFiles {
  std::optional<std::string> file;
  std::optional<std::string> journal;

  static std::string FilePath() { return QueueFileRef()->Path(); }
  static std::string JournalPath() { return QueueFileRef()->Parent().Child(kQueueJournalName).Path(); }
  static std::string FoldingPath() { return QueueFileRef()->Parent().Child(kQueueJournalFoldingName).Path(); }

  static std::optional<std::string> Read(const std::string& path) {
    if (!std::filesystem::exists(path)) return std::nullopt;
    return testsupport::ReadFile(path);
  }
  // The files as they are now.
  static SavedQueueFiles Now() { return {Read(FilePath()), Read(JournalPath())}; }
  // The files as a program that died right after this flush of a save leaves them: a
  // whole file in place of the queue file (it took the journal in), or the journal over
  // the queue file as it is.
  static SavedQueueFiles At(QueueSaveKind kind, const std::string& flushed) {
    if (kind == QueueSaveKind::kWholeFile) return {Read(flushed), std::nullopt};
    return Now();
  }
  // Puts them back in place of what is there, for a load to read.
  void PutBack() const {
    std::filesystem::remove(FoldingPath());
    for (const auto& [path, bytes] : {std::pair{FilePath(), file}, std::pair{JournalPath(), journal}}) {
      if (bytes) {
        testsupport::WriteFile(path, *bytes);
      } else {
        std::filesystem::remove(path);
      }
    }
  }
};

}  // namespace queue::testing_support
