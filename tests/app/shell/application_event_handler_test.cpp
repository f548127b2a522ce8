/*
 * Checks the application event handler by installing it on a fresh object target and sending it
 * one event at a time: a log-message event must reach the global transfer log word for word, a
 * save-certificates event must write the accepted certificates into the preferences, and any other
 * application event must come back unhandled.
 */
#include "app/shell/scripting/application_event_handler.h"

#include <gtest/gtest.h>

#include "app/engine/log/transfer_log.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/util/helpers/task_helpers.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/net/tls/certificate.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/values/url/url.h"
#include "tests/servers/test_certificates.h"

namespace shell {
namespace {

// Each call builds its own target, so no handler state carries over from one test to the next.
runtime::Status Apply(runtime::Event& event) {
  auto target = runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject);
  InstallApplicationEventHandler(*target);
  return runtime::SendEventToEventTarget(event, *target);
}

TEST(ApplicationEventHandler, LogLinesFromTasksReachTheTransferLogAsText) {
  engine::CreateGlobalLogWindow();
  runtime::Event line(util::kEventClassApplication, util::kEventAppLogMessage);
  // The text holds printf-style markers, so finding it unchanged in the log shows the handler
  // copies it as plain text and does not format it.
  line.SetString(values::FourCC("----"), "50% done %@ %s");
  EXPECT_EQ(Apply(line), runtime::kNoErr);
  ASSERT_NE(engine::CurrentGlobalLog(), nullptr);
  EXPECT_NE(engine::CurrentGlobalLog()->Text().find("50% done %@ %s"), std::string::npos);
  engine::CloseGlobalLog();
}

TEST(ApplicationEventHandler, AcceptedCertificatesAreWrittenToThePreferences) {
  const auto identity = testservers::MakeSelfSigned({});
  const auto certificate = net::Certificate::FromPem(identity.certificate_pem);
  ASSERT_TRUE(certificate);
  // One certificate is accepted first, so the save event has exactly one entry to write.
  engine::SaveAcceptedCertificate(*values::Url::Create("https://files.example:8443/a"), *certificate, false);
  runtime::Event changed(engine::kEventClassSaveCertificates, 1);
  EXPECT_EQ(Apply(changed), runtime::kNoErr);
  auto stored = util::SettingsPreferences().CopyValue(util::kSavedCertsKey.name);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Count(), 1u);
  EXPECT_TRUE(util::SettingsPreferences().CopyValue(util::kSavedCertTypesKey.name));
}

TEST(ApplicationEventHandler, OtherEventsFallThrough) {
  // An application-class event kind the handler does not claim must return kEventNotHandledErr
  // rather than kNoErr.
  runtime::Event other(util::kEventClassApplication, 1031);
  EXPECT_EQ(Apply(other), runtime::kEventNotHandledErr);
}

}  // namespace
}  // namespace shell
