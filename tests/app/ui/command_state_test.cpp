// Which commands and toolbar items the selection and the views on screen enable: the rules
// as a table over row kinds, the menu-scoped rules, and the update pass that carries them
// to a menu and the toolbar of a real window.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_window/command_state.h"
#include "app/ui/toolbar/main_toolbar.h"
#include "platform/toolbox/controls/text_edit_commands.h"
#include "platform/toolbox/menus/menu_commands.h"
#include "platform/toolbox/services/desktop_services.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/fake_list_rows.h"

namespace ui {
namespace {

using values::FourCC;

// Fake WebDAV row for the table: every answer is fixed except hasParent, which reads `parent`, so
// a case can pick a file or a root with one flag.
struct FakeDotMacNode : browser::DotMacNodeRow {
  // What hasParent reports; false makes the row a root, and for a WebDAV root the table expects
  // only "QDow" to stay on.
  bool parent = true;
  bool isDirectory() const override { return false; }
  bool hasParent() const override { return parent; }
  std::string name() const override { return "n"; }
  std::string iDiskMemberName() const override { return "m"; }
  std::string path() const override { return "/n"; }
  std::optional<std::string> iconExtension() const override { return std::nullopt; }
  std::int64_t contentLength() const override { return 5; }
  std::optional<std::string> kind() const override { return std::nullopt; }
  std::string user() const override { return "u"; }
  std::optional<double> lastModified() const override { return std::nullopt; }
  bool wasOpen() const override { return false; }
  void Rename(const std::string&) override {}
};

// Builds a download row from a fresh queue wrapper. The table passes a nonzero host (5) only in
// its case of a download that is not edited, where Edit and EditItem are off.
queue::MainListItem Download(queue::DownloadStatus status, bool withFile = false, std::uint32_t host = 0) {
  auto w = queue::DownloadQueueWrapper::Create();
  w->element().status = status;
  w->element().hostID = host;
  // Any non-empty bytes will do here. Of the Local download cases, only the one built with a file
  // has RFin and RevealInFinder on.
  if (withFile) w->element().completeFile = values::Bytes{1, 2, 3};
  return queue::MakeListItem(w);
}
// The state is copied raw onto the fake; the table uses kUploadUploading and kUploadWaiting.
queue::MainListItem Upload(std::int32_t state) {
  auto u = std::make_shared<fakes::FakeUpload>();
  u->st = state;
  return queue::MakeListItem(u);
}
// The status number goes onto the fake as given; the table tells its two values apart only by its
// case names.
queue::MainListItem Received(std::int32_t status) {
  auto r = std::make_shared<fakes::FakeReceivedFile>();
  r->st = status;
  return queue::MakeListItem(r);
}
// With parent false the row is an FTP root, which keeps StaD, QDow and Download but loses Remo and
// RemoveItem.
queue::MainListItem FTPNode(bool parent) {
  auto n = std::make_shared<fakes::FakeFTPNode>();
  n->parent = parent;
  return queue::MakeListItem(n);
}
queue::MainListItem WebDAVNode(bool parent) {
  auto n = std::make_shared<FakeDotMacNode>();
  n->parent = parent;
  return queue::MakeListItem(n);
}
// A favourite row with the fake's defaults; alone in a Local view it enables Edit, Remo and their
// toolbar twins.
queue::MainListItem Favourite() {
  return queue::MakeListItem(std::make_shared<fakes::FakeFavourite>());
}

// The commands and items a case checks; those named in `on` must be enabled, the others off.
const char* const kCommands[] = {"Edit", "StoD", "Remo", "StaD", "HolD", "QDow", "RFin", "Vdet", "copy"};
// Toolbar identifiers without kMainToolbarItemPrefix. Items not listed, such as ClearInactive, are
// never checked by the table.
const char* const kItems[] = {"AddItem",  "Upload",   "RevealInFinder", "TransferLog",
                              "EditItem", "StopItem", "RemoveItem",     "Download"};

// `on` holds command codes and toolbar names in one set. The two lists share no string, so
// count()==1 decides each of them without confusion.
struct Case {
  const char* name;
  std::vector<queue::MainListItem> rows;
  CommandContext context;
  std::set<std::string> on;
};

// The default context is what the table calls Local. Its advancedMode must be true: Simple differs
// only by setting it false, and then Upload goes off.
CommandContext Local() {
  return CommandContext{};
}
// With a remote host shown, AddItem, Upload, RevealInFinder and TransferLog are off whatever is
// selected.
CommandContext Remote() {
  CommandContext c;
  c.remoteHostDisplayed = true;
  return c;
}
// Against a Local stopped download, this context turns off only Remo and RemoveItem.
CommandContext Filters() {
  CommandContext c;
  c.filtersViewDisplayed = true;
  return c;
}
// Uploads as they are enabled once their editor exists.
CommandContext WithEditors() {
  // Without this flag a waiting upload loses Edit and EditItem but keeps everything else.
  CommandContext c;
  c.uploadEditorBuilt = true;
  return c;
}
// The source list has the focus on a host opened from a favourite.
CommandContext OnFavouriteHost() {
  // Both flags are set together; with nothing selected, this gives Edit and EditItem and nothing
  // more.
  CommandContext c;
  c.remoteHostDisplayed = true;
  c.sourceListOnFavouriteHost = true;
  return c;
}
// Only advancedMode differs from Local, and the one result that changes is the Upload toolbar
// item.
CommandContext Simple() {
  CommandContext c;
  c.advancedMode = false;
  return c;
}

// For each case the whole command list and item list is checked, so a command turned on by mistake
// fails just as one left off does.
TEST(CommandStateTest, SelectionKindsEnableTheirCommands) {
  const Case cases[] = {
      {"nothing selected", {}, Local(), {"AddItem", "Upload"}},
      {"queued download with its file",
       {Download(queue::kStatusQueued, true)},
       Local(),
       {"Edit", "Remo", "StaD", "HolD", "RFin", "Vdet", "copy", "AddItem", "Upload", "RevealInFinder",
        "TransferLog", "EditItem", "RemoveItem", "Download"}},
      {"downloading without a file yet",
       {Download(queue::kStatusDownloading)},
       Local(),
       {"StoD", "Vdet", "copy", "AddItem", "Upload", "TransferLog", "StopItem"}},
      {"stopped download",
       {Download(queue::kStatusStopped)},
       Local(),
       {"Edit", "Remo", "StaD", "HolD", "QDow", "Vdet", "copy", "AddItem", "Upload", "TransferLog",
        "EditItem", "RemoveItem", "Download"}},
      {"a peer's download is not edited",
       {Download(queue::kStatusStopped, false, 5)},
       Local(),
       {"Remo", "StaD", "HolD", "QDow", "Vdet", "copy", "AddItem", "Upload", "TransferLog", "RemoveItem",
        "Download"}},
      {"uploading upload: stop, not edit or remove",
       {Upload(upload::kUploadUploading)},
       Local(),
       {"StoD", "RFin", "Vdet", "AddItem", "Upload", "RevealInFinder", "TransferLog", "StopItem"}},
      {"waiting upload",
       {Upload(upload::kUploadWaiting)},
       WithEditors(),
       {"Edit", "Remo", "StaD", "HolD", "QDow", "RFin", "Vdet", "AddItem", "Upload", "RevealInFinder",
        "TransferLog", "EditItem", "RemoveItem", "Download"}},
      {"waiting upload without the upload editor: not edited",
       {Upload(upload::kUploadWaiting)},
       Local(),
       {"Remo", "StaD", "HolD", "QDow", "RFin", "Vdet", "AddItem", "Upload", "RevealInFinder", "TransferLog",
        "RemoveItem", "Download"}},
      {"received file still arriving", {Received(3)}, Local(), {"StoD", "AddItem", "Upload", "StopItem"}},
      {"received file",
       {Received(1)},
       Local(),
       {"Remo", "RFin", "Vdet", "AddItem", "Upload", "RevealInFinder", "TransferLog", "RemoveItem"}},
      {"remote host shown: add, upload, reveal and log off whatever is selected",
       {Download(queue::kStatusQueued, true)},
       Remote(),
       {"Edit", "StaD", "HolD", "copy", "EditItem", "Download"}},
      {"remote FTP file", {FTPNode(true)}, Remote(), {"Remo", "StaD", "QDow", "RemoveItem", "Download"}},
      {"remote FTP root", {FTPNode(false)}, Remote(), {"StaD", "QDow", "Download"}},
      {"WebDAV file", {WebDAVNode(true)}, Remote(), {"Remo", "StaD", "QDow", "RemoveItem", "Download"}},
      {"WebDAV root", {WebDAVNode(false)}, Remote(), {"QDow"}},
      {"favourite", {Favourite()}, Local(), {"Edit", "Remo", "AddItem", "Upload", "EditItem", "RemoveItem"}},
      {"source list on a favourite's host: its favourite is edited",
       {},
       OnFavouriteHost(),
       {"Edit", "EditItem"}},
      {"Filters view: nothing is removed",
       {Download(queue::kStatusStopped)},
       Filters(),
       {"Edit", "StaD", "HolD", "QDow", "Vdet", "copy", "AddItem", "Upload", "TransferLog", "EditItem",
        "Download"}},
      {"simple interface has no upload item", {}, Simple(), {"AddItem"}},
  };
  for (const Case& c : cases) {
    // Rows reach the rules only through SummarizeSelection; ComputeCommandEnabling sees the
    // summary and the context, never the rows.
    const CommandEnabling e = ComputeCommandEnabling(SummarizeSelection(c.rows), c.context);
    for (const char* command : kCommands) {
      // The "Remo" rule is menu-scoped and answers only in kQueueMenuID; asked with menu 0 it
      // returns nullopt. The other commands here are answered with menu 0.
      const std::int16_t menu = std::string(command) == "Remo" ? kQueueMenuID : 0;
      // Lookup returns an optional; nullopt equals neither true nor false, so a command with no
      // rule fails whichever way the case expects it.
      EXPECT_EQ(e.Lookup(Code(command), menu, 1), c.on.count(command) == 1) << c.name << ": " << command;
    }
    for (const char* item : kItems)
      EXPECT_EQ(e.ToolbarItem(item), c.on.count(item) == 1) << c.name << ": " << item;
  }
}

// Queue menu switches follow queueRunning: Stop is on and Star off while it runs. DSUp, asked with
// menu 0, follows queueOrderAboveOne.
TEST(CommandStateTest, QueueSwitchesAndMovesFollowTheQueues) {
  CommandContext c;
  c.queueRunning = true;
  c.queueOrderAboveOne = true;
  const SelectionSummary queued = SummarizeSelection({Download(queue::kStatusQueued)});
  CommandEnabling e = ComputeCommandEnabling(queued, c);
  EXPECT_EQ(e.Lookup(FourCC("Stop"), kQueueMenuID, 1), true);
  EXPECT_EQ(e.Lookup(FourCC("Star"), kQueueMenuID, 1), false);
  EXPECT_EQ(e.Lookup(FourCC("StaU"), kQueueMenuID, 1), true);
  EXPECT_EQ(e.Lookup(FourCC("DSUp"), 0, 1), true);
  // The same summary is reused, so only the order flag differs between the two lookups.
  c.queueOrderAboveOne = false;
  e = ComputeCommandEnabling(queued, c);
  EXPECT_EQ(e.Lookup(FourCC("DSUp"), 0, 1), false) << "one queued download cannot move";
  // The rules of one menu do not answer for another.
  EXPECT_EQ(e.Lookup(FourCC("Stop"), kViewMenuID, 1), std::nullopt);
}

// The clearing commands and the toolbar's Clear Inactive are offered only while the list
// holds something they would clear.
TEST(CommandStateTest, ClearingCommandsNeedSomethingToClear) {
  // All four combinations of the two flags, so each clearing command is shown to follow its own
  // flag and only that one.
  const struct {
    bool finished, stopped;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "finished " << c.finished << " stopped " << c.stopped);
    CommandContext context;
    // These two flags are set in every round, so the clear flags are the only thing that varies.
    context.listHasRows = true;
    context.downloadsOrUploadsDisplayed = true;
    context.finishedToClear = c.finished;
    context.stoppedToClear = c.stopped;
    const CommandEnabling e = ComputeCommandEnabling(SummarizeSelection({}), context);
    // ClIn follows finishedToClear and ClC* follows stoppedToClear; the toolbar's ClearInactive
    // follows finishedToClear alone, so {false, true} leaves it off.
    EXPECT_EQ(e.Lookup(FourCC("ClIn"), kQueueMenuID, 1), c.finished);
    EXPECT_EQ(e.Lookup(FourCC("ClC*"), kQueueMenuID, 1), c.stopped);
    EXPECT_EQ(e.ToolbarItem("ClearInactive"), c.finished);
  }
}

// Lookup takes a command, a menu ID and the 1-based occurrence in that menu. A rule answers only
// in its menu and for the occurrences it covers; otherwise the result is nullopt.
TEST(CommandStateTest, MenuScopedRulesCoverOnlyTheirFirstItems) {
  const CommandEnabling e =
      ComputeCommandEnabling(SummarizeSelection({Download(queue::kStatusStopped)}), CommandContext{});
  // An empty `enabled` means no rule answers; true or false is the rule's verdict.
  struct {
    const char* command;
    std::int16_t menu;
    int occurrence;
    std::optional<bool> enabled;
  } cases[] = {
      {"Remo", kQueueMenuID, 1, true}, {"Remo", kQueueMenuID, 3, true},
      {"Remo", kQueueMenuID, 4, {}},   {"Remo", 0, 1, {}},
      {"Remo", kViewMenuID, 1, {}},    {"ClIn", kQueueMenuID, 2, false},
      {"ClIn", kQueueMenuID, 3, {}},   {"Dupl", kServersMenuID, 1, false},
      {"Dupl", kQueueMenuID, 1, {}},   {"copy", kViewMenuID, 7, true},
      {"zzzz", kQueueMenuID, 1, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(e.Lookup(Code(c.command), c.menu, c.occurrence), c.enabled)
        << c.command << " menu " << c.menu << " #" << c.occurrence;
}

// Runs on a real main window, so the menu and toolbar update passes read the selection of the live
// list.
class CommandStateWindowTest : public MainWindowFixture {};

TEST_F(CommandStateWindowTest, TheUpdatePassSetsMenuItemsAndToolbarItemsFromTheSelection) {
  Create();
  const auto running = Add("running.iso", queue::kStatusDownloading);
  const auto stopped = Add("stopped.iso", queue::kStatusStopped);
  // The added downloads become list rows only once the list is refilled, and Select needs them as
  // rows.
  ui::RefillMainList();

  auto menu = toolbox::Menu::Create(kQueueMenuID, "Queue");
  for (int i = 0; i < 4; ++i) {
    toolbox::MenuItem item;
    item.text = "Remove " + std::to_string(i + 1);
    item.command = FourCC("Remo");
    // Item 4 starts enabled; as the fourth Remo in the menu it is outside the rule, so the pass
    // must not touch it even when removing is off.
    item.enabled = i == 3;  // the fourth is not the rule's: it keeps its state
    menu->AppendItem(item);
  }
  // Removed from the menu bar at the end of the test so later tests do not see this menu.
  toolbox::GetMenuBar().Append(menu);
  struct {
    std::vector<queue::WrapperRef> selection;
    bool remove;
    bool stop;
  } cases[] = {
      {{running}, false, true},
      {{stopped}, true, false},
      {{running, stopped}, true, true},
  };
  for (const auto& c : cases) {
    Select(c.selection);
    toolbox::UpdateMenuCommandStatus(*menu, GetMainWindow());
    // Menu item indexes start at 1, so items 1 to 3 are the rule's three occurrences.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(menu->IsItemEnabled(i), c.remove) << i;
    EXPECT_TRUE(menu->IsItemEnabled(4));
    const auto& items = ToolbarItemsByIdentifier();
    // Toolbar identifiers are the table's names behind kMainToolbarItemPrefix.
    EXPECT_EQ(items.at(std::string(kMainToolbarItemPrefix) + "RemoveItem")->IsEnabled(), c.remove);
    EXPECT_EQ(items.at(std::string(kMainToolbarItemPrefix) + "StopItem")->IsEnabled(), c.stop);
  }
  toolbox::GetMenuBar().Remove(kQueueMenuID);
}

// Copy and Copy Download Addresses follow one rule wherever they sit (the Edit menu, the
// Queue menu): disabled with no download selected, so that nothing a person chooses leaves
// the clipboard as it was; with downloads selected, Copy puts their addresses there.
TEST_F(CommandStateWindowTest, CopyCommandsFollowTheSelectionInEveryMenu) {
  Create();
  const auto first = Add("first.iso", queue::kStatusStopped);
  const auto second = Add("second.iso", queue::kStatusCompleted);
  ui::RefillMainList();
  // The menu ID is kServersMenuID although the title is "Edit"; the copy rule must hold whatever
  // menu the item sits in.
  auto edit = toolbox::Menu::Create(kServersMenuID, "Edit");
  edit->AppendItem(toolbox::MenuItem{.text = "Copy", .command = toolbox::kCommandCopy});
  edit->AppendItem(toolbox::MenuItem{.text = "Copy Download Addresses", .command = FourCC("CuRl")});
  auto queueMenu = toolbox::Menu::Create(kQueueMenuID, "Queue");
  queueMenu->AppendItem(toolbox::MenuItem{.text = "Copy Download Addresses", .command = FourCC("CuRl")});
  toolbox::GetMenuBar().Append(edit);
  toolbox::GetMenuBar().Append(queueMenu);
  struct {
    std::vector<queue::WrapperRef> selection;
    bool enabled;
    std::string clipboard;
  } cases[] = {
      {{}, false, "before"},
      {{first}, true, "http://example.org/first.iso"},
      {{first, second}, true, "http://example.org/first.iso\nhttp://example.org/second.iso"},
  };
  for (const auto& c : cases) {
    // The trace shows the selection size, which is enough to tell the three rounds apart.
    SCOPED_TRACE(c.selection.size());
    Select(c.selection);
    for (const auto& menu : {edit, queueMenu}) {
      // Asked as a menu that opens asks, and as its key asks without opening it.
      toolbox::UpdateMenuCommandStatus(*menu, GetMainWindow());
      // Every item of both menus is checked, so Copy and CuRl share one enabled state in either
      // menu.
      for (int i = 1; i <= menu->CountItems(); ++i)
        EXPECT_EQ(menu->IsItemEnabled(i), c.enabled) << menu->title() << " " << menu->Item(i)->text;
    }
    // The clipboard is reset before each round, so the empty case proves Copy wrote nothing at
    // all.
    toolbox::SetClipboardText("before");
    // Item 1 of the first menu is Copy, chosen through the menu path; in the empty round it is
    // disabled, so the clipboard must be left alone.
    toolbox::SelectMenuItem(*edit, 1, GetMainWindow());
    // value_or("") lets an empty clipboard compare as an empty string instead of as a missing
    // optional.
    EXPECT_EQ(toolbox::GetClipboardText().value_or(""), c.clipboard);
  }
  toolbox::GetMenuBar().Remove(kServersMenuID);
  toolbox::GetMenuBar().Remove(kQueueMenuID);
}

// The pop-up's value is 1-based: index 0 sets 1 and index 2 sets 3. Indexes 3 and -1 come right
// after the value is already 3, so the table shows only that they leave 3 there. It does not tell
// "unchanged" from "set to 3".
TEST_F(CommandStateWindowTest, SetControlValueFromIndexTakesOnlyTheFirstThree) {
  Create();
  toolbox::ControlSpec desc;
  desc.kind = toolbox::ControlKind::kPopUpButton;
  desc.menu = toolbox::Menu::Create(0);
  for (int i = 0; i < 4; ++i) desc.menu->AppendItem("item");
  // Four items and a starting value of 4, so any value of 3 or below seen later was written by the
  // call.
  desc.maximum = 4;
  desc.value = 4;
  toolbox::Control* popup = GetMainWindow()->AddControl(desc);
  struct {
    int index;
    std::int32_t value;
  } cases[] = {{0, 1}, {2, 3}, {3, 3}, {-1, 3}, {1, 2}};
  for (const auto& c : cases) {
    SetControlValueFromIndex(*popup, c.index);
    EXPECT_EQ(popup->Value(), c.value) << c.index;
  }
}

}  // namespace
}  // namespace ui
