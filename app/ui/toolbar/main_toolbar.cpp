/*
 * Builds the main window's toolbar from a table of item descriptions and keeps the one toolbar,
 * with a map of the items it currently shows, in a module created on first use. The delegate asks
 * for the default and allowed identifier lists and has CreateMainToolbarItem make each item,
 * matching the part of the identifier after the prefix against the table or making the search
 * field. CreateMainToolbar must run first: until then GetMainToolbar returns null and
 * SetToolbarItemEnabled finds nothing. The toolbar's added and removed handlers keep the map in
 * step, and DisposeMainToolbar detaches the toolbar and empties the map. SetMainToolbarShown
 * changes the setting in memory, while SaveMainToolbarShown writes the toolbar's visibility to the
 * settings store.
 */
#include "app/ui/toolbar/main_toolbar.h"

#include <memory>

#include "app/ui/main_window/main_window.h"
#include "app/ui/toolbar/search_field.h"
#include "app/ui/toolbar/toolbar_icons.h"
#include "app/ui/views/resource_images.h"
#include "app/util/commands/command_codes.h"
#include "app/util/desktop/icon_types.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/values/text/localize.h"

namespace ui {

namespace {

// The search field's suffix has no line in the table; CreateMainToolbarItem makes it separately.
constexpr char kSearchSuffix[] = "searchItem";

// The delegate: the table and the arrangements of the interface mode in force.
class MainToolbarDelegate : public toolbox::ToolbarDelegate {
 public:
  // The simple-mode flag is read again each time the toolbar asks, so the default set follows the
  // interface mode in force at that moment.
  std::vector<std::string> DefaultIdentifiers() override {
    return MainToolbarDefaultIdentifiers(IsSimpleMode());
  }
  std::vector<std::string> AllowedIdentifiers() override { return MainToolbarAllowedIdentifiers(); }
  toolbox::ToolbarItemRef CreateItem(const std::string& identifier,
                                     const std::optional<std::string>& data) override {
    return CreateMainToolbarItem(identifier, data);
  }
};

// All state the toolbar functions share: the delegate lives as long as the module, and the map is
// keyed by full item identifier.
struct Module {
  MainToolbarDelegate delegate;
  std::unique_ptr<toolbox::Toolbar> toolbar;
  std::map<std::string, toolbox::ToolbarItemRef> items;
};

Module& State() {
  // Created on the first call and kept for the rest of the run.
  static Module module;
  return module;
}

// For example, Id("AddItem") is kMainToolbarItemPrefix followed by "AddItem".
std::string Id(const char* suffix) {
  return std::string(kMainToolbarItemPrefix) + suffix;
}

}  // namespace

const std::vector<MainToolbarItemEntry>& MainToolbarItemTable() {
  // Each line holds the suffix, the label key, the help key, the command and the icon; an icon of
  // 0, as for the upload folder item, leaves the item without an icon.
  static const std::vector<MainToolbarItemEntry> table = {
      {"AddItem", "Add", "Add a new download", util::kCmdNew, kToolbarIconAdd},
      {"EditItem", "Edit", "Edit the selected download(s).", util::kCmdEdit, kToolbarIconEdit},
      {"StopItem", "Stop", "Stop the selected download(s).", util::kCmdStopSelected, kToolbarIconStop},
      {"OpenFolderItem", "Download Folder", "Open the download folder in the finder.",
       util::kCmdOpenDownloadFolder, kToolbarIconDownloadFolder},
      {"OpenUploadFolderItem", "Upload Folder", "Open the upload folder in the Finder.",
       util::kCmdOpenReceivedFolder, 0},
      {"Schedule", "Schedule", "Set times for starting and stopping downloads", util::kCmdSchedule,
       kToolbarIconSchedule},
      {"RemoveItem", "Remove", "Remove the selected item(s).", util::kCmdToolbarRemove, kToolbarIconRemove},
      {"ClearQueue", "Clear Queue", "Clear the queue.", util::kCmdClearList, kToolbarIconClearQueue},
      {"ClearInactive", "Clear Inactive", "Clear Inactive items.", util::kCmdClearFinished,
       kToolbarIconClearInactive},
      {"Download", "Start", "Starts the selected upload or downloads.", util::kCmdStartSelected,
       kToolbarIconStart},
      {"UploadRS", "kToolbarUploadRapidShare", "kToolbarUploadRapidShareHelp", util::kCmdUploadToFileHost,
       util::kIconFileHost},
      {"Upload", "Upload", "Create a new Upload", util::kCmdSendFile, kToolbarIconUpload},
      {"TransferLog", "Transfer Log", "View the transfer log for the selected item(s).",
       util::kCmdShowTransferDetails, kToolbarIconTransferLog},
      {"AddFromURL", "Add Files from URL",
       "Opens the Add Files from URL window, to download all linked files from a web page",
       util::kCmdAddFilesFromPage, kToolbarIconAddFromPage},
      {"RevealInFinder", "Reveal", "Reveal the selected file(s) in the Finder.", util::kCmdReveal,
       kToolbarIconReveal},
  };
  return table;
}

std::vector<std::string> MainToolbarDefaultIdentifiers(bool simpleMode) {
  using toolbox::kToolbarFlexibleSpaceIdentifier;
  using toolbox::kToolbarSeparatorIdentifier;
  // Simple mode leaves out Schedule, Upload, UploadRS, AddFromURL and the second separator; both
  // sets end with two flexible spaces and then the search field.
  if (simpleMode)
    return {Id("AddItem"),
            Id("Download"),
            Id("StopItem"),
            Id("EditItem"),
            Id("RevealInFinder"),
            Id("RemoveItem"),
            kToolbarSeparatorIdentifier,
            Id("ClearInactive"),
            kToolbarFlexibleSpaceIdentifier,
            kToolbarFlexibleSpaceIdentifier,
            Id(kSearchSuffix)};
  return {Id("AddItem"),
          Id("Download"),
          Id("StopItem"),
          Id("EditItem"),
          Id("RevealInFinder"),
          Id("RemoveItem"),
          kToolbarSeparatorIdentifier,
          Id("ClearInactive"),
          Id("Schedule"),
          kToolbarSeparatorIdentifier,
          Id("Upload"),
          Id("UploadRS"),
          Id("AddFromURL"),
          kToolbarFlexibleSpaceIdentifier,
          kToolbarFlexibleSpaceIdentifier,
          Id(kSearchSuffix)};
}

std::vector<std::string> MainToolbarAllowedIdentifiers() {
  // Every default identifier of either mode is in this list, along with items offered only when
  // customizing: the download and upload folders, the transfer log, and the customize item.
  return {Id("AddItem"),
          Id("StopItem"),
          Id("EditItem"),
          toolbox::kToolbarCustomizeIdentifier,
          Id("OpenFolderItem"),
          Id("RemoveItem"),
          Id("ClearInactive"),
          Id("TransferLog"),
          Id("RevealInFinder"),
          toolbox::kToolbarSeparatorIdentifier,
          toolbox::kToolbarFlexibleSpaceIdentifier,
          Id("Download"),
          Id("Upload"),
          Id("UploadRS"),
          Id("OpenUploadFolderItem"),
          Id(kSearchSuffix),
          Id("AddFromURL"),
          Id("Schedule")};
}

toolbox::ToolbarItemRef CreateMainToolbarItem(const std::string& identifier,
                                              const std::optional<std::string>& configuration) {
  const std::string prefix = kMainToolbarItemPrefix;
  // Identifiers without the prefix, including ones shorter than it, give null, as do unknown
  // suffixes at the end.
  if (identifier.compare(0, prefix.size(), prefix) != 0) return nullptr;
  const std::string suffix = identifier.substr(prefix.size());
  if (suffix == kSearchSuffix) {
    toolbox::ToolbarItemRef item = CreateSearchToolbarItem(identifier, configuration);
    // The search field is given command 0, so it carries no command of its own.
    item->SetCommand(0);
    return item;
  }
  for (const MainToolbarItemEntry& desc : MainToolbarItemTable()) {
    if (suffix != desc.suffix) continue;
    auto item = std::make_shared<toolbox::ToolbarItem>(identifier);
    item->SetLabel(values::Localized(desc.label));
    item->SetHelpText(values::Localized(desc.help));
    item->SetCommand(desc.command);
    if (desc.icon != 0) item->SetIcon(GetToolbarIcon(desc.icon));
    return item;
  }
  return nullptr;
}

toolbox::Toolbar* CreateMainToolbar() {
  Module& m = State();
  // Calling it again returns the existing toolbar unchanged.
  if (m.toolbar) return m.toolbar.get();
  // The map is emptied before a new toolbar is made, so it holds only this toolbar's items.
  m.items.clear();
  m.toolbar = std::make_unique<toolbox::Toolbar>(kMainToolbarIdentifier, true, m.delegate);
  // The handlers are set before Load, so any item added while it loads is recorded too.
  m.toolbar->SetItemAddedHandler(
      [](const toolbox::ToolbarItemRef& item) { State().items[item->identifier()] = item; });
  m.toolbar->SetItemRemovedHandler([](const toolbox::ToolbarItemRef& item) {
    auto& items = State().items;
    // A separator or space leaves while another of its kind may stay.
    if (auto it = items.find(item->identifier()); it != items.end() && it->second == item) items.erase(it);
  });
  m.toolbar->Load();
  // Visibility comes from the stored setting; the toolbar is attached only if the main window
  // exists yet.
  m.toolbar->SetVisible(util::CurrentSettings()->showToolbar);
  if (toolbox::Window* w = GetMainWindow()) w->SetToolbar(m.toolbar.get());
  return m.toolbar.get();
}

toolbox::Toolbar* GetMainToolbar() {
  return State().toolbar.get();
}

void DisposeMainToolbar() {
  Module& m = State();
  if (!m.toolbar) return;
  // The window is cleared only while it still shows this toolbar.
  if (toolbox::Window* w = GetMainWindow(); w && w->GetToolbar() == m.toolbar.get()) w->SetToolbar(nullptr);
  m.toolbar.reset();
  m.items.clear();
}

void SetMainToolbarShown(bool shown) {
  if (toolbox::Toolbar* toolbar = GetMainToolbar()) toolbar->SetVisible(shown);
  // The setting changes in memory even with no toolbar; only SaveMainToolbarShown writes it out.
  util::ChangeSettings([shown](util::Settings& s) { s.showToolbar = shown; });
}

void SaveMainToolbarShown() {
  // With no toolbar nothing is written.
  if (toolbox::Toolbar* toolbar = GetMainToolbar())
    util::WriteSetting(util::kShowToolbarKey, toolbar->IsVisible());
}

const std::map<std::string, toolbox::ToolbarItemRef>& ToolbarItemsByIdentifier() {
  return State().items;
}

void SetToolbarItemEnabled(const std::string& identifier, bool enabled) {
  auto& items = State().items;
  // An identifier the toolbar doesn't show is ignored.
  if (auto it = items.find(identifier); it != items.end()) it->second->SetEnabled(enabled);
}

}  // namespace ui
