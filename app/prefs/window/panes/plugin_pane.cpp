/*
 * Builds the Plugin pane and keeps its state from opening to OK. The constructor reads the stored
 * file-type rows, sets their enabled flags from what the installed plug-in registers, sorts them
 * and keeps a snapshot in initialTypes_. It also records the set-up answer and the all-users
 * choice as they were at opening, and the list view reads and writes rows through ItemData. Store
 * writes the settings, and Apply then compares the result with those snapshots to decide what to
 * install, rewrite or remove. The free functions at the end find the open pane through
 * GetPreferencesPane and a dynamic_cast, so each does nothing, or returns nothing, when the Plugin
 * pane is not open.
 */
#include "app/prefs/window/panes/plugin_pane.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "app/prefs/apply/plugin_types.h"
#include "app/prefs/window/bound_pane.h"
#include "app/prefs/window/controls/pane_layout.h"
#include "app/prefs/window/controls/refusal.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/install/install_tool_run.h"
#include "app/util/install/plugin_setup.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/live/preferences_window_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/plugin_file_types.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/localize.h"

namespace prefs_window {
namespace {

// A function-local static holds the test override for the whole program and is set by
// SetPluginPaneLayoutForTesting. When it is empty, the running program's layout is used.
std::optional<util::InstallLayout>& LayoutForTesting() {
  static std::optional<util::InstallLayout> layout;
  return layout;
}

// With a test layout set, its systemWide is taken from the current systemPlug setting, so a test
// sees the all-users choice that Store just wrote.
util::InstallLayout PaneLayout() {
  if (LayoutForTesting()) {
    util::InstallLayout layout = *LayoutForTesting();
    layout.systemWide = util::CurrentSettings()->systemPlug;
    return layout;
  }
  return util::CurrentInstallLayout();
}

// Told after the window closed, so not as a sheet of it.
void TellUser(const std::string& message) {
  toolbox::AlertRequest alert;
  alert.style = toolbox::AlertStyle::kWarning;
  alert.message = message;
  alert.buttons = {{.text = values::Localized("OK"), .is_default = true}};
  toolbox::GetPresenter().RunAlert(alert);
}

// The stored value is used only when it is an array; a missing value, or one of another kind,
// gives the default table. These rows are not sorted here: the constructor sorts them after
// updating the enabled flags.
std::vector<ExtensionMapping> StoredMappings() {
  const std::optional<values::Value> stored = util::ReadSetting(util::kPluginTypesKey);
  if (stored && stored->IsArray()) return arrayOfExtensionMappingsWithArrayOfDictionaries(&*stored);
  const values::Value defaults(util::defaultPluginTypes());
  return arrayOfExtensionMappingsWithArrayOfDictionaries(&defaults);
}

// The default table, sorted, as both Reset and "Use Defaults" show it.
std::vector<ExtensionMapping> DefaultMappings() {
  const values::Value defaults(util::defaultPluginTypes());
  std::vector<ExtensionMapping> mappings = arrayOfExtensionMappingsWithArrayOfDictionaries(&defaults);
  SortPluginTypes(mappings);
  return mappings;
}

// BoundPane stores and resets the bound "go back to the page" check box. The two plug-in switches
// and the list are read and written by hand here.
class PluginPane : public BoundPane {
 public:
  PluginPane(toolbox::Window& w, std::vector<BoundSetting> bound)
      : BoundPane(w, &util::trdefaults::defaultsForPluginPane, std::move(bound)) {
    AddControls({kUsePlugInsID, kSystemPlugID, kPluginTypesLabelID, kPluginTypesListID, kAddPluginTypeID,
                 kRemovePluginTypeID, kPluginDefaultsID});
    Load();
    // A missing answer reads as 0, and the box is ticked only for kSetupAccepted.
    setupBefore_ = util::ReadStoredSetting(util::kSetupTypeKey).value_or(0);
    systemPlugBefore_ = util::CurrentSettings()->systemPlug;
    Control(kUsePlugInsID).SetValue(setupBefore_ == util::kSetupAccepted ? 1 : 0);
    Control(kSystemPlugID).SetValue(systemPlugBefore_ ? 1 : 0);
    // The handler is attached after the two SetValue calls, so setting the initial values cannot
    // run UsePlugInsChanged.
    Control(kUsePlugInsID).SetValueChangedHandler([this](toolbox::Control& box) { UsePlugInsChanged(box); });

    AddColumn(kPluginEnabledColumn, "On", 44, toolbox::ListColumnKind::kCheckBox);
    AddColumn(kPluginDescriptionColumn, "Description", 240, toolbox::ListColumnKind::kText);
    AddColumn(kPluginExtensionColumn, "Extension", 100, toolbox::ListColumnKind::kText);
    AddColumn(kPluginMimeColumn, "MIME Types", 270, toolbox::ListColumnKind::kText);
    toolbox::ListCallbacks callbacks;
    callbacks.item_data = [this](toolbox::ListItemID item, toolbox::ListPropertyID property,
                                 toolbox::ListItemData& data,
                                 bool set) { return ItemData(item, property, data, set); };
    list_.SetCallbacks(std::move(callbacks));
    if (toolbox::Control* pane = w.FindControl(PaneControlID(kPluginTypesListID))) list_.Embed(*pane);

    // The rows as the installed plug-in registers them are what OK compares with.
    mappings_ = StoredMappings();
    updatePluginDataFromPlugin(mappings_, getPluginTypes(PaneLayout()));
    SortPluginTypes(mappings_);
    // This snapshot is kept in the dictionary form that Apply passes to PluginTypesNeedWriting.
    initialTypes_ = arrayOfDictionariesWithArrayOfExtensionMappings(mappings_);
    Reload();
  }

  void Reset() override {
    // keptExtensions_ is cleared so that a switch-off earlier in this window does not override the
    // default "last enabled extensions" that resetLastEnabled_ makes Store write.
    BoundPane::Reset();
    EndEditing();
    mappings_ = DefaultMappings();
    Reload();
    resetLastEnabled_ = true;
    keptExtensions_.reset();
  }

  void Store() override {
    BoundPane::Store();
    EndEditing();
    util::StorePluginTypes(arrayOfDictionariesWithArrayOfExtensionMappings(mappings_));
    // The rows are stored before the switches, and the set-up answer is written only when the box
    // differs from the answer at opening.
    const bool use = Control(kUsePlugInsID).Value() != 0;
    // Untouched, a set-up never answered stays unanswered, so start-up still asks.
    if (use != (setupBefore_ == util::kSetupAccepted))
      util::WriteSetting(util::kSetupTypeKey, use ? util::kSetupAccepted : util::kSetupDeclined);
    const bool systemPlug = Control(kSystemPlugID).Value() != 0;
    // Apply reads the new value through PaneLayout and compares it with systemPlugBefore_, so the
    // setting is written only when it changed.
    if (systemPlug != systemPlugBefore_) util::SetSystemPlugSetting(systemPlug);
    // keptExtensions_ takes precedence over a reset. For example, after Reset Pane and then
    // unticking the box, Store keeps the extensions enabled at that moment. A missing or non-array
    // default stores an empty list, and a non-string element is stored as "".
    if (keptExtensions_) {
      util::SetLastEnabledExtensions(*keptExtensions_);
    } else if (resetLastEnabled_) {
      const values::Dictionary defaults = util::trdefaults::defaultsForPluginPane();
      std::vector<std::string> extensions;
      if (auto it = defaults.find("last enabled extensions"); it != defaults.end() && it->second.IsArray()) {
        for (const values::Value& v : *it->second.AsArray()) extensions.push_back(v.StringOr(""));
      }
      util::SetLastEnabledExtensions(extensions);
    }
  }

  // written and installed start true, so only a step that was tried can report failure. With the
  // plug-ins accepted, the types are written when the all-users choice changed, the rows differ
  // from initialTypes_, or the installed plug-in is outdated. The loader and the menu are
  // installed only when newly accepted or when the all-users choice changed. When the plug-ins
  // were accepted at opening and are not now, the helpers are removed.
  void Apply() override {
    const util::InstallLayout layout = PaneLayout();
    const std::int64_t setup = util::ReadStoredSetting(util::kSetupTypeKey).value_or(0);
    const bool systemPlugChanged = layout.systemWide != systemPlugBefore_;
    util::InstallLayout former = layout;
    former.systemWide = systemPlugBefore_;
    bool written = true;
    bool installed = true;
    if (setup == util::kSetupAccepted) {
      if (systemPlugChanged ||
          PluginTypesNeedWriting(arrayOfDictionariesWithArrayOfExtensionMappings(mappings_), initialTypes_,
                                 util::IsInstalledBrowserPluginOutdated(layout))) {
        written = util::WriteBrowserPluginTypes(layout);
      }
      if (setupBefore_ != util::kSetupAccepted || systemPlugChanged) {
        util::InstallLoaderScriptingAddition(layout);
        installed = util::InstallContextualMenuPlugin(layout);
      }
    } else if (setupBefore_ == util::kSetupAccepted) {
      util::RemoveInstalledHelpers(layout);
    }
    bool keptFormer = false;
    // Example: all-users was off and is now on with the plug-ins accepted. If the write or the
    // install failed, the setting goes back to off. Otherwise the user's own copies under
    // former.user are removed.
    if (systemPlugChanged) {
      // The install that works stays until its replacement is in place: when the new one
      // could not be made, the plug-ins stay where they were and so does the setting.
      if (setup == util::kSetupAccepted && (!written || !installed)) {
        util::SetSystemPlugSetting(systemPlugBefore_);
        keptFormer = true;
      } else if (systemPlugBefore_) {
        util::RemoveInstalledHelpers(former);
      } else {
        // Only the user's own copies: the all-users ones just installed stay.
        util::RemoveInstalledFiles(former.user);
      }
    }
    // The authorization is released once, after every install and removal step.
    util::ReleaseInstallAuthorization();
    // The reason, then what became of the choice: turned back here, or standing, when the
    // person may still turn it off to have the plug-ins for themselves.
    std::string unavailable;
    // When the former install is kept, a missing reason falls back to the plugin-file message, and
    // a sentence saying what was left in place is appended.
    if (keptFormer) {
      unavailable = util::TakeInstallUnavailableReason();
      if (unavailable.empty()) unavailable = values::Localized(kPluginFileMessage);
      unavailable += values::Localized(
          systemPlugBefore_ ? " The plug-ins installed for all users were left in place."
                            : " Installing them for all users was turned off, and the plug-ins "
                              "installed for you were left in place.");
    } else if (layout.systemWide) {
      unavailable = util::TakeInstallUnavailableMessage();
    } else {
      unavailable = util::TakeInstallUnavailableReason();
    }
    // At most one alert is shown, and a reason for unavailability takes precedence over a failed
    // write.
    if (!unavailable.empty()) {
      TellUser(unavailable);
    } else if (!written) {
      TellUser(values::Localized(kPluginFileMessage));
    }
  }

  bool HandleCommand(values::FourCharCode command) override {
    if (command == kAddPluginTypeCommand) {
      EndEditing();
      // A new row is enabled and has no description yet, so it sorts first.
      mappings_.insert(mappings_.begin(), ExtensionMapping{});
      Reload();
      list_.SetSelectedItems({1});
      list_.BeginEdit(1, kPluginDescriptionColumn);
      return true;
    }
    if (command == kRemovePluginTypeCommand) {
      EndEditing();
      std::vector<toolbox::ListItemID> selected = list_.SelectedItems();
      // Erasing from the highest id down keeps the remaining ids pointing at their rows. For
      // example, with {2, 5} selected, row 5 is erased before row 2.
      std::sort(selected.rbegin(), selected.rend());
      for (toolbox::ListItemID item : selected) {
        if (item >= 1 && item <= mappings_.size())
          mappings_.erase(mappings_.begin() + static_cast<std::ptrdiff_t>(item - 1));
      }
      Reload();
      return true;
    }
    // Unlike Reset, this replaces only the rows; the switches and keptExtensions_ are left as they
    // are.
    if (command == kPluginDefaultsCommand) {
      EndEditing();
      mappings_ = DefaultMappings();
      Reload();
      return true;
    }
    return false;
  }

  toolbox::ListView& list() { return list_; }
  const std::vector<ExtensionMapping>& rows() const { return mappings_; }
  // Returns early when the box already matches; otherwise it calls the handler directly, as a
  // click would.
  void SetUsed(bool used) {
    toolbox::Control& box = Control(kUsePlugInsID);
    if ((box.Value() != 0) == used) return;
    box.SetValue(used ? 1 : 0);
    UsePlugInsChanged(box);
  }

 private:
  // Called again for the same state (a programmatic change may also notify), it changes
  // nothing more.
  void UsePlugInsChanged(toolbox::Control& box) {
    EndEditing();
    // Switching off records the enabled extensions. Switching on enables either the list recorded
    // in this window or the stored "last enabled extensions".
    if (box.Value() == 0) {
      // Kept for switching them on again.
      keptExtensions_ = EnabledExtensions(mappings_);
      return;
    }
    EnableListedExtensions(mappings_, keptExtensions_ ? *keptExtensions_ : util::LastEnabledExtensions());
    Reload();
  }

  // Text columns can be edited and selected; the check-box column can only be edited.
  void AddColumn(toolbox::ListPropertyID property, const char* title, double width,
                 toolbox::ListColumnKind kind) {
    list_.AddColumn({.property = property,
                     .kind = kind,
                     .flags = kind == toolbox::ListColumnKind::kText
                                  ? toolbox::kListColumnEditable | toolbox::kListColumnSelectable
                                  : toolbox::kListColumnEditable,
                     .title = values::Localized(title),
                     .min_width = 40,
                     .max_width = 600});
    list_.SetColumnWidth(property, width);
  }
  void EndEditing() {
    if (list_.IsEditing()) list_.EndEdit();
  }
  // Item ids are 1-based positions in mappings_: ItemData maps id n to mappings_[n-1]. Any change
  // in count or order therefore needs Reload or UpdateItems.
  void Reload() {
    EndEditing();
    list_.RemoveAllItems();
    std::vector<toolbox::ListItemID> ids;
    for (std::size_t i = 0; i < mappings_.size(); ++i) ids.push_back(i + 1);
    list_.AddItems(0, ids);
  }

  toolbox::Status ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                           toolbox::ListItemData& data, bool set) {
    if (item == 0 || item > mappings_.size()) return toolbox::kListItemNotFound;
    ExtensionMapping& row = mappings_[item - 1];
    if (property == toolbox::kListPropertyEditable) {
      data.SetBoolean(true);
      return toolbox::kListNoErr;
    }
    if (!set) {
      if (property == kPluginEnabledColumn) {
        data.SetCheckBox(row.enabled);
      } else if (property == kPluginDescriptionColumn) {
        data.SetText(row.typeDescription);
      } else if (property == kPluginExtensionColumn) {
        data.SetText(row.extension);
      } else if (property == kPluginMimeColumn) {
        data.SetText(row.mimetypes);
      } else {
        return toolbox::kListPropertyNotSupported;
      }
      return toolbox::kListNoErr;
    }
    // A set whose data is of the wrong kind for its column falls through to
    // kListPropertyNotSupported.
    if (property == kPluginEnabledColumn && data.check_box()) {
      row.enabled = *data.check_box();
    } else if (property == kPluginDescriptionColumn && data.text()) {
      row.typeDescription = *data.text();
    } else if (property == kPluginExtensionColumn && data.text()) {
      // The row itself is passed in, so that only another row's extension counts as a clash. A
      // refused extension leaves the row unchanged and still returns kListNoErr.
      Validated<std::string> extension = ValidateExtension(*data.text(), mappings_, &row);
      if (const ValidationError* refused = std::get_if<ValidationError>(&extension)) {
        ShowRefusal(window(), refused->message);
        return toolbox::kListNoErr;
      }
      row.extension = std::get<std::string>(extension);
      // Extension and MIME edits refresh only this row and do not re-sort.
      list_.UpdateItems({item});
      return toolbox::kListNoErr;
    } else if (property == kPluginMimeColumn && data.text()) {
      row.mimetypes = *data.text();
      list_.UpdateItems({item});
      return toolbox::kListNoErr;
    } else {
      return toolbox::kListPropertyNotSupported;
    }
    // Enabled and description changes re-sort the rows, so every row is refreshed: positions, and
    // with them ids, may have moved.
    SortPluginTypes(mappings_);
    list_.UpdateItems({});
    return toolbox::kListNoErr;
  }

  toolbox::ListView list_;
  std::vector<ExtensionMapping> mappings_;
  values::Array initialTypes_;
  std::int64_t setupBefore_ = 0;
  bool systemPlugBefore_ = false;
  // The enabled extensions when the plug-ins were switched off in this window.
  std::optional<std::vector<std::string>> keptExtensions_;
  bool resetLastEnabled_ = false;
};

}  // namespace

// The controls are added to the window before the pane is built, because the constructor finds
// them by ID. Only the "go back" check box is bound.
std::unique_ptr<PreferencesPane> MakePluginPane(toolbox::Window& w, double top) {
  AddCheck(w, kUsePlugInsID, 24, top, 672, "Use the browser and file manager plug-ins");
  AddCheck(w, kSystemPlugID, 44, top + 26, 652,
           "Install them for all users (asks for an administrator password)");
  AddCheck(w, kPluginBackID, 24, top + 52, 672, "Go back to the page after handing a download to Truvane");
  AddLabel(w, kPluginTypesLabelID, 24, top + 86, 672, "File types the browser hands to Truvane:");
  w.AddControl({.kind = toolbox::ControlKind::kUserPane,
                .id = PaneControlID(kPluginTypesListID),
                .bounds = {24, top + 112, 672, 206}});
  AddButton(w, kAddPluginTypeID, 24, top + 324, 80, "+", kAddPluginTypeCommand);
  AddButton(w, kRemovePluginTypeID, 110, top + 324, 80, "-", kRemovePluginTypeCommand);
  AddButton(w, kPluginDefaultsID, 516, top + 324, 180, "Use Defaults", kPluginDefaultsCommand);
  return std::make_unique<PluginPane>(
      w, std::vector<BoundSetting>{BindCheck(kPluginBackID, util::kPluginBackSetting)});
}

toolbox::ListView* GetPluginTypesList() {
  auto* pane = dynamic_cast<PluginPane*>(GetPreferencesPane(kPluginPane));
  return pane ? &pane->list() : nullptr;
}

std::vector<ExtensionMapping> PluginPaneRows() {
  auto* pane = dynamic_cast<PluginPane*>(GetPreferencesPane(kPluginPane));
  return pane ? pane->rows() : std::vector<ExtensionMapping>{};
}

// Goes through SetUsed, so an unchanged value does nothing and a change runs the same handler as a
// click.
void SetPlugInsUsedInWindow(bool used) {
  if (auto* pane = dynamic_cast<PluginPane*>(GetPreferencesPane(kPluginPane))) pane->SetUsed(used);
}

void SetPluginPaneLayoutForTesting(std::optional<util::InstallLayout> layout) {
  LayoutForTesting() = std::move(layout);
}

}  // namespace prefs_window
