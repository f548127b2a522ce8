#pragma once
// The send-files window: where one or more local files (or folders) are to be uploaded.
// The known places (send_destinations.h) are shown as a tree, in two tabs: an indented
// list and columns side by side (the destination chosen in one is chosen in the other when
// the tab changes); a server can be typed in the manual-entry area instead, taken from a saved server or
// saved as one. Confirming makes one upload per file; the window closes.
//
// Beside it, the authentication-failure window: a server refused the login of an upload,
// and the person may give another user name and password and try again.
//
// One controller per open window; it goes with its window. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/favourites/connect_form.h"
#include "app/ui/forms/add_server_sheet.h"
#include "app/ui/upload_windows/send_destinations.h"
#include "app/upload/queue/upload_item.h"
#include "platform/runtime/notifications/notification_center.h"
#include "platform/toolbox/controls/tab_strip.h"
#include "platform/toolbox/lists/column_browser.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

// Controls of the send-files window (signature 'Truv').
inline constexpr std::int32_t kSendPrompt = 1;
inline constexpr std::int32_t kSendHint = 2;
inline constexpr std::int32_t kSendHostList = 3;
inline constexpr std::int32_t kSendDisclosure = 4;  // value 1: the manual-entry area shows
inline constexpr std::int32_t kSendFavouriteMenu = 5;
inline constexpr std::int32_t kSendProtocolPopup = 6;  // item n = protocol tag n
inline constexpr std::int32_t kSendServerLabel = 7;
inline constexpr std::int32_t kSendHostBox = 8;
inline constexpr std::int32_t kSendUserLabel = 9;
inline constexpr std::int32_t kSendUserBox = 10;
inline constexpr std::int32_t kSendPasswordField = 11;
inline constexpr std::int32_t kSendPathLabel = 12;
inline constexpr std::int32_t kSendPathBox = 13;
inline constexpr std::int32_t kSendAddToServersButton = 14;
inline constexpr std::int32_t kSendConnectButton = 15;
inline constexpr std::int32_t kSendOKButton = 16;
inline constexpr std::int32_t kSendCancelButton = 17;
inline constexpr std::int32_t kSendFavouriteLabel = 18;
inline constexpr std::int32_t kSendProtocolLabel = 19;
inline constexpr std::int32_t kSendPasswordLabel = 20;
inline constexpr std::int32_t kSendTabs = 21;         // the tab strip over the two views
inline constexpr std::int32_t kSendHostBrowser = 22;  // the pane of the columns
// The name sheet of a new saved server.
inline constexpr std::int32_t kSendSheetField = kAddServerSheetField;
inline constexpr std::int32_t kSendSheetOKButton = kAddServerSheetOKButton;
// The authentication-failure window.
inline constexpr std::int32_t kAuthFailureMessage = 41;
inline constexpr std::int32_t kAuthFailureUserBox = 42;
inline constexpr std::int32_t kAuthFailurePasswordField = 43;
inline constexpr std::int32_t kAuthFailureOKButton = 44;
inline constexpr std::int32_t kAuthFailureCancelButton = 45;

// The list's one column.
inline constexpr toolbox::ListPropertyID kSendNameColumn = 1025;
// The tabs: the list, the columns.
inline constexpr int kSendListTab = 0;
inline constexpr int kSendColumnsTab = 1;

class HostListWindowController : public std::enable_shared_from_this<HostListWindowController> {
 public:
  ~HostListWindowController();

  toolbox::Window* window() const { return window_.get(); }
  toolbox::Window* sheet() const { return sheet_.get(); }
  toolbox::ListView* hostList() const { return list_.get(); }
  toolbox::ColumnBrowser* hostBrowser() const { return browser_.get(); }
  toolbox::TabStrip* tabs() const { return tabs_.get(); }
  // The tab shown: kSendListTab or kSendColumnsTab.
  int activeViewIndex() const { return activeViewIndex_; }
  // The entry a browser item stands for (the columns' items are the entries themselves).
  static const SendDestination* EntryOfBrowserItem(toolbox::BrowserItemID item) {
    return reinterpret_cast<const SendDestination*>(item);
  }
  const std::vector<SendDestination>& hosts() const { return hosts_; }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::vector<browser::ConnectFavourite>& favourites() const { return favourites_; }
  bool okButtonEnabled() const { return selectionExists_ || hostIsNonEmpty_; }
  bool manualEntryShown() const;
  // The list row of the entry reached by these names, level by level; 0 when there is none.
  toolbox::ListItemID RowForNames(const std::vector<std::string>& names);

  // The messages of the window, as its controls send them.
  void ok();
  void cancel();
  void disclosureToggled();
  void connectButton();
  void protocolTypeChanged();
  void favouriteChanged();
  void addToMyServers();
  void okSaveFavourite();
  void cancelSaveFavourite();
  void hostListDidChange();
  void controlTextDidChange(toolbox::Control& field);
  void selectionChanged();
  // The tab view is about to show the other tab: the chosen destination carries over.
  void tabViewWillSelect(int tab);
  bool matchesFavourite() const;

 private:
  friend toolbox::Window* OpenSendFilesWindow(const std::vector<std::string>& paths);
  HostListWindowController() = default;
  void MakeWindow();
  void FillList();
  void AddRows(toolbox::ListItemID container, const std::vector<SendDestination>& entries);
  const SendDestination* EntryOf(toolbox::ListItemID row) const;
  // The destination chosen in the tab shown, null when none.
  const SendDestination* ChosenEntry() const;
  void MakeBrowser(toolbox::Control* pane);
  browser::ConnectForm Form() const;
  void AdjustForProtocolType(int tag);
  void UpdateButtons();
  void SaveToFavouriteWithName(const std::string& name);
  void Close();

  std::shared_ptr<toolbox::Window> window_;
  std::shared_ptr<toolbox::Window> sheet_;
  std::unique_ptr<toolbox::ListView> list_;
  std::unique_ptr<toolbox::ColumnBrowser> browser_;
  std::unique_ptr<toolbox::TabStrip> tabs_;
  std::vector<SendDestination> hosts_;
  std::vector<std::string> paths_;
  std::vector<browser::ConnectFavourite> favourites_;
  std::optional<browser::ConnectFavourite> selectedFavourite_;
  // Row ids: an entry's position in `rowEntries_` + 1.
  std::vector<const SendDestination*> rowEntries_;
  runtime::Subscription hostListObserver_;
  bool hostIsNonEmpty_ = false;
  bool selectionExists_ = false;
  int previousProtocol_ = 1;
  int activeViewIndex_ = kSendListTab;
  // The tree is being replaced: the views still hold the old entries.
  bool reloading_ = false;
  bool closing_ = false;
};

// Opens a new window for these local items (one upload each); the window.
toolbox::Window* OpenSendFilesWindow(const std::vector<std::string>& paths);
// The controller of an open window (or of its sheet), else null.
std::shared_ptr<HostListWindowController> SendFilesControllerFor(const toolbox::Window& window);

// The authentication-failure window for the upload: OK gives the upload the user name and
// password typed and starts it again; Cancel leaves it as it is. The window.
toolbox::Window* ShowUploadAuthFailureWindow(const upload::UploadItemRef& item, bool userWasValid);

}  // namespace ui
