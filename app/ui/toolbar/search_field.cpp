/*
 * Runs the toolbar search. The item built here routes its field's events to the free functions
 * below, and each text change filters the main list at once through FilterMainListBySearch, which
 * compares the new text with the last text the list was filtered with. A timer that every
 * keystroke re-arms treats the text as accepted after a pause and records it in gRecentSearches.
 * The field's menu lists that vector, and its commands index back into it. The state shared across
 * calls is that vector, the weak pointer to the newest field and the main window's last-search
 * property.
 */
#include "app/ui/toolbar/search_field.h"

#include <algorithm>
#include <chrono>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/list_filter.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/status_line.h"
#include "app/ui/toolbar/main_toolbar.h"
#include "app/ui/views/resource_images.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/notifications/notification_center.h"
#include "platform/values/text/localize.h"

namespace ui {

// Newest first and capped at kMaximumRecentSearches by RecordRecentSearch; it is process-wide, so
// every search item and its menu share one list.
std::vector<std::string> gRecentSearches;

namespace {

// How long typing must stop before the timer fires; each keystroke pushes the fire time this far
// out again.
constexpr auto kTypingPause = std::chrono::milliseconds(500);

// The search item's own state, alive as long as the item.
struct SearchItemState {
  std::shared_ptr<toolbox::SearchField> field;
  std::shared_ptr<runtime::Timer> typingTimer;
  runtime::Subscription changeString;
  ~SearchItemState() {
    // Invalidating the timer keeps it from staying scheduled on the run loop after the item and
    // its state are gone.
    if (typingTimer) typingTimer->Invalidate();
  }
};

// Only the most recently created field is remembered; the pointer is weak, so it turns null once
// that item's state is destroyed.
std::weak_ptr<toolbox::SearchField>& CurrentField() {
  static std::weak_ptr<toolbox::SearchField> field;
  return field;
}

// Yields an empty string when there is no main window, or when the property is missing or is not a
// string.
std::string LastSearch() {
  toolbox::Window* w = GetMainWindow();
  const values::Value* last = w ? w->Property(kAppCreator, kLastSearchProperty) : nullptr;
  return last && last->AsString() ? *last->AsString() : std::string();
}

void SetLastSearch(const std::string& text) {
  if (toolbox::Window* w = GetMainWindow())
    w->SetProperty(kAppCreator, kLastSearchProperty, values::Value(text));
}

// True for an empty prefix; a prefix longer than the text fails, e.g. StartsWith("", "pdf") is
// false.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The one view shown lets rows be added and removed one by one: My Downloads, user, smart
// and date folders hold downloads only.
bool ViewFiltersInPlace(queue::ViewID id) {
  return id == queue::kMyDownloadsViewID || queue::IsUserFolderID(id) || queue::IsSmartFolderID(id) ||
         queue::IsDateFolderID(id);
}

// Setting the text to empty first makes the second call a change even when the placeholder already
// reads Search.
void ResetDescriptiveText(toolbox::SearchField& field) {
  field.SetDescriptiveText("");
  field.SetDescriptiveText(values::Localized("Search"));
}

// What 'Trem' 1 does: records a non-empty text, then filters.
void RememberAndFilter(toolbox::SearchField& field) {
  if (!field.Text().empty()) RecordRecentSearch(field.Text());
  FilterMainListBySearch(field.Text());
}

}  // namespace

// Example: ["a","b","c"] with "b" gives ["b","a","c"]; a new text on a full list of ten goes in
// front, and the resize drops the oldest, so no duplicate ever remains.
void RecordRecentSearch(const std::string& text) {
  auto it = std::find(gRecentSearches.begin(), gRecentSearches.end(), text);
  if (it != gRecentSearches.end()) gRecentSearches.erase(it);
  gRecentSearches.insert(gRecentSearches.begin(), text);
  if (gRecentSearches.size() > kMaximumRecentSearches) gRecentSearches.resize(kMaximumRecentSearches);
}

// The old text must be read before SetLastSearch and SetSearchText overwrite it; equal texts
// return without touching the list or the status line.
void FilterMainListBySearch(const std::string& text) {
  MainList* list = GetMainList();
  // The list's own text is what its rows were filtered with: a change of view empties it
  // (and shows every row) behind the field's back.
  const std::string old = list ? list->SearchText() : LastSearch();
  if (text == old) return;
  SetLastSearch(text);
  if (list) list->SetSearchText(text);
  const auto& views = queue::GetDisplayedViewSet();
  // Example: going from old "pd" to new "pdf" only narrows; going from "pdf" back to "pd", or to a
  // cleared field ("" does not start with "pdf"), widens and takes one of the branches below.
  if (old.empty() || StartsWith(text, old)) {
    // Narrowed: only rows can go.
    ui::RemoveRowsNotMatchingSearch(text);
  } else if (views.size() == 1) {
    if (!ViewFiltersInPlace(*views.begin())) {
      ui::RefillMainList();
    } else {
      std::vector<queue::MainListItem> add, remove;
      // Each download row is tested against both texts, and only rows whose result flips are added
      // or removed; rows that match both texts are left alone.
      for (const queue::MainListItem& item : queue::CopyDisplayedViewItems()) {
        if (item.kind() != queue::RowKind::kDownload) continue;
        const auto& e = item.as<queue::DownloadQueueWrapper>().element();
        const bool now = queue::ElementMatchesFilterAndSearch(e, text);
        const bool before = queue::ElementMatchesFilterAndSearch(e, old);
        if (now && !before) add.push_back(item);
        if (before && !now) remove.push_back(item);
      }
      if (list && !add.empty()) list->AddRows(add, nullptr);
      if (list && !remove.empty()) list->RemoveRows(remove);
    }
  } else {
    // With several views shown, the list is rebuilt whole.
    ui::RefillMainList();
  }
  RefreshStatusBar();
}

toolbox::ToolbarItemRef CreateSearchToolbarItem(const std::string& identifier,
                                                const std::optional<std::string>& configuration) {
  // The handlers reach the state only through weak pointers: the state owns the field, and the
  // field owns its handlers, so a strong capture would keep both alive forever.
  auto state = std::make_shared<SearchItemState>();
  state->field = std::make_shared<toolbox::SearchField>();
  toolbox::SearchField& field = *state->field;
  field.SetDescriptiveText(values::Localized("Search"));
  // A new field starts from an unfiltered list.
  SetLastSearch("");
  std::weak_ptr<SearchItemState> weak = state;
  field.SetTextChangedHandler([weak](toolbox::SearchField& f) {
    auto s = weak.lock();
    if (!s) return;
    // With no timer, or with one that is no longer valid, a new timer is made; otherwise the
    // pending one is pushed back, so keystrokes 300 ms apart delay recording until 500 ms after
    // the last one.
    if (!s->typingTimer || !s->typingTimer->IsValid()) {
      s->typingTimer = runtime::Timer::Create(kTypingPause, runtime::Nanoseconds(0), [weak](runtime::Timer&) {
        if (auto live = weak.lock()) SearchFieldTypingTimerFired(*live->field);
      });
      runtime::RunLoop::Main()->AddTimer(s->typingTimer);
    } else {
      s->typingTimer->SetNextFireIn(kTypingPause);
    }
    // Filtering runs on every keystroke; only the recording waits for the timer.
    SearchFieldTextChanged(f);
  });
  field.SetTextAcceptedHandler(SearchFieldTextAccepted);
  field.SetCancelHandler(SearchFieldCancelled);
  field.SetMenuPopulateHandler(PopulateSearchFieldMenu);
  field.SetMenuCommandHandler([weak](values::FourCharCode command) {
    if (auto s = weak.lock()) SearchFieldMenuCommand(*s->field, command);
  });
  // Other code sets the field's text by posting changeSearchString with a string under newString;
  // any other value is ignored.
  state->changeString = runtime::NotificationCenter::Default().AddObserver(
      "changeSearchString", {}, [weak](const runtime::Notification& n) {
        auto s = weak.lock();
        const values::Value* text = n.user_info.Find("newString");
        if (s && text && text->AsString()) s->field->SetText(*text->AsString());
      });

  auto item = std::make_shared<toolbox::ToolbarItem>(identifier);
  item->SetSearchField(state->field);
  item->SetHelpText(values::Localized("Search"));
  item->SetLabelDisabled(true);
  item->SetConfiguration(configuration.value_or(std::string()));
  // The item keeps its state (timer, observer) for as long as it lives.
  item->SetOwnerData(state);
  CurrentField() = state->field;
  return item;
}

toolbox::SearchField* GetMainSearchField() {
  // The returned pointer stays valid only while the item's state still owns the field.
  return CurrentField().lock().get();
}

void SearchFieldTextChanged(toolbox::SearchField& field) {
  FilterMainListBySearch(field.Text());
}

void SearchFieldTextAccepted(toolbox::SearchField& field) {
  if (!field.Text().empty()) RecordRecentSearch(field.Text());
}

void SearchFieldCancelled(toolbox::SearchField& field) {
  // Filtering with an empty string widens the list back to all rows; when no filter was set,
  // FilterMainListBySearch returns at once.
  field.SetText("");
  FilterMainListBySearch("");
  ResetDescriptiveText(field);
}

void SearchFieldTypingTimerFired(toolbox::SearchField& field) {
  SearchFieldTextAccepted(field);
}

void PopulateSearchFieldMenu(toolbox::Menu& menu) {
  menu.DeleteAllItems();
  toolbox::MenuItem title;
  title.text = values::Localized("Recent Searches");
  title.enabled = false;
  menu.AppendItem(title);
  // Item i carries kRecentSearchCommand + i, which SearchFieldMenuCommand turns back into index i.
  for (std::size_t i = 0; i < gRecentSearches.size() && i < kMaximumRecentSearches; ++i)
    menu.AppendItem(gRecentSearches[i], kRecentSearchCommand + static_cast<values::FourCharCode>(i));
  menu.AppendSeparator();
  menu.AppendItem(values::Localized("Clear Recent Searches"), kClearRecentSearchesCommand);
}

void SearchFieldMenuCommand(toolbox::SearchField& field, values::FourCharCode command) {
  if (command == kClearRecentSearchesCommand) {
    gRecentSearches.clear();
    return;
  }
  // Example: kRecentSearchCommand + 3 selects index 3, the fourth entry. An index past the current
  // list, as after Clear, does nothing.
  if (command < kRecentSearchCommand || command >= kRecentSearchCommand + kMaximumRecentSearches) return;
  const std::size_t index = command - kRecentSearchCommand;
  if (index >= gRecentSearches.size()) return;
  field.SetText(gRecentSearches[index]);
  // Choosing an entry records it again, which moves it to the top, and then filters by it.
  RememberAndFilter(field);
  ResetDescriptiveText(field);
}

}  // namespace ui
