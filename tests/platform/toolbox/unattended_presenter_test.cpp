// Without a display nothing modal waits for a person: alerts, menus, file dialogs, sheets,
// colour dialogs and modal runs are written to the unattended log and answered at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/color_chooser.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/windows/sheet_modal.h"

namespace toolbox {
namespace {

// With no buttons, the presenter supplies a single button called OK, as the first case's logged
// line shows.
AlertRequest Alert(std::string message, std::string informative = {}, std::vector<AlertButton> buttons = {}) {
  AlertRequest alert;
  alert.message = std::move(message);
  alert.informative = std::move(informative);
  alert.buttons = std::move(buttons);
  return alert;
}

// An empty message or file name adds nothing to the logged line; for example, the Open dialog logs
// only its title.
FileDialogRequest Dialog(std::string title, std::string message = {}, std::string fileName = {}) {
  FileDialogRequest request;
  request.title = std::move(title);
  request.message = std::move(message);
  request.file_name = std::move(fileName);
  return request;
}

// These tests run off-screen, as the program does without a display; the default presenter
// is put back for them (the program's other tests play the person).
class UnattendedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter handed back is kept for TearDown. With none installed, GetPresenter answers
    // unattended, and the log hook gathers each line into lines_ instead of writing it to standard
    // error.
    previous_ = SetPresenter(nullptr);
    UnattendedHooksSlot::Get().log = [this](const std::string& line) { lines_.push_back(line); };
  }
  void TearDown() override {
    // The capturing hook is dropped before the presenter is put back, so no later call writes into
    // this fixture's lines_.
    UnattendedHooksSlot::Reset();
    SetPresenter(std::move(previous_));
  }
  std::unique_ptr<Presenter> previous_;
  std::vector<std::string> lines_;
};

TEST_F(UnattendedTest, AlertsAreLoggedAndAnsweredWithCancelElseDefaultElseFirst) {
  ASSERT_TRUE(Application::Shared().IsOffscreen());
  ASSERT_TRUE(NobodyToAsk());
  // Answer rule over four cases. A cancel button wins, as index 2 of Keep, Trash and Cancel.
  // Otherwise the default wins, index 1, Replace. With neither, the first button wins, 0, Yes.
  // With no buttons the answer is 0, named OK. The logged line joins the message and informative
  // text with a space.
  const struct {
    const char* name;
    AlertRequest alert;
    int answer;
    std::string line;
  } cases[] = {
      {"no buttons: one OK",
       Alert("x.metalink does not appear to be a valid metalink file.", "It is version 4."), 0,
       "Alert (no display; answered \"OK\"): x.metalink does not appear to be a valid metalink file. It is "
       "version 4."},
      {"cancel wins over default",
       Alert("Remove?", "",
             {{"Keep Files", true, false}, {"Move To Trash", false, false}, {"Cancel", false, true}}),
       2, "Alert (no display; answered \"Cancel\"): Remove?"},
      {"default without cancel", Alert("Replace?", "", {{"Skip", false, false}, {"Replace", true, false}}), 1,
       "Alert (no display; answered \"Replace\"): Replace?"},
      {"neither: the first", Alert("Go on?", "", {{"Yes", false, false}, {"No", false, false}}), 0,
       "Alert (no display; answered \"Yes\"): Go on?"},
  };
  for (const auto& c : cases) {
    lines_.clear();
    EXPECT_EQ(GetPresenter().RunAlert(c.alert), c.answer) << c.name;
    // The whole log is compared, so each alert must write exactly one line.
    EXPECT_EQ(lines_, std::vector<std::string>{c.line}) << c.name;
  }
}

TEST_F(UnattendedTest, MenusChooseNothingAndFileDialogsAreCancelled) {
  // A menu chooses nothing. Folder and save dialogs give an empty optional, an open dialog gives
  // an empty list and the colour dialog reports no choice. Each call writes one line, in call
  // order.
  EXPECT_FALSE(GetPresenter().ShowMenu({}).menu);
  EXPECT_FALSE(GetPresenter().ChooseFolder(Dialog("Choose a Folder", "Where should downloads go?")));
  EXPECT_FALSE(GetPresenter().PutFile(Dialog("Save", "", "list.txt")));
  EXPECT_TRUE(GetPresenter().ChooseFiles(Dialog("Open"), true).empty());
  ColorRequest colour;
  colour.title = "Label colour";
  EXPECT_FALSE(ChooseColor(colour));
  // Title and message are joined by a space; for the save dialog, the file name follows the title.
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "Menu (no display; nothing chosen)",
                        "Folder dialog (no display; cancelled): Choose a Folder Where should downloads go?",
                        "Save dialog (no display; cancelled): Save list.txt",
                        "Open dialog (no display; cancelled): Open",
                        "Colour dialog (no display; cancelled): Label colour",
                    }));
}

TEST_F(UnattendedTest, SheetsAndModalRunsAnswerAtOnce) {
  auto parent = Window::Create({.title = "Parent", .content = {100, 100, 400, 300}});
  auto sheet =
      Window::Create({.kind = WindowKind::kSheet, .content = {0, 0, 300, 120}, .parent = parent.get()});
  sheet->SetTitle("Replace the file?");
  sheet->AddControl({.kind = ControlKind::kStaticText,
                     .id = {kApplicationSignature, 1},
                     .bounds = {10, 10, 280, 40},
                     .text = "A file named a.bin already exists."});
  sheet->AddControl({.id = {kApplicationSignature, 2},
                     .bounds = {200, 80, 80, 24},
                     .text = "Replace",
                     .command = kCommandOK,
                     .is_default = true});
  // The sheet answers kCommandCancel even though its only button is a default Replace. Its log
  // line joins the sheet's title and its static text.
  EXPECT_EQ(RunSheetModal(*sheet), kCommandCancel);
  EXPECT_FALSE(IsSheetRunningModal(*sheet));

  // A window's own modal run returns at once as well, its caller left with its cancel.
  Application& app = Application::Shared();
  const auto outer = app.NewModalLoop();
  // The modal run returns at once, so no modal loop is running afterwards and one more line is
  // logged.
  app.RunModalLoop(outer);
  EXPECT_FALSE(app.IsInModalLoop());
  EXPECT_EQ(lines_,
            (std::vector<std::string>{
                "Sheet (no display; answered \"Cancel\"): Replace the file? A file named a.bin already "
                "exists.",
                "Modal window (no display; cancelled)",
            }));
  sheet->Release();
  parent->Release();
  // Drains pending events so the releases finish before the next test.
  app.ProcessPendingEvents();
}

TEST_F(UnattendedTest, AnInstalledPresenterIsAskedAndTheLogGoesToStandardErrorUntilInstalled) {
  class Answering : public Presenter {
   public:
    // Fixed answers let the test tell this presenter's replies from the unattended ones: 7 for any
    // alert and "/chosen" for any folder dialog.
    int RunAlert(const AlertRequest&) override { return 7; }
    MenuSelection ShowMenu(const MenuRequest&) override { return {}; }
    std::optional<std::string> ChooseFolder(const FileDialogRequest&) override { return "/chosen"; }
    std::optional<std::string> PutFile(const FileDialogRequest&) override { return std::nullopt; }
    std::vector<std::string> ChooseFiles(const FileDialogRequest&, bool) override { return {}; }
  };
  auto before = SetPresenter(std::make_unique<Answering>());
  // The fixture cleared the presenter in SetUp, so the one handed back here is null.
  EXPECT_EQ(before, nullptr);
  EXPECT_FALSE(NobodyToAsk());
  EXPECT_EQ(GetPresenter().RunAlert(Alert("Asked")), 7);
  EXPECT_EQ(GetPresenter().ChooseFolder({}), "/chosen");
  // The installed presenter is asked instead of the unattended path, so nothing reaches the log.
  EXPECT_TRUE(lines_.empty());
  SetPresenter(nullptr);
  EXPECT_TRUE(NobodyToAsk());

  // With the hook slot reset, unattended lines go to standard error, which gtest captures around
  // the next call.
  UnattendedHooksSlot::Reset();
  ::testing::internal::CaptureStderr();
  GetPresenter().RunAlert(Alert("Nobody installed a log"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Alert (no display; answered \"OK\"): Nobody installed a log"),
            std::string::npos);
}

}  // namespace
}  // namespace toolbox
