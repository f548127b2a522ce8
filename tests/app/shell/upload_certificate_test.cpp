// With a window, an FTPS upload to a server whose certificate is not trusted yet asks
// through the trust panel, as a download does: the panel names the server, "Continue"
// keeps the certificate and the upload starts again and arrives whole; "Cancel" leaves the
// upload failed and keeps nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/engine/network/accepted_certificates.h"
#include "app/engine/services/trust_panel.h"
#include "app/queue/services/download_event_views.h"
#include "app/ui/small_windows/certificate_trust_panel.h"
#include "app/ui/small_windows/download_questions.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/values/digest.h"
#include "platform/values/url/url.h"
#include "tests/app/upload/upload_test_support.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RunUntil;
using toolbox::kApplicationSignature;

class UploadCertificateTest : public uploadtest::UploadsFixture {
 protected:
  void SetUp() override {
    UploadsFixture::SetUp();
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
    // As start-up installs them with a display.
    engine::TrustPanelSlot::Set(std::make_unique<ui::CertificateTrustPanel>());
    queue::DownloadEventViewsSlot::Set(std::make_unique<ui::WindowedDownloadEventViews>());
  }
  void TearDown() override {
    UploadsFixture::TearDown();
    engine::TrustPanelSlot::Set(nullptr);
    queue::DownloadEventViewsSlot::Set(nullptr);
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
  }
};

TEST_F(UploadCertificateTest, AnUntrustedServerIsAskedAboutInThePanelAndItsAnswerDecides) {
  for (const bool trust : {true, false}) {
    SCOPED_TRACE(trust ? "Continue" : "Cancel");
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
    testservers::VsftpdServer server;
    ASSERT_TRUE(server.ok());
    const std::string local = testsupport::MakeTempDir("uploadcert") + "/sent.bin";
    const std::string body = testsupport::RandomBytes(90000, 23);
    testsupport::WriteFile(local, body);
    const std::string host = "ftps://127.0.0.1:" + std::to_string(server.Port());
    auto item =
        upload::UploadItemCreateAndEnqueue(local, host, std::nullopt, server.User(), server.Password(),
                                           "%2F" + server.FilesDir(), upload::kHostTypeFTPS);
    ASSERT_TRUE(item);

    // Answers the panel once it runs, as the user would, from a timer of the main loop that
    // the panel's modal run keeps serving.
    std::string message;
    bool asked = false;
    auto timer = toolbox::InstallMainTimer(20ms, 20ms, [&](runtime::Timer& self) {
      toolbox::Window* panel = ui::CurrentTrustPanel();
      if (!panel) return;
      self.Invalidate();
      asked = true;
      message = panel->FindControl(kApplicationSignature, ui::kTrustMessageID)->Text();
      panel->FindControl(kApplicationSignature, trust ? ui::kTrustContinueID : ui::kTrustCancelID)->Click();
    });
    ASSERT_TRUE(upload::StartUpload(item));
    ASSERT_TRUE(RunUntil([&] { return asked; }, 60s)) << upload::LogPlainText(item->log);
    ASSERT_TRUE(RunUntilFinal(item, 60s)) << upload::LogPlainText(item->log);
    timer->Invalidate();

    EXPECT_EQ(ui::CurrentTrustPanel(), nullptr);
    EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
    EXPECT_EQ(engine::CopyAcceptedCertificateData(*values::Url::Create(host)).has_value(), trust);
    const std::string remote = server.FilesDir() + "/sent.bin";
    if (trust) {
      EXPECT_EQ(item->stateValue, upload::kUploadFinished) << upload::LogPlainText(item->log);
      ASSERT_TRUE(std::filesystem::exists(remote));
      EXPECT_EQ(values::Sha1Hex(testsupport::ReadFile(remote)), values::Sha1Hex(body));
      // The run after the answer meets the kept certificate and asks nothing.
      EXPECT_EQ(upload::LogPlainText(item->log).find("The server's certificate is not trusted"),
                std::string::npos)
          << upload::LogPlainText(item->log);
    } else {
      EXPECT_EQ(item->stateValue, upload::kUploadFailed) << upload::LogPlainText(item->log);
      EXPECT_FALSE(std::filesystem::exists(remote));
      EXPECT_NE(upload::LogPlainText(item->log).find("The server's certificate is not trusted"),
                std::string::npos)
          << upload::LogPlainText(item->log);
    }
  }
}

}  // namespace
