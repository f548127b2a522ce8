// The presenter the application uses: Qt's message box, menus and file dialogs.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <algorithm>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/drawing/image_impl.h"
#include "platform/toolbox/drawing/qt_convert.h"
#include "platform/toolbox/menus/qt_menu.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/toolbox/windows/keyboard_return.h"
#include "platform/toolbox/windows/message_frame.h"
#include "platform/toolbox/windows/window.h"

namespace toolbox {
namespace {

class QtPresenter : public Presenter {
 public:
  int RunAlert(const AlertRequest& request) override {
    // Without a window of its own an alert still belongs to the program's window in front
    // (message_frame.h). It still stops the whole program, as an alert without a window does.
    QWidget* owner = ShownWidget(request.parent);
    if (!owner) owner = MessageOwner();
    QMessageBox box(owner);
    box.setWindowModality(Qt::ApplicationModal);
    // A question, not a document; its close box answers as Escape does.
    box.setWindowFlags(MessageWindowFlags(true));
    FrameAsMessage(box, nullptr);
    SetWindowOwner(box, owner);
    box.setIcon(request.style == AlertStyle::kCritical        ? QMessageBox::Critical
                : request.style == AlertStyle::kInformational ? QMessageBox::Information
                                                              : QMessageBox::Warning);
    box.setText(ToQString(request.message));
    if (!request.informative.empty()) box.setInformativeText(ToQString(request.informative));
    std::vector<AlertButton> buttons = request.buttons;
    if (buttons.empty()) buttons.push_back({"OK", true, false});
    std::vector<QPushButton*> made;
    for (const AlertButton& b : buttons) {
      QPushButton* q =
          box.addButton(ToQString(b.text), b.is_cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
      if (b.is_default) box.setDefaultButton(q);
      if (b.is_cancel) box.setEscapeButton(q);
      made.push_back(q);
    }
    // Without a default button Return must not answer: no button is auto-default.
    if (std::none_of(buttons.begin(), buttons.end(), [](const AlertButton& b) { return b.is_default; }))
      for (QPushButton* q : made) q->setAutoDefault(false);
    // The owner may go while the alert waits (its window released by what the alert tells).
    const QPointer<QWidget> keyboardOwner = owner;
    if (request.parent) {
      // A sheet of its window: only that window waits; the others and the run loop go on.
      box.setWindowModality(Qt::WindowModal);
      Application& app = Application::Shared();
      const Application::ModalLoopID run = app.NewModalLoop();
      QObject::connect(&box, &QDialog::finished, [&app, run] { app.EndModalLoop(run); });
      box.open();
      app.RunModalLoop(run);
    } else {
      box.exec();
    }
    GiveKeyboardBack(keyboardOwner);
    for (std::size_t i = 0; i < made.size(); ++i)
      if (box.clickedButton() == made[i]) return static_cast<int>(i);
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i].is_cancel) return static_cast<int>(i);
    return 0;
  }

  MenuSelection ShowMenu(const MenuRequest& request) override {
    if (!request.menu) return {};
    QMenu qmenu;
    MenuSelection selection;
    FillQMenu(qmenu, request.menu, GetCurrentKeyModifiers(), [&selection](const MenuRef& menu, int index) {
      selection = MenuSelection{menu, index, menu->Item(index)->command};
    });
    QPoint where = QPoint(int(request.where.x), int(request.where.y));
    if (request.window && request.window->widget()) where = request.window->widget()->mapToGlobal(where);
    // A pop-up opens with its current item under the mouse: the visible items count.
    QAction* at = nullptr;
    if (request.placement == MenuPlacement::kPopUp) {
      const std::vector<int> shown = VisibleItemIndexes(*request.menu, GetCurrentKeyModifiers());
      const auto actions = qmenu.actions();
      for (std::size_t i = 0; i < shown.size() && i < std::size_t(actions.size()); ++i)
        if (shown[i] == request.current_item) at = actions[qsizetype(i)];
    }
    qmenu.exec(where, at);
    return selection;
  }

  std::optional<std::string> ChooseFolder(const FileDialogRequest& request) override {
    QFileDialog dialog(DialogParent(request), ToQString(request.title), StartFolder(request));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QStringList chosen = Run(dialog, request);
    if (chosen.isEmpty()) return std::nullopt;
    last_folder_ = chosen.front();
    return FromQString(chosen.front());
  }

  std::optional<std::string> PutFile(const FileDialogRequest& request) override {
    QFileDialog dialog(DialogParent(request), ToQString(request.title), StartFolder(request));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.file_name.empty()) dialog.selectFile(ToQString(request.file_name));
    const QStringList chosen = Run(dialog, request);
    if (chosen.isEmpty()) return std::nullopt;
    last_folder_ = QFileInfo(chosen.front()).absolutePath();
    return FromQString(chosen.front());
  }

  std::vector<std::string> ChooseFiles(const FileDialogRequest& request, bool multiple) override {
    // The kinds asked for first; any file stays one choice away.
    const QString filter =
        request.filter.empty() ? QString() : ToQString(request.filter) + QStringLiteral(";;All files (*)");
    QFileDialog dialog(DialogParent(request), ToQString(request.title), StartFolder(request), filter);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    std::vector<std::string> chosen;
    for (const QString& path : Run(dialog, request)) chosen.push_back(FromQString(path));
    if (!chosen.empty()) last_folder_ = QFileInfo(ToQString(chosen.front())).absolutePath();
    return chosen;
  }

 private:
  // A chooser belongs to the window it was asked for, else to the window in front (the
  // Qt parent places it over that window); with neither, to none.
  static QWidget* DialogParent(const FileDialogRequest& request) {
    QWidget* shown = ShownWidget(request.parent);
    return shown ? shown : MessageOwner();
  }
  // The window's widget while it shows; a closed window is in front of nothing.
  static QWidget* ShownWidget(const Window* window) {
    QWidget* widget = window ? window->widget() : nullptr;
    return widget && widget->isVisible() && !widget->isMinimized() ? widget : nullptr;
  }
  // The paths chosen; none when the person cancelled. The owner is taken before the
  // chooser shows, when the window manager reads it (message_frame.h). Once the chooser
  // closes the keyboard is its owner's again (keyboard_return.h): where it goes otherwise
  // is the window manager's choice (the window focused last, the main window, or none at
  // all), and the person goes on in the window the chooser stood over.
  static QStringList Run(QFileDialog& dialog, const FileDialogRequest& request) {
    const QPointer<QWidget> owner = DialogParent(request);
    SetWindowOwner(dialog, owner);
    FitListColumns(dialog);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    GiveKeyboardBack(owner);
    if (!chosen) return {};
    return dialog.selectedFiles();
  }

  // The chooser's list reads whole: its size, kind and date columns as wide as what their
  // cells show (the toolkit's own widths cut "38.1 MiB" to "38....MiB"), the name the
  // rest, in a chooser wide enough for both.
  static void FitListColumns(QFileDialog& dialog) {
    constexpr int kReadableWidth = 820;
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return;
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    int room = kReadableWidth;
    if (const QScreen* screen = dialog.screen()) room = std::min(room, screen->availableGeometry().width());
    if (dialog.width() < room) dialog.resize(room, dialog.height());
  }

  // Where a dialog opens that was given no folder: where the person last chose something,
  // else the home folder; never the process's working folder, which means nothing to a
  // person who started the program from a menu.
  QString StartFolder(const FileDialogRequest& request) const {
    if (!request.directory.empty()) return ToQString(request.directory);
    if (!last_folder_.isEmpty() && QFileInfo(last_folder_).isDir()) return last_folder_;
    return QDir::homePath();
  }

  QString last_folder_;
};

// The presenter a test or the program installed; null when none was.
std::unique_ptr<Presenter>& Slot() {
  static std::unique_ptr<Presenter> presenter;
  return presenter;
}

}  // namespace

std::unique_ptr<Presenter> MakeQtPresenter() {
  return std::make_unique<QtPresenter>();
}

bool NobodyToAsk() {
  return !Slot() && (!Application::Exists() || Application::Shared().IsOffscreen() ||
                     Application::Shared().IsEndingModalRuns());
}

std::string UnattendedReason() {
  const bool ending = Application::Exists() && Application::Shared().IsEndingModalRuns();
  return ending ? "quitting" : "no display";
}

Presenter& GetPresenter() {
  if (Slot()) return *Slot();
  // Decided at each call: the application (and with it the platform) may come after the
  // first question.
  if (NobodyToAsk()) {
    static const std::unique_ptr<Presenter> unattended = MakeUnattendedPresenter();
    return *unattended;
  }
  static const std::unique_ptr<Presenter> qt = MakeQtPresenter();
  return *qt;
}

std::unique_ptr<Presenter> SetPresenter(std::unique_ptr<Presenter> presenter) {
  return std::exchange(Slot(), std::move(presenter));
}

}  // namespace toolbox
