#pragma once
// The question for a user name and password that an HTTP challenge raises, as every
// transport that speaks HTTP leaves it for the engine to ask (download_transport.h): a
// server's 401, and a proxy's 407, whether the proxy fetches http or ftp URLs.

#include <string>

#include "app/engine/task/download_transport.h"
#include "platform/net/http/http_message.h"

namespace engine {

// Leaves `question` in the download's kCredentialsQuestionSlot.
void LeaveCredentialsQuestion(DownloadConnection& connection, CredentialsQuestion question);

// The question `challenge` raises: asked by `server` ("host:port"; for a proxy, the
// proxy's), for the realm the challenge names, with its status line; `refused` when the
// credentials sent (user name `sentUser`) were turned down, and then that user name.
void LeaveChallengeQuestion(DownloadConnection& connection, const net::HttpResponseHead& challenge,
                            bool proxy, bool refused, std::string server, const std::string& sentUser);

// "host:port" of a proxy the way the question names it.
std::string ProxyServerName(const std::string& host, int port);

}  // namespace engine
