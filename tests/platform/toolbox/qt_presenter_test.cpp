// The real presenter, answered by pressing its buttons; the frame and title its alerts
// carry; and where its file dialogs open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "platform/toolbox/app/app_icon.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/modal_automation.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/windows/window.h"
#include "tests/support/temp_home.h"

namespace toolbox {
namespace {

// Once the next modal window is up, hands it to `look` (which must close it).
void WithNextModal(std::function<void(QWidget*)> look, int attempts = 200) {
  QTimer::singleShot(10, [look = std::move(look), attempts]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) return look(modal);
    if (attempts > 0) WithNextModal(std::move(look), attempts - 1);
  });
}

TEST(QtPresenter, AnswersTheIndexOfThePressedButton) {
  Application::Shared();
  auto presenter = MakeQtPresenter();
  AlertRequest alert;
  alert.message = "Remove?";
  alert.buttons = {{"Keep Files", true, false}, {"Move To Trash", false, false}, {"Cancel", false, true}};
  PressButtonInNextModal("Move To Trash");
  EXPECT_EQ(presenter->RunAlert(alert), 1);
  PressButtonInNextModal("Keep Files");
  EXPECT_EQ(presenter->RunAlert(alert), 0);
  PressButtonInNextModal("no such button");  // closed as Escape: the cancel button
  EXPECT_EQ(presenter->RunAlert(alert), 2);
}

// An alert without a window of its own belongs to the program's window (so that window
// managers give it a dialog's frame and keep it above), still stopping the whole program.
TEST(QtPresenter, AnAlertHasADialogsFrameTitledWithTheProgramsName) {
  Application::Shared();
  SetApplicationName("Truvane");
  auto window = Window::Create({.title = "Truvane", .content = {100, 100, 400, 300}});
  window->Show();
  QWidget* const shown = window->widget();
  auto presenter = MakeQtPresenter();
  AlertRequest alert;
  alert.message = "The download could not be started.";
  QString title;
  Qt::WindowFlags flags;
  QWidget* owner = nullptr;
  Qt::WindowModality modality = Qt::NonModal;
  WithNextModal([&](QWidget* modal) {
    title = modal->windowTitle();
    flags = modal->windowFlags();
    owner = modal->parentWidget();
    modality = modal->windowModality();
    qobject_cast<QDialog*>(modal)->reject();
  });
  presenter->RunAlert(alert);
  window->Release();
  EXPECT_EQ(FromQString(title), "Truvane");
  EXPECT_EQ(owner, shown);
  EXPECT_EQ(modality, Qt::ApplicationModal);
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  SetApplicationName("");
}

// A file dialog given no folder opens in the home folder, whatever the process's working
// folder, and then where the person last chose a file.
TEST(QtPresenter, AFileDialogOpensAtHomeThenWhereTheLastChoiceWas) {
  Application::Shared();
  const std::string elsewhere = testsupport::MakeTempDir("working");
  const std::string chosenFolder = testsupport::MakeTempDir("chosen");
  testsupport::WriteFile(chosenFolder + "/song.mp3", "x");
  ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
  auto presenter = MakeQtPresenter();
  FileDialogRequest request;
  request.title = "Choose a file to send";
  const struct {
    const char* step;
    std::string opensIn;
    std::string choose;  // "" cancels
  } cases[] = {
      {"first", FromQString(QDir::homePath()), chosenFolder + "/song.mp3"},
      {"after a choice", chosenFolder, ""},
      {"after a cancel", chosenFolder, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    std::string opened;
    WithNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      opened = FromQString(dialog->directory().absolutePath());
      if (c.choose.empty()) return dialog->reject();
      dialog->selectFile(ToQString(c.choose));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::vector<std::string> chosen = presenter->ChooseFiles(request, false);
    EXPECT_EQ(opened, c.opensIn);
    if (!c.choose.empty()) EXPECT_EQ(chosen, std::vector<std::string>{c.choose});
  }
  ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
}  // namespace toolbox
