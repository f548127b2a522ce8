#include "app/queue/record/record_texts.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_element_record.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/record/record_change_log.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/values/plist/plist_xml.h"

namespace queue {

namespace {

// What precedes the digits of a record's own "queue position" and "history position" in
// its text: its keys are three tabs deep, right after a line's start (nested keys are
// deeper, and text values cannot hold "<").
constexpr std::string_view kPositionLead = "\n\t\t\t<key>queue position</key>\n\t\t\t<integer>";
constexpr std::string_view kHistoryPositionLead = "\n\t\t\t<key>history position</key>\n\t\t\t<integer>";

// What a record's text depends on beyond the record: whether credentials are enciphered.
// A change makes every text anew.
struct RecordTextKey {
  bool encipher = false;
  bool operator==(const RecordTextKey&) const = default;
};

RecordTextKey CurrentRecordTextKey() {
  return {util::ReadSetting(util::kEncryptQueueKey)};
}

// The texts the saves write from (main thread only), with the lists of the last save kept
// for the next: fresh lists of a large queue cost the main thread their pages anew each time.
struct SavedTexts {
  RecordTextStore& store = SavedRecordTexts();
  std::optional<RecordTextKey> key;  // what the texts were made with; none yet: make them all
  RecordChanges spareChanges;
  std::vector<RecordTextStore::Entry> spareEntries;
  TextChanges* noted = nullptr;  // set while the journal follows what the making changes
};

SavedTexts& Saved() {
  static SavedTexts saved;
  return saved;
}

// Makes the record's text anew and keeps it under `key`; false (and `error`) when the writer
// refuses it. A record whose credentials were held back for want of a cipher, or that was
// refused, stays marked changed, so that the next save makes it again.
bool RefreshRecordText(DownloadQueueWrapper& wrapper, DownloadUID key, Omissions& omissions,
                       std::string& error) {
  bool withheld = false;
  const DownloadQueueElement& element = std::as_const(wrapper).element();
  values::Value record = DownloadQueueElementCopyDictionary(element, &withheld);
  // Written into one buffer kept for all records, then copied into the store.
  static std::string scratch;
  scratch.clear();
  std::string refused;
  // Nearly every record writes as it is; only one that does not is looked through for
  // what the file cannot hold.
  if (!values::AppendXmlPropertyListValue(record, 2, scratch, refused)) {
    RemoveWhatCannotBeSaved(
        record, [&] { return DownloadDescription(record); }, omissions);
    scratch.clear();
    if (!values::AppendXmlPropertyListValue(record, 2, scratch, error)) {
      wrapper.MarkChanged();
      return false;
    }
  }
  // A record is marked changed by any write access, most of which change nothing the file
  // holds: the journal takes only those whose text is new.
  if (Saved().noted != nullptr) {
    const RecordTextStore::Entry* kept = Saved().store.Find(key, 0);
    if (kept == nullptr || kept->owner != &wrapper || KeptRecordText(*kept) != scratch) {
      Saved().noted->refreshed.push_back(key);
    }
  }
  // The positions' digits (which the writer put there from the record) are left out.
  const auto digitsAfter = [](std::string_view lead, std::int32_t position) {
    const std::size_t at = scratch.find(lead);
    const std::size_t digits = at == std::string::npos ? at : at + lead.size();
    const std::size_t end = digits == std::string::npos ? digits : scratch.find('<', digits);
    if (end == std::string::npos) return RecordTextStore::Digits{};
    return RecordTextStore::Digits{static_cast<std::uint32_t>(digits), static_cast<std::uint32_t>(end),
                                   position};
  };
  Saved().store.Put(key, wrapper, scratch, digitsAfter(kPositionLead, element.queuePosition),
                    digitsAfter(kHistoryPositionLead, element.historyPosition));
  if (withheld) wrapper.MarkChanged();
  return true;
}

// Every record's text made anew, whatever was kept. A record the writer refuses is left
// out (and `error` set); the others are all made.
void MakeEveryTextNow(Omissions& omissions, std::string& error) {
  SavedTexts& saved = Saved();
  if (saved.noted != nullptr) saved.noted->everything = true;
  // Whatever was noted is made anew below.
  saved.spareChanges = TakeRecordChanges(std::move(saved.spareChanges));
  // The old texts go first: a large queue never holds two sets.
  saved.store.Clear();
  std::lock_guard lock(gQueueItemsLock);
  for (const auto& [key, wrapper] : gQueueItems) {
    wrapper->TakeChanged();
    RefreshRecordText(*wrapper, key, omissions, error);
  }
  saved.store.Settle();
}

std::uint32_t IndexHint(const DownloadQueueWrapper& w, DownloadUID key) {
  return w.hasSavedText() && w.savedTextKey() == key ? w.savedTextIndex() : 0;
}

// Both gQueueItems and the store are in key order: walks them side by side.
template <class Fn>
void ForEachKeptRecord(RecordTextStore& store, const Fn& fn) {
  auto& entries = store.entries();
  auto e = entries.begin();
  for (const auto& [key, wrapper] : gQueueItems) {
    while (e != entries.end() && e->key < key) ++e;
    fn(key, *wrapper, e != entries.end() && e->key == key ? &*e : nullptr);
  }
}

// After a change of the table the notes did not tell of (a record put into gQueueItems
// directly): every record's text is checked against the table, and made again where it
// is not the record's own or the record changed.
void MatchTable(Omissions& omissions, std::string& error) {
  RecordTextStore& store = Saved().store;
  std::vector<DownloadUID> stale, refresh;
  {
    auto& entries = store.entries();
    auto e = entries.begin();
    for (const auto& [key, wrapper] : gQueueItems) {
      for (; e != entries.end() && e->key < key; ++e) stale.push_back(e->key);
      const bool kept = e != entries.end() && e->key == key;
      if (!kept || e->owner != wrapper.get() || wrapper->changed()) refresh.push_back(key);
      if (kept) ++e;
    }
    for (; e != entries.end(); ++e) stale.push_back(e->key);
  }
  for (const DownloadUID key : stale) {
    store.Remove(key);
    if (Saved().noted != nullptr) Saved().noted->removed.push_back(key);
  }
  for (const DownloadUID key : refresh) {
    DownloadQueueWrapper& w = *gQueueItems[key];
    w.TakeChanged();
    RefreshRecordText(w, key, omissions, error);
  }
  store.Settle();
}

// Brings the kept texts up to date with what was noted since the last save: new positions,
// records written to, records come and gone. Costs what changed, not the queue's size.
void MakeChangedTextsNow(Omissions& omissions, std::string& error) {
  SavedTexts& saved = Saved();
  RecordChanges changes = TakeRecordChanges(std::move(saved.spareChanges));
  if (changes.everything) {
    saved.spareChanges = std::move(changes);
    MakeEveryTextNow(omissions, error);
    return;
  }
  RecordTextStore& store = saved.store;
  std::lock_guard lock(gQueueItemsLock);
  TextChanges* noted = saved.noted;
  // The journal takes only the places that moved: a renumbering notes every Queued
  // download, though an add at the end moves none.
  const auto move = [noted](DownloadUID key, RecordTextStore::Entry& e, RecordChanges::Place place,
                            std::int32_t position) {
    const bool history = place == RecordChanges::Place::kHistory;
    std::int32_t& kept = history ? e.historyPosition : e.position;
    if (kept == position) return;
    if (noted != nullptr)
      (history ? noted->historyPositions : noted->positions).push_back({key, kept, position});
    kept = position;
  };
  if (changes.allPositions) {
    ForEachKeptRecord(store, [&](DownloadUID key, const DownloadQueueWrapper& w, RecordTextStore::Entry* e) {
      if (e == nullptr || e->owner != &w) return;
      move(key, *e, RecordChanges::Place::kQueue, w.element().queuePosition);
      move(key, *e, RecordChanges::Place::kHistory, w.element().historyPosition);
    });
  } else {
    for (const RecordChanges::Position& p : changes.positions) {
      RecordTextStore::Entry* e = store.Find(p.key, p.hint);
      if (e != nullptr && e->owner == p.owner) move(p.key, *e, p.place, p.position);
    }
  }
  if (noted != nullptr)
    noted->relisted.insert(noted->relisted.end(), changes.folderListings.begin(),
                           changes.folderListings.end());
  std::vector<DownloadUID>& keys = changes.memberships;
  for (const auto& weak : changes.records) {
    if (auto w = weak.lock()) keys.push_back(w->hasSavedText() ? w->savedTextKey() : w->uid());
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const DownloadUID key : keys) {
    auto it = gQueueItems.find(key);
    if (it == gQueueItems.end()) {
      store.Remove(key);
      if (noted != nullptr) noted->removed.push_back(key);
      continue;
    }
    DownloadQueueWrapper& w = *it->second;
    const RecordTextStore::Entry* e = store.Find(key, IndexHint(w, key));
    if (e != nullptr && e->owner == &w && !w.changed()) continue;
    w.TakeChanged();
    RefreshRecordText(w, key, omissions, error);
  }
  store.Settle();
  saved.spareChanges = std::move(changes);
  if (store.size() != gQueueItems.size()) MatchTable(omissions, error);
}

}  // namespace

std::string DownloadDescription(const values::Value& record) {
  std::string name;
  if (record.GetString("Filename", name) == values::Lookup::kOk) {
    values::Value copy(name);
    if (values::RemoveValuesXmlCannotHold(copy).empty()) return "The download \"" + name + "\"";
  }
  std::int64_t uid = 0;
  record.GetInt64("UID", uid);
  return "The download " + std::to_string(uid);
}

void RemoveWhatCannotBeSaved(values::Value& record, const std::function<std::string()>& owner,
                             Omissions& omissions) {
  std::vector<std::string> removed = values::RemoveValuesXmlCannotHold(record);
  if (removed.empty()) return;
  // Named only when something is left out: naming costs more than the check.
  const std::string name = owner();
  for (std::string& path : removed) omissions.emplace_back(name, std::move(path));
}

// Values left out of records whose text was made outside a save (after a load), for the
// next save to report.
Omissions& PendingOmissions() {
  static Omissions omissions;
  return omissions;
}

// The text a record's entry in the journal holds: the same as in the queue file.
std::string KeptRecordText(const RecordTextStore::Entry& entry) {
  RecordTextStore::Snapshot one;
  one.entries.push_back(entry);
  std::string text;
  one.ForEachPiece([&](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

bool SavedTextsUpToDate() {
  return Saved().key == CurrentRecordTextKey();
}

bool AdoptCurrentTextSetting() {
  const RecordTextKey key = CurrentRecordTextKey();
  return std::exchange(Saved().key, key) != key;
}

void MakeEveryText(Omissions& omissions, std::string& error, TextChanges* noted) {
  Saved().noted = noted;
  MakeEveryTextNow(omissions, error);
  Saved().noted = nullptr;
}

void MakeChangedTexts(Omissions& omissions, std::string& error, TextChanges* noted) {
  Saved().noted = noted;
  MakeChangedTextsNow(omissions, error);
  Saved().noted = nullptr;
}

std::vector<RecordTextStore::Entry>& SpareSnapshotEntries() {
  return Saved().spareEntries;
}

void ForgetSavedTexts() {
  Saved().store.Clear();
  Saved().key.reset();
  std::vector<RecordTextStore::Entry>().swap(Saved().spareEntries);
}

}  // namespace queue
