// The default views of a run without a display: each question is answered at once with its
// window's Cancel, and written to the unattended log with that answer in the words the
// window would have shown.
#include <functional>
#include <string>

#include "app/queue/events/download_question_texts.h"
#include "app/queue/services/download_event_views.h"
#include "platform/desktop/unattended_questions.h"
#include "platform/values/text/localize.h"

namespace queue {
namespace {

// The one safe answer without a display, said in the log as the window would have been
// answered: its Cancel.
void LogCancelled(const char* title, const std::string& text) {
  desktop::LogUnattendedQuestion(values::Localized(title),
                                 desktop::AnsweredButton(values::Localized("Cancel")), {text});
}

}  // namespace

void HeadlessDownloadEventViews::ShowUnknownCertificateWindow(const CertificateQuestion& question,
                                                              CertificateAnswerFunction answer) {
  LogCancelled(kCertificateWindowTitle, CertificateQuestionText(question, false));
  // No one can look at the certificate: trusting it unseen would be the unsafe answer, so
  // the empty answer (not trusted, nothing remembered) is the Cancel the log names.
  answer(CertificateAnswer{});
}

void HeadlessDownloadEventViews::AskDownloadCertificateTrust(const CertificateQuestion& question,
                                                             CertificateAnswerFunction answer) {
  LogCancelled(kCertificateWindowTitle, CertificateQuestionText(question, true));
  // As above: without a display the certificate is not trusted, and the log says so.
  answer(CertificateAnswer{});
}

void HeadlessDownloadEventViews::AskCredentials(const CredentialsRequest& request,
                                                std::function<void(const CredentialsAnswer&)> answer) {
  LogCancelled(kCredentialsWindowTitle, CredentialsQuestionText(request));
  // No one can type a name and password: the empty answer is the Cancel, and the request
  // fails as the window's Cancel would have failed it.
  answer(CredentialsAnswer{});
}

}  // namespace queue
