#pragma once
// The preferences window's Filters pane: whether finished downloads are filed by their
// extension, whether a change of the filters re-files the downloads already there, and the
// table of filters (a folder name, its extensions, whether the folder lies in the download
// folder).
//
// The table edits copies of the filters; nothing reaches the running program before the
// window's OK, which hands the whole table to the download filters at once (so a download
// finishing while the window is open is filed by the filters in force). A typed folder
// name goes through the row rules of preference_models.h: refused with the rule's message
// when empty or taken, otherwise kept as cleaned. The rows stay sorted by folder name; a
// new row is added empty and its name cell opened for typing.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/prefs/models/preference_models.h"
#include "app/prefs/window/preferences_pane.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/values/fourcc.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

inline constexpr int kFiltersPane = 7;

// The pane's controls ('Truv', n).
enum FiltersControl : int {
  kUseFiltersID = 401,
  kKeepFiltersOrganisedID = 402,
  kFiltersListID = 403,
  kAddFilterID = 404,
  kRemoveFilterID = 405,
};

// The table's columns.
inline constexpr toolbox::ListPropertyID kFilterNameColumn = values::FourCC("Name");
inline constexpr toolbox::ListPropertyID kFilterExtensionsColumn = values::FourCC("Exts");
inline constexpr toolbox::ListPropertyID kFilterRelativeColumn = values::FourCC("Rela");

// The commands of the pane's buttons.
inline constexpr values::FourCharCode kAddFilterCommand = values::FourCC("Fil+");
inline constexpr values::FourCharCode kRemoveFilterCommand = values::FourCC("Fil-");

// The filters a reset gives: Applications, Documents, Images, Music and Video, each
// relative to the download folder.
std::vector<FilterItem> DefaultFilterItems();

class FiltersPane : public PreferencesPane {
 public:
  // Adds the pane's controls to `window`, below `top`, filled from the filters in force.
  FiltersPane(toolbox::Window& window, double top);
  ~FiltersPane() override;
  FiltersPane(const FiltersPane&) = delete;
  FiltersPane& operator=(const FiltersPane&) = delete;

  std::vector<int> Controls() const override;

  // The rows as the window holds them, in their order.
  const std::vector<FilterItem>& filters() const { return filters_; }
  toolbox::ListView& list() { return *list_; }

  // The pane's factory values: the five default filters, filing on, re-filing on.
  void Reset() override;
  // The buttons' commands.
  bool HandleCommand(values::FourCharCode command) override;
  // Stores the switches and hands the filters to the running program.
  void Store() override;

 private:
  void Fill(std::vector<FilterItem> filters);
  void Sort();
  void Reload();
  // A row's id in the list: its index plus one.
  FilterItem* Row(toolbox::ListItemID item);
  toolbox::Status ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                           toolbox::ListItemData& data, bool set);

  toolbox::Window& window_;
  std::vector<FilterItem> filters_;
  std::unique_ptr<toolbox::ListView> list_;
};

std::unique_ptr<PreferencesPane> MakeFiltersPane(toolbox::Window& window, double top);

}  // namespace prefs_window
