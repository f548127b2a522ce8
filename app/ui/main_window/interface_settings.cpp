#include "app/ui/main_window/interface_settings.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/view_ids.h"
#include "app/sharing/services/peer_hosts_service.h"
#include "app/ui/local_pane/file_browser.h"
#include "app/ui/main_list/list_cells.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/main_window/main_window_layout.h"
#include "app/ui/mini_window/mini_window.h"
#include "app/ui/source_list/custom_list.h"
#include "app/ui/source_list/source_list.h"
#include "app/ui/tray/dock_tile.h"
#include "app/upload/services/upload_handoff_service.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_changes.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/menus/tray_icon.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/views/view.h"
#include "platform/toolbox/windows/window.h"

namespace ui {
namespace {

// The least opacity a window is given, so that it can always be found again.
constexpr float kLeastOpacity = 0.1f;

struct OptionalRow {
  std::uint32_t id;
  bool shown;
  RowRef (*create)();
};

// The library section's optional rows follow their settings: the unwanted ones go the
// way the Hide commands remove them (the selection moves off a removed row), the wanted
// ones missing come back where the window first puts them - the advanced rows after My
// Downloads, History last.
void FollowOptionalRows(CustomList& list, const util::Settings& s, bool simple) {
  const OptionalRow advanced[] = {
      {queue::kMyUploadsViewID, s.showUploads && !simple, SourceListCreateUploadsRow},
      {queue::kReceivedFilesViewID, s.showReceivedFiles && !simple, SourceListCreateReceivedRow},
      {queue::kMyServersViewID, s.showServers && !simple, SourceListCreateServersRow},
  };
  const OptionalRow history{queue::kHistoryViewID, s.showHistory, SourceListCreateHistoryRow};
  bool missing = false;
  for (const OptionalRow& row : advanced) {
    if (!row.shown && list.GetRowByIdentifier(row.id)) SourceListRemoveRow(list, row.id);
    missing = missing || (row.shown && !list.GetRowByIdentifier(row.id));
  }
  if (!history.shown && list.GetRowByIdentifier(history.id)) SourceListRemoveRow(list, history.id);
  missing = missing || (history.shown && !list.GetRowByIdentifier(history.id));
  const RowRef library = list.GetRowByIdentifier(queue::kLibrarySectionID);
  if (!missing || !library || !library->children()) return;

  std::vector<RowRef> rows;
  for (const RowRef& child : *library->children()) {
    const bool optional = child->identifier == history.id ||
                          std::any_of(std::begin(advanced), std::end(advanced),
                                      [&](const OptionalRow& row) { return row.id == child->identifier; });
    if (!optional) rows.push_back(child);
  }
  const auto kept = [&](const OptionalRow& row) {
    RowRef existing = list.GetRowByIdentifier(row.id);
    return existing ? existing : row.create();
  };
  std::vector<RowRef> middle;
  for (const OptionalRow& row : advanced) {
    if (!row.shown) continue;
    RowRef r = kept(row);
    if (row.id == queue::kMyUploadsViewID)
      r->badgeValue = upload::UploadHandoffServiceSlot::Get().CountActiveUploads();
    if (row.id == queue::kReceivedFilesViewID)
      r->badgeValue = sharing::PeerHostsServiceSlot::Get().RunningUploadServers();
    middle.push_back(r);
  }
  rows.insert(rows.begin() + (rows.empty() ? 0 : 1), middle.begin(), middle.end());
  if (history.shown) rows.push_back(kept(history));
  list.SetRowChildren(library, rows);
  UpdateQueueCommandState();
}

// The settings the windows follow (ApplyInterfaceSettings), and those the tray icon draws.
constexpr std::string_view kInterfaceKeys[] = {
    util::kShowUploadsKey.name,     util::kShowReceivedFilesKey.name, util::kShowServersKey.name,
    util::kShowHistoryKey.name,     util::kSplitPanesSetting.key,     util::kFontSizeSetting.key,
    util::kFloaterAlphaSetting.key, util::kFloatAboveAllSetting.key,  util::kMiniBackSetting.key,
    util::kMainWindowFrameKey.name, util::kAdvancedModeKey.name,      util::kUseHelpTagsSetting.key,
};
constexpr std::string_view kTrayKeys[] = {
    util::kDisplayJobsInDockSetting.key,
    util::kDisplayUploadCountInDockSetting.key,
    util::kDisplayReceivedFilesInDockSetting.key,
    util::kDisplayGraphInDockKey.name,
    util::kDockForeSetting.key,
    util::kDockBackSetting.key,
    util::kShowSpeedsKey.name,
};

void FollowChangedSettings(const util::ChangedSettingKeys& changed) {
  if (util::AnyChanged(changed, kInterfaceKeys)) ApplyInterfaceSettings(changed);
  if (util::AnyChanged(changed, kTrayKeys) && toolbox::IsTrayIconShown()) UpdateDockTile();
}

}  // namespace

util::SettingsFollower gInterfaceSettingsFollower{"ui::FollowInterfaceSettings"};

void FollowInterfaceSettings() {
  gInterfaceSettingsFollower.Follow(FollowChangedSettings);
}

void ApplyInterfaceSettings(const util::ChangedSettingKeys& changed) {
  const auto s = util::CurrentSettings();
  toolbox::Application::SetHelpTagsEnabled(s->useHelpTags);
  // What is done only for a change: switching the interface, redrawing the main list and
  // moving the local pane each cost a rebuild of what is shown.
  const auto isChanged = [&](std::string_view key) { return changed.contains(key); };
  const bool fontChanged = isChanged(util::kFontSizeSetting.key);
  if (isChanged(util::kAdvancedModeKey.name) && IsSimpleMode() == s->advancedMode)
    ChooseSimpleMode(!s->advancedMode);

  toolbox::SetFontSizePreference(s->fontSize);
  if (toolbox::Window* w = GetMainWindow())
    w->SetOpacity(std::clamp(s->mainWindow.windowAlpha, kLeastOpacity, 1.0f));
  if (CustomList* list = GetMainFolderList()) {
    list->SetFontSize(s->fontSize == 1 ? 1 : 2);
    FollowOptionalRows(*list, *s, IsSimpleMode());
  }
  // The rows are made again from the queue (the selection kept) in the new font, as tall
  // as it needs.
  if (fontChanged && GetMainWindow()) {
    if (MainList* list = GetMainList()) list->list().SetTextFont(MainListTextFont());
    if (FileBrowser* pane = GetLocalFileBrowser()) pane->list().SetTextFont(MainListTextFont());
    ui::RefillMainList();
  }

  SetMiniWindowAlpha();
  SetMiniWindowFloating();
  if (toolbox::Window* mini = GetMiniWindow()) {
    if (toolbox::Control* lcd = mini->FindControl(toolbox::kApplicationSignature, kMiniLCD)) {
      if (toolbox::View* view = lcd->GetView()) view->Invalidate();
    }
  }

  if (isChanged(util::kSplitPanesSetting.key) && GetMainWindow()) UpdateLocalPaneForSelection();
}

}  // namespace ui
