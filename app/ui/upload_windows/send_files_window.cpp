/*
 * Builds and runs a window for sending one or more local files to a destination. The destination
 * is either a row picked from a tree of destinations, shown as an outline list or as a column
 * browser under a tab strip, or a server typed into a manual-entry area that can be collapsed.
 * HostListWindowController owns the window, list, browser and tabs. Both views point at the same
 * SendDestination objects held in hosts_: list rows reach them through rowEntries_, where a row id
 * is its index plus one, and browser items carry the entries' own addresses. A selection change in
 * either view goes through selectionChanged, which sets selectionExists_ and refreshes the
 * buttons. ok turns the choice into a SendTarget, queues one upload per path and then closes the
 * window; a separate dialog asks again for a user name and password after an upload fails to
 * authenticate.
 */
#include "app/ui/upload_windows/send_files_window.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/browser/favourites/favourite_editing.h"
#include "app/browser/favourites/favourites.h"
#include "app/browser/services/remote_rows.h"
#include "app/browser/webdav/online_disk.h"
#include "app/ui/connect_dialog/connect_dialog.h"
#include "app/ui/forms/dialog_controllers.h"
#include "app/ui/forms/server_form.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/services/application_windows_service.h"
#include "app/ui/services/ui_handles.h"
#include "app/ui/ui_helpers.h"
#include "app/upload/events/upload_questions.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/upload_queue.h"
#include "app/util/desktop/notification_bridges.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Content width that every horizontal measure derives from; the panes and prompt are kWidth - 32 =
// 488 wide, inset 16 on each side.
constexpr double kWidth = 520;
// The tab strip sits on the top edge of the two views laid over one another.
constexpr double kTabsTop = 50;
// The list pane and the browser pane both start here with identical bounds; only one of them is
// visible at a time.
constexpr double kViewsTop = 76;
constexpr double kListHeight = 180;
// The manual-entry area, between the disclosure line and the buttons.
constexpr double kAreaTop = kViewsTop + kListHeight + 56;
// Height of the manual-entry area, and the amount disclosureToggled removes from the window when
// the area is hidden.
constexpr double kAreaHeight = 232;
// With kAreaTop = 76 + 180 + 56 = 312, the buttons sit at 312 + 232 + 8 = 552 and the full height
// is 596; collapsed, the window is 596 - 232 = 364 tall.
constexpr double kButtonsTop = kAreaTop + kAreaHeight + 8;
constexpr double kFullHeight = kButtonsTop + 44;

// Shorthand for looking up the localized form of a UI string.
std::string L(const char* text) {
  return values::Localized(text);
}

// Registry that holds both the main window and any add-server sheet, so commands and
// SendFilesControllerFor can find the controller from a window.
DialogControllers<HostListWindowController>& Controllers() {
  return OpenDialogs<HostListWindowController>();
}

// The manual-entry area's controls: shown and hidden together.
constexpr std::int32_t kAreaControls[] = {kSendFavouriteLabel,     kSendFavouriteMenu, kSendProtocolLabel,
                                          kSendProtocolPopup,      kSendServerLabel,   kSendHostBox,
                                          kSendUserLabel,          kSendUserBox,       kSendPasswordLabel,
                                          kSendPasswordField,      kSendPathLabel,     kSendPathBox,
                                          kSendAddToServersButton, kSendConnectButton};

// The manual-entry area's columns; it keeps to the window's bottom edge.
constexpr ServerFormPlacement kFormPlacement{.labelLeft = 16,
                                             .fieldLeft = 132,
                                             .fieldWidth = kWidth - 148,
                                             .protocolLabelTop = kAreaTop + 32,
                                             .protocolTop = kAreaTop + 32,
                                             .serverTop = kAreaTop + 66,
                                             .bindings = toolbox::kBindLeft | toolbox::kBindBottom};

// Maps each role in the shared server form to this window's control ids; used both when the form
// is built and when a protocol layout is shown.
constexpr ServerFormControls kServerForm{.protocolLabel = kSendProtocolLabel,
                                         .protocolPopup = kSendProtocolPopup,
                                         .serverLabel = kSendServerLabel,
                                         .hostBox = kSendHostBox,
                                         .userLabel = kSendUserLabel,
                                         .userBox = kSendUserBox,
                                         .passwordLabel = kSendPasswordLabel,
                                         .passwordField = kSendPasswordField,
                                         .pathLabel = kSendPathLabel,
                                         .pathBox = kSendPathBox};

// Returns only the string elements of a stored array setting and skips values of any other type; a
// missing setting gives an empty list.
std::vector<std::string> StringList(util::SettingKey<values::Array> key) {
  std::vector<std::string> out;
  if (const std::optional<values::Array> array = util::ReadStoredSetting(key))
    for (const values::Value& v : *array)
      if (const std::string* s = v.AsString()) out.push_back(*s);
  return out;
}

// Replaces the whole stored array with the given list, in the same order.
void StoreStringList(util::SettingKey<values::Array> key, const std::vector<std::string>& list) {
  values::Array array;
  for (const std::string& s : list) array.push_back(values::Value(s));
  util::WriteSetting(key, std::move(array));
}

// Trailing slashes are stripped first so a folder path still has a last component: "/a/Docs/"
// gives "Docs" rather than an empty name. The size > 1 test leaves a lone "/" untouched.
std::string FileNameOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return std::filesystem::path(p).filename().string();
}

}  // namespace

HostListWindowController::~HostListWindowController() = default;

// False when the disclosure control cannot be found; otherwise any nonzero value counts as shown.
bool HostListWindowController::manualEntryShown() const {
  const toolbox::Control* d = FindAppControl(window_.get(), kSendDisclosure);
  return d && d->Value() != 0;
}

// Needs paths_ to be non-empty, because the title uses the first path. The controller must already
// be owned by a shared_ptr, since every callback captures weak_from_this.
void HostListWindowController::MakeWindow() {
  window_ = toolbox::Window::Create({.kind = toolbox::WindowKind::kDocument,
                                     .title = values::Format(L("Send %@"), {FileNameOf(paths_.front())}),
                                     .content = {0, 0, kWidth, kFullHeight}});
  toolbox::Window& w = *window_;
  std::vector<std::string> names;
  for (const std::string& p : paths_) names.push_back(FileNameOf(p));
  std::string joined;
  // Joins the file names as "a, b, c" for the prompt.
  for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, kSendPrompt},
                .bounds = {16, 12, kWidth - 32, 36},
                .text = values::Format(L("Choose a computer to upload %@ to:"), {joined}),
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  toolbox::Control* pane = w.AddControl({.kind = ControlKind::kUserPane,
                                         .id = {kApplicationSignature, kSendHostList},
                                         .bounds = {16, kViewsTop, kWidth - 32, kListHeight}});
  toolbox::Control* browserPane = w.AddControl({.kind = ControlKind::kUserPane,
                                                .id = {kApplicationSignature, kSendHostBrowser},
                                                .bounds = {16, kViewsTop, kWidth - 32, kListHeight}});
  // The list tab is active first, so the browser pane starts hidden.
  browserPane->SetVisible(false);
  toolbox::Control* tabsPane = w.AddControl({.kind = ControlKind::kUserPane,
                                             .id = {kApplicationSignature, kSendTabs},
                                             .bounds = {16, kTabsTop, kWidth - 32, 26}});
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, kSendHint},
                .bounds = {16, kViewsTop + 4 + kListHeight, kWidth - 32, 18},
                .text = L("Servers open in the remote browser show their folders."),
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)});
  // Starts expanded (value 1); OpenSendFilesWindow may collapse it later from the stored setting.
  w.AddControl({.kind = ControlKind::kDisclosure,
                .id = {kApplicationSignature, kSendDisclosure},
                .bounds = {16, kViewsTop + 28 + kListHeight, 300, 22},
                .text = L("Enter a server"),
                .value = 1});
  AddFormLabel(w, kFormPlacement, kSendFavouriteLabel, kAreaTop, L("My Servers:"));
  // The menu holds only "None" at first, as item 1. Saved servers are appended after it, so menu
  // item n corresponds to favourites_[n - 2].
  toolbox::MenuRef favourites = toolbox::Menu::Create(0);
  favourites->AppendItem(L("None"));
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = {kApplicationSignature, kSendFavouriteMenu},
                .bounds = {132, kAreaTop, kWidth - 148, 26},
                .value = 1,
                .minimum = 1,
                .maximum = 1,
                .menu = favourites,
                .bindings = toolbox::kBindLeft | toolbox::kBindBottom});
  AddServerForm(w, kServerForm, kFormPlacement);
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kSendAddToServersButton},
                .bounds = {16, kAreaTop + 198, 210, 26},
                .text = L("Add to My Servers"),
                .bindings = toolbox::kBindLeft | toolbox::kBindBottom});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kSendConnectButton},
                .bounds = {kWidth - 226, kAreaTop + 198, 210, 26},
                .text = L("Connect to Server..."),
                .bindings = toolbox::kBindLeft | toolbox::kBindBottom});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kSendCancelButton},
                .bounds = {kWidth - 216, kButtonsTop, 96, 26},
                .text = L("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true,
                .bindings = toolbox::kBindLeft | toolbox::kBindBottom});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kSendOKButton},
                .bounds = {kWidth - 112, kButtonsTop, 96, 26},
                .text = L("Send"),
                .command = toolbox::kCommandOK,
                .is_default = true,
                .bindings = toolbox::kBindLeft | toolbox::kBindBottom});

  // The list is filled lazily: FillList adds only the top-level rows, and the children of a row
  // arrive when it is opened.
  list_ = std::make_unique<toolbox::ListView>();
  list_->AddColumn(
      {.property = kSendNameColumn, .title = L("Destination"), .min_width = 100, .max_width = 2000});
  list_->SetColumnWidth(kSendNameColumn, static_cast<int>(kWidth - 52));
  list_->SetDisclosureColumn(kSendNameColumn);
  // Callbacks hold only a weak reference, so they do nothing once the controller has been
  // destroyed.
  std::weak_ptr<HostListWindowController> self = weak_from_this();
  toolbox::ListCallbacks callbacks;
  callbacks.item_data = [self](toolbox::ListItemID item, toolbox::ListPropertyID property,
                               toolbox::ListItemData& data, bool set) -> toolbox::Status {
    auto c = self.lock();
    const SendDestination* e = c ? c->EntryOf(item) : nullptr;
    // The list is read-only: set requests, and rows with no entry, are answered as unsupported.
    if (!e || set) return toolbox::kListPropertyNotSupported;
    switch (property) {
      case kSendNameColumn:
        data.SetText(e->hostName);
        return toolbox::kListNoErr;
      case toolbox::kListPropertyContainer:
        // A row can be expanded only when its entry has children.
        data.SetBoolean(!e->children.empty());
        return toolbox::kListNoErr;
      case toolbox::kListPropertySelectable:
        data.SetBoolean(e->selectable());
        return toolbox::kListNoErr;
      default:
        return toolbox::kListPropertyNotSupported;
    }
  };
  callbacks.notify = [self](toolbox::ListItemID item, toolbox::ListNotification what) {
    auto c = self.lock();
    if (!c) return;
    if (what == toolbox::ListNotification::kContainerOpened) {
      // Each opened container gets its children appended to rowEntries_ as new row ids.
      if (const SendDestination* e = c->EntryOf(item)) c->AddRows(item, e->children);
    } else if (what == toolbox::ListNotification::kSelectionSetChanged) {
      c->selectionChanged();
    } else if (what == toolbox::ListNotification::kItemDoubleClicked) {
      // A double-click sends only when the chosen entry can be selected as a destination.
      if (c->selectionExists_) c->ok();
    }
  };
  list_->SetCallbacks(std::move(callbacks));
  if (pane) list_->Embed(*pane);
  MakeBrowser(browserPane);
  tabs_ = std::make_unique<toolbox::TabStrip>();
  tabs_->AddTab(L("List"));
  tabs_->AddTab(L("Columns"));
  // Every tab change goes through tabViewWillSelect, which carries the selection over to the other
  // view.
  tabs_->SetChangedHandler([self](int, int tab) {
    if (auto c = self.lock()) c->tabViewWillSelect(tab);
  });
  if (tabsPane) tabs_->Embed(*tabsPane);
}

// Browser item ids are the addresses of SendDestination entries, cast to ids, and parent 0 stands
// for hosts_. The ids therefore point into hosts_ and its children, and FillList reloads the
// browser whenever hosts_ is replaced.
void HostListWindowController::MakeBrowser(toolbox::Control* pane) {
  browser_ = std::make_unique<toolbox::ColumnBrowser>();
  browser_->SetPathSeparator("/:");
  // Two columns side by side fill the view; deeper ones scroll into sight.
  browser_->SetColumnWidth(static_cast<int>((kWidth - 32) / 2 - 4));
  std::weak_ptr<HostListWindowController> self = weak_from_this();
  toolbox::ColumnBrowserCallbacks callbacks;
  callbacks.children = [self](toolbox::BrowserItemID parent) {
    std::vector<toolbox::BrowserItemID> out;
    auto c = self.lock();
    if (!c) return out;
    const std::vector<SendDestination>& entries =
        parent == 0 ? c->hosts_ : EntryOfBrowserItem(parent)->children;
    for (const SendDestination& e : entries) out.push_back(reinterpret_cast<toolbox::BrowserItemID>(&e));
    return out;
  };
  callbacks.title = [](toolbox::BrowserItemID item) { return EntryOfBrowserItem(item)->hostName; };
  callbacks.is_leaf = [](toolbox::BrowserItemID item) { return EntryOfBrowserItem(item)->children.empty(); };
  callbacks.selectable = [](toolbox::BrowserItemID item) { return EntryOfBrowserItem(item)->selectable(); };
  callbacks.selection_changed = [self] {
    if (auto c = self.lock()) c->selectionChanged();
  };
  callbacks.activated = [self](toolbox::BrowserItemID) {
    if (auto c = self.lock(); c && c->selectionExists_) c->ok();
  };
  browser_->SetCallbacks(std::move(callbacks));
  if (pane) browser_->Embed(*pane);
}

// Reads the selection from whichever view is active; returns null when that view has nothing
// selected, and uses only the first selected row of the list.
const SendDestination* HostListWindowController::ChosenEntry() const {
  if (activeViewIndex_ == kSendColumnsTab) {
    const toolbox::BrowserItemID item = browser_ ? browser_->SelectedItem() : 0;
    return item ? EntryOfBrowserItem(item) : nullptr;
  }
  const auto selected = list_ ? list_->SelectedItems() : std::vector<toolbox::ListItemID>{};
  return selected.empty() ? nullptr : EntryOf(selected.front());
}

// Does nothing when the tab is already active or either view is missing. Otherwise it moves the
// selection from the old view to the new one, swaps the visible pane, and then recomputes the
// button state.
void HostListWindowController::tabViewWillSelect(int tab) {
  if (tab == activeViewIndex_ || !list_ || !browser_) return;
  if (tab == kSendColumnsTab) {
    // The row chosen in the list and the rows above it are the columns' path.
    std::vector<toolbox::BrowserItemID> chain;
    const auto selected = list_->SelectedItems();
    // Walks up from the selected row and puts each ancestor in front, so the chain runs from the
    // root down; a folder row under a host row gives [host, folder].
    for (toolbox::ListItemID row = selected.empty() ? 0 : selected.front(); row != 0;
         row = list_->Parent(row))
      if (const SendDestination* e = EntryOf(row))
        chain.insert(chain.begin(), reinterpret_cast<toolbox::BrowserItemID>(e));
    // If the path cannot be selected in the browser, the browser selection is cleared rather than
    // left stale.
    if (chain.empty() || !browser_->SelectPath(chain)) browser_->ClearSelection();
  } else {
    // The columns' path found in the list by names, level by level: the deepest found.
    const std::vector<std::string> names = browser_->SelectedTitles();
    toolbox::ListItemID found = 0;
    // Tries the full path first and then shorter prefixes: for ["h", "a", "b"] with no "b" row, it
    // selects "a" under "h". If not even "h" is found, the list selection is cleared.
    for (std::size_t n = names.size(); n > 0 && found == 0; --n)
      found = RowForNames(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(n)));
    list_->SetSelectedItems(found ? std::vector<toolbox::ListItemID>{found}
                                  : std::vector<toolbox::ListItemID>{});
    if (found) list_->Reveal(found);
  }
  // activeViewIndex_ is set before the tab strip is updated, so if SetCurrentIndex fires the
  // changed handler, the repeated call returns at the first check.
  activeViewIndex_ = tab;
  if (tabs_ && tabs_->CurrentIndex() != tab) tabs_->SetCurrentIndex(tab);
  if (toolbox::Control* p = FindAppControl(window_.get(), kSendHostList)) p->SetVisible(tab == kSendListTab);
  if (toolbox::Control* p = FindAppControl(window_.get(), kSendHostBrowser))
    p->SetVisible(tab == kSendColumnsTab);
  if (tab == kSendColumnsTab) {
    browser_->ScrollToLastColumn();
  } else if (toolbox::Control* p = FindAppControl(window_.get(), kSendHostList)) {
    p->SetFocus();
  }
  // The chosen entry now comes from the other view, so selectionExists_ and the buttons must be
  // recomputed.
  selectionChanged();
}

const SendDestination* HostListWindowController::EntryOf(toolbox::ListItemID row) const {
  // Row ids are 1-based indexes into rowEntries_: id 0 is the root and has no entry, and ids past
  // the end give null.
  if (row == 0 || row > rowEntries_.size()) return nullptr;
  return rowEntries_[row - 1];
}

// Ids follow the size of rowEntries_: with three rows already added, two new children get ids 4
// and 5. The stored pointers refer into the given vector, which must be hosts_ or one of its
// entries' children.
void HostListWindowController::AddRows(toolbox::ListItemID container,
                                       const std::vector<SendDestination>& entries) {
  std::vector<toolbox::ListItemID> ids;
  for (const SendDestination& e : entries) {
    rowEntries_.push_back(&e);
    ids.push_back(rowEntries_.size());
  }
  list_->AddItems(container, ids);
}

void HostListWindowController::FillList() {
  // The list and rowEntries_ are cleared together so row ids restart at 1 and stay consistent with
  // the table.
  list_->RemoveAllItems();
  rowEntries_.clear();
  AddRows(0, hosts_);
  // The columns keep their path across the reload, found again by names.
  if (browser_) browser_->ReloadData();
  selectionChanged();
}

// Matches names level by level and returns the row for the last name. The first row with a
// matching hostName wins at each level, and 0 is returned as soon as one level has no match.
toolbox::ListItemID HostListWindowController::RowForNames(const std::vector<std::string>& names) {
  toolbox::ListItemID container = 0;
  toolbox::ListItemID found = 0;
  for (std::size_t level = 0; level < names.size(); ++level) {
    // Opens the container matched at the previous level, since its child rows are only added to
    // the list when it is opened.
    if (level > 0) list_->OpenContainer(container);
    found = 0;
    for (toolbox::ListItemID row : list_->Items(container)) {
      const SendDestination* e = EntryOf(row);
      if (e && e->hostName == names[level]) {
        found = row;
        break;
      }
    }
    if (found == 0) return 0;
    container = found;
  }
  return found;
}

void HostListWindowController::selectionChanged() {
  // Skipped during a reload, when the list is briefly empty; hostListDidChange calls this again
  // once the selection has been restored.
  if (reloading_) return;
  const SendDestination* e = ChosenEntry();
  // Having an entry selected is not enough; the entry must also be selectable for OK and
  // double-click to send.
  selectionExists_ = e && e->selectable();
  UpdateButtons();
}

// Collects the manual-entry fields; the protocol tag falls back to 1 when the popup cannot be
// found.
browser::ConnectForm HostListWindowController::Form() const {
  browser::ConnectForm form;
  toolbox::Window* w = window_.get();
  const toolbox::Control* protocol = FindAppControl(w, kSendProtocolPopup);
  form.tag = protocol ? protocol->Value() : 1;
  form.host = ControlText(w, kSendHostBox);
  form.user = ControlText(w, kSendUserBox);
  form.password = ControlText(w, kSendPasswordField);
  form.path = ControlText(w, kSendPathBox);
  // The window has no local folder: the favourite's own is kept as it is.
  if (selectedFavourite_) form.localPath = selectedFavourite_->localPath;
  return form;
}

void HostListWindowController::AdjustForProtocolType(int tag) {
  // Recorded even when the tag has no layout, so protocolTypeChanged and disclosureToggled compare
  // against and reapply the latest tag.
  previousProtocol_ = tag;
  const auto layout = browser::AdjustForProtocolTag(tag);
  if (!layout) return;
  ShowProtocolLayout(window_.get(), kServerForm, *layout);
  // The public disk's path cannot be typed: the box shows where the files go, its top.
  if (tag == 5) SetControlText(window_.get(), kSendPathBox, "/");
}

void HostListWindowController::UpdateButtons() {
  toolbox::Window* w = window_.get();
  EnableControl(w, kSendOKButton, okButtonEnabled());
  // Add or Save is enabled only while the area is shown, the host field has connect text, and the
  // fields differ from the selected favourite.
  EnableControl(w, kSendAddToServersButton, manualEntryShown() && hostIsNonEmpty_ && !matchesFavourite());
}

// False when no favourite is selected, so in that case Add is never blocked by a match.
bool HostListWindowController::matchesFavourite() const {
  return selectedFavourite_ && browser::MatchesFavourite(Form(), *selectedFavourite_);
}

void HostListWindowController::controlTextDidChange(toolbox::Control& field) {
  // Text typed in the add-server sheet goes only to the sheet's name handling, not to this
  // window's form.
  if (sheet_ && &field.window() == sheet_.get()) {
    AddServerSheetNameChanged(field);
    return;
  }
  // Only the host box changes hostIsNonEmpty_; any edit made while a favourite is selected
  // relabels the button "Save".
  if (field.id().id == kSendHostBox) hostIsNonEmpty_ = browser::HasConnectText(field.Text());
  if (selectedFavourite_) SetControlText(window_.get(), kSendAddToServersButton, L("Save"));
  UpdateButtons();
}

void HostListWindowController::protocolTypeChanged() {
  const toolbox::Control* protocol = FindAppControl(window_.get(), kSendProtocolPopup);
  const int tag = protocol ? protocol->Value() : 1;
  // A change to a different protocol detaches the form from its favourite: the menu goes back to
  // "None" (item 1) and the button back to "Add to My Servers".
  if (tag != previousProtocol_) {
    selectedFavourite_.reset();
    SetControlText(window_.get(), kSendAddToServersButton, L("Add to My Servers"));
    if (toolbox::Control* menu = FindAppControl(window_.get(), kSendFavouriteMenu)) menu->SetValue(1);
  }
  AdjustForProtocolType(tag);
  // Replays a host-box edit so that hostIsNonEmpty_ and the buttons reflect the new layout.
  if (toolbox::Control* host = FindAppControl(window_.get(), kSendHostBox)) controlTextDidChange(*host);
}

void HostListWindowController::favouriteChanged() {
  toolbox::Window* w = window_.get();
  const toolbox::Control* menu = FindAppControl(w, kSendFavouriteMenu);
  const int item = menu ? menu->Value() : 1;
  // Item 1 and out-of-range items both count as "None"; item 3 selects favourites_[1].
  if (item <= 1 || static_cast<std::size_t>(item - 1) > favourites_.size()) {
    selectedFavourite_.reset();
    SetControlText(w, kSendAddToServersButton, L("Add to My Servers"));
    UpdateButtons();
    return;
  }
  const browser::ConnectFavourite& f = favourites_[static_cast<std::size_t>(item - 2)];
  const browser::ConnectForm form = browser::ConnectFormForFavourite(f);
  SetControlText(w, kSendHostBox, form.host);
  SetControlText(w, kSendPathBox, form.path);
  // The popup value is set before the layout is applied so the fields shown match the favourite's
  // protocol.
  if (toolbox::Control* p = FindAppControl(w, kSendProtocolPopup)) p->SetValue(form.tag);
  AdjustForProtocolType(form.tag);
  // The user box is left unchanged for favourites of the kHostIDisk type.
  if (f.hostType != browser::kHostIDisk) SetControlText(w, kSendUserBox, form.user);
  // The password is taken from the favourite itself rather than from the derived form.
  SetControlText(w, kSendPasswordField, f.password);
  selectedFavourite_ = f;
  hostIsNonEmpty_ = browser::HasConnectText(form.host);
  SetControlText(w, kSendAddToServersButton, L("Save"));
  UpdateButtons();
}

// Every area control is shown or hidden first. The protocol layout is then applied again, so
// fields that the current protocol hides do not stay visible after the area is expanded.
void HostListWindowController::disclosureToggled() {
  const bool shown = manualEntryShown();
  for (std::int32_t id : kAreaControls)
    if (toolbox::Control* c = FindAppControl(window_.get(), id)) c->SetVisible(shown);
  const toolbox::Rect now = window_->ContentBounds();
  // Only the height changes: 596 when the area is shown and 364 when it is hidden. The width stays
  // as it is.
  window_->SizeContent(now.width, shown ? kFullHeight : kFullHeight - kAreaHeight);
  AdjustForProtocolType(previousProtocol_);
  UpdateButtons();
}

// Opens the connect dialog with a default request, without passing on anything typed in this
// window.
void HostListWindowController::connectButton() {
  OpenConnectDialog(browser::ConnectDialogRequest{});
}

// With a favourite selected, the stored favourite of that name is updated in place and saved, and
// its cached copy is refreshed; if no favourite has that name any more, a new one is created under
// it. Without a selected favourite, a sheet is opened to ask for a name.
void HostListWindowController::addToMyServers() {
  if (selectedFavourite_) {
    if (browser::FavouriteRef f = browser::FavouriteFindByName(selectedFavourite_->name)) {
      const browser::ConnectForm form = Form();
      const browser::StoredFavouriteAddress stored = browser::StoredAddressForConnectForm(form);
      f->setAddress(stored.address);
      f->setHostType(stored.hostType);
      f->setUser(stored.user);
      f->setPassword(form.password);
      browser::MarkFavouritesChanged();
      browser::SaveFavourites();
      selectedFavourite_ = browser::ConnectFavouriteFor(*f);
      // The menu's current item belongs to the selected favourite, so its value - 2 indexes that
      // favourite's cached copy.
      favourites_[static_cast<std::size_t>(FindAppControl(window_.get(), kSendFavouriteMenu)->Value() - 2)] =
          *selectedFavourite_;
    } else {
      SaveToFavouriteWithName(selectedFavourite_->name);
    }
    // Disabled until the next edit, since the stored favourite now matches the fields.
    EnableControl(window_.get(), kSendAddToServersButton, false);
    return;
  }
  sheet_ = MakeAddServerSheet(*window_);
  // The sheet is registered with the controller so that events from the sheet's window reach this
  // controller.
  Controllers().Add(sheet_.get(), shared_from_this());
  ShowAddServerSheet<HostListWindowController>(*sheet_, weak_from_this(),
                                               &HostListWindowController::okSaveFavourite,
                                               &HostListWindowController::cancelSaveFavourite);
}

void HostListWindowController::okSaveFavourite() {
  if (!sheet_) return;
  const std::optional<std::string> name = AddServerSheetName(*sheet_);
  // Without a usable name, the sheet stays open.
  if (!name) return;
  SaveToFavouriteWithName(*name);
}

// Does nothing when no sheet is open, which lets Close and SaveToFavouriteWithName call it every
// time.
void HostListWindowController::cancelSaveFavourite() {
  if (!sheet_) return;
  Controllers().Remove(sheet_.get());
  // sheet_ is emptied before Release, so no later call sees a sheet that has been released.
  auto sheet = std::move(sheet_);
  sheet->Release();
}

// On success, the new favourite is appended both to favourites_ and to the menu, becoming the
// selected last item and keeping the two lists parallel. On failure, the current selection is
// kept. In both cases the sheet is closed and the button disabled.
void HostListWindowController::SaveToFavouriteWithName(const std::string& name) {
  const browser::ConnectForm form = Form();
  const browser::StoredFavouriteAddress stored = browser::StoredAddressForConnectForm(form);
  if (browser::FavouriteRef f =
          browser::AddFavourite(name, stored.address, stored.user, form.password, stored.hostType, "")) {
    const browser::ConnectFavourite entry = browser::ConnectFavouriteFor(*f);
    favourites_.push_back(entry);
    if (toolbox::Control* menu = FindAppControl(window_.get(), kSendFavouriteMenu)) {
      menu->PopUpMenu()->AppendItem(entry.name);
      // The maximum is raised to the new item count so the appended item can be chosen.
      menu->SetMaximum(menu->PopUpMenu()->CountItems());
      menu->RefreshMenu();
      menu->SetValue(menu->Maximum());
    }
    selectedFavourite_ = entry;
    SetControlText(window_.get(), kSendAddToServersButton, L("Save"));
  }
  cancelSaveFavourite();
  EnableControl(window_.get(), kSendAddToServersButton, false);
}

void HostListWindowController::hostListDidChange() {
  // The chosen row is found again by its names after the reload.
  std::vector<std::string> chosen;
  const auto selected = list_->SelectedItems();
  // Builds the names from the root down to the selected row, because the row ids and entry
  // pointers are invalid once the list has been rebuilt.
  for (toolbox::ListItemID row = selected.empty() ? 0 : selected.front(); row != 0; row = list_->Parent(row))
    if (const SendDestination* e = EntryOf(row)) chosen.insert(chosen.begin(), e->hostName);
  // reloading_ suppresses selectionChanged while FillList empties and refills the list.
  reloading_ = true;
  hosts_ = CollectSendDestinations(false);
  FillList();
  reloading_ = false;
  if (!chosen.empty())
    if (toolbox::ListItemID row = RowForNames(chosen)) list_->SetSelectedItems({row});
  selectionChanged();
}

void HostListWindowController::ok() {
  const std::string server = browser::TrimConnectField(ControlText(window_.get(), kSendHostBox));
  // A folder chosen in the columns gives the same destination as that folder in the list.
  const SendDestination* entry = ChosenEntry();
  // The manual fields win when the area is shown and the trimmed server is longer than 2
  // characters, or when no entry is chosen. With "ab" typed and a row chosen, the files go to the
  // row.
  const bool manual = (manualEntryShown() && server.size() > 2) || !entry;
  SendTarget target;
  if (manual) {
    // Nothing is chosen and the area is hidden, so there is nothing to send to.
    if (!manualEntryShown()) return;
    ManualSendForm form;
    const toolbox::Control* protocol = FindAppControl(window_.get(), kSendProtocolPopup);
    form.tag = protocol ? protocol->Value() : 1;
    form.server = ControlText(window_.get(), kSendHostBox);
    form.user = ControlText(window_.get(), kSendUserBox);
    form.password = ControlText(window_.get(), kSendPasswordField);
    form.path = ControlText(window_.get(), kSendPathBox);
    const auto manualTarget = ManualSendTarget(form, browser::OnlineDiskServiceAddress());
    if (!manualTarget) {
      // An empty server fails quietly; only text that is present but invalid raises the alert.
      if (!server.empty())
        util::StandardAlertSlot::Get().RunStandardAlert(AlertType::kNote,
                                                        L("The server address is not valid."), std::nullopt);
      return;
    }
    target = *manualTarget;
    // The host and user are stored as recent values only after the manual target has been
    // accepted.
    StoreStringList(util::kRecentSendHostsKey, RememberRecent(StringList(util::kRecentSendHostsKey), server));
    StoreStringList(util::kRecentSendUsersKey, RememberRecent(StringList(util::kRecentSendUsersKey),
                                                              browser::TrimConnectField(form.user)));
  } else {
    if (!entry->selectable()) return;
    target = SendTargetForEntry(*entry);
  }
  for (const std::string& path : paths_) {
    // File-hosting targets are queued by path alone; every other type passes the full address and
    // credentials.
    if (target.hostType == upload::kHostTypeFileHosting)
      upload::UploadItemEnqueueRapidShareFile(path);
    else
      upload::UploadItemCreateAndEnqueue(path, target.address, target.domain, target.user, target.password,
                                         target.path, target.hostType);
  }
  Close();
}

void HostListWindowController::cancel() {
  Close();
}

// closing_ makes later calls do nothing. keep holds the controller alive while it is removed from
// the registry during this call. The disclosure state is stored for the next window, then the
// sheet, the observer and the views are released, the window last.
void HostListWindowController::Close() {
  if (closing_) return;
  closing_ = true;
  auto keep = shared_from_this();
  util::WriteSetting(util::kSendFilesDisclosureKey, values::Value(std::int64_t{manualEntryShown() ? 1 : 0}));
  cancelSaveFavourite();
  hostListObserver_ = {};
  Controllers().Remove(window_.get());
  list_.reset();
  browser_.reset();
  tabs_.reset();
  // window_ is nulled before Release, so anything reached from Release sees no window.
  if (window_) std::exchange(window_, nullptr)->Release();
}

std::shared_ptr<HostListWindowController> SendFilesControllerFor(const toolbox::Window& window) {
  return Controllers().For(window);
}

// Returns null for an empty path list. The controller is created inside a shared_ptr before
// MakeWindow, because the window's callbacks capture weak references to it.
toolbox::Window* OpenSendFilesWindow(const std::vector<std::string>& paths) {
  if (paths.empty()) return nullptr;
  auto c = std::shared_ptr<HostListWindowController>(new HostListWindowController());
  c->paths_ = paths;
  c->MakeWindow();
  toolbox::Window* w = c->window_.get();
  Controllers().Add(w, c);
  std::weak_ptr<HostListWindowController> self = c;
  InstallDialogCommands<HostListWindowController>(*w, self, &HostListWindowController::cancel,
                                                  {{toolbox::kCommandOK, &HostListWindowController::ok}});
  auto onText = [self](toolbox::Control& field) {
    if (auto controller = self.lock()) controller->controlTextDidChange(field);
  };
  // The password field is included so that edits to it also relabel the button and refresh the
  // buttons.
  for (std::int32_t id : {kSendHostBox, kSendUserBox, kSendPathBox, kSendPasswordField})
    FindAppControl(w, id)->SetValueChangedHandler(onText);
  OnControlChange(w, kSendProtocolPopup, self, &HostListWindowController::protocolTypeChanged);
  OnControlChange(w, kSendFavouriteMenu, self, &HostListWindowController::favouriteChanged);
  OnControlChange(w, kSendAddToServersButton, self, &HostListWindowController::addToMyServers);
  OnControlChange(w, kSendConnectButton, self, &HostListWindowController::connectButton);
  OnControlChange(w, kSendDisclosure, self, &HostListWindowController::disclosureToggled);

  // The cached favourites follow the menu's item order from item 2 onward.
  c->favourites_ = FillSavedServersMenu(*FindAppControl(w, kSendFavouriteMenu));

  c->hosts_ = CollectSendDestinations(true);
  c->FillList();
  // The observation token lives in hostListObserver_, and Close resets it, so reloads stop once
  // the window has closed.
  c->hostListObserver_ = util::GetLocalNotificationCenter().AddObserver(
      std::string(util::kConnectedHostListChanged), {}, [self](const runtime::Notification&) {
        if (auto controller = self.lock()) controller->hostListDidChange();
      });
  // Every window starts on protocol 1, with that protocol's layout applied.
  if (toolbox::Control* p = FindAppControl(w, kSendProtocolPopup)) p->SetValue(1);
  c->AdjustForProtocolType(1);
  // The area shows as it did when a window of this kind last closed (shown the first time).
  const auto stored = util::ReadSetting(util::kSendFilesDisclosureKey);
  // Only a stored 0 collapses the area; a missing or nonzero value leaves it shown.
  // disclosureToggled is then called directly to hide the controls and shrink the window to match.
  if (const values::Number* n = stored ? stored->AsNumber() : nullptr; n && n->AsInt64() == 0) {
    FindAppControl(w, kSendDisclosure)->SetValue(0);
    c->disclosureToggled();
  }
  c->UpdateButtons();
  PresentDialog(*w);
  // A saved server is what a person picks first when the area shows; else a place listed.
  if (c->manualEntryShown())
    FindAppControl(w, kSendFavouriteMenu)->SetFocus();
  else if (toolbox::Control* pane = FindAppControl(w, kSendHostList))
    pane->SetFocus();
  return w;
}

// Returns null for a null item. Otherwise it opens a dialog with the user name filled in and the
// password empty; OK stores the new credentials and starts the upload again.
toolbox::Window* ShowUploadAuthFailureWindow(const upload::UploadItemRef& item, bool userWasValid) {
  if (!item) return nullptr;
  auto window = toolbox::Window::Create({.kind = toolbox::WindowKind::kDialog,
                                         .title = upload::UploadAuthFailureTitle(item->name),
                                         .content = {0, 0, 440, 190}});
  toolbox::Window& w = *window;
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, kAuthFailureMessage},
                .bounds = {16, 14, 408, 52},
                .text = upload::UploadAuthFailureMessage(item->userName, item->hostName, userWasValid)});
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, 46},
                .bounds = {16, 79, 110, 20},
                .text = L("User Name:")});
  w.AddControl({.kind = ControlKind::kEditText,
                .id = {kApplicationSignature, kAuthFailureUserBox},
                .bounds = {132, 76, 292, 24},
                .text = item->userName});
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = {kApplicationSignature, 47},
                .bounds = {16, 111, 110, 20},
                .text = L("Password:")});
  w.AddControl({.kind = ControlKind::kPasswordText,
                .id = {kApplicationSignature, kAuthFailurePasswordField},
                .bounds = {132, 108, 292, 24}});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kAuthFailureCancelButton},
                .bounds = {232, 148, 92, 26},
                .text = L("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = {kApplicationSignature, kAuthFailureOKButton},
                .bounds = {332, 148, 92, 26},
                .text = L("OK"),
                .command = toolbox::kCommandOK,
                .is_default = true});
  // The window keeps itself (and its upload) until a button or the close box ends it.
  static std::map<const toolbox::Window*, std::shared_ptr<toolbox::Window>> open;
  toolbox::Window* raw = window.get();
  open[raw] = window;
  // The dialog holds only a weak reference, so an upload that is removed meanwhile is simply not
  // restarted.
  std::weak_ptr<upload::UploadItem> weakItem = item;
  raw->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                       {toolbox::kEventClassWindow, toolbox::kEventWindowClose}},
                      [raw, weakItem](runtime::HandlerCall&, runtime::Event& event) {
                        // Only a close, OK or Cancel ends the dialog; any other command is passed
                        // on unhandled.
                        const bool close = event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose);
                        const auto command = close ? 0 : toolbox::GetCommand(event).id;
                        if (!close && command != toolbox::kCommandOK && command != toolbox::kCommandCancel)
                          return runtime::kEventNotHandledErr;
                        // Both fields are read before the window is released.
                        const std::string user =
                            browser::TrimConnectField(ControlText(raw, kAuthFailureUserBox));
                        const std::string password = ControlText(raw, kAuthFailurePasswordField);
                        auto it = open.find(raw);
                        // A second event arriving after the window has left the map does nothing.
                        if (it == open.end()) return runtime::kNoErr;
                        // The shared_ptr is copied out first so the window outlives the erase
                        // until Release.
                        auto keep = it->second;
                        open.erase(it);
                        keep->Release();
                        if (command == toolbox::kCommandOK) {
                          if (auto item = weakItem.lock()) {
                            item->userName = user;
                            item->pass = password;
                            // Any kept password is dropped so that the newly typed one is used.
                            item->keptPass.reset();
                            upload::gUploadQueueDirty = true;
                            upload::StartUpload(item);
                          }
                        }
                        return runtime::kNoErr;
                      });
  // Centers the dialog, brings the application forward and asks for the user's attention, then
  // focuses the password field, the field that most likely needs retyping.
  raw->Center();
  ApplicationWindowsServiceSlot::Get().BringApplicationToFront();
  raw->Select();
  ui::RequestUserAttention();
  if (toolbox::Control* password = FindAppControl(raw, kAuthFailurePasswordField)) password->SetFocus();
  return raw;
}

}  // namespace ui
