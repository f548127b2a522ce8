#pragma once
// Real servers on 127.0.0.1 for integration tests.
//
// Each server runs in its own temporary folder with a generated configuration, on a
// free high port picked just before it starts; the fixture waits until the port
// accepts connections (bounded, a few seconds at most) and kills the process it started,
// by its PID, when the object goes. Nothing listens beyond loopback.
//
//   nginx          plain HTTP and any number of HTTPS servers, each with its own identity
//                  (self-signed, expired, another host's...), files under WwwDir()
//   tinyproxy      an HTTP proxy with CONNECT to any port, optionally with Basic proxy
//                  authentication
//   scripted       scripted_http_server.py: the faults real servers do not make

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/servers/test_certificates.h"

namespace testservers {

// `count` consecutive ports from [low, high) that are free now and that no other test
// process is handed until this one exits; 0 when none could be found.
int ReserveLoopbackPorts(int count, int low = 20000, int high = 32000);
// One such port.
int FreeLoopbackPort();

// A loopback port that refuses connections: bound but never listening, and held while
// the object lives, so that no server of a test running alongside can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }  // 0 when no port could be bound

 private:
  int fd_ = -1;
  int port_ = 0;
};
// Polls until 127.0.0.1:`port` accepts a connection; false after `limit`. The bound is
// generous: on a loaded machine a Python server can take many seconds just to start.
// With `ipv6`, on [::1] instead of 127.0.0.1.
bool WaitUntilAccepting(int port, std::chrono::milliseconds limit = std::chrono::seconds(60),
                        bool ipv6 = false);

// A child process killed (SIGTERM, then SIGKILL) and reaped when the object goes.
class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const std::vector<std::string>& argv, const std::string& log_path);
  ~ServerProcess();
  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }
  void Stop();

 private:
  pid_t pid_ = -1;
};

class NginxServer {
 public:
  // Files under "/locked/" on the HTTP port answer 401 without these Basic credentials.
  static constexpr const char* kLockedUser = "keeper";
  static constexpr const char* kLockedPassword = "locked-secret";

  // `https` names -> identities; each gets its own port. Fails the test when nginx does
  // not come up.
  // With `ipv6` the HTTP port is served on [::1] as well.
  explicit NginxServer(const std::map<std::string, TestIdentity>& https = {}, bool ipv6 = false);
  // Files under "/slow/" on the HTTP port are sent at 64 KB/s a connection.
  // Files under "/noetag/" are sent with a Last-Modified date and no ETag.
  // Files under "/gzipped/" are sent as their ".gz" beside them, "Content-Encoding: gzip",
  // whatever the request asked for.
  int HttpPort() const { return http_port_; }
  int HttpsPort(const std::string& name) const { return https_ports_.at(name); }
  const std::string& WwwDir() const { return www_; }
  // One line per request: method, URI, status, referer="..." cookie="..." agent="..."
  // authorization="..." host="..."
  // (access.log beside it keeps nginx's combined format).
  std::string HeadersLogPath() const { return dir_ + "/headers.log"; }
  bool ok() const { return process_.running(); }

 private:
  std::string dir_, www_;
  int http_port_ = 0;
  std::map<std::string, int> https_ports_;
  ServerProcess process_;
};

class TinyproxyServer {
 public:
  // With a user, clients must send Basic proxy credentials.
  explicit TinyproxyServer(const std::string& user = "", const std::string& password = "");
  int Port() const { return port_; }
  bool ok() const { return process_.running(); }

 private:
  std::string dir_;
  int port_ = 0;
  ServerProcess process_;
};

// scripted_proxy.py: an HTTP proxy (CONNECT included) that asks for Digest proxy
// credentials; every host it is asked for is reached on 127.0.0.1.
class ScriptedDigestProxy {
 public:
  ScriptedDigestProxy(const std::string& user, const std::string& password);
  int Port() const { return port_; }
  bool ok() const { return process_.running(); }
  // One line per request it was asked: "METHOD TARGET ok|refused|none".
  std::vector<std::string> Requests() const;

 private:
  std::string dir_;
  int port_ = 0;
  ServerProcess process_;
};

class ScriptedHttpServer {
 public:
  static constexpr const char* kUser = "user";
  static constexpr const char* kPassword = "secret";
  static constexpr std::size_t kBodySize = 10240;  // bytes 0..255 repeated

  // With `ipv6` it listens on [::1], and Url() names it so.
  explicit ScriptedHttpServer(bool ipv6 = false);
  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  bool ok() const { return process_.running(); }
  // The body that "/ok", "/chunked" and the others send whole.
  static std::string Body();
  // One line per request received: "METHOD TARGET authorization=yes|no".
  std::vector<std::string> Requests() const;
  // The same requests with who asked: "METHOD TARGET referer=... user-agent=...".
  std::vector<std::string> RequestHeaders() const;
  // "/held/NAME" sends the first half of Body() and holds the rest until this is called
  // with NAME (at most 120 s): a download that stays running while the test acts.
  void Release(const std::string& name) const;

 private:
  std::string dir_;
  int port_ = 0;
  bool ipv6_ = false;
  ServerProcess process_;
};

}  // namespace testservers
