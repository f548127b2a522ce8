/*
 * Builds the tray menu afresh each time the tray asks for it, through the callback InstallTrayMenu
 * registers, and handles the commands of its Bonjour and favourites submenus. Each entry of those
 * submenus carries a base command plus its position in the source list. The submenus of the last
 * full build are kept in static slots. HandleDockMenuCommand subtracts the base to find the
 * 1-based item in the kept menu, checks that the item still carries that command, then connects by
 * the favourite's name or by the peer name stored on the item.
 */
#include "app/shell/commands/dock_menu.h"

#include <algorithm>

#include "app/browser/favourites/favourites.h"
#include "app/browser/hosts/host_list.h"
#include "app/queue/operations/queue_switch.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/sharing_windows/peer_connect_window.h"
#include "app/ui/sharing_windows/peer_row_selection.h"
#include "app/ui/views/resource_images.h"
#include "app/util/commands/command_codes.h"
#include "app/util/desktop/icon_types.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/menus/tray_icon.h"
#include "platform/values/text/localize.h"

namespace shell {
namespace {

using toolbox::MenuItem;
using toolbox::MenuRef;
using values::FourCC;
using values::Localized;

// The submenus of the last build.
MenuRef& BonjourMenu() {
  // Replaced only by a full build; a simple-mode build leaves the previous submenu in place, and
  // until the first full build the slot holds a default MenuRef.
  static MenuRef menu;
  return menu;
}
MenuRef& FavouritesMenu() {
  static MenuRef menu;
  return menu;
}

MenuItem Item(const std::string& text, toolbox::FourCharCode command = 0) {
  return MenuItem{.text = text, .command = command};
}

MenuItem NoneAvailable() {
  return MenuItem{.text = Localized("None Available"), .enabled = false};
}

// The menu bar's item of the command, by its text; the plain title when the bar lacks it.
MenuItem MenuBarItem(toolbox::FourCharCode command, const char* fallback) {
  // When the menu bar has the command, the tray item reuses its text; a null menu means the bar
  // lacks it, so the localized fallback is used.
  auto [menu, index] = toolbox::GetMenuBar().FindCommand(command);
  return Item(menu ? menu->Item(index)->text : Localized(fallback), command);
}

// Host types outside the listed cases give no icon, and the favourite's item is then shown without
// one.
std::optional<toolbox::Image> FavouriteIcon(std::int32_t hostType) {
  switch (hostType) {
    case 1:
      return ui::GetIcon(ui::kAppCreator, util::kIconFTPServer);
    case 2:
      return ui::GetIcon(ui::kAppCreator, util::kIconBonjourPeer);
    case 3:
      return ui::GetIcon(ui::kAppCreator, util::kIconRemoteRoot);
    case 4:
      return ui::GetIcon(ui::kAppCreator, util::kIconSecureFTPServer);
    case 5:
      return ui::GetIcon(ui::kSystemCreator, util::kIconIDisk);
    case 6:
    case 7:
      return ui::GetIcon(ui::kSystemCreator, util::kIconServer);
    default:
      return std::nullopt;
  }
}

MenuRef BuildBonjourMenu() {
  MenuRef menu = toolbox::Menu::Create(kDockBonjourMenuID, Localized("Bonjour"));
  auto peers = sharing::SharingRowsServiceSlot::Get().CopyBonjourPeers();
  // At most kDockMenuMaxItems entries are shown. A null peer is skipped but still uses up its
  // index i, so each command offset is the position in the peer list, not in the menu.
  for (std::size_t i = 0; i < peers.size() && i < kDockMenuMaxItems; ++i) {
    if (!peers[i]) continue;
    const std::string name = peers[i]->serviceName();
    const int item =
        menu->AppendItem(Item(name, kDockBonjourCommand + static_cast<toolbox::FourCharCode>(i)));
    // The handler reads the service name back from this property rather than from the item text.
    menu->SetItemProperty(item, toolbox::kApplicationSignature, kDockPeerKey, values::Value(name));
  }
  // An empty list gives a single disabled placeholder item.
  if (menu->CountItems() == 0) menu->AppendItem(NoneAvailable());
  return menu;
}

MenuRef BuildFavouritesMenu() {
  MenuRef menu = toolbox::Menu::Create(kDockFavouritesMenuID, Localized("Favourites"));
  // The command offsets follow this sorted order, and the handler finds the favourite by the item
  // text, not by its index.
  auto favourites = browser::CopySortedFavourites();
  for (std::size_t i = 0; i < favourites.size() && i < kDockMenuMaxItems; ++i) {
    if (!favourites[i]) continue;
    MenuItem item =
        Item(favourites[i]->name(), kDockFavouriteCommand + static_cast<toolbox::FourCharCode>(i));
    if (auto icon = FavouriteIcon(favourites[i]->hostType())) item.icon = *icon;
    menu->AppendItem(std::move(item));
  }
  if (menu->CountItems() == 0) menu->AppendItem(NoneAvailable());
  return menu;
}

MenuRef BuildConnectMenu() {
  MenuRef menu = toolbox::Menu::Create(0, Localized("Connect To"));
  const std::pair<const char*, toolbox::FourCharCode> presets[] = {
      {"FTP", util::kCmdConnectFTP},       {"FTP-SSL", util::kCmdConnectFTPS},
      {"iDisk", util::kCmdConnectIDisk},   {"Public iDisk", util::kCmdConnectPublicIDisk},
      {"WebDAV", util::kCmdConnectWebDAV}, {"WebDAV over SSL", util::kCmdConnectSecureWebDAV},
      {"Truvane", util::kCmdConnectToPeer}};
  for (const auto& [title, command] : presets) menu->AppendItem(Item(Localized(title), command));
  return menu;
}

// The tray's menu ends with Quit, as the trays of this desktop do: with the main window
// closed the program has no menu bar to quit from.
MenuRef AppendQuit(const MenuRef& menu) {
  menu->AppendSeparator();
  menu->AppendItem(MenuBarItem(toolbox::kCommandQuit, "Quit Truvane"));
  return menu;
}

}  // namespace

// Items are added top to bottom; simple mode stops after the download folder item, and both paths
// end with Quit.
MenuRef BuildDockMenu(bool simpleMode) {
  const auto settings = util::CurrentSettings();
  MenuRef menu = toolbox::Menu::Create(kDockMenuID);
  // Once the main window is closed the tray is the way back to it.
  menu->AppendItem(Item(Localized("Show Truvane"), kShowMainWindowCommand));
  menu->AppendSeparator();

  MenuRef display = toolbox::Menu::Create(kDockDisplayMenuID, Localized("kDockMenuDockMenu"));
  // The speeds and items choices read one setting, so exactly one of the two is checked.
  const bool speeds = util::ReadSetting(util::kShowSpeedsKey);
  display->AppendItem(MenuItem{.text = Localized("kDockMenuShowSpeeds"),
                               .command = util::kCmdTrayShowsSpeeds,
                               .mark = speeds ? toolbox::kCheckMark : char32_t(0)});
  display->AppendItem(MenuItem{.text = Localized("kDockMenuShowItems"),
                               .command = util::kCmdTrayShowsItems,
                               .mark = speeds ? char32_t(0) : toolbox::kCheckMark});
  display->AppendSeparator();
  display->AppendItem(MenuItem{.text = Localized("kDockMenuShowBandwidthUsage"),
                               .command = util::kCmdToggleTrayGraph,
                               .mark = settings->displayGraphInDock ? toolbox::kCheckMark : char32_t(0)});
  menu->AppendItem(MenuItem{.text = display->title(), .submenu = display});

  // The queue item toggles with gQueueRunning, so the menu shows Stop while the queue runs and
  // Start otherwise.
  menu->AppendItem(queue::gQueueRunning ? Item(Localized("Stop Queue"), util::kCmdStopQueue)
                                        : Item(Localized("Start Queue"), util::kCmdStartQueue));
  menu->AppendItem(MenuBarItem(util::kCmdOpenDownloadFolder, "Open Download Folder"));
  if (simpleMode) return AppendQuit(menu);

  menu->AppendItem(MenuBarItem(util::kCmdOpenReceivedFolder, "Open Received Files Folder"));
  menu->AppendSeparator();
  BonjourMenu() = BuildBonjourMenu();
  menu->AppendItem(MenuItem{.text = BonjourMenu()->title(), .submenu = BonjourMenu()});
  MenuRef connect = BuildConnectMenu();
  menu->AppendItem(MenuItem{.text = connect->title(), .submenu = connect});
  menu->AppendSeparator();
  FavouritesMenu() = BuildFavouritesMenu();
  menu->AppendItem(MenuItem{.text = FavouritesMenu()->title(), .submenu = FavouritesMenu()});

  // Trailing separators are removed so that AppendQuit's own separator is not doubled. Items are
  // 1-based, so Item(CountItems()) is the last one.
  while (menu->CountItems() > 0 && menu->Item(menu->CountItems())->separator)
    menu->DeleteItem(menu->CountItems());
  return AppendQuit(menu);
}

bool HandleDockMenuCommand(toolbox::FourCharCode command) {
  // Item commands run to 'DM !' and 'DF !' (256 items); the tray's display choices
  // 'DM$p', 'DM#I' and 'DMB@' lie above them.
  const bool bonjour = command >= kDockBonjourCommand && command < kDockBonjourCommand + kDockMenuMaxItems;
  const bool favourite =
      command >= kDockFavouriteCommand && command < kDockFavouriteCommand + kDockMenuMaxItems;
  // Returns false for every other command, including the display choices, so they go on to other
  // handlers.
  if (!bonjour && !favourite) return false;
  const MenuRef menu = bonjour ? BonjourMenu() : FavouritesMenu();
  // Example: kDockFavouriteCommand + 2 maps to item 3. If an earlier favourite was null, item 3
  // carries a different command, and the check below returns true without connecting.
  const int item = static_cast<int>(command - (bonjour ? kDockBonjourCommand : kDockFavouriteCommand)) + 1;
  const toolbox::MenuItem* chosen = menu ? menu->Item(item) : nullptr;
  // A missing menu or item, or a mismatched command, still counts as handled.
  if (!chosen || chosen->command != command) return true;
  if (favourite) {
    if (auto f = browser::FavouriteFindByName(chosen->text)) browser::FavouriteConnect(f, false);
    return true;
  }
  // The peer name is the property that BuildBonjourMenu stored on the item.
  const values::Value* key = menu->ItemProperty(item, toolbox::kApplicationSignature, kDockPeerKey);
  const std::string* name = key ? key->AsString() : nullptr;
  if (!name) return true;
  // A copy not logged in logs in as Guest (or as the favourite saved for it), a copy reached
  // by its address as well; its row is shown.
  if (ui::ResolveAndConnectSharingPeer(*name, false)) {
    const int index = browser::FindBonjourHostIndex(*name);
    // Host views are numbered from kFirstHostViewID by their index in the Bonjour host list; a
    // negative index means the peer has no row to select.
    if (index >= 0) ui::SelectSourceListRow(browser::kFirstHostViewID + static_cast<std::uint32_t>(index));
  }
  return true;
}

void ShowMainWindow() {
  // Does nothing when there is no main window.
  if (toolbox::Window* main = ui::GetMainWindow()) main->Select();
}

void InstallTrayMenu() {
  toolbox::SetTrayIconClickAction(ShowMainWindow);
  auto icon = ui::GetIcon(ui::kAppCreator, util::kIconApplication);
  // Without the application icon the tray gets an empty image. The lambda runs each time the menu
  // opens, so the menu always reflects the current state.
  toolbox::ShowTrayIcon(icon ? *icon : toolbox::Image(), "Truvane", [] {
    // With a main window its current mode decides; otherwise simple mode is the opposite of the
    // advancedMode setting.
    const bool simple = ui::GetMainWindow() ? ui::IsSimpleMode() : !util::CurrentSettings()->advancedMode;
    return BuildDockMenu(simple);
  });
}

}  // namespace shell
