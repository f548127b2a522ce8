#pragma once
// The certificate questions of running downloads, with a window: the trust panel
// (app/ui/small_windows/certificate_trust_panel.h) shows the certificate, and its answer
// goes back to the download that asked; a question without a readable certificate gets
// the plain unknown-root window. Without a display the shell keeps the headless views,
// which answer "don't trust" at once (download_event_views.h).

#include <cstdint>
#include <functional>
#include <memory>

#include "app/engine/network/accepted_certificates.h"
#include "app/ui/services/download_event_views.h"

namespace shell {

// The download questions of a windowed run: certificate questions go through the trust
// panel, and a server that wants a password gets the credentials window.
class WindowedDownloadEventViews : public ui::DownloadEventViews {
 public:
  void ShowUnknownCertificateWindow(const ui::CertificateQuestion& question,
                                    ui::CertificateAnswerFunction answer) override;
  void AskDownloadCertificateTrust(const ui::CertificateQuestion& question,
                                   ui::CertificateAnswerFunction answer) override;
  // The credentials window (app/ui/small_windows/auth_required_window.h).
  void AskCredentials(const ui::CredentialsRequest& request,
                      std::function<void(const ui::CredentialsAnswer&)> answer) override;
};

}  // namespace shell
