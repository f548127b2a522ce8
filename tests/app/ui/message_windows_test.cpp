/*
 * Tests the program's message windows and its quit warning while a Qt application runs. It covers
 * formatted one-off messages, the window that gathers download failures under the main window, and
 * the dialog frame and title that every way of showing a message gives. Message windows are found
 * through the toolbox window list by their message text control. Each fixture releases what it
 * showed and drains pending events in TearDown, so the next test starts with none. Alerts that
 * block in their own modal loop are inspected through an application-wide event filter that acts
 * once the dialog shows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/small_windows/message_window.h"
#include "app/ui/small_windows/quit_warning_window.h"
#include "app/util/text/english_texts.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/app_icon.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/theme/font.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_seams.h"

// Qt's keywords (slots) must not come before the project's headers.
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace ui {
namespace {

using toolbox::kApplicationSignature;

// The message windows a call to ShowMessageWindow made (the newest last).
std::vector<std::shared_ptr<toolbox::Window>> MessageWindows() {
  // Windows that hold the message text control but are listed in the window menu are left out, so
  // only bare message windows count; which window is last depends on the order AllWindows gives.
  std::vector<std::shared_ptr<toolbox::Window>> out;
  for (auto& w : toolbox::Window::AllWindows())
    if (w->FindControl(kApplicationSignature, kMessageTextControlID) && !w->IsInWindowMenu())
      out.push_back(w);
  return out;
}

// Calls `look` with the next dialog of type T once it shows, from inside the loop that
// runs it.
template <class T>
class NextShown : public QObject {
 public:
  // The filter goes on the application object, so it sees the Show event of every object; a
  // QApplication must already exist.
  explicit NextShown(std::function<void(T*)> look) : look_(std::move(look)) {
    qApp->installEventFilter(this);
  }
  // Removing the filter on destruction keeps it from running after the test's captured references
  // are gone, whether or not the look ever ran.
  ~NextShown() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Checking look_ makes only the first matching Show count; later dialogs pass untouched.
    if (event->type() == QEvent::Show && look_) {
      if (auto* dialog = qobject_cast<T*>(watched)) {
        // The zero-delay call runs the look only once the dialog's own loop processes events, not
        // inside the Show handling. With the dialog as the timer's context, the call is dropped if
        // the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [look = std::move(look_), dialog] { look(dialog); });
        // A moved-from std::function has an unspecified state, so it is cleared explicitly to make
        // the check above fail from now on.
        look_ = nullptr;
      }
    }
    // Returning false lets the Show event still reach the dialog.
    return false;
  }

 private:
  std::function<void(T*)> look_;
};

class MessageWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Releasing every leftover message window and then processing pending events lets deferred
    // deletions finish before the next test counts windows.
    for (auto& w : MessageWindows()) w->Release();
    toolbox::Application::Shared().ProcessPendingEvents();
  }
  // The standard window's own size, before any text.
  toolbox::Rect NibContent() {
    // A throwaway standard window gives the size before any text is laid out; it is released at
    // once so only the windows a test shows remain.
    auto w = CreateStandardMessageWindow();
    const toolbox::Rect r = w->ContentBounds();
    w->Release();
    return r;
  }
};

TEST_F(MessageWindowTest, AOneLineMessageKeepsTheWindowSize) {
  const toolbox::Rect nib = NibContent();
  // The %@ in the format takes the one argument; a text that fits leaves both dimensions equal to
  // the standard window's.
  ASSERT_EQ(ShowMessageWindow(nullptr, "Download of %@ complete", {"file.zip"}), runtime::kNoErr);
  auto windows = MessageWindows();
  ASSERT_EQ(windows.size(), 1u);
  auto w = windows.back();
  EXPECT_EQ(w->FindControl(kApplicationSignature, kMessageTextControlID)->Text(),
            "Download of file.zip complete");
  EXPECT_EQ(w->ContentBounds().width, nib.width);
  EXPECT_EQ(w->ContentBounds().height, nib.height);
  EXPECT_TRUE(w->IsVisible());
}

TEST_F(MessageWindowTest, ALongMessageGrowsTheWindowByTheMissingHeight) {
  const toolbox::Rect nib = NibContent();
  std::string text;
  for (int i = 0; i < 12; ++i) text += "The server closed the connection before the transfer ended. ";
  ShowMessageWindow(nullptr, "%@", {text});
  auto w = MessageWindows().back();
  toolbox::Control* control = w->FindControl(kApplicationSignature, kMessageTextControlID);
  const toolbox::Font font = toolbox::GetThemeFont(toolbox::ThemeFont::kSystem);
  // The measurement uses the system theme font at a width of 380, which is taken as the text
  // area's width. If the text needs 136 points, the window must grow by 136 - 40 = 96 over the
  // standard height, 40 being the text area's original height.
  const double needed = toolbox::MeasureWrappedText(text, font, 380).height;
  ASSERT_GT(needed, 40) << "the text must not fit the original 40 points";
  EXPECT_EQ(w->ContentBounds().height, nib.height + needed - 40);
  EXPECT_EQ(w->ContentBounds().width, nib.width);
  EXPECT_EQ(control->Bounds().height, needed) << "the text area grew with the window";
  toolbox::Control* ok = w->FindControl(kApplicationSignature, kMessageOKButtonID);
  // The OK button keeps a 14-point margin from the bottom edge after the window grows.
  EXPECT_EQ(ok->Bounds().Bottom(), w->ContentBounds().height - 14) << "OK stays at the bottom";
}

TEST_F(MessageWindowTest, OKClosesTheWindowAndOutsideTextIsNotAFormat) {
  // The argument holds % signs and a %d; only the format's %@ is replaced, so the argument appears
  // verbatim.
  ShowMessageWindow(nullptr, "Error: %@", {"100% done %d"});
  auto w = MessageWindows().back();
  EXPECT_EQ(w->FindControl(kApplicationSignature, kMessageTextControlID)->Text(), "Error: 100% done %d");
  // Clicking OK releases the window, and it drops out of MessageWindows.
  w->FindControl(kApplicationSignature, kMessageOKButtonID)->Click();
  EXPECT_TRUE(w->IsReleased());
  EXPECT_TRUE(MessageWindows().empty());
}

// WithLineBreaks turns each CR into a newline and drops the blanks next to that break. A CR LF
// pair gives one newline, a trailing CR gives a trailing newline, and double blanks inside a line
// or a blank at the very start are kept.
TEST(MessageLineBreaks, NoLineStartsOrEndsWithTheBlankBesideItsBreak) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"The download of \rhttp://h/f\r failed because no urls were valid.",
       "The download of\nhttp://h/f\nfailed because no urls were valid."},
      {"The download of \rhttp://h/f\rfailed because the server could not be found.",
       "The download of\nhttp://h/f\nfailed because the server could not be found."},
      {"One\r\n  two\rthree\r", "One\ntwo\nthree\n"},
      {"Kept  inside the line", "Kept  inside the line"},
      {" leading text stays", " leading text stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithLineBreaks(c.text), c.shown) << c.text;
}

TEST_F(MessageWindowTest, AsksForTheUsersAttentionWhenInTheBackground) {
  std::size_t requests = 0;
  {
    // The fake reports the program as not frontmost; the request count is read inside the scope
    // because the fake is gone after it.
    fakes::ScopedFakeUi fake;
    fake->frontmost = false;
    ShowMessageWindow(nullptr, "Done");
    requests = fake->active_attention_requests.size();
  }
  EXPECT_EQ(requests, 1u);
}

TEST_F(MessageWindowTest, GrabbedWindowIsNotBlank) {
  ShowMessageWindow(nullptr, "The transfer of %@ failed.", {"archive.tar.gz"});
  auto w = MessageWindows().back();
  // The grab goes into a fresh temporary folder, so earlier runs leave nothing behind that could
  // satisfy the test.
  const std::string path = testsupport::MakeTempDir("grab") + "/message.png";
  ASSERT_TRUE(w->GrabToPng(path));
  auto image = toolbox::Image::LoadPng(path);
  ASSERT_TRUE(image.has_value());
  // Equal widths show the grab is at one pixel per point of content.
  EXPECT_EQ(image->width(), int(w->ContentBounds().width));
  // Text and a button make many colours; a blank grab has one.
  std::set<std::uint32_t> colours;
  int dark = 0;
  for (int y = 0; y < image->height(); ++y)
    for (int x = 0; x < image->width(); ++x) {
      colours.insert(image->Argb(x, y));
      // A red channel below 0.3 counts as dark; more than 50 such pixels means text was drawn, not
      // just a plain background.
      if (image->PixelAt(x, y).red < 0.3) ++dark;
    }
  EXPECT_GT(colours.size(), 10u);
  EXPECT_GT(dark, 50) << "the text is drawn";

  // For reviewing the look: TRUVANE_SCREENSHOT_DIR=/some/folder keeps the pictures.
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
    w->GrabToPng(std::string(keep) + "/message_window.png");
    ShowQuitWarningWindow();
    CurrentQuitWarningWindow()->GrabToPng(std::string(keep) + "/quit_warning_window.png");
    CurrentQuitWarningWindow()->Release();
  }
}

// Failures gather in one window that belongs to the main window: the newest first, six
// at most with a line counting the others (the log has them), the other system's CR line
// breaks shown as line breaks; OK dismisses them all, and the next failure starts afresh.
class GatheredMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Order matters here. Texts are registered, the queue and folder tables emptied and the
    // built-in folders restored, then window services and the main list installed before the main
    // window is created.
    util::RegisterEnglishTexts();
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    queue::AddMissingBuiltInFolders();
    testsupport::InstallWindowServices();
    testsupport::InstallMainList();
    ui::CreateMainWindow({});
    ASSERT_NE(ui::GetMainWindow(), nullptr);
  }
  void TearDown() override {
    // The gathered window is closed before the main window it belongs to is disposed. The rest
    // undoes SetUp in reverse, then pending events are drained.
    CloseGatheredMessages();
    ui::DisposeMainWindow();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    testsupport::RemoveWindowServices();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
    toolbox::Application::Shared().ProcessPendingEvents();
  }
  static std::string Failure(int n) {
    return "The download of \rhttp://127.0.0.1/f" + std::to_string(n) +
           "\r failed because no urls were valid. Last error: Connection refused.";
  }
  static std::string Shown(int n) {
    return "The download of\nhttp://127.0.0.1/f" + std::to_string(n) +
           "\nfailed because no urls were valid. Last error: Connection refused.";
  }
  static std::string Text(toolbox::Window& w) {
    return w.FindControl(kApplicationSignature, kMessageTextControlID)->Text();
  }
};

// Messages are joined newest first with a blank line between them. Past six, the oldest are
// replaced by one count line: 7 failures show 7 to 2 plus "One earlier message", and 9 failures
// show 9 to 4 plus "3 earlier messages".
TEST_F(GatheredMessagesTest, FailuresGatherNewestFirstInOneWindowOfTheMainWindow) {
  struct Case {
    int failures;
    std::string text;
  } cases[] = {
      {1, Shown(1)},
      {2, Shown(2) + "\n\n" + Shown(1)},
      {6, Shown(6) + "\n\n" + Shown(5) + "\n\n" + Shown(4) + "\n\n" + Shown(3) + "\n\n" + Shown(2) + "\n\n" +
              Shown(1)},
      {7, Shown(7) + "\n\n" + Shown(6) + "\n\n" + Shown(5) + "\n\n" + Shown(4) + "\n\n" + Shown(3) + "\n\n" +
              Shown(2) + "\n\nOne earlier message is not shown here: Window > View Log lists it."},
      {9, Shown(9) + "\n\n" + Shown(8) + "\n\n" + Shown(7) + "\n\n" + Shown(6) + "\n\n" + Shown(5) + "\n\n" +
              Shown(4) + "\n\n3 earlier messages are not shown here: Window > View Log lists them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    // Each case counts from the windows left by the case before, so exactly one new window must
    // appear however many failures are shown.
    const std::size_t before = MessageWindows().size();
    for (int i = 1; i <= c.failures; ++i) ShowGatheredMessage(Failure(i));
    EXPECT_EQ(MessageWindows().size(), before + 1) << "one window for all of them";
    std::shared_ptr<toolbox::Window> w = GatheredMessageWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Text(*w), c.text);
    EXPECT_TRUE(w->IsVisible());
    // It belongs to the main window: kept above it, never lost behind it.
    ASSERT_NE(w->widget()->windowHandle(), nullptr);
    // The transient parent being the main window's handle is what keeps the message above it.
    EXPECT_EQ(w->widget()->windowHandle()->transientParent(), ui::GetMainWindow()->widget()->windowHandle());
    // Every line of the text is inside the window.
    toolbox::Control* text = w->FindControl(kApplicationSignature, kMessageTextControlID);
    // The text area must be at least as tall as its text needs and must end inside the window, or
    // the last lines would be cut off.
    EXPECT_GE(text->Bounds().height, text->BestRect().height);
    EXPECT_LE(text->Bounds().Bottom(), w->ContentBounds().height);

    // OK ends the gathered window, so the next case's first failure opens a new one.
    w->FindControl(kApplicationSignature, kMessageOKButtonID)->Click();
    EXPECT_TRUE(w->IsReleased());
    EXPECT_EQ(GatheredMessageWindow(), nullptr);
  }
}

// Every way the program shows a message - the presenter's alerts (the standard alert
// every layer reports a failure with, a confirmation), a message window, the window that gathers failures -
// gives a window titled with the program's name (never the executable's "truvane"), with a dialog's frame
// (nothing to minimise or maximise) that belongs to the window in front, here the main
// window. Window managers draw the frame from these hints.
TEST_F(GatheredMessagesTest, EveryMessageIsADialogTitledWithTheProgramsNameOwnedByTheWindowInFront) {
  // The name set here becomes the title; it is reset at the end so later tests see none.
  toolbox::SetApplicationName("Truvane");
  // Selecting the main window and draining events makes it the front window with a native handle,
  // which the owner checks compare against.
  ui::GetMainWindow()->Select();
  toolbox::Application::Shared().ProcessPendingEvents();
  QWindow* const front = ui::GetMainWindow()->widget()->windowHandle();
  ASSERT_NE(front, nullptr);
  struct Seen {
    QString title;
    Qt::WindowFlags flags;
    QWindow* owner = nullptr;
  };
  auto look = [](QWidget* w) {
    // The owner stays null when the widget has no native window yet, and the owner check then
    // fails.
    Seen seen{w->windowTitle(), w->windowFlags(), nullptr};
    if (QWindow* handle = w->windowHandle()) seen.owner = handle->transientParent();
    return seen;
  };
  // The alert runs its own loop: looked at (and answered) once it shows.
  auto alert = [&look](const std::function<void()>& run) {
    // The watcher is installed before run() because RunAlert blocks in the alert's own loop;
    // rejecting the box from the look ends that loop, so run() returns.
    Seen seen;
    NextShown<QMessageBox> next([&seen, &look](QMessageBox* box) {
      seen = look(box);
      box->reject();
    });
    run();
    return seen;
  };
  auto window = [&look](const std::function<std::shared_ptr<toolbox::Window>()>& show) {
    const std::shared_ptr<toolbox::Window> w = show();
    // A null window gives an empty Seen, whose empty title then fails the check below.
    if (!w) return Seen{};
    const Seen seen = look(w->widget());
    EXPECT_TRUE(w->IsVisible());
    // Each window is released after it is looked at, so later ways do not see it as the front
    // window.
    w->Release();
    return seen;
  };
  const struct {
    const char* way;
    std::function<Seen()> show;
  } ways[] = {
      {"standard alert",
       [&] {
         return alert([] {
           toolbox::AlertRequest request;
           request.style = toolbox::AlertStyle::kCritical;
           request.message = "The download failed.";
           toolbox::GetPresenter().RunAlert(request);
         });
       }},
      {"confirmation",
       [&] {
         return alert([] {
           toolbox::AlertRequest request;
           request.message = "Remove the folder?";
           request.buttons = {{"Remove", true, false}, {"Cancel", false, true}};
           toolbox::GetPresenter().RunAlert(request);
         });
       }},
      {"message window",
       [&] {
         return window([] {
           ShowMessageWindow(nullptr, "The upload of %@ failed.", {"a.zip"});
           // Falling back to null when no window appeared makes the test fail instead of crashing
           // on back().
           return MessageWindows().empty() ? nullptr : MessageWindows().back();
         });
       }},
      {"gathered failure",
       [&] {
         return window([] {
           ShowGatheredMessage(Failure(1));
           return GatheredMessageWindow();
         });
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    const Seen seen = way.show();
    EXPECT_EQ(seen.title.toStdString(), "Truvane");
    // The type bits alone must equal Qt::Dialog, with a title bar and neither a minimise nor a
    // maximise button.
    EXPECT_EQ(seen.flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(seen.flags & Qt::WindowTitleHint);
    EXPECT_FALSE(seen.flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(seen.flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(seen.owner, front);
  }
  toolbox::SetApplicationName("");
}

class QuitWarningTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A warning left open is released so the next test's first request makes a new one.
    if (auto w = CurrentQuitWarningWindow()) w->Release();
    toolbox::Application::Shared().ProcessPendingEvents();
  }
  static int CountWarnings() {
    int n = 0;
    for (auto& w : toolbox::Window::AllWindows()) n += w == CurrentQuitWarningWindow();
    return n;
  }
};

TEST_F(QuitWarningTest, TwoRequestsShowOneWindow) {
  // The second request must return the same window and add no second window to the list.
  const std::size_t before = toolbox::Window::AllWindows().size();
  ShowQuitWarningWindow();
  auto first = CurrentQuitWarningWindow();
  ShowQuitWarningWindow();
  EXPECT_EQ(CurrentQuitWarningWindow(), first);
  EXPECT_EQ(toolbox::Window::AllWindows().size(), before + 1);
  EXPECT_TRUE(first->IsVisible());
}

TEST_F(QuitWarningTest, CancelClosesItAndTheNextRequestMakesAFreshOne) {
  ShowQuitWarningWindow();
  auto first = CurrentQuitWarningWindow();
  // The Cancel command releases the warning and clears the current one; the next request then
  // builds a different window.
  ASSERT_EQ(first->ProcessCommand(toolbox::kCommandCancel), runtime::kNoErr);
  EXPECT_TRUE(first->IsReleased());
  EXPECT_EQ(CurrentQuitWarningWindow(), nullptr);
  ShowQuitWarningWindow();
  EXPECT_NE(CurrentQuitWarningWindow(), first);
  EXPECT_FALSE(CurrentQuitWarningWindow()->IsReleased());
}

TEST_F(QuitWarningTest, QuitButtonEndsTheApplicationLoop) {
  ShowQuitWarningWindow();
  auto w = CurrentQuitWarningWindow();
  // Press the default button from inside the running loop; a guard timer bounds the test.
  bool pressed = false;
  // The press timer fires about a millisecond after the loop starts, so the click happens inside
  // RunApplicationEventLoop. The 60-second guard quits the loop if the click does not, and
  // timed_out tells the two outcomes apart.
  auto press = runtime::Timer::Create(std::chrono::milliseconds(1), std::chrono::milliseconds(0),
                                      [&](runtime::Timer&) {
                                        pressed = true;
                                        w->DefaultButton()->Click();
                                      });
  bool timed_out = false;
  auto guard =
      runtime::Timer::Create(std::chrono::seconds(60), std::chrono::milliseconds(0), [&](runtime::Timer&) {
        timed_out = true;
        toolbox::Application::Shared().QuitEventLoop();
      });
  runtime::RunLoop::Main()->AddTimer(press);
  runtime::RunLoop::Main()->AddTimer(guard);
  runtime::RunApplicationEventLoop();
  // Both timers are invalidated so neither can fire in a later test's loop.
  press->Invalidate();
  guard->Invalidate();
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(timed_out);
  // Quitting ends the loop but keeps the warning alive.
  EXPECT_FALSE(w->IsReleased()) << "the window stays until the process ends";
}

}  // namespace
}  // namespace ui
