/*
 * Routes download questions to windows. Credentials go to the auth window. Certificate questions
 * go to the trust panel through Ask, or to the plain unknown-root window when no certificate in
 * the chain can be parsed. Each answer goes back through the callback supplied with the question.
 */
#include "app/ui/small_windows/download_questions.h"

#include "app/ui/small_windows/auth_required_window.h"
#include "app/ui/small_windows/certificate_trust_panel.h"
#include "app/ui/small_windows/unknown_certificate_window.h"
#include "platform/net/streams/stream_error.h"
#include "platform/values/url/url.h"

namespace ui {
namespace {

void Ask(const queue::CertificateQuestion& question, int tlsError, bool changed,
         const queue::CertificateAnswerFunction& answer) {
  // DER blobs that fail to parse are skipped, so the panel shows only the readable certificates.
  net::CertificateChain chain;
  for (const auto& der : question.chain) {
    if (auto c = net::Certificate::FromDer(der)) chain.push_back(std::move(*c));
  }
  bool always = false;
  // Only a return of 1 counts as trust, and always-trust is kept only when trust was given.
  const bool trusted =
      engine::AskUserToTrustCertificate(chain, question.url, tlsError, changed, &always) == 1;
  answer(queue::CertificateAnswer{trusted, trusted && always});
}

bool HasReadableCertificate(const queue::CertificateQuestion& question) {
  for (const auto& der : question.chain)
    if (net::Certificate::FromDer(der)) return true;
  return false;
}

}  // namespace

void WindowedDownloadEventViews::AskCredentials(const queue::CredentialsRequest& request,
                                                std::function<void(const queue::CredentialsAnswer&)> answer) {
  ui::ShowAuthRequiredWindow(request, std::move(answer));
}

void WindowedDownloadEventViews::ShowUnknownCertificateWindow(const queue::CertificateQuestion& question,
                                                              queue::CertificateAnswerFunction answer) {
  if (!HasReadableCertificate(question)) {
    // Nothing to show in the trust panel: the plain question names the host. Accepting
    // it keeps nothing, since there is no certificate to keep.
    const auto url = values::Url::Create(question.url);
    // Falls back to the raw URL string when it does not parse or has no host.
    const std::string host = url && url->Host() ? *url->Host() : question.url;
    ui::ShowUnknownRootWindow(question.uid, host, [answer](bool trust) {
      answer(queue::CertificateAnswer{trust, false});
    });
    return;
  }
  // An SSL-domain error keeps its own code. Any other domain is shown as an unknown root.
  const int code = question.errorDomain == static_cast<int>(net::ErrorDomain::kSsl)
                       ? question.errorCode
                       : net::tls_code::kUnknownRoot;
  Ask(question, code, false, answer);
}

void WindowedDownloadEventViews::AskDownloadCertificateTrust(const queue::CertificateQuestion& question,
                                                             queue::CertificateAnswerFunction answer) {
  // Uses error code 0 with the changed flag set, unlike the unknown-certificate path, which passes
  // a TLS code and leaves the flag clear.
  Ask(question, 0, true, answer);
}

}  // namespace ui
