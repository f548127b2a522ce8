#pragma once
// The saved texts of the downloads (record_text_store.h) made from their records: anew only
// for what changed since they were last made (MakeChangedTexts, which costs what changed,
// not the queue's size), or every one (MakeEveryText). A text depends on its record and on
// whether credentials are enciphered: a change of that setting makes every text anew. What
// the making changed is noted, on request, for the queue journal (TextChanges).
//
// A value the queue file cannot hold (text that is not UTF-8, a character XML forbids) is
// left out of its record's text and listed, so that one bad record never keeps the rest of
// the queue from being saved.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/queue/record/download_queue_element.h"
#include "app/queue/record/record_text_store.h"
#include "platform/values/value.h"

namespace queue {

// Values left out of saved texts: who had one (DownloadDescription), and where in it.
using Omissions = std::vector<std::pair<std::string, std::string>>;

// How the transfer log names a download of the file: by its name when that can be shown.
std::string DownloadDescription(const values::Value& record);
// Takes out of one record what the queue file cannot hold, listing it under `owner()`.
void RemoveWhatCannotBeSaved(values::Value& record, const std::function<std::string()>& owner,
                             Omissions& omissions);

// What a making of the texts changed, for the journal: records made anew, records gone, and
// queue and history positions that moved alone.
struct TextChanges {
  struct Move {
    DownloadUID uid = 0;
    std::int32_t from = 0;
    std::int32_t to = 0;
  };
  std::vector<DownloadUID> refreshed;
  std::vector<DownloadUID> relisted;  // the same text, in other folders
  std::vector<DownloadUID> removed;
  std::vector<Move> positions;
  std::vector<Move> historyPositions;
  bool everything = false;
};

// Whether the kept texts were made with the enciphering in force now.
bool SavedTextsUpToDate();
// From here on the kept texts count as made with the enciphering in force now; true when
// that is a change (every text is then to be made anew).
bool AdoptCurrentTextSetting();
// Every record's text made anew, whatever was kept. A record the writer refuses is left out
// (and `error` set); the others are all made. `noted`, when given, learns what changed.
void MakeEveryText(Omissions& omissions, std::string& error, TextChanges* noted = nullptr);
// The kept texts brought up to date with what was noted since they were last made: new
// positions, records written to, records come and gone.
void MakeChangedTexts(Omissions& omissions, std::string& error, TextChanges* noted = nullptr);
// The text a record's entry holds, whole (as in the queue file).
std::string KeptRecordText(const RecordTextStore::Entry& entry);
// Values left out of texts made outside a save (after a load), for the next save to report.
Omissions& PendingOmissions();
// The entries' list of the last snapshot, kept emptied for the next: a fresh list of a large
// queue costs the main thread its pages anew each time.
std::vector<RecordTextStore::Entry>& SpareSnapshotEntries();
// The texts of the records a load replaces go before the load makes the new records, so
// that a large queue never has both in memory.
void ForgetSavedTexts();

}  // namespace queue
