/*
 * Turns a download's questions into localized sentences for the password and certificate windows
 * and the unattended log. Both functions only read their argument and return new text: the
 * credentials text is a main sentence followed by optional realm and reply lines, and the
 * certificate text comes from a single message key chosen from the question's error.
 */
#include "app/queue/events/download_question_texts.h"

#include "app/engine/network/accepted_certificates.h"
#include "platform/net/streams/stream_error.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace queue {

std::string CredentialsQuestionText(const CredentialsRequest& request) {
  // The server name the task reported comes first; an empty one falls back to the request's host.
  const std::string who = request.server.empty() ? request.host : request.server;
  std::string text;
  // A refusal is checked before the proxy flag, so after a refusal that flag only chooses which
  // refusal sentence is used.
  if (request.refused) {
    text =
        values::Format(values::Localized(request.proxy ? "The proxy %@ refused the user name and password."
                                                       : "The server %@ refused the user name and password."),
                       {who});
    text += " " + values::Format(values::Localized("Type them again to download %@."), {request.displayName});
  } else if (request.proxy) {
    text = values::Format(values::Localized("The proxy %@ needs a user name and password to download %@."),
                          {who, request.displayName});
  } else {
    // The nib's text is a format: the file's name first, the host second.
    text = values::Format(values::Localized("A user name and password are needed to download %@ from %@."),
                          {request.displayName, who});
  }
  if (!request.realm.empty()) text += "\n" + values::Format(values::Localized("Realm: %@"), {request.realm});
  // The reply is shown only after a refusal, so a first question never shows one even if the task
  // sent a reply.
  if (request.refused && !request.reply.empty())
    text += "\n" + values::Format(values::Localized("Its answer: %@"), {request.reply});
  return text;
}

std::string CertificateQuestionText(const CertificateQuestion& question, bool changed) {
  const auto url = values::Url::Create(question.url);
  const std::string host = url && url->Host() ? *url->Host() : question.url;
  // For example, a changed certificate gives 0, while an SSL error with code 0, or an error from
  // any other domain, gives kUnknownRoot.
  const int code =
      changed ? 0
      : question.errorDomain == static_cast<int>(net::ErrorDomain::kSsl) && question.errorCode != 0
          ? question.errorCode
          : net::tls_code::kUnknownRoot;
  const std::string key = engine::TrustPromptMessageKey(code, changed);
  // When no message is known for the code, a generic sentence names the whole URL instead of the
  // host.
  if (key.empty()) return values::Localized("The server's certificate is not trusted.") + " " + question.url;
  return values::Format(values::Localized(key), {host});
}

}  // namespace queue
