// With a window, a download's certificate question is the trust panel: a window showing
// the certificate, whose answer goes back to the download and, when accepted, keeps the
// certificate for the host (for this session, or for good with "Always trust"). A
// question without a readable certificate gets the plain unknown-root window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/network/accepted_certificates.h"
#include "app/engine/services/trust_panel.h"
#include "app/queue/services/download_event_views.h"
#include "app/ui/small_windows/certificate_trust_panel.h"
#include "app/ui/small_windows/download_questions.h"
#include "app/ui/small_windows/unknown_certificate_window.h"
#include "platform/net/streams/stream_error.h"
#include "platform/net/tls/certificate.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/services/desktop_services.h"
#include "platform/values/url/url.h"
#include "tests/servers/test_certificates.h"

namespace {

using namespace std::chrono_literals;
using toolbox::kApplicationSignature;

// Each value is one way the user can leave the panel. kAlwaysTrust ticks the checkbox before
// pressing Continue.
enum class Press { kCancel, kContinue, kAlwaysTrust, kClose };

// Answers the panel once it runs, as the user would: from a timer of the main loop, which
// the panel's modal run keeps serving. Gives up (closing nothing) after a bound.
std::shared_ptr<runtime::Timer> AnswerPanel(Press press, std::string* shownMessage,
                                            std::string* shownDetails) {
  // The timer ticks every 20 ms. With the 250-try bound below, it waits about 5 s (250 × 20 ms)
  // for a panel before it stops.
  return toolbox::InstallMainTimer(20ms, 20ms, [=, tries = 0](runtime::Timer& timer) mutable {
    toolbox::Window* panel = ui::CurrentTrustPanel();
    if (!panel) {
      if (++tries > 250) timer.Invalidate();
      return;
    }
    // The timer is stopped before any control is touched, so the panel is answered only once even
    // if a later tick would find it again.
    timer.Invalidate();
    *shownMessage = panel->FindControl(kApplicationSignature, ui::kTrustMessageID)->Text();
    *shownDetails = panel->FindControl(kApplicationSignature, ui::kTrustDetailsID)->Text();
    switch (press) {
      case Press::kCancel:
        panel->FindControl(kApplicationSignature, ui::kTrustCancelID)->Click();
        break;
      case Press::kAlwaysTrust:
        panel->FindControl(kApplicationSignature, ui::kTrustAlwaysID)->SetValue(1);
        // Always trust is Continue with the checkbox set, so it falls through to the same click.
        [[fallthrough]];
      case Press::kContinue:
        panel->FindControl(kApplicationSignature, ui::kTrustContinueID)->Click();
        break;
      case Press::kClose:
        panel->Close();
        break;
    }
  });
}

// Each press must give back exactly one answer, close the panel and store the certificate
// accordingly. Cancel and Close store nothing. Continue keeps it for the session. Always trust
// also adds the host to the permanent tables.
TEST(CertificateQuestions, TheTrustPanelAsksAndItsAnswerReturnsToTheDownload) {
  const auto certificate = net::Certificate::FromPem(testservers::MakeSelfSigned({}).certificate_pem);
  ASSERT_TRUE(certificate);
  struct Case {
    Press press;
    bool trust;
    bool always;
  } cases[] = {{Press::kCancel, false, false},
               {Press::kClose, false, false},
               {Press::kContinue, true, false},
               {Press::kAlwaysTrust, true, true}};
  // As start-up installs them with a display.
  engine::TrustPanelSlot::Set(std::make_unique<ui::CertificateTrustPanel>());
  // The slots are filled as start-up fills them, while the calls below go through a local views
  // object of the same type.
  queue::DownloadEventViewsSlot::Set(std::make_unique<ui::WindowedDownloadEventViews>());
  ui::WindowedDownloadEventViews views;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.press));
    // Loading empty tables clears what the previous case accepted, so each case's trust checks
    // start from nothing.
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
    queue::CertificateQuestion question;
    question.uid = 5;
    question.url = "https://files.example:8443/a.iso";
    question.chain = {certificate->Der()};
    question.errorDomain = static_cast<int>(net::ErrorDomain::kSsl);
    question.errorCode = net::tls_code::kUnknownRoot;
    std::string message, details;
    auto timer = AnswerPanel(c.press, &message, &details);
    std::vector<queue::CertificateAnswer> answers;
    // This call runs the panel modally and returns only after it is answered. The timer fires
    // inside that run.
    views.ShowUnknownCertificateWindow(question,
                                       [&](const queue::CertificateAnswer& a) { answers.push_back(a); });
    // Stops the timer if the panel never appeared, so it cannot answer a panel from a later case.
    timer->Invalidate();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].trust, c.trust);
    EXPECT_EQ(answers[0].alwaysTrust, c.always);
    EXPECT_NE(message.find("files.example"), std::string::npos) << message;
    // The details show the certificate itself. The self-signed certificate made with default
    // options is expected to name localhost.
    EXPECT_NE(details.find("localhost"), std::string::npos) << details;
    EXPECT_EQ(ui::CurrentTrustPanel(), nullptr) << "the panel goes with its answer";
    const auto url = *values::Url::Create(question.url);
    EXPECT_EQ(engine::CopyAcceptedCertificateData(url).has_value(), c.trust);
    // The permanent table is keyed by the bare host, without the port from the URL.
    EXPECT_EQ(engine::PermanentCertificateTables().first.contains("files.example"), c.always);
  }
  // Empties the slots and the accepted tables, so later tests see neither the panel nor this
  // test's certificates.
  engine::TrustPanelSlot::Set(nullptr);
  queue::DownloadEventViewsSlot::Set(nullptr);
  engine::LoadAcceptedCertificates(values::Value(), values::Value());
}

// With a chain that does not parse, the plain unknown-root window appears instead of the panel. It
// does not block and waits for a click. Control 3 answers with trust and control 2 without.
// Neither sets always-trust, and either click releases the window.
TEST(CertificateQuestions, WithoutACertificateThePlainWindowNamesTheHost) {
  ui::WindowedDownloadEventViews views;
  for (bool connect : {false, true}) {
    queue::CertificateQuestion question;
    question.uid = 9;
    question.url = "https://mirror.example/b.iso";
    // Two bytes that cannot be read as a certificate force the plain window.
    question.chain = {{0x30, 0x01}};  // not a certificate
    std::vector<queue::CertificateAnswer> answers;
    views.ShowUnknownCertificateWindow(question,
                                       [&](const queue::CertificateAnswer& a) { answers.push_back(a); });
    std::shared_ptr<toolbox::Window> window;
    // The plain window is found by its UID property, because the show call returns nothing.
    for (auto& w : toolbox::Window::AllWindows())
      if (w->Property(kApplicationSignature, ui::kUnknownRootUIDProperty)) window = w;
    ASSERT_TRUE(window);
    EXPECT_NE(
        window->FindControl(kApplicationSignature, ui::kUnknownRootTextID)->Text().find("mirror.example"),
        std::string::npos);
    EXPECT_TRUE(answers.empty()) << "the window waits for the user";
    window->FindControl(kApplicationSignature, connect ? 3 : 2)->Click();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].trust, connect);
    EXPECT_FALSE(answers[0].alwaysTrust);
    EXPECT_TRUE(window->IsReleased());
  }
}

// Only the first ^0 is replaced. Text without the marker and empty text come back unchanged.
TEST(CertificateQuestions, TheHostGoesWhereTheTextSaysAndNowhereElse) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"No marker here", "No marker here"},
               {"^0 has an unknown root", "ftp.example has an unknown root"},
               {"Root of ^0 (^0)", "Root of ftp.example (^0)"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(ui::InsertHostName(c.text, "ftp.example"), c.shown) << c.text;
}

// Renders the panel off screen and checks that the grabbed image is as wide as the content. When
// TRUVANE_SCREENSHOT_DIR is set, it also saves the image as a PNG there.
TEST(CertificateQuestions, PanelPicture) {
  const auto certificate = net::Certificate::FromPem(testservers::MakeSelfSigned({}).certificate_pem);
  ASSERT_TRUE(certificate);
  auto panel = ui::CreateTrustPanelWindow(
      {*certificate}, "The root certificate for files.example is unknown. Do you still want to connect?");
  panel->Show();
  const toolbox::Image image = panel->Grab();
  EXPECT_EQ(image.width(), int(panel->ContentBounds().width));
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    panel->GrabToPng(std::string(keep) + "/trust_panel.png");
  panel->Release();
}

}  // namespace
