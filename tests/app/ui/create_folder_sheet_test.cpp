// The remote browser's new-folder sheet on the main window: which rows it opens for, New
// Folder reaching it from the list (a selected folder, or the folder the list shows), Create
// dimmed until a name is typed, Create handing the name to the folder's own tree, Cancel
// handing nothing, and texts that fit.
#include "app/ui/small_windows/create_folder_sheet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/browser/services/remote_rows.h"
#include "platform/toolbox/controls/control.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/fakes/fake_list_rows.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;

struct FakeDotMacNode : browser::DotMacNodeRow {
  bool folder = true;
  bool isDirectory() const override { return folder; }
  bool hasParent() const override { return true; }
  std::string name() const override { return "node"; }
  std::string iDiskMemberName() const override { return {}; }
  std::string path() const override { return "/node"; }
  std::optional<std::string> iconExtension() const override { return std::nullopt; }
  std::int64_t contentLength() const override { return 0; }
  std::optional<std::string> kind() const override { return std::nullopt; }
  std::string user() const override { return {}; }
  std::optional<double> lastModified() const override { return std::nullopt; }
  bool wasOpen() const override { return false; }
  void Rename(const std::string&) override {}
};

// What the sheet asked of the trees: the row's record and the name.
struct Made {
  const void* folder;
  std::string name;
  bool ftp;
  bool operator==(const Made&) const = default;
};

class RecordingTrees : public browser::NoRemoteRows {
 public:
  explicit RecordingTrees(std::vector<Made>& made) : made_(made) {}
  bool CreateFTPFolder(const std::shared_ptr<browser::FTPNodeRow>& f, const std::string& name) override {
    made_.push_back({f.get(), name, true});
    return true;
  }
  bool CreateDotMacFolder(const std::shared_ptr<browser::DotMacNodeRow>& f,
                          const std::string& name) override {
    made_.push_back({f.get(), name, false});
    return true;
  }

 private:
  std::vector<Made>& made_;
};

class CreateFolderSheetTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    browser::RemoteRowsServiceSlot::Set(std::make_unique<RecordingTrees>(made));
    Create();
  }
  void TearDown() override {
    if (toolbox::Window* sheet = GetCreateSubFolderSheet()) sheet->Release();
    browser::RemoteRowsServiceSlot::Set(nullptr);
    MainWindowFixture::TearDown();
  }
  static toolbox::Control* C(std::int32_t id) {
    return GetCreateSubFolderSheet()->FindControl(kApplicationSignature, id);
  }
  // Typed as a person would: the field changes, then its handler runs.
  static void Type(const std::string& text) {
    C(kCreateFolderNameFieldID)->SetText(text);
    C(kCreateFolderNameFieldID)->NotifyValueChanged();
    Pump();
  }
  static queue::MainListItem FTPFolder() {
    auto node = std::make_shared<fakes::FakeFTPNode>();
    node->nodeName = "pub";
    return queue::MakeListItem(std::static_pointer_cast<browser::FTPNodeRow>(node));
  }
  static queue::MainListItem DotMac(bool folder) {
    auto node = std::make_shared<FakeDotMacNode>();
    node->folder = folder;
    return queue::MakeListItem(std::static_pointer_cast<browser::DotMacNodeRow>(node));
  }
  std::vector<Made> made;
};

TEST_F(CreateFolderSheetTest, OpensOnlyForARemoteFolder) {
  const struct {
    const char* row;
    queue::MainListItem item;
    bool opens;
  } cases[] = {
      {"FTP folder", FTPFolder(), true},
      {"WebDAV folder", DotMac(true), true},
      {"WebDAV file", DotMac(false), false},
      {"download", queue::MakeListItem(Add("a.zip", queue::kStatusCompleted)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(ShowCreateSubFolderSheet(c.item) != nullptr, c.opens);
    EXPECT_EQ(GetCreateSubFolderSheet() != nullptr, c.opens);
    if (toolbox::Window* sheet = GetCreateSubFolderSheet()) sheet->Release();
  }
}

// Create hands the typed name to the folder's own tree, once; Cancel and closing hand
// nothing; each takes the sheet away.
TEST_F(CreateFolderSheetTest, CreateHandsTheNameToTheFoldersTree) {
  for (const queue::MainListItem& folder : {FTPFolder(), DotMac(true)}) {
    const bool ftp = folder.kind() == queue::RowKind::kFTPNode;
    SCOPED_TRACE(ftp ? "FTP" : "WebDAV");
    made.clear();
    ASSERT_NE(ShowCreateSubFolderSheet(folder), nullptr);
    Pump();
    EXPECT_FALSE(C(kCreateFolderOKButtonID)->IsEnabled()) << "Create without a name";
    GetCreateSubFolderSheet()->ProcessCommand(toolbox::kCommandOK);
    EXPECT_TRUE(made.empty());
    ASSERT_NE(GetCreateSubFolderSheet(), nullptr) << "Create without a name closed the sheet";
    Type("New stuff");
    EXPECT_TRUE(C(kCreateFolderOKButtonID)->IsEnabled());
    Type("");
    EXPECT_FALSE(C(kCreateFolderOKButtonID)->IsEnabled());
    Type("New stuff");
    C(kCreateFolderOKButtonID)->Click();
    Pump();
    EXPECT_EQ(GetCreateSubFolderSheet(), nullptr);
    EXPECT_EQ(made, (std::vector<Made>{{folder.address(), "New stuff", ftp}}));

    made.clear();
    ASSERT_NE(ShowCreateSubFolderSheet(folder), nullptr);
    Type("kept");
    C(kCreateFolderCancelButtonID)->Click();
    Pump();
    EXPECT_EQ(GetCreateSubFolderSheet(), nullptr);
    ASSERT_NE(ShowCreateSubFolderSheet(folder), nullptr);
    Type("kept");
    GetCreateSubFolderSheet()->Close();
    Pump();
    EXPECT_EQ(GetCreateSubFolderSheet(), nullptr);
    EXPECT_TRUE(made.empty());
  }
}

// New Folder from the list's menu: the first selected remote folder, else, with nothing
// selected, the folder the list shows. Whatever holds the focus (the source list, whose
// smart folders have a command of the same code) lets it reach the window.
TEST_F(CreateFolderSheetTest, NewFolderFromTheListOpensTheSheetForItsFolder) {
  MainList* list = GetMainList();
  const queue::MainListItem root = FTPFolder();
  const queue::MainListItem child = DotMac(true);
  list->AddRows({root}, nullptr);
  list->AddRows({child}, &root);
  list->SetTarget(&root);
  Pump();

  GetMainWindow()->ProcessCommand(values::FourCC("CrSF"));
  Pump();
  ASSERT_NE(GetCreateSubFolderSheet(), nullptr) << "nothing selected: the list's folder";
  Type("a");
  C(kCreateFolderOKButtonID)->Click();
  Pump();

  list->SelectRows({child});
  GetMainWindow()->ProcessCommand(values::FourCC("CrSF"));
  Pump();
  ASSERT_NE(GetCreateSubFolderSheet(), nullptr);
  Type("b");
  C(kCreateFolderOKButtonID)->Click();
  Pump();
  EXPECT_EQ(made, (std::vector<Made>{{root.address(), "a", true}, {child.address(), "b", false}}));
}

TEST_F(CreateFolderSheetTest, TextsFitAndControlsDoNotOverlap) {
  ASSERT_NE(ShowCreateSubFolderSheet(FTPFolder()), nullptr);
  Type("A folder with a longer name");
  toolbox::Window* w = GetCreateSubFolderSheet();
  const std::vector<toolbox::Control*> shown = w->Controls();
  for (toolbox::Control* c : shown) {
    ASSERT_TRUE(c->IsVisible()) << c->Text();
    const toolbox::Rect b = c->Bounds();
    EXPECT_LE(b.Right(), w->ContentBounds().width) << c->Text();
    EXPECT_LE(b.Bottom(), w->ContentBounds().height) << c->Text();
    if (c->kind() != toolbox::ControlKind::kEditText) {
      EXPECT_LE(c->BestRect().width, b.width) << "\"" << c->Text() << "\" is cut";
    }
    for (toolbox::Control* other : shown) {
      if (other == c) continue;
      const toolbox::Rect o = other->Bounds();
      const bool apart =
          b.Right() <= o.Left() || o.Right() <= b.Left() || b.Bottom() <= o.Top() || o.Bottom() <= b.Top();
      EXPECT_TRUE(apart) << "\"" << c->Text() << "\" overlaps \"" << other->Text() << "\"";
    }
  }
  EXPECT_EQ(C(kCreateFolderNameFieldID)->Text(), "A folder with a longer name");
  EXPECT_EQ(C(kCreateFolderOKButtonID)->Text(), "Create");
  Keep(w->Grab(), "create_folder_sheet");
}

}  // namespace
}  // namespace ui
