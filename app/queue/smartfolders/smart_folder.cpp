/*
 * Implements smart folders whose members are chosen by a rule. Each folder caches the downloads
 * its predicate accepts. Items() or repopulateElements() fills that cache on demand, and a rule
 * change or a date change marks it incomplete again. Attribute changes pile up per download in one
 * process-wide change table, and FlushSmartFolderChanges re-checks each pending download against
 * every folder and posts enter and leave notices for shown views before clearing the table. The
 * file also builds the built-in date and file-type folders, writes saved-search files from a
 * rule's query, and converts rules to and from their archived form.
 */
#include "app/queue/smartfolders/smart_folder.h"

#include <cstdio>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/folders/list_filter.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/queue_change_notices.h"
#include "app/queue/smartfolders/date_notifier.h"
#include "app/queue/smartfolders/element_metadata.h"
#include "app/queue/smartfolders/flush_timers.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/util/desktop/standard_alert_service.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/refs/alias.h"
#include "platform/files/refs/file_ref.h"
#include "platform/values/plist/plist.h"
#include "platform/values/text/localize.h"

namespace queue {
namespace {

// A rule whose variable types include either date bit depends on the current day, so setPredicate
// subscribes it to the date notifier and dateChanged marks its cache incomplete.
constexpr std::uint32_t kDateBits = kChangedStartDate | kChangedEndDate;  // 48

// The pending changes: download UID -> accumulated change bits.
std::map<DownloadUID, std::uint32_t>& ChangeTable() {
  // No lock guards this table; the change-tracking functions below read and write it without one.
  static std::map<DownloadUID, std::uint32_t> table;
  return table;
}

}  // namespace

FolderColumnOptions SmartFolderColumnOptions() {
  FolderColumnOptions options;
  // The seven column properties and their widths are paired by index, and the loop copies both
  // into the first seven slots.
  const std::uint32_t props[] = {1025, 1026, 1028, 1027, 1034, 1029, 1035};
  const std::uint16_t sizes[] = {200, 120, 70, 75, 100, 100, 100};
  for (std::size_t i = 0; i < 7; ++i) {
    options.props[i] = props[i];
    options.sizes[i] = sizes[i];
  }
  return options;
}

TRSmartFolder::TRSmartFolder(PredicateRef predicate) {
  setFlags(kFolderFlagSmart);
  setPredicate(std::move(predicate));
}

TRSmartFolder::~TRSmartFolder() = default;

std::map<DownloadUID, WrapperRef> TRSmartFolder::Items() {
  // Locks are taken in the queue's order: folders, then the cache lock, then either queue items or
  // the items lock, never both at once. For example, a complete cache of {5, 9} with only 5 still
  // queued erases 9 and returns {5}.
  runtime::RegionGuard folders(gFoldersLock);
  std::lock_guard lock(smartItemsLock_);
  if (!populated_) {
    // repopulateElements takes smartItemsLock_ again, which the recursive mutex allows.
    repopulateElements();
  } else {
    std::map<DownloadUID, WrapperRef> cached;
    {
      std::lock_guard guard(itemsLock());
      cached = items();
    }
    // Departed uids are gathered from a copy first, so gQueueItemsLock is released before the
    // items lock is taken to erase them.
    std::vector<DownloadUID> gone;
    {
      runtime::RegionGuard queueItems(gQueueItemsLock);
      for (const auto& [uid, wrapper] : cached)
        if (!gQueueItems.count(uid)) gone.push_back(uid);
    }
    if (!gone.empty()) {
      std::lock_guard guard(itemsLock());
      for (DownloadUID uid : gone) items().erase(uid);
    }
  }
  std::lock_guard guard(itemsLock());
  return items();
}

std::map<DownloadUID, WrapperRef> TRSmartFolder::itemsCache() {
  // There is no queue check or recompute here, so an incomplete cache can come back stale or
  // empty.
  std::lock_guard lock(smartItemsLock_);
  std::lock_guard guard(itemsLock());
  return items();
}

void TRSmartFolder::repopulateElements() {
  runtime::RegionGuard folders(gFoldersLock);
  std::lock_guard lock(smartItemsLock_);
  // The new set is built apart and swapped in whole, so readers under the items lock never see a
  // half-filled map. With no predicate, the folder ends up empty but still marked populated.
  std::map<DownloadUID, WrapperRef> members;
  if (predicate_) {
    runtime::RegionGuard queueItems(gQueueItemsLock);
    for (const auto& [uid, wrapper] : gQueueItems)
      if (predicate_->evaluateForElement(*wrapper)) members.emplace(uid, wrapper);
  }
  {
    std::lock_guard guard(itemsLock());
    items() = std::move(members);
  }
  populated_ = true;
}

void TRSmartFolder::invalidateCache() {
  std::lock_guard lock(smartItemsLock_);
  // Unlike setPredicate, which only clears the flag, this also empties the map.
  populated_ = false;
  std::lock_guard guard(itemsLock());
  items().clear();
}

int TRSmartFolder::checkElement(const WrapperRef& wrapper) {
  std::lock_guard lock(smartItemsLock_);
  // An incomplete cache is left alone and reports no change, since the next Items() recomputes
  // every member anyway.
  if (!populated_) return 2;
  const bool accepted = predicate_ && predicate_->evaluateForElement(*wrapper);
  std::lock_guard guard(itemsLock());
  const bool cached = items().count(wrapper->uid()) != 0;
  // Only transitions count. For example, if the rule stops accepting cached uid 7, 7 is erased and
  // 1 is returned; a download that stays in or stays out returns 2.
  if (!accepted && cached) {
    items().erase(wrapper->uid());
    return 1;
  }
  if (accepted && !cached) {
    items().emplace(wrapper->uid(), wrapper);
    return 0;
  }
  return 2;
}

void TRSmartFolder::SyncArchive() {
  if (predicate_) {
    // The archived form is kept beside the live rule for saving, and having no rule stores an
    // empty optional.
    setArchivedPredicate(values::Value(values::Data{ArchivePredicate(*predicate_)}));
  } else {
    setArchivedPredicate(std::nullopt);
  }
}

void TRSmartFolder::setPredicate(PredicateRef predicate) {
  // The same pointer or an equal rule returns early, leaving the cache, the notices and the
  // observer untouched.
  if (predicate == predicate_ || (predicate && predicate_ && predicate->Equals(*predicate_))) return;
  predicate_ = std::move(predicate);
  SyncArchive();
  {
    std::lock_guard lock(smartItemsLock_);
    // Only the flag is cleared here; the old map stays until the next Items() or
    // repopulateElements rebuilds it.
    populated_ = false;
  }
  if (IsViewDisplayed(uid())) QueueChangeNoticesSlot::Get().DisplayedViewsChanged();
  // The observer is added once and stays after a later rule without date terms; dateChanged
  // ignores the notice in that case.
  if (predicate_ && (predicate_->variableTypes() & kDateBits) && !dateObserver_.IsActive()) {
    dateObserver_ = TRDateNotifier::sharedNotificationCenter().AddObserver(
        kDateHasChangedNotification, {}, [this](const runtime::Notification&) { dateChanged(); });
  }
}

void TRSmartFolder::dateChanged() {
  // For a shown folder, DisplayedViewsChanged lets the list be rebuilt, and the cache refills on
  // the next Items().
  if (!predicate_ || !(predicate_->variableTypes() & kDateBits)) return;
  {
    std::lock_guard lock(smartItemsLock_);
    populated_ = false;
  }
  if (IsViewDisplayed(uid())) QueueChangeNoticesSlot::Get().DisplayedViewsChanged();
}

void TRSmartFolder::setSmartFolder(std::optional<values::Bytes> alias) {
  setSavedSearchAlias(std::move(alias));
  checkAlias();
}

void TRSmartFolder::checkAlias() {
  auto alias = savedSearchAlias();
  if (!alias) return;
  // An alias that fails to resolve is dropped; otherwise it is stored again.
  if (!ResolveAliasField(alias)) {
    setSavedSearchAlias(std::nullopt);
  } else {
    setSavedSearchAlias(std::move(alias));
  }
}

void TRSmartFolder::updateSmartFolder() {
  auto alias = savedSearchAlias();
  if (!alias) return;
  auto file = ResolveAliasField(alias);
  if (!file) {
    setSavedSearchAlias(std::nullopt);
    return;
  }
  // Rewrites the saved search at the alias's current path using the current rule's query.
  createFolderAtURL(file->Path());
}

bool TRSmartFolder::createFolderAtURL(const std::string& path) {
  std::string query;
  try {
    // A null rule returns false without an alert; only query errors raise one.
    if (!predicate_) return false;
    query = predicate_->spotlightQuery();
  } catch (const SpotlightQueryError& e) {
    std::string informative;
    // Codes 1 to 4 share one message, and other codes set no explanation text.
    switch (e.code) {
      case kQueryRegexTooSimple:
        informative =
            "The smart folder rule contains a regular expression that is too complicated for spotlight.";
        break;
      case kQueryNoTerms:
        informative = "The smart folder rule contains no terms understandable by spotlight.";
        break;
      case 1:
      case 2:
      case 3:
      case 4:
        informative = "The smart folder rule is invalid.";
        break;
      default:
        break;
    }
    util::StandardAlertSlot::Get().RunStandardAlert(
        util::AlertType::kStop, values::Localized("The smart folder could not be created."),
        values::Localized(informative));
    return false;
  }
  // An empty query writes nothing and, unlike a query error, shows no alert.
  if (query.empty()) return false;
  values::Value search(values::Dictionary{
      {"CompatibleVersion", values::Number::Int64(0)},
      {"RawQuery", "com_orbenix_truvane_FromTR==1 && (" + query + ")"},
      {"Version", "10.4"},
      {"SearchCriteria",
       values::Value(values::Dictionary{
           {"FXScopeArrayOfPaths", values::Array{values::Value("kMDQueryScopeComputer")}}})},
  });
  auto bytes = values::WritePropertyList(search, values::PlistFormat::kXml);
  if (!bytes.ok()) return false;
  // Replaced whole: a saved search the file manager already shows is never left half
  // written. Readable by all, as a document the person saved.
  if (!files::ReplaceFile(files::FileRef(path), *bytes, {.mode = 0644}).ok()) return false;
  // The extension is hidden where the file manager reads that flag; nothing to set here.
  setSmartFolder(MakeAliasBytes(files::FileRef(path)));
  MarkQueueDirty();
  return true;
}

SmartFolderRef TRSmartFolder::createSmartFolderWithName(const std::string& name, ViewID uid,
                                                        PredicateRef predicate) {
  // The constructor already sets the smart flag and the predicate; the flag is set again after the
  // display options.
  auto folder = std::make_shared<TRSmartFolder>(std::move(predicate));
  folder->setUid(uid);
  folder->setName(name);
  folder->setOptions(SmartFolderColumnOptions());
  folder->setSort(kSortByQueueOrder);
  folder->setSortOrder(1);
  folder->setFlags(kFolderFlagSmart);
  return folder;
}

SmartFolderRef TRSmartFolder::addSmartFolderToListWithName(const std::string& name, ViewID uid,
                                                           PredicateRef predicate) {
  auto folder = createSmartFolderWithName(name, uid, std::move(predicate));
  // The folder is filed first, then registered for undo under the "Add Folder" name, and finally
  // the folder lists are marked for saving.
  AddFolderToFolderTable(folder, uid);
  RegisterUndoFolderAdded(folder, false);
  TruvaneUndoSetActionName("Add Folder");
  MarkFolderListsDirty();
  return folder;
}

std::string TRSmartFolder::smartDescription() {
  char head[64];
  std::snprintf(head, sizeof head, "<TRSmartFolder: %x: folder id %u name:",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), uid());
  std::string out =
      head + name() + " predicate:" + (predicate_ ? predicate_->description() : "(null)") + " itemsCache:{";
  // itemsCache is used so that describing a folder never recomputes its members.
  for (const auto& [id, w] : itemsCache()) out += " " + std::to_string(id);
  return out + " }";
}

SmartFolderRef LookUpSmartFolder(ViewID uid) {
  // Returns null both when no folder has this id and when the folder found is not a smart folder.
  return std::dynamic_pointer_cast<TRSmartFolder>(LookUpFolder(uid));
}

// ---- Built-in folders ----

namespace {

SmartFolderRef MakeDateFolder(ViewID uid, const char* key, PredicateRef rule) {
  // The folder is built but not filed; the caller decides whether it goes into the table.
  return TRSmartFolder::createSmartFolderWithName(values::Localized(key), uid, std::move(rule));
}

void AddTypeFolder(ViewID uid, const char* key, const char* types) {
  // An id already in the table is skipped, so running the additions twice creates no duplicates.
  if (LookUpFolder(uid)) return;
  auto folder = TRSmartFolder::addSmartFolderToListWithName(
      values::Localized(key), uid, TRSearchPredicate::WithStringOfTypes(types, kOpTypeIn));
  // Unlike AddMissingBuiltInFolders, this posts a FolderAdded notice for each new type folder.
  QueueChangeNoticesSlot::Get().FolderAdded(uid, folder->name(), false);
}

}  // namespace

SmartFolderRef CreateTodayFolder() {
  // The today, past-week and past-month folders use the last 1, 7 and 30 days; yesterday has its
  // own rule.
  return MakeDateFolder(200, "kTodayFolderLabel", TRSearchPredicate::LastNPredicate(1));
}
SmartFolderRef CreateYesterdayFolder() {
  return MakeDateFolder(201, "kYesterdayFolderLabel", TRSearchPredicate::YesterdayPredicate());
}
SmartFolderRef CreatePastWeekFolder() {
  return MakeDateFolder(202, "kPastWeekFolderLabel", TRSearchPredicate::LastNPredicate(7));
}
SmartFolderRef CreatePastMonthFolder() {
  return MakeDateFolder(203, "kPastMonthFolderLabel", TRSearchPredicate::LastNPredicate(30));
}
SmartFolderRef CreateDateFolder(ViewID uid) {
  // Ids 200 to 203 map to the four date folders, and any other id yields null.
  switch (uid) {
    case 200:
      return CreateTodayFolder();
    case 201:
      return CreateYesterdayFolder();
    case 202:
      return CreatePastWeekFolder();
    case 203:
      return CreatePastMonthFolder();
    default:
      return nullptr;
  }
}

void AddMissingBuiltInFolders() {
  // The ids are visited in this fixed order. The lock is held per id across both the check and the
  // insert, so another lock holder cannot add the same id in between.
  for (ViewID uid : {1u, 2u, 21u, 23u, 25u, 24u, 4u, 20u, 22u, 7u, 200u, 201u, 202u, 203u}) {
    std::lock_guard lock(gFoldersLock);
    if (gFolders.count(uid) != 0) continue;
    // Date ids get smart folders; the rest come from the plain built-in table.
    FolderRef folder = IsDateFolderID(uid) ? CreateDateFolder(uid) : CreateBuiltInFolder(uid);
    AddFolderToFolderTable(std::move(folder), uid);
  }
}

void AddApplicationTypesFolder() {
  // Each type folder has a fixed id. Pictures is 0x400004 and PDF is 0x400005, so the ids do not
  // follow the call order.
  AddTypeFolder(0x400001, "kAllApplications", "bin;sit;sitx;dmg;zip;tgz;gz");
}
void AddDocumentTypesFolder() {
  AddTypeFolder(0x400002, "kAllDocuments", "doc;docx;xls;xlsx;pdf;rtf;pages");
}
void AddMusicTypesFolder() {
  AddTypeFolder(0x400003, "kAllMusic", "wma;flac;mp3;m4a;m4p");
}
void AddPDFFolder() {
  AddTypeFolder(0x400005, "kAllPDF", "pdf");
}
void AddPicturesTypesFolder() {
  AddTypeFolder(0x400004, "kAllPictures", "jpeg;jpg;tif;tiff;png;psd");
}
void AddPresentationTypesFolder() {
  AddTypeFolder(0x400006, "kAllPresentations", "ppt;key;odp");
}

void AddBuiltInTypeSmartFolders() {
  AddApplicationTypesFolder();
  AddDocumentTypesFolder();
  AddMusicTypesFolder();
  AddPDFFolder();
  AddPicturesTypesFolder();
  AddPresentationTypesFolder();
  // A single order notice is sent after all six folders rather than one per folder.
  QueueChangeNoticesSlot::Get().FolderOrderChanged();
}

// ---- The queue file ----

SmartFolderRef TRSmartFolderCreateFromArchivedPredicate(const values::Value& archive,
                                                        const std::optional<values::Bytes>& alias) {
  PredicateRef rule = UnarchivePredicate(archive);
  // An archive that fails to decode yields no folder at all, not a folder without a rule.
  if (!rule) return nullptr;
  auto folder = std::make_shared<TRSmartFolder>(std::move(rule));
  // setSmartFolder also resolves the alias and drops it if the saved-search file no longer
  // resolves.
  if (alias) folder->setSmartFolder(alias);
  return folder;
}

values::Bytes TRSmartFolderCopyArchivedPredicate(const TRSmartFolder& folder) {
  // A folder without a rule archives to empty bytes.
  return folder.predicate() ? ArchivePredicate(*folder.predicate()) : values::Bytes{};
}

// ---- Change tracking ----

void NoteElementChanged(const WrapperRef& wrapper, std::uint32_t bits) {
  if (!wrapper) return;
  auto& table = ChangeTable();
  const bool first = table.empty();
  // Bits for the same download are ORed, so two changes before a flush cost one check. The timer
  // wakes only when the table goes from empty to non-empty: changes to uids 3 then 8 wake it once.
  table[wrapper->uid()] |= bits;
  if (first) SmartFolderFlushTimer().Wake();
  // Metadata tracking is told about every change, not only the first.
  NoteMetadataChange(wrapper->uid(), bits);
}

std::size_t PendingSmartFolderChanges() {
  return ChangeTable().size();
}

void ClearSmartFolderChanges() {
  ChangeTable().clear();
}

void UpdateFolderForChangedElements(TRFolder& folder) {
  // Smart folders re-check members for changes their rule reads. Any folder shown with a list
  // filter other than kScopeAll also re-filters its members.
  auto* smart = dynamic_cast<TRSmartFolder*>(&folder);
  const bool displayed = IsViewDisplayed(folder.uid());
  int scope = kScopeAll;
  std::uint32_t interest = 0;
  if (smart != nullptr) {
    interest = smart->predicate() ? smart->predicate()->variableTypes() : 0;
    if (displayed) scope = ListFilterScope();
  } else {
    // A plain folder that is hidden, or shown without a filter, has nothing to update.
    if (!displayed) return;
    scope = ListFilterScope();
    if (scope == kScopeAll) return;
  }
  std::vector<WrapperRef> add;
  std::vector<std::uint32_t> remove;
  for (const auto& [uid, bits] : ChangeTable()) {
    WrapperRef wrapper = LookUpDownloadWrapper(uid);
    if (!wrapper) continue;
    // A change to attributes the rule never reads skips the evaluation. A hidden smart folder
    // still updates its cache but collects no notices.
    if (smart != nullptr && (interest & bits)) {
      const int change = smart->checkElement(wrapper);
      if (displayed && change == 0) add.push_back(wrapper);
      if (displayed && change == 1) remove.push_back(uid);
    }
    // The filter pass decides visibility within the folder: a member that matches the scope is
    // reported as entered, and one that does not as left.
    if (scope != kScopeAll && displayed) {
      bool member = false;
      {
        std::lock_guard lock(folder.itemsLock());
        member = folder.items().count(uid) != 0;
      }
      if (member) {
        if (ElementMatchesViewFilter(wrapper->element(), scope)) {
          add.push_back(wrapper);
        } else {
          remove.push_back(uid);
        }
      }
    }
  }
  auto& notices = QueueChangeNoticesSlot::Get();
  for (const auto& w : add) notices.DownloadEnteredView(w, false);
  if (!remove.empty()) notices.DownloadsLeftView(remove);
  // Totals are refreshed at most once per folder, and only when a notice was sent.
  if (!add.empty() || !remove.empty()) notices.TotalsChanged();
}

void FlushSmartFolderChanges() {
  // Folders are copied out under the lock, so the per-folder updates, which take other locks and
  // post notices, run without gFoldersLock held.
  if (ChangeTable().empty()) return;
  std::vector<FolderRef> folders;
  {
    std::lock_guard lock(gFoldersLock);
    folders.reserve(gFolders.size());
    for (const auto& [uid, folder] : gFolders) folders.push_back(folder);
  }
  for (const auto& folder : folders) UpdateFolderForChangedElements(*folder);
  // The table is cleared only after every folder has seen the pending changes.
  ChangeTable().clear();
}

}  // namespace queue
