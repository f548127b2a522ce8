// The log window of one upload: titled with its file name, the log with Linux lines, one
// window per upload (a second showing brings it forward, a closed one is made anew), the
// window following the log as lines come or as it starts afresh, "Copy to email" handing the
// desktop the log under the subject "Truvane Log", and texts that fit.
#include "app/ui/transfer_log/upload_log_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/localize.h"
#include "tests/fakes/fake_workspace.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;

class UploadLogWindowTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseUploadLogWindows(); }
  static std::shared_ptr<upload::UploadItem> Upload(const std::string& name, upload::UploadLog log) {
    auto item = std::make_shared<upload::UploadItem>();
    item->uid = values::Uuid::Generate();
    item->name = name;
    item->log = std::move(log);
    return item;
  }
  static std::string TextOf(toolbox::Window* w) {
    return w->FindControl(kApplicationSignature, kUploadLogTextID)->Text();
  }
  static void Pump() { toolbox::Application::Shared().ProcessPendingEvents(); }
};

const upload::UploadLog kLog = {{"Uploading report.pdf\r", upload::LogStyle::kBold},
                                {"220 ready\r", upload::LogStyle::kFixedPitch},
                                {"226 Transfer complete\r", upload::LogStyle::kFixedPitch}};

// The button says what it does here: it starts a message to support with the log in the
// mail program (nothing is copied).
TEST_F(UploadLogWindowTest, TheMailButtonSaysWhatItDoes) {
  util::RegisterEnglishTexts();
  struct Unregister {
    ~Unregister() { values::ClearLocalizedStrings(); }
  } unregister;
  auto report = Upload("mailed.pdf", kLog);
  toolbox::Window* w = ShowUploadLogWindow(report);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->FindControl(kApplicationSignature, kUploadLogButtonID)->Text(), "Email Log to Support");
  w->Close();
  Pump();
}

TEST_F(UploadLogWindowTest, ShowsTheUploadsLogOnceAndAgainAfterItCloses) {
  auto report = Upload("report.pdf", kLog);
  auto other = Upload("other.bin", {{"Uploading other.bin\r", upload::LogStyle::kBold}});
  toolbox::Window* w = ShowUploadLogWindow(report);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Title(), "report.pdf");
  EXPECT_EQ(TextOf(w), "Uploading report.pdf\n220 ready\n226 Transfer complete\n");
  EXPECT_EQ(w->FindControl(kApplicationSignature, kUploadLogButtonID)->Text(), "Copy to email");

  EXPECT_EQ(ShowUploadLogWindow(report), w) << "a second window for the same upload";
  toolbox::Window* second = ShowUploadLogWindow(other);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, w);
  EXPECT_EQ(TextOf(second), "Uploading other.bin\n");

  w->Close();
  Pump();
  EXPECT_EQ(FindUploadLogWindow(*report), nullptr);
  toolbox::Window* again = ShowUploadLogWindow(report);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->IsReleased());
  EXPECT_EQ(TextOf(again), "Uploading report.pdf\n220 ready\n226 Transfer complete\n");
  EXPECT_EQ(ShowUploadLogWindow(nullptr), nullptr);
}

TEST_F(UploadLogWindowTest, AnOpenWindowFollowsTheLog) {
  auto item = Upload("report.pdf", {{"Uploading report.pdf\r", upload::LogStyle::kBold}});
  toolbox::Window* w = ShowUploadLogWindow(item);
  ASSERT_NE(w, nullptr);
  item->log.push_back({"150 ok\r", upload::LogStyle::kFixedPitch});
  UpdateUploadLogWindow(*item);
  EXPECT_EQ(TextOf(w), "Uploading report.pdf\n150 ok\n");
  // The upload run again starts its log afresh.
  item->log = {{"Uploading report.pdf again\r", upload::LogStyle::kBold}};
  UpdateUploadLogWindow(*item);
  EXPECT_EQ(TextOf(w), "Uploading report.pdf again\n");
  // Another upload's change leaves it.
  auto other = Upload("other.bin", {{"x\r", upload::LogStyle::kPlain}});
  UpdateUploadLogWindow(*other);
  EXPECT_EQ(TextOf(w), "Uploading report.pdf again\n");
  EXPECT_EQ(FindUploadLogWindow(*other), nullptr);
}

TEST_F(UploadLogWindowTest, CopyToEmailHandsTheDesktopTheLogUnderItsSubject) {
  fakes::ScopedFakeWorkspace workspace;
  auto item = Upload("a.zip", {{"a=b&c?d+e f\r", upload::LogStyle::kPlain}});
  toolbox::Window* w = ShowUploadLogWindow(item);
  w->FindControl(kApplicationSignature, kUploadLogButtonID)->Click();
  ASSERT_EQ(workspace->mailed.size(), 1u);
  EXPECT_EQ(workspace->mailed[0],
            "mailto:support@truvane.org?subject=Truvane%20Log&Body=a%3Db%26c%3Fd%2Be%20f%0D");
  // Without a log nothing is sent.
  item->log.clear();
  w->FindControl(kApplicationSignature, kUploadLogButtonID)->Click();
  EXPECT_EQ(workspace->mailed.size(), 1u);
}

TEST_F(UploadLogWindowTest, TextsFitAndThePictureIsKept) {
  toolbox::Window* w = ShowUploadLogWindow(Upload("report.pdf", kLog));
  ASSERT_NE(w, nullptr);
  Pump();
  toolbox::Control* button = w->FindControl(kApplicationSignature, kUploadLogButtonID);
  EXPECT_LE(button->BestRect().width, button->Bounds().width) << "the button's text is cut";
  toolbox::Control* text = w->FindControl(kApplicationSignature, kUploadLogTextID);
  EXPECT_GE(text->Bounds().Top(), button->Bounds().Bottom()) << "the log runs under the button";
  EXPECT_EQ(text->Bounds().Right(), w->ContentBounds().width);
  EXPECT_EQ(text->Bounds().Bottom(), w->ContentBounds().height);
  const toolbox::Image image = w->Grab();
  ASSERT_FALSE(image.IsNull());
  if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(image.SavePng(std::string(dir) + "/upload_log_window.png"));
  }
}

}  // namespace
}  // namespace ui
