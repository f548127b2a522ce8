// Drag and drop of the main list, with drags built as toolbox Drag values (Qt's drag loop
// does not run off-screen): what dragged rows carry, reordering the queue by a drop (and
// the order saved), and files, URLs and text dropped from other programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/list_drag.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/list_notifications.h"
#include "app/ui/main_list/main_list.h"
#include "app/upload/upload_hooks.h"
#include "platform/files/refs/file_ref.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/toolbox/views/drag_payload.h"
#include "platform/values/url/url.h"
#include "tests/fakes/fake_list_rows.h"
#include "tests/support/window_seams.h"

namespace ui {
namespace {

// Checks how DroppedTextLines splits dropped text. It breaks lines at \r, \n and the UTF-8 line
// and paragraph separators, trims surrounding spaces and drops lines of one character (the "x" and
// "e" above). Text that is empty or holds only line ends gives no lines.
TEST(DroppedText, LinesLongerThanOneCharacterBoundedInNumber) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"http://127.0.0.1/a\rhttp://127.0.0.1/b\nx\n  http://127.0.0.1/c  ",
       {"http://127.0.0.1/a", "http://127.0.0.1/b", "http://127.0.0.1/c"}},
      {std::string("ab\xE2\x80\xA8"
                   "cd\xE2\x80\xA9"
                   "e"),
       {"ab", "cd"}},
      {"\r\n\r\n", {}},
      {"", {}},
  };
  // The text goes into the failure message, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(DroppedTextLines(c.text), c.lines) << c.text;

  std::string many;
  // Each "ab" line is long enough to count, so only the cap limits the result. The ten extra lines
  // are dropped without any error.
  for (std::size_t i = 0; i < kMaxDroppedLines + 10; ++i) many += "ab\n";
  EXPECT_EQ(DroppedTextLines(many).size(), kMaxDroppedLines);
  // Past the byte bound only whole lines before it count.
  std::string huge(kMaxDroppedTextBytes - 2, 'x');
  // The newline sits at index kMaxDroppedTextBytes - 2, so the URL line starts inside the bound
  // but runs past it. It is dropped whole, not cut short, which leaves just the line of x's.
  huge += "\nhttp://127.0.0.1/cut-here";
  const auto lines = DroppedTextLines(huge);
  // ASSERT stops the test before lines[0] is indexed when the count is wrong.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kMaxDroppedTextBytes - 2);
}

// Each test starts with empty queue and folder tables, the built-in folders and a main list. The
// dropped-files sender is swapped for a recorder that collects paths in sent_, and TearDown undoes
// each step in reverse order.
class ListDrops : public ::testing::Test {
 protected:
  void SetUp() override {
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    // The built-in folders are added only after the folder table is cleared, since Add puts every
    // download into the My Downloads folder.
    queue::AddMissingBuiltInFolders();
    testsupport::InstallMainList();
    // SetDroppedFilesSender returns the sender it replaces. That sender is kept in previous_ and
    // put back in TearDown, so later tests get the real one.
    previous_ = SetDroppedFilesSender([this](const std::vector<std::string>& paths) {
      sent_.insert(sent_.end(), paths.begin(), paths.end());
    });
  }
  void TearDown() override {
    SetDroppedFilesSender(std::move(previous_));
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
  }
  queue::WrapperRef Add(const std::string& name, queue::DownloadStatus status) {
    auto w = queue::DownloadQueueWrapper::Create();
    auto& e = w->element();
    e.uid = queue::NewDownloadUID();
    e.filename = name;
    e.status = queue::kStatusOnHold;
    e.fileSize = 100;
    e.urlData = values::Array{values::Value(values::Dictionary{{"url", "http://127.0.0.1/" + name}})};
    queue::QueueItemsSet(e.uid, w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
    if (status == queue::kStatusQueued) queue::EnqueueElement(w);
    // For a queued download, the status that EnqueueElement left stays. Any other requested status
    // overwrites the on-hold one only after the download is registered.
    e.status = status == queue::kStatusQueued ? e.status : status;
    return w;
  }
  toolbox::ListView& List() { return GetMainList()->list(); }
  // The list's row ID for a download. Tests pass 0 instead to mean empty space in the list.
  toolbox::ListItemID Id(const queue::WrapperRef& w) { return GetMainList()->DownloadRow(w->uid()); }
  // Names in gQueueOrder order, so a test can compare the queue order as plain strings.
  std::vector<std::string> QueueNames() {
    std::vector<std::string> out;
    for (auto uid : queue::gQueueOrder) out.push_back(queue::LookUpDownloadWrapper(uid)->element().filename);
    return out;
  }
  // The drag the list makes of these rows, as a drop inside the program sees it.
  toolbox::Drag DragOf(const std::vector<queue::WrapperRef>& rows) {
    std::vector<toolbox::ListItemID> ids;
    for (const auto& w : rows) ids.push_back(Id(w));
    List().SetSelectedItems(ids);
    // Encoding and then decoding gives the drag as a drop inside the program receives it, not the
    // in-memory Drag that DragOfSelection builds.
    return toolbox::DecodeDrag(toolbox::EncodeDrag(List().DragOfSelection()));
  }
  // Every path the recording sender received, in arrival order. Tests clear it before each case.
  std::vector<std::string> sent_;
  DroppedFilesSender previous_;
};

TEST_F(ListDrops, DraggedRowsCarryTheirDownloadURLsAndFinishedFile) {
  // The file name contains a space. The file is written to disk so it exists before an alias to it
  // is made.
  const std::string path = std::string(std::getenv("HOME")) + "/done file.iso";
  // The temporary stream is flushed and closed at the end of the statement.
  std::ofstream(path) << "data";
  auto done = Add("done file.iso", queue::kStatusCompleted);
  done->element().completeURL = values::FileUrlFromPath(path, false);
  done->element().completeFile = queue::MakeAliasBytes(files::FileRef(path));
  auto waiting = Add("waiting.bin", queue::kStatusQueued);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  // Sorted by name, "done file.iso" comes before "waiting.bin", which is the order the item
  // indexes below expect.
  List().SetSortProperty(kColName);

  List().SetSelectedItems({Id(done), Id(waiting)});
  // Taken straight from DragOfSelection, without a round trip, so the items still hold their
  // objects and the drag is marked as from this program.
  const toolbox::Drag drag = List().DragOfSelection();
  ASSERT_EQ(drag.items.size(), 2u);
  EXPECT_TRUE(drag.from_this_program);
  const auto& first = drag.items[0];
  EXPECT_EQ(first.object.As<queue::DownloadQueueWrapper>(), done);
  EXPECT_EQ(first.Flavor(toolbox::kFlavorPlainText), "http://127.0.0.1/done file.iso");
  // The file flavor is the download's completeURL string.
  EXPECT_EQ(first.Flavor(toolbox::kFlavorFileURL), done->element().completeURL->String());
  EXPECT_EQ(drag.items[1].object.As<queue::DownloadQueueWrapper>(), waiting);
  // The waiting download has no completeURL, so it gets no file flavor.
  EXPECT_FALSE(drag.items[1].HasFlavor(toolbox::kFlavorFileURL)) << "no file before it is finished";

  // What other programs get: the file as a URI, the URLs as text; no object.
  const auto payload = toolbox::EncodeDrag(drag);
  // Only the finished download adds to the URI list, as one CRLF-ended line.
  EXPECT_EQ(payload.data.at(toolbox::kUriListMimeType), done->element().completeURL->String() + "\r\n");
  // The plain text holds the URLs of both rows, so the check only searches for the waiting one's.
  EXPECT_NE(payload.data.at(toolbox::kPlainTextMimeType).find("http://127.0.0.1/waiting.bin"),
            std::string::npos);
  // Removing the private MIME type makes the payload look like one from another program. Decoding
  // it then yields items with no object.
  toolbox::DragPayload foreign = payload;
  foreign.data.erase(toolbox::kPrivateDragMimeType);
  for (const auto& item : toolbox::DecodeDrag(foreign).items) EXPECT_FALSE(item.object);
  // The payload made above is handed back to end its drag session.
  toolbox::EndDragSession(payload);
}

TEST_F(ListDrops, DropOnAQueuedDownloadReordersTheQueueAndTheOrderIsSaved) {
  std::vector<queue::WrapperRef> q;
  // The queue order starts as a b c d e. The stopped download "s" is not part of it.
  for (const char* name : {"a", "b", "c", "d", "e"}) q.push_back(Add(name, queue::kStatusQueued));
  auto stopped = Add("s", queue::kStatusStopped);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  ASSERT_EQ(QueueNames(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // Sorted by status, a drop onto a queued row reorders the queue. The test further down shows
  // that sorting by name refuses the same drop.
  List().SetSortProperty(kColStatus);
  // Cleared so the final check proves that the drops themselves set the flag.
  queue::gQueueChanged = false;

  // A drop moving a download up the queue lands it before the target; a drop moving it down lands
  // it after. For example, "d" dropped on "b" gives a d b c e, and "a" dropped on "e" gives d b c
  // e a. "s" is first appended as queued, then moved up before "d".
  struct Case {
    std::vector<std::string> dragged;
    std::string target;
    bool taken;
    std::vector<std::string> order;
  } cases[] = {
      {{"d"}, "b", true, {"a", "d", "b", "c", "e"}},
      {{"a"}, "e", true, {"d", "b", "c", "e", "a"}},
      // A stopped download is queued first, then moved.
      {{"s"}, "d", true, {"s", "d", "b", "c", "e", "a"}},
      // Not onto a download that is not queued.
      {{"b"}, "x", false, {"s", "d", "b", "c", "e", "a"}},
  };
  // Searches every download, queued or not, by file name. Returns nullptr when none matches.
  auto byName = [&](const std::string& name) -> queue::WrapperRef {
    for (const auto& [uid, w] : queue::gQueueItems)
      if (w->element().filename == name) return w;
    return nullptr;
  };
  // The failed "x" is added after the first display, so the views are shown and sorted again to
  // give it a row.
  auto notQueued = Add("x", queue::kStatusFailed);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  List().SetSortProperty(kColStatus);
  for (const auto& c : cases) {
    std::vector<queue::WrapperRef> rows;
    for (const auto& n : c.dragged) rows.push_back(byName(n));
    const toolbox::Drag drag = DragOf(rows);
    const auto target = byName(c.target);
    // The target must have a row before any drop onto it is tried.
    const queue::MainListItem* targetRow = GetMainList()->Row(Id(target));
    ASSERT_TRUE(targetRow);
    EXPECT_EQ(List().AcceptsDrag(drag, Id(target)), c.taken) << c.target;
    // AcceptsDrag and ReceiveDrag must agree. A refused drop leaves the order as the previous case
    // left it.
    EXPECT_EQ(List().ReceiveDrag(drag, Id(target)), c.taken) << c.target;
    EXPECT_EQ(QueueNames(), c.order) << c.target;
    // After every drop, gQueueOrder must pass the consistency check. The dereference only runs
    // when a problem is reported.
    EXPECT_FALSE(queue::QueueOrderProblem().has_value()) << *queue::QueueOrderProblem();
  }
  EXPECT_TRUE(queue::gQueueChanged);
  EXPECT_EQ(stopped->element().status, queue::kStatusQueued);
  // No insertion mark remains once the drops are over.
  EXPECT_EQ(DragInsertionMark(), 0u);

  // Saved: the order comes back from the queue file.
  ASSERT_TRUE(queue::SaveQueueFile().ok());
  // The list and the tables are cleared before loading, so the order below can only come from the
  // queue file.
  ui::ClearDisplayedViews();
  testsupport::RemoveMainList();
  queue::ClearQueueTables();
  ASSERT_TRUE(queue::LoadQueueFile().ok());
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"s", "d", "b", "c", "e", "a"}));
  // The list is installed again so that TearDown has a list to remove.
  testsupport::InstallMainList();
}

// With the rows sorted by name, dropping a queued row onto another is refused and the queue order
// stays a b.
TEST_F(ListDrops, SortedByNameADropOnALocalDownloadIsRefused) {
  auto a = Add("a", queue::kStatusQueued);
  auto b = Add("b", queue::kStatusQueued);
  ui::DisplayViews({queue::kMyDownloadsViewID});
  List().SetSortProperty(kColName);
  const toolbox::Drag drag = DragOf({b});
  EXPECT_FALSE(List().AcceptsDrag(drag, Id(a)));
  EXPECT_FALSE(List().ReceiveDrag(drag, Id(a)));
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"a", "b"}));
  // Dropped back on empty space inside the program: nothing happens.
  EXPECT_FALSE(List().ReceiveDrag(drag, 0));
}

// Drops from other programs. URLs in the text or URI list become downloads, and file URLs go to
// the dropped-files sender as paths. A session token that does not match still leaves the drag
// marked as foreign, so its plain text is used.
TEST_F(ListDrops, TextAndLinksFromOtherProgramsBecomeDownloads) {
  ui::DisplayViews({queue::kMyDownloadsViewID});
  struct Case {
    const char* name;
    toolbox::DragPayload payload;
    std::vector<std::string> added;  // file names of the new downloads
    std::vector<std::string> sent;
  } cases[] = {
      {"three URL lines and a one-letter line",
       {{{toolbox::kPlainTextMimeType,
          "http://127.0.0.1/one.iso\nx\r\nhttp://127.0.0.1/two.iso\n"
          "http://127.0.0.1/three.iso"}}},
       {"one.iso", "three.iso", "two.iso"},
       {}},
      {"a link dragged from a browser",
       {{{toolbox::kUriListMimeType, "http://127.0.0.1/link.zip\r\n"}}},
       {"link.zip"},
       {}},
      {"a file that is not a download",
       {{{toolbox::kUriListMimeType, "file:///tmp/notes.txt\r\n"}}},
       {},
       {"/tmp/notes.txt"}},
      {"a forged session token",
       {{{toolbox::kPrivateDragMimeType, "1-deadbeef"},
         {toolbox::kPlainTextMimeType, "http://127.0.0.1/t.bin"}}},
       {"t.bin"},
       {}},
  };
  for (const auto& c : cases) {
    // Clearing the tables for each case means gQueueItems holds only what this drop added.
    queue::ClearQueueTables();
    sent_.clear();
    const toolbox::Drag drag = toolbox::DecodeDrag(c.payload);
    EXPECT_FALSE(drag.from_this_program) << c.name;
    EXPECT_TRUE(List().AcceptsDrag(drag, 0)) << c.name;
    // The return value is not checked; only the new downloads and the sent paths are.
    List().ReceiveDrag(drag, 0);
    std::vector<std::string> names;
    for (const auto& [uid, w] : queue::gQueueItems) names.push_back(w->element().filename);
    // Sorted, so the check does not depend on the iteration order of gQueueItems (hence one,
    // three, two).
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.added) << c.name;
    EXPECT_EQ(sent_, c.sent) << c.name;
  }
}

TEST_F(ListDrops, DroppedFilesOpenTheSendWindowByDefault) {
  ui::DisplayViews({queue::kMyDownloadsViewID});
  // Without a sender set, dropped files go to the upload hook's send window. The previous hook is
  // saved and put back at the end.
  SetDroppedFilesSender(nullptr);
  std::vector<std::string> opened;
  auto saved = upload::UploadHooksSlot::Get().openSendFilesWindow;
  upload::UploadHooksSlot::Get().openSendFilesWindow = [&](const std::vector<std::string>& paths) {
    opened.insert(opened.end(), paths.begin(), paths.end());
  };
  // The %20 in the second URL comes out as a space in the path.
  const toolbox::Drag drag =
      toolbox::DecodeDrag({{{toolbox::kUriListMimeType, "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n"}}});
  EXPECT_TRUE(List().ReceiveDrag(drag, 0));
  EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b c.txt"}));
  EXPECT_TRUE(queue::gQueueItems.empty()) << "files are sent, not downloaded";
  upload::UploadHooksSlot::Get().openSendFilesWindow = saved;
}

// Remote-rows service that records each call as a string and reports success for moves and
// uploads.
struct RecordingRemote : browser::NoRemoteRows {
  std::vector<std::string> calls;
  // Rows other than FTP nodes are named "file". The cast assumes every FTP row comes from
  // FakeFTPNode, as every FTP row in these tests does.
  static std::string Name(const queue::MainListItem& item) {
    if (item.kind() != queue::RowKind::kFTPNode) return "file";
    return static_cast<const fakes::FakeFTPNode&>(item.as<browser::FTPNodeRow>()).nodeName;
  }
  void OpenFTPNode(const std::shared_ptr<browser::FTPNodeRow>& node) override {
    calls.push_back("open " + node->name());
  }
  void CloseFTPNode(const std::shared_ptr<browser::FTPNodeRow>& node) override {
    calls.push_back("close " + node->name());
  }
  void NavigateFTPNode(const std::shared_ptr<browser::FTPNodeRow>& node, const std::string& path) override {
    calls.push_back("go " + node->name() + " " + path);
  }
  bool MoveFTPItem(const queue::MainListItem& item,
                   const std::shared_ptr<browser::FTPNodeRow>& parent) override {
    calls.push_back("move " + Name(item) + " into " + parent->name());
    return true;
  }
  bool UploadToFTPNode(const std::shared_ptr<browser::FTPNodeRow>& folder, const std::string& path) override {
    calls.push_back("upload " + path + " into " + folder->name());
    return true;
  }
};

TEST_F(ListDrops, RemoteFoldersTakeMovesUploadsAndOpenWithTheirServer) {
  auto remote = std::make_unique<RecordingRemote>();
  RecordingRemote* calls = remote.get();
  // Set returns the service it replaces, which is restored at the end. The raw pointer still
  // reaches the recorder after ownership has moved.
  auto previous = browser::RemoteRowsServiceSlot::Set(std::move(remote));
  // Builds an FTP node row with the given name and host and the path "/pub/" plus the name.
  auto node = [](const char* name, const char* host) {
    auto n = std::make_shared<fakes::FakeFTPNode>();
    n->nodeName = name;
    n->hostName = host;
    n->pathName = std::string("/pub/") + name;
    return queue::MakeListItem(std::static_pointer_cast<browser::FTPNodeRow>(n));
  };
  // "a" and "b" share a host; "c" is on another one.
  const auto a = node("a", "127.0.0.1"), b = node("b", "127.0.0.1"), other = node("c", "127.0.0.2");
  ui::DisplayViews({queue::kMyDownloadsViewID});  // for its columns
  GetMainList()->AddRows({a, b, other}, nullptr);

  List().SetSelectedItems({b.id()});
  toolbox::Drag drag = toolbox::DecodeDrag(toolbox::EncodeDrag(List().DragOfSelection()));
  EXPECT_TRUE(List().AcceptsDrag(drag, a.id()));
  // "b" dropped on "a", same server, becomes a move of b into a.
  EXPECT_TRUE(List().ReceiveDrag(drag, a.id()));
  List().SetSelectedItems({other.id()});
  drag = toolbox::DecodeDrag(toolbox::EncodeDrag(List().DragOfSelection()));
  EXPECT_FALSE(List().AcceptsDrag(drag, a.id())) << "another server's folder";
  // A foreign file dropped on a folder row is uploaded into that folder instead of going to the
  // sender.
  const toolbox::Drag file = toolbox::DecodeDrag({{{toolbox::kUriListMimeType, "file:///tmp/up.bin\r\n"}}});
  EXPECT_TRUE(List().ReceiveDrag(file, a.id()));
  EXPECT_TRUE(sent_.empty()) << "uploaded into the folder, not sent";

  ASSERT_EQ(List().OpenContainer(a.id()), toolbox::kListNoErr);
  ListItemNotificationCallback(*GetMainList(), a.id(), toolbox::ListNotification::kUserToggledContainer);
  List().SetSelectedItems({});
  ListItemNotificationCallback(*GetMainList(), a.id(), toolbox::ListNotification::kItemDoubleClicked);
  // Opening the container, the toggle notice and the double-click add "open a", "close a" and "go
  // a /pub/a" in that order; the go call carries the node's pathName.
  EXPECT_EQ(calls->calls, (std::vector<std::string>{"move b into a", "upload /tmp/up.bin into a", "open a",
                                                    "close a", "go a /pub/a"}));
  GetMainList()->RemoveAllRows();
  browser::RemoteRowsServiceSlot::Set(std::move(previous));
}

// A DotMacNodeRow whose name and path are both nodePath. The host returned as iDiskMemberName
// tells one tree from another.
struct DavNode : browser::DotMacNodeRow {
  std::string nodePath, host = "dav.example";
  bool folder = false;
  bool isDirectory() const override { return folder; }
  bool hasParent() const override { return true; }
  std::string name() const override { return nodePath; }
  std::string iDiskMemberName() const override { return host; }
  std::string path() const override { return nodePath; }
  std::optional<std::string> iconExtension() const override { return std::nullopt; }
  std::int64_t contentLength() const override { return 0; }
  std::optional<std::string> kind() const override { return std::nullopt; }
  std::string user() const override { return "u"; }
  std::optional<double> lastModified() const override { return std::nullopt; }
  bool wasOpen() const override { return false; }
  void Rename(const std::string&) override {}
};

// Records each move call, named "copy" or "move" by its copy flag, and reports success.
struct RecordingDav : browser::NoRemoteRows {
  std::vector<std::string> calls;
  bool MoveDotMacNode(const std::shared_ptr<browser::DotMacNodeRow>& node,
                      const std::shared_ptr<browser::DotMacNodeRow>& folder, bool copy) override {
    calls.push_back((copy ? "copy " : "move ") + node->path() + " into " + folder->path());
    return true;
  }
};

// Online-disk and WebDAV rows dropped on a folder of their tree: moved, or copied with the
// desktop's copy key (Ctrl) held at the drop; an item whose folder is dragged along goes
// with that folder and is left out.
TEST_F(ListDrops, DavRowsMoveOrWithCtrlCopyAndItemsInsideADraggedFolderGoWithIt) {
  auto remote = std::make_unique<RecordingDav>();
  RecordingDav* dav = remote.get();
  auto previous = browser::RemoteRowsServiceSlot::Set(std::move(remote));
  auto node = [](const char* path, bool folder, const char* host = "dav.example") {
    auto n = std::make_shared<DavNode>();
    n->nodePath = path;
    n->folder = folder;
    n->host = host;
    return queue::MakeListItem(std::static_pointer_cast<browser::DotMacNodeRow>(n));
  };
  // "/docsx.txt" shares the text "/docs" but not "/docs/", so it is no child of the docs folder.
  // otherTree has a docs path but lives on another host.
  const auto target = node("/into/", true), docs = node("/docs/", true), inDocs = node("/docs/a.txt", false),
             deep = node("/docs/sub/b.txt", false), beside = node("/docsx.txt", false),
             otherTree = node("/docs/c.txt", false, "other.example");
  ui::DisplayViews({queue::kMyDownloadsViewID});
  GetMainList()->AddRows({target, docs, inDocs, deep, beside, otherTree}, nullptr);
  // With the docs folder dragged, "/docs/a.txt" and "/docs/sub/b.txt" are left out, so only the
  // folder and "/docsx.txt" are copied. An item of the same path from another tree stays in the
  // drag.
  const struct {
    const char* name;
    std::vector<toolbox::ListItemID> dragged;
    unsigned modifiers;
    std::vector<std::string> calls;
  } cases[] = {
      {"a file moves", {inDocs.id()}, 0, {"move /docs/a.txt into /into/"}},
      {"with Ctrl it is copied", {inDocs.id()}, toolbox::kModifierCommand, {"copy /docs/a.txt into /into/"}},
      {"Alt alone still moves", {inDocs.id()}, toolbox::kModifierOption, {"move /docs/a.txt into /into/"}},
      {"a folder with its items goes once",
       {docs.id(), inDocs.id(), deep.id(), beside.id()},
       toolbox::kModifierCommand,
       {"copy /docs/ into /into/", "copy /docsx.txt into /into/"}},
      {"another tree's item of the same path is no child",
       {docs.id(), otherTree.id()},
       0,
       {"move /docs/ into /into/", "move /docs/c.txt into /into/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dav->calls.clear();
    List().SetSelectedItems(c.dragged);
    toolbox::Drag drag = toolbox::DecodeDrag(toolbox::EncodeDrag(List().DragOfSelection()));
    // The modifiers are set after decoding, since they stand for the keys held at the drop. The
    // Ctrl case uses kModifierCommand, and kModifierOption alone still moves.
    drag.modifiers = c.modifiers;
    EXPECT_TRUE(List().AcceptsDrag(drag, target.id()));
    EXPECT_TRUE(List().ReceiveDrag(drag, target.id()));
    EXPECT_EQ(dav->calls, c.calls);
  }
  // An item from another tree cannot be dropped on this tree's folder.
  List().SetSelectedItems({otherTree.id()});
  EXPECT_FALSE(
      List().AcceptsDrag(toolbox::DecodeDrag(toolbox::EncodeDrag(List().DragOfSelection())), target.id()))
      << "another server's folder";
  GetMainList()->RemoveAllRows();
  browser::RemoteRowsServiceSlot::Set(std::move(previous));
}

// The list beside the local-files pane: a file dragged from the pane goes to the server
// whose rows it was dropped on or beside; the program's own rows that carry a file (an
// upload's) are still no drop beside the rows.
TEST_F(ListDrops, FilesOfTheDiskGoToTheServerTheyWereDroppedOn) {
  // Only the first host view maps to an FTP host, with ID 7, whose root node is named "root". Of
  // all rows, only the listed file takes an upload beside it.
  struct Server : RecordingRemote {
    std::shared_ptr<fakes::FakeFTPNode> root = std::make_shared<fakes::FakeFTPNode>();
    queue::WrapperRef listedFile;
    std::optional<browser::RemoteHost> GetHostForViewID(std::uint32_t viewID) override {
      if (viewID != queue::kFirstHostViewID) return std::nullopt;
      browser::RemoteHost host;
      host.hostType = browser::kHostFTP;
      host.ftpID = 7;
      return host;
    }
    std::shared_ptr<browser::FTPNodeRow> FTPNodeForHostID(std::uint32_t ftpID) override {
      return ftpID == 7 ? root : nullptr;
    }
    bool UploadToFolderOfRemoteFile(const queue::MainListItem& row, const std::string& path) override {
      if (row.shared<queue::DownloadQueueWrapper>() != listedFile) return false;
      calls.push_back("upload " + path + " beside the listed file");
      return true;
    }
  };
  auto owned = std::make_unique<Server>();
  Server* server = owned.get();
  server->root->nodeName = "root";
  auto previous = browser::RemoteRowsServiceSlot::Set(std::move(owned));
  auto folder = std::make_shared<fakes::FakeFTPNode>();
  folder->nodeName = "pub";
  const queue::MainListItem folderRow =
      queue::MakeListItem(std::static_pointer_cast<browser::FTPNodeRow>(folder));
  const queue::WrapperRef listed = Add("listed.bin", queue::kStatusOnHold);
  listed->element().hostID = 0x80000001u;
  server->listedFile = listed;
  const queue::MainListItem listedRow = queue::MakeListItem(listed);

  // The empty kFlavorDiskFile entry marks a file from the local-files pane. uploadRow carries only
  // a file URL, like one of the program's own rows, and both drags count as from this program.
  toolbox::DragItem fromPane;
  fromPane.flavors[toolbox::kFlavorFileURL] = "file:///tmp/up.bin";
  fromPane.flavors[kFlavorDiskFile] = "";
  toolbox::Drag paneDrag;
  paneDrag.items = {fromPane};
  paneDrag.from_this_program = true;
  toolbox::DragItem uploadRow;
  uploadRow.flavors[toolbox::kFlavorFileURL] = "file:///tmp/up.bin";
  toolbox::Drag rowDrag;
  rowDrag.items = {uploadRow};
  rowDrag.from_this_program = true;

  // Traced results: the pane's file on "pub" is uploaded into pub. Beside a server's rows it goes
  // into root. Beside the downloads it goes to the sender. An upload row's file beside a server's
  // rows is refused.
  struct Case {
    const char* what;
    const toolbox::Drag* drag;
    queue::ViewID shown;
    const queue::MainListItem* target;
    bool taken;
    std::vector<std::string> calls;
    std::vector<std::string> sent;
  } cases[] = {
      {"the pane's file on a server's folder",
       &paneDrag,
       queue::kFirstHostViewID,
       &folderRow,
       true,
       {"upload /tmp/up.bin into pub"},
       {}},
      {"the pane's file on a server's file",
       &paneDrag,
       queue::kFirstHostViewID,
       &listedRow,
       true,
       {"upload /tmp/up.bin beside the listed file"},
       {}},
      {"the pane's file beside a server's rows",
       &paneDrag,
       queue::kFirstHostViewID,
       nullptr,
       true,
       {"upload /tmp/up.bin into root"},
       {}},
      {"the pane's file beside the downloads",
       &paneDrag,
       queue::kMyDownloadsViewID,
       nullptr,
       true,
       {},
       {"/tmp/up.bin"}},
      {"an upload's file beside a server's rows", &rowDrag, queue::kFirstHostViewID, nullptr, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui::DisplayViews({c.shown});
    // The rows are added after the view is shown and removed after each case, so every case starts
    // from the same two rows.
    GetMainList()->AddRows({folderRow, listedRow}, nullptr);
    server->calls.clear();  // what showing the server asked of it
    sent_.clear();
    // With no target row, the drop lands on empty space, ID 0.
    const toolbox::ListItemID target = c.target ? c.target->id() : 0;
    EXPECT_EQ(List().AcceptsDrag(*c.drag, target), c.taken);
    EXPECT_EQ(List().ReceiveDrag(*c.drag, target), c.taken);
    EXPECT_EQ(server->calls, c.calls);
    EXPECT_EQ(sent_, c.sent);
    GetMainList()->RemoveAllRows();
  }
  browser::RemoteRowsServiceSlot::Set(std::move(previous));
}

// A file URL whose name ends in ".download", in any letter case and with or without a trailing
// slash, counts as a bundle. ".downloads" does not, and neither does an http URL.
TEST_F(ListDrops, BundleExtensionIsFoundInAnyLetterCase) {
  struct Case {
    const char* uri;
    bool bundle;
  } cases[] = {{"file:///tmp/a.download", true},
               {"file:///tmp/a.Download/", true},
               {"file:///tmp/a.DOWNLOAD", true},
               {"file:///tmp/a.downloads", false},
               {"http://127.0.0.1/a.download", false}};
  for (const auto& c : cases) {
    toolbox::Drag drag;
    // Each drag has one item that carries only a file URL flavor.
    drag.items.push_back({});
    drag.items.back().flavors[toolbox::kFlavorFileURL] = c.uri;
    EXPECT_EQ(DragHasDownloadBundle(drag), c.bundle) << c.uri;
  }
}

}  // namespace
}  // namespace ui
