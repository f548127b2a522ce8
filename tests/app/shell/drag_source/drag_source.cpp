// A file manager's window reduced to what a drag needs: it shows at the place asked, and a
// press of the mouse in it starts a drag of the files named on the command line, which the
// pointer then carries (moved by XTest) to where it is released. When a target under the
// pointer answers that it takes the drop, "taken here" is printed (a test lets go only then);
// the drop's outcome is printed ("dropped copy", "dropped move", "dropped link" or
// "refused") and the program ends.
//
//   truvane_test_drag_source X Y FILE...
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace {

class DragSource : public QLabel {
 public:
  explicit DragSource(QList<QUrl> urls)
      : QLabel(QStringLiteral("Drag the files from here")), urls_(std::move(urls)) {
    setWindowTitle(QStringLiteral("Drag source"));
    setAlignment(Qt::AlignCenter);
    resize(220, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData();
    data->setUrls(urls_);
    drag->setMimeData(data);
    QObject::connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
      if (action == Qt::IgnoreAction) return;
      std::printf("taken here\n");
      std::fflush(stdout);
    });
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    const char* said = done == Qt::CopyAction   ? "dropped copy"
                       : done == Qt::MoveAction ? "dropped move"
                       : done == Qt::LinkAction ? "dropped link"
                                                : "refused";
    std::printf("%s\n", said);
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, &QApplication::quit);
  }

 private:
  QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s X Y FILE...\n", argv[0]);
    return 2;
  }
  QList<QUrl> urls;
  for (int i = 3; i < argc; ++i) urls.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
  DragSource source(urls);
  source.move(std::atoi(argv[1]), std::atoi(argv[2]));
  source.show();
  return app.exec();
}
