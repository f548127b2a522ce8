// A file dropped on the real program's main window on a real X display: a small window
// standing in for the file manager starts a drag of the file when pressed, XTest carries
// the pointer with the button held onto the main list and lets go there; the send-files
// window opens for the file, the saved vsftpd server is chosen by keys, Send is clicked,
// and the file arrives on the server byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/values/digest.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_on_display.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/send_files_menu.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace programtest;
using namespace std::chrono_literals;

// The stand-in file manager, killed with the object; what it printed goes to a file.
class DragSource {
 public:
  DragSource(const std::string& display, int x, int y, const std::string& file)
      : out_(testsupport::MakeTempDir("dragsource") + "/out") {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) ::dup2(fd, 1);
      const std::string xs = std::to_string(x), ys = std::to_string(y);
      ::execl(TRUVANE_DRAG_SOURCE_PATH, TRUVANE_DRAG_SOURCE_PATH, xs.c_str(), ys.c_str(), file.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~DragSource() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;
  std::string Said() const { return ReadIfExists(out_); }
  // The file it prints to.
  const std::string& SaidFile() const { return out_; }

 private:
  std::string out_;
  pid_t pid_ = -1;
};

std::string At(int x, int y) {
  return std::to_string(x) + "," + std::to_string(y);
}

TEST(UploadDropProcess, AFileDroppedOnTheMainWindowIsSentThroughTheSendFilesWindow) {
  testservers::VsftpdServer server({.log_protocol = true});
  ASSERT_TRUE(server.ok());
  const std::string local = testsupport::MakeTempDir("dropped") + "/sent-by-drop.bin";
  const std::string body = testsupport::RandomBytes(256 * 1024 + 5, 31);
  testsupport::WriteFile(local, body);
  const std::string remote = server.FilesDir() + "/sent-by-drop.bin";

  // The saved server: its folder is the address's path; the password in the old stored form.
  WriteSendFilesServer("Test server",
                       "127.0.0.1:" + std::to_string(server.Port()) + "/%2F" + server.FilesDir(),
                       server.User(), server.Password(), 1);

  ProgramOnDisplay x;
  ASSERT_TRUE(x.Started());
  Program& program = x.program();
  std::optional<ScreenBox> main = x.main();

  // The file manager's window in the screen's bottom right corner, clear of the list's middle.
  DragSource source(x.display(), 1040, 660, local);
  std::optional<ScreenBox> from;
  ASSERT_TRUE(WaitUntil(30s, [&] { return (from = FindWindowBox(x.display(), "Drag source")).has_value(); }))
      << WindowTree(x.display());
  // Into the main window's list, a little left of and below its middle.
  const int tx = main->x + main->width / 2 + 40, ty = main->y + main->height / 2 + 20;
  ASSERT_TRUE(ActOnDisplay(
      x.display(),
      {"press:" + At(from->CenterX(), from->CenterY()),
       "move:" + At(from->CenterX() - 20, from->CenterY() - 20),
       "move:" + At((from->CenterX() + tx) / 2, (from->CenterY() + ty) / 2), "move:" + At(tx + 6, ty + 4),
       "move:" + At(tx, ty), "until:" + source.SaidFile() + "|taken here", "release:" + At(tx, ty)}));
  KeepScreen(x.display(), "upload_drop_released");
  std::optional<ScreenBox> window;
  ASSERT_TRUE(WaitUntil(
      15s, [&] { return (window = FindWindowBox(x.display(), "Send sent-by-drop.bin")).has_value(); }))
      << "dragged: " << source.Said() << "\n"
      << WindowTree(x.display()) << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(WaitUntil(10s, [&] { return source.Said().find("\ndropped ") != std::string::npos; }))
      << source.Said();

  // The saved servers' pop-up has the focus: Down chooses the first server, which fills the
  // form; Send is clicked.
  ASSERT_TRUE(SendToFirstSavedServer(x.display(), *window, "Send sent-by-drop.bin", "upload_drop_process"));
  ExpectSentWholeAndQuit(program, remote, body);
  WritePreferences({});
}

}  // namespace
