/*
 * Runs cookie_site_server.py on one loopback address from a fresh temporary folder that holds the
 * served content as content.bin, then polls the "port" file the script writes once it listens.
 * Site builds the base URL from the address and that port. Requests reads the script's
 * requests.log line by line, and ForgetRequests deletes that log so later reads return only newer
 * lines. ReadSentCookies turns one logged line into its host, path and cookie names.
 */
#include "tests/servers/cookie_site_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_home.h"

namespace testservers {

CookieSiteServer::CookieSiteServer(const std::string& address, const std::string& content)
    : address_(address), dir_(testsupport::MakeTempDir("cookie-site")) {
  using namespace std::chrono_literals;
  testsupport::WriteFile(dir_ + "/content.bin", content);
  const std::string script = std::string(TRUVANE_TEST_SERVERS_DIR) + "/cookie_site_server.py";
  process_ = ServerProcess({"/bin/sh", "-c", "cd '" + dir_ + "' && exec python3 '" + script + "' " + address},
                           dir_ + "/stdout.log");
  // Python takes seconds to start on a loaded machine; the port is written once it listens.
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       port_ == 0 && std::chrono::steady_clock::now() < until;) {
    std::ifstream in(dir_ + "/port");
    // A missing or half-written file leaves port_ at 0, so the loop retries every 10 ms until the
    // 60 s deadline.
    if (!(in >> port_)) port_ = 0;
    if (port_ == 0) std::this_thread::sleep_for(10ms);
  }
  // Records a test failure without throwing; the object stays usable with port 0.
  if (port_ == 0) ADD_FAILURE() << "the cookie site on " << address << " did not start";
}

std::string CookieSiteServer::Site() const {
  return "http://" + address_ + ":" + std::to_string(port_);
}

std::vector<std::string> CookieSiteServer::Requests() const {
  std::ifstream in(dir_ + "/requests.log");
  std::vector<std::string> lines;
  // A missing log yields an empty vector rather than an error.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void CookieSiteServer::ForgetRequests() const {
  std::filesystem::remove(dir_ + "/requests.log");
}

SentCookies ReadSentCookies(const std::string& line) {
  SentCookies sent;
  std::istringstream in(line);
  std::string host, method, path;
  in >> host >> method >> path;
  // The method is read only to skip it; "where" keeps just host and path.
  sent.where = host + " " + path;
  const auto at = line.find(" cookie=");
  // 8 is the length of " cookie="; with no such marker the line carried no cookies and names stays
  // empty.
  const std::string rest = at == std::string::npos ? std::string() : line.substr(at + 8);
  for (std::size_t begin = 0; begin < rest.size();) {
    std::size_t end = rest.find(';', begin);
    if (end == std::string::npos) end = rest.size();
    std::string pair = rest.substr(begin, end - begin);
    while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
    // Only the text before '=' is kept, and the set drops repeats: "a=1; b=2; a=3" gives {a, b}; a
    // pair without '=' is kept whole.
    if (!pair.empty()) sent.names.insert(pair.substr(0, pair.find('=')));
    begin = end + 1;
  }
  return sent;
}

}  // namespace testservers
