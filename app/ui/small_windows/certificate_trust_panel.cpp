/*
 * Builds and runs the modal panel that asks whether to trust a server's certificate chain.
 * CreateTrustPanelWindow lays out the message, a text view filled by Details (which formats each
 * certificate with Date), an always-trust check box and Cancel and Continue buttons. RunModal
 * shows that window and runs an application modal loop until a button or the close box answers,
 * then turns the pressed button and the check box into an Answer. While the loop runs, the window
 * is recorded in the weak pointer that Running returns, and CurrentTrustPanel reads it so other
 * code can reach the open panel.
 */
#include "app/ui/small_windows/certificate_trust_panel.h"

#include <ctime>

#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// A function-local static, so the record exists on first use. It is weak, so it never keeps a
// released panel alive, and only RunModal writes it.
std::weak_ptr<toolbox::Window>& Running() {
  static std::weak_ptr<toolbox::Window> running;
  return running;
}

// Formats seconds since the epoch as UTC, so 0 becomes "1970-01-01 00:00:00 UTC". It returns an
// empty string when gmtime_r cannot convert the value or strftime does not fit the 64-byte buffer.
std::string Date(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return {};
  char text[64];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) ? text : "";
}

// Every certificate of the chain, the server's first.
std::string Details(const net::CertificateChain& certificates) {
  // Each certificate gets four labelled lines, with a blank line between certificates. An empty
  // chain gives an empty string.
  std::string out;
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    const net::Certificate& c = certificates[i];
    if (i > 0) out += "\n";
    out += values::Localized("Issued to: ") + c.Subject() + "\n";
    out += values::Localized("Issued by: ") + c.Issuer() + "\n";
    out += values::Localized("Valid from: ") + Date(c.NotBefore()) + "\n";
    out += values::Localized("Valid until: ") + Date(c.NotAfter()) + "\n";
  }
  return out;
}

}  // namespace

std::shared_ptr<toolbox::Window> CreateTrustPanelWindow(const net::CertificateChain& certificates,
                                                        const std::string& message) {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized("Verify Certificate");
  desc.content = {0, 0, 520, 330};
  auto window = toolbox::Window::Create(desc);
  // An empty message falls back to the generic untrusted-server sentence.
  window->AddControl(
      {.kind = ControlKind::kStaticText,
       .id = {kApplicationSignature, kTrustMessageID},
       .bounds = {20, 16, 480, 40},
       .text = message.empty() ? values::Localized("The server's certificate is not trusted.") : message,
       .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  window->AddControl({.kind = ControlKind::kTextView,
                      .id = {kApplicationSignature, kTrustDetailsID},
                      .bounds = {20, 64, 480, 180},
                      .text = Details(certificates)});
  window->AddControl({.kind = ControlKind::kCheckBox,
                      .id = {kApplicationSignature, kTrustAlwaysID},
                      .bounds = {20, 254, 480, 20},
                      .text = values::Localized("Always trust this certificate for this server")});
  // Cancel is the Escape button and Continue the Return button. Their commands are what RunModal's
  // handler tells apart.
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, kTrustCancelID},
                      .bounds = {312, 288, 90, 26},
                      .text = values::Localized("Cancel"),
                      .command = toolbox::kCommandCancel,
                      .is_cancel = true});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, kTrustContinueID},
                      .bounds = {410, 288, 90, 26},
                      .text = values::Localized("Continue"),
                      .command = toolbox::kCommandOK,
                      .is_default = true});
  window->Center();
  return window;
}

toolbox::Window* CurrentTrustPanel() {
  // Null when no panel is running, or when the recorded window has already been released.
  auto running = Running().lock();
  return running && !running->IsReleased() ? running.get() : nullptr;
}

engine::TrustPanel::Answer CertificateTrustPanel::RunModal(const net::CertificateChain& certificates,
                                                           const std::string& message) {
  auto window = CreateTrustPanelWindow(certificates, message);
  auto& app = toolbox::Application::Shared();
  // Each call gets its own loop token, so EndModalLoop ends only this panel's loop.
  const auto loop = app.NewModalLoop();
  // Answer starts default-constructed and only Continue writes into it, so Cancel and the close
  // box return it unchanged.
  Answer answer;
  bool answered = false;
  toolbox::Window* raw = window.get();
  // The lambda captures the locals by reference. That works because RunModalLoop below does not
  // return until the loop ends, and the handler ignores events once it has answered.
  window->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                          {toolbox::kEventClassWindow, toolbox::kEventWindowClose}},
                         [&, raw](runtime::HandlerCall&, runtime::Event& event) {
                           // Once answered, further events pass through untouched, so the loop is
                           // not ended twice.
                           if (answered) return runtime::kEventNotHandledErr;
                           if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
                             answered = true;
                             app.EndModalLoop(loop);
                             // Returned as not handled so the window's default close handling
                             // still runs.
                             return runtime::kEventNotHandledErr;
                           }
                           const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
                           if (command != toolbox::kCommandOK && command != toolbox::kCommandCancel)
                             return runtime::kEventNotHandledErr;
                           if (command == toolbox::kCommandOK) {
                             answer.accepted = true;
                             // The check box is read only on Continue, so a ticked box followed by
                             // Cancel gives no always-trust.
                             const toolbox::Control* always =
                                 raw->FindControl(kApplicationSignature, kTrustAlwaysID);
                             answer.always_trust = always && always->Value() != 0;
                           }
                           answered = true;
                           app.EndModalLoop(loop);
                           return runtime::kNoErr;
                         });
  // Recorded before the loop so CurrentTrustPanel sees the panel while it is up, and cleared
  // before Release.
  Running() = window;
  window->Select();
  app.RunModalLoop(loop);
  Running().reset();
  window->Release();
  return answer;
}

}  // namespace ui
