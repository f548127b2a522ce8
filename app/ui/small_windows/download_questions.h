#pragma once
// The questions of running downloads, with a window: the trust panel
// (certificate_trust_panel.h) shows the certificate, and its answer goes back to the
// download that asked; a question without a readable certificate gets the plain
// unknown-root window; a server that wants a password gets the credentials window.
// Without a display start-up keeps the headless views, which answer at once
// (download_event_views.h).

#include <cstdint>
#include <functional>
#include <memory>

#include "app/engine/network/accepted_certificates.h"
#include "app/queue/services/download_event_views.h"

namespace ui {

// The download questions of a windowed run: certificate questions go through the trust
// panel, and a server that wants a password gets the credentials window.
class WindowedDownloadEventViews : public queue::DownloadEventViews {
 public:
  void ShowUnknownCertificateWindow(const queue::CertificateQuestion& question,
                                    queue::CertificateAnswerFunction answer) override;
  void AskDownloadCertificateTrust(const queue::CertificateQuestion& question,
                                   queue::CertificateAnswerFunction answer) override;
  // The credentials window (app/ui/small_windows/auth_required_window.h).
  void AskCredentials(const queue::CredentialsRequest& request,
                      std::function<void(const queue::CredentialsAnswer&)> answer) override;
};

}  // namespace ui
