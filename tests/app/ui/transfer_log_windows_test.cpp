// The log windows: the global log window following the log, the transfer-information
// window following its download's log (placeholder, appends, a log started afresh,
// closing), "Copy to email" handing the desktop a mailto URL with the log, and pictures
// of both windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/engine/log/transfer_log.h"
#include "app/queue/record/queue_tables.h"
#include "app/ui/transfer_log/log_window.h"
#include "app/ui/transfer_log/transfer_info_window.h"
#include "app/ui/transfer_log/transfer_log_windows.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url_escape.h"
#include "tests/fakes/fake_workspace.h"

namespace ui {
namespace {

// Tests for the log windows. SetUp installs fresh queue tables, the transfer-log records, the
// global log window view and then the toolbox log-window service, and TearDown removes them in
// reverse order after releasing every window a test left open. Each test adds queue elements with
// Add, whose transferLog holds the raw log text and the serial of the window that follows it.
// Lines are appended through engine calls keyed by uid, and a window shows them with each '\r'
// turned into '\n'. KeepPicture processes pending events, grabs the window, requires drawn text,
// and saves a PNG only when the screenshot directory variable is set.
void KeepPicture(const toolbox::Window& w, const std::string& name) {
  toolbox::Application::Shared().ProcessPendingEvents();
  const toolbox::Image image = w.Grab();
  ASSERT_FALSE(image.IsNull()) << name;
  int dark = 0;  // the text is drawn: the picture is not one flat colour
  // Only every second pixel in each direction is sampled, a quarter of the image; more than 20
  // samples with red under 0.35 show that dark text was drawn.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (image.PixelAt(x, y).red < 0.35) ++dark;
  EXPECT_GT(dark, 20) << name;
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
    // The directory is created first, so SavePng is given a path whose folder exists.
    std::filesystem::create_directories(keep);
    EXPECT_TRUE(image.SavePng(std::string(keep) + "/" + name + ".png"));
  }
}

class TransferLogWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables are cleared again in TearDown, so uids added by one test never reach the next.
    queue::ClearQueueTables();
    engine::TransferLogRecordsSlot::Set(std::make_unique<queue::QueueTransferLogRecords>());
    // As start-up installs them.
    CreateGlobalLogWindowView();
    engine::TransferLogWindowServiceSlot::Set(std::make_unique<ToolboxTransferLogWindows>());
  }
  void TearDown() override {
    // Windows are released while the service and the global log still exist.
    for (const auto& w : toolbox::Window::AllWindows()) w->Release();
    engine::TransferLogWindowServiceSlot::Set(nullptr);
    DisposeGlobalLogWindow();
    engine::CloseGlobalLog();
    engine::TransferLogRecordsSlot::Set(nullptr);
    queue::ClearQueueTables();
  }
  // The returned reference points into the wrapper that QueueItemsSet stores under uid. A nullopt
  // log and an empty string are different inputs: the empty string gives the placeholder text.
  queue::DownloadQueueElement& Add(std::uint32_t uid, const std::string& name,
                                   std::optional<std::string> log) {
    auto w = queue::DownloadQueueWrapper::Create();
    w->element().uid = uid;
    w->element().filename = name;
    w->element().transferLog.log = std::move(log);
    queue::QueueItemsSet(uid, w);
    return w->element();
  }
  static std::string TextOf(toolbox::Window& w) {
    return w.FindControl(toolbox::kApplicationSignature, kTransferInfoTextID)->Text();
  }
};

TEST_F(TransferLogWindowsTest, GlobalLogWindowFollowsTheLogAndItsCloseBoxOnlyHides) {
  engine::CreateGlobalLogWindow();
  toolbox::Window* w = GetGlobalLogWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->IsVisible());  // hidden until asked for
  // The argument replaces %@ as it is, so its own '%' stays in the text, and the trailing '\r'
  // shows as a line break.
  engine::LogMessageToGlobalLog(false, "Download of %@ starting\r", {"file 100%.zip"});
  engine::LogMessageToGlobalLog(true, "Couldn't open the queue file.");
  toolbox::Control* view = w->FindControl(toolbox::kApplicationSignature, kGlobalLogTextID);
  const std::string text = view->Text();
  EXPECT_NE(text.find("\nDownload of file 100%.zip starting\n\n\n"), std::string::npos) << text;
  // The error flag adds the "Error occurred:" prefix to the message.
  EXPECT_NE(text.find("\nError occurred:Couldn't open the queue file.\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);

  engine::ShowGlobalLogWindow();
  EXPECT_TRUE(w->IsVisible());
  KeepPicture(*w, "global_log_window");
  w->Close();
  // Close only hides the window: the same pointer is still the global log window.
  EXPECT_EQ(GetGlobalLogWindow(), w);
  EXPECT_FALSE(w->IsVisible());
  engine::ShowGlobalLogWindow();  // comes back with its text
  EXPECT_EQ(view->Text(), text);
}

// The button says what it does here: it starts a message to support with the log in the
// mail program (nothing is copied).
TEST_F(TransferLogWindowsTest, TheMailButtonSaysWhatItDoes) {
  util::RegisterEnglishTexts();
  // The guard clears the registered English texts even when an assertion ends the test early.
  struct Unregister {
    ~Unregister() { values::ClearLocalizedStrings(); }
  } unregister;
  auto& element = Add(9, "mailed.pdf", "GET /mailed.pdf HTTP/1.1\r");
  toolbox::Window* w = ShowTransferInfoWindow(element);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->FindControl(toolbox::kApplicationSignature, kTransferInfoButtonID)->Text(),
            "Email Log to Support");
  w->Close();
}

TEST_F(TransferLogWindowsTest, TransferInfoWindowShowsAndFollowsItsDownloadsLog) {
  auto& element = Add(7, "report.pdf", "GET /report.pdf HTTP/1.1\rHost: 127.0.0.1\r\r");
  Add(8, "other.bin", "other download\r");
  toolbox::Window* w = ShowTransferInfoWindow(element);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Title(), "Transfer information for report.pdf");
  // The element keeps the window's serial, and that serial is what ties appended lines to this
  // window.
  EXPECT_EQ(element.transferLog.window, w->serial());
  EXPECT_EQ(TextOf(*w), "GET /report.pdf HTTP/1.1\nHost: 127.0.0.1\n\n");
  EXPECT_EQ(w->FindControl(toolbox::kApplicationSignature, kTransferInfoButtonID)->Text(), "Copy to email");

  // As the expected text shows, "\r\n" becomes a single "\n" and a lone "\n" stays as it is.
  engine::AppendTransferLog("HTTP/1.1 200 OK\r\nContent-Length: 5\n", 7, nullptr);
  engine::AppendTransferLog("other line\r", 8, nullptr);  // another download's log
  EXPECT_EQ(TextOf(*w), "GET /report.pdf HTTP/1.1\nHost: 127.0.0.1\n\nHTTP/1.1 200 OK\nContent-Length: 5\n");
  // With its window open, an append leaves logDirty false.
  EXPECT_FALSE(element.transferLog.logDirty);
  KeepPicture(*w, "transfer_info_window");

  // Refreshing for uid 7 empties the view, as it does when the download starts again.
  engine::RefreshTransferLogView(7, nullptr);  // the download starts again
  EXPECT_EQ(TextOf(*w), "");
  engine::AppendTransferLog("\rConnecting\r", 7, nullptr);
  EXPECT_EQ(TextOf(*w), "\nConnecting\n");

  w->Close();  // the download forgets its window; later lines go nowhere
  EXPECT_EQ(element.transferLog.window, 0u);
  engine::AppendTransferLog("after\r", 7, nullptr);
  // The stored log keeps its raw '\r' line ends, even after the window has closed.
  EXPECT_EQ(*element.transferLog.log, "\rConnecting\rafter\r");
}

TEST_F(TransferLogWindowsTest, EmptyLogShowsThePlaceholderUntilTheFirstLine) {
  auto& element = Add(9, "empty.iso", std::string());
  toolbox::Window* w = ShowTransferInfoWindow(element);
  EXPECT_EQ(TextOf(*w), "No transfer information to display.");
  engine::AppendTransferLog("Resolving 127.0.0.1\r", 9, nullptr);
  EXPECT_EQ(TextOf(*w), "Resolving 127.0.0.1\n");

  // A newer window takes over; the older one keeps what it shows.
  toolbox::Window* newer = ShowTransferInfoWindow(element);
  // The newest window's serial replaces the older one in the element.
  EXPECT_EQ(element.transferLog.window, newer->serial());
  engine::AppendTransferLog("Connected\r", 9, nullptr);
  EXPECT_EQ(TextOf(*newer), "Resolving 127.0.0.1\nConnected\n");
  EXPECT_EQ(TextOf(*w), "Resolving 127.0.0.1\n");
  w->Close();  // closing the older one leaves the newer one the download's
  EXPECT_EQ(element.transferLog.window, newer->serial());
}

TEST_F(TransferLogWindowsTest, CopyToEmailHandsTheDesktopTheLogAsAMailBody) {
  fakes::ScopedFakeWorkspace workspace;
  // The log mixes characters that are reserved in a URL with non-ASCII bytes.
  auto& element = Add(11, "a.zip", "a=b&c?d+e f\r\xC3\xA9t\xC3\xA9\r");
  toolbox::Window* w = ShowTransferInfoWindow(element);
  w->FindControl(toolbox::kApplicationSignature, kTransferInfoButtonID)->Click();
  ASSERT_EQ(workspace->mailed.size(), 1u);
  // Each reserved character and the space are percent-escaped, each '\r' becomes %0D, and every
  // non-ASCII byte is escaped on its own.
  EXPECT_EQ(
      workspace->mailed[0],
      "mailto:support@truvane.org?subject=Transfer%20Log&Body=a%3Db%26c%3Fd%2Be%20f%0D%C3%A9t%C3%A9%0D");

  // The download gone: nothing is sent.
  queue::QueueItemsRemove(11);
  // Once uid 11 is removed, the click finds no download and opens no mail.
  w->FindControl(toolbox::kApplicationSignature, kTransferInfoButtonID)->Click();
  EXPECT_EQ(workspace->mailed.size(), 1u);
}

TEST(TransferLogMailtoURL, ALongLogKeepsItsTailFromALineStart) {
  std::string log;
  // The log is built until it is more than kMailedLogLimit + 1000 bytes long, so it must be cut.
  for (int i = 0; log.size() <= kMailedLogLimit + 1000; ++i) log += "line " + std::to_string(i) + "\r";
  const auto url = TransferLogMailtoURL(log);
  ASSERT_TRUE(url);
  const std::string prefix = "mailto:support@truvane.org?subject=Transfer%20Log&Body=";
  ASSERT_EQ(url->rfind(prefix, 0), 0u);
  const auto body = values::PercentUnescape(url->substr(prefix.size()));
  ASSERT_TRUE(body);
  EXPECT_LE(body->size(), kMailedLogLimit);
  EXPECT_EQ(body->rfind("line ", 0), 0u);  // starts at a line
  // The unescaped body is exactly the log's tail and no longer than the limit.
  EXPECT_EQ(log.substr(log.size() - body->size()), *body);

  // A log that is not valid UTF-8 gives no URL.
  EXPECT_FALSE(TransferLogMailtoURL("\xFF\xFE not UTF-8"));
}

}  // namespace
}  // namespace ui
