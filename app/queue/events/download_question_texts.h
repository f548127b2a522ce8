#pragma once
// The words of the questions a running download puts to the person: what the password
// window says (who asks for what, the realm, and after a refusal who refused and its
// reply), and what the certificate window asks. The windows show them; without a display
// the same words go to the unattended log, with the answer given for the person
// (HeadlessDownloadEventViews), so that a log reader learns what the download was asked.

#include <string>

#include "app/queue/services/download_event_views.h"

namespace queue {

// The windows' titles, which name the questions in the unattended log.
inline constexpr const char kCredentialsWindowTitle[] = "Password Required";
inline constexpr const char kCertificateWindowTitle[] = "Verify Certificate";

std::string CredentialsQuestionText(const CredentialsRequest& request);
// `changed`: a certificate other than the one accepted for the host (kind 6); else the
// chain failed as `question`'s error says (kind 5).
std::string CertificateQuestionText(const CertificateQuestion& question, bool changed);

}  // namespace queue
