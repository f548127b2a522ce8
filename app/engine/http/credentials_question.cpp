/*
 * Builds the question a server's 401 or a proxy's 407 raises and stores it in the download's
 * kCredentialsQuestionSlot for the engine to ask, replacing any earlier question there.
 */
#include "app/engine/http/credentials_question.h"

#include <utility>

#include "platform/net/http/http_authentication.h"

namespace engine {

void LeaveCredentialsQuestion(DownloadConnection& connection, CredentialsQuestion question) {
  connection.DownloadSlot(kCredentialsQuestionSlot) = std::move(question);
}

void LeaveChallengeQuestion(DownloadConnection& connection, const net::HttpResponseHead& challenge,
                            bool proxy, bool refused, std::string server, const std::string& sentUser) {
  CredentialsQuestion question;
  question.refused = refused;
  question.proxy = proxy;
  question.server = std::move(server);
  // A challenge whose authentication cannot be parsed leaves the realm unset, but its status line
  // still goes with the question.
  if (const auto parsed = net::HttpAuthentication::CreateFromResponse(challenge))
    question.realm = parsed->Realm();
  if (refused) question.user = sentUser;
  question.reply = challenge.StatusLine();
  LeaveCredentialsQuestion(connection, std::move(question));
}

std::string ProxyServerName(const std::string& host, int port) {
  return host + ":" + std::to_string(port);
}

}  // namespace engine
