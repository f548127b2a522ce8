#pragma once
// The three questions a running download may put to the user: an unknown certificate
// root, a certificate to trust, and a user name and password. What the download's changes
// show (its row, its inspector, the mini window) follows the queue's own notices
// (queue::QueueChangeNotices); only the questions, which need an answer, come here.
//
// The credentials question is not modal: `AskCredentials` shows the "AuthRequired"
// window and returns at once; the window later calls `answer` exactly once (OK or
// Cancel, or Cancel when it is closed otherwise). The caller decides what the answer
// does, so the window holds no download state.
//
// The views register their implementation at start-up with DownloadEventViewsSlot::Set().
// Until then (headless runs) questions that need a window are answered the only safe way without one, at
// once, so that the download ends instead of waiting for a window that never comes: the credentials question
// with Cancel, the certificate questions with "don't trust". Each is written to the unattended log with its
// answer, as an alert nobody saw is (platform/desktop/unattended_questions.h), in the words its window would
// have shown (download_question_texts.h). The certificate questions, like the credentials one, return at once
// and call `answer` exactly once later.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/seams/service_slot.h"

namespace queue {

struct CredentialsRequest {
  std::uint32_t uid = 0;
  std::string url;
  std::string displayName;  // the URL's last path component
  std::string host;
  // Who asks ("host:port": the server, or the proxy when `proxy`), for which realm, and,
  // when `refused`, the user name that was sent and refused and the reply that refused it.
  std::string server;
  std::string realm;
  bool proxy = false;
  bool refused = false;
  std::string user;
  std::string reply;
};

struct CredentialsAnswer {
  bool ok = false;  // false: Cancel
  std::string user;
  std::string password;
  bool remember = false;  // the "remember" check box
};

struct CertificateQuestion {
  std::uint32_t uid = 0;
  std::string url;
  std::vector<std::vector<std::uint8_t>> chain;  // DER, the server's certificate first
  std::int32_t errorDomain = 0;                  // the TLS failure (kind 5)
  std::int32_t errorCode = 0;
};

struct CertificateAnswer {
  bool trust = false;        // false: don't trust (the download fails)
  bool alwaysTrust = false;  // kept in the preferences, not only for this session
};

using CertificateAnswerFunction = std::function<void(const CertificateAnswer&)>;

class DownloadEventViews {
 public:
  virtual ~DownloadEventViews() = default;

  // Kind 5: the server's certificate chain ends in an unknown root.
  virtual void ShowUnknownCertificateWindow(const CertificateQuestion& question,
                                            CertificateAnswerFunction answer) = 0;
  // Kind 6: the certificate trust panel (a certificate other than the one accepted).
  virtual void AskDownloadCertificateTrust(const CertificateQuestion& question,
                                           CertificateAnswerFunction answer) = 0;
  // Kind 7: the credentials window (see above).
  virtual void AskCredentials(const CredentialsRequest& request,
                              std::function<void(const CredentialsAnswer&)> answer) = 0;
};

// The answers without a display, where nothing may wait for a person: each question is
// written to the transfer log with its Cancel, which is then given. Start-up installs the
// windows' views in its place when there is a display; this stays the slot's default for
// the headless program, where it is the whole and right behaviour.
class HeadlessDownloadEventViews : public DownloadEventViews {
 public:
  void ShowUnknownCertificateWindow(const CertificateQuestion& question,
                                    CertificateAnswerFunction answer) override;
  void AskDownloadCertificateTrust(const CertificateQuestion& question,
                                   CertificateAnswerFunction answer) override;
  void AskCredentials(const CredentialsRequest& request,
                      std::function<void(const CredentialsAnswer&)> answer) override;
};

using DownloadEventViewsSlot = runtime::ServiceSlot<DownloadEventViews, HeadlessDownloadEventViews>;

}  // namespace queue
