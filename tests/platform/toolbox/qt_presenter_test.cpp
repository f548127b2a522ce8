// The real presenter, answered by pressing its buttons; the frame and title its alerts
// carry; and where its file dialogs open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <string>

#include "platform/toolbox/app/app_icon.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/modal_automation.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/windows/principal_window.h"
#include "platform/toolbox/windows/window.h"
#include "tests/support/temp_home.h"

namespace toolbox {
namespace {

// Hands the next dialog of type T that is shown to `look` (which must close it), once its
// own event loop runs.
template <class T>
class NextDialog : public QObject {
 public:
  explicit NextDialog(std::function<void(T*)> look) : look_(std::move(look)) {
    qApp->installEventFilter(this);
  }
  ~NextDialog() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && look_) {
      if (auto* dialog = qobject_cast<T*>(watched)) {
        QTimer::singleShot(0, dialog, [look = std::move(look_), dialog] { look(dialog); });
        look_ = nullptr;
      }
    }
    return false;
  }

 private:
  std::function<void(T*)> look_;
};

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

// An alert without a window of its own belongs to the program's principal window (so that
// window managers give it a dialog's frame and keep it above), still stopping the whole
// program.
TEST(QtPresenter, AnAlertHasADialogsFrameTitledWithTheProgramsName) {
  Application::Shared();
  SetApplicationName("Truvane");
  auto window = Window::Create({.title = "Truvane", .content = {100, 100, 400, 300}});
  SetPrincipalWindow(window.get());
  window->Show();
  QWidget* const shown = window->widget();
  auto presenter = MakeQtPresenter();
  AlertRequest alert;
  alert.message = "The download could not be started.";
  QString title;
  Qt::WindowFlags flags;
  QWidget* owner = nullptr;
  Qt::WindowModality modality = Qt::NonModal;
  NextDialog<QMessageBox> next([&](QMessageBox* modal) {
    title = modal->windowTitle();
    flags = modal->windowFlags();
    owner = modal->parentWidget();
    modality = modal->windowModality();
    modal->reject();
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
    NextDialog<QFileDialog> next([&](QFileDialog* dialog) {
      opened = FromQString(dialog->directory().absolutePath());
      if (c.choose.empty()) return dialog->reject();
      dialog->selectFile(ToQString(c.choose));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::vector<std::string> chosen = presenter->ChooseFiles(request, false);
    EXPECT_EQ(opened, c.opensIn);
    if (!c.choose.empty()) {
      EXPECT_EQ(chosen, std::vector<std::string>{c.choose});
    }
  }
  ASSERT_EQ(::chdir("/"), 0);
}

// A file chooser's list reads whole: each file's size and date show in full in their
// columns ("38.1 MiB", not "38....MiB"), within the list's width, beside a readable name.
TEST(QtPresenter, AFileChoosersSizesAndDatesReadWhole) {
  Application::Shared();
  const std::string folder = testsupport::MakeTempDir("chooser columns");
  const std::string file = folder + "/holiday-video-of-the-whole-family.mp4";
  testsupport::WriteFile(file, "x");
  ASSERT_EQ(::truncate(file.c_str(), 40000000), 0);
  auto presenter = MakeQtPresenter();
  FileDialogRequest request;
  request.title = "Choose a file to send";
  request.directory = folder;
  struct Cell {
    QString text;
    int needed = 0, shown = 0, right = 0;
  };
  Cell cells[4];
  int visible = 0;
  bool listed = false;
  NextDialog<QFileDialog> next([&](QFileDialog* dialog) {
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree) {
      // The folder is read in the background: its row comes a few turns of the loop later.
      QModelIndex row;
      QElapsedTimer waited;
      waited.start();
      while (waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QModelIndex root = tree->rootIndex();
        if (tree->model()->rowCount(root) > 0 &&
            !tree->model()->data(tree->model()->index(0, 1, root)).toString().isEmpty()) {
          row = tree->model()->index(0, 0, root);
          // The columns take their widths as the rows come: a last turn for them.
          QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
          break;
        }
      }
      listed = row.isValid();
      visible = tree->viewport()->width();
      for (int column = 0; listed && column < 4; ++column) {
        Cell& cell = cells[column];
        cell.text = tree->model()->data(row.siblingAtColumn(column)).toString();
        cell.needed = tree->fontMetrics().horizontalAdvance(cell.text) + 6;
        cell.shown = tree->header()->sectionSize(column);
        cell.right = tree->header()->sectionViewportPosition(column) + cell.shown;
      }
    }
    dialog->reject();
  });
  EXPECT_TRUE(presenter->ChooseFiles(request, false).empty());
  ASSERT_TRUE(listed) << "the folder's file was never listed";
  EXPECT_GE(cells[0].shown, 120) << "the name is left no room";
  for (const int column : {1, 3}) {
    const Cell& cell = cells[column];
    SCOPED_TRACE(FromQString(cell.text));
    EXPECT_GE(cell.shown, cell.needed);
    EXPECT_LE(cell.right, visible);
  }
}

}  // namespace
}  // namespace toolbox
