#pragma once
// FTP servers on 127.0.0.1 for integration tests.
//
//   vsftpd    a real server with a local user of its own (made for the fixture and
//             removed with it) and explicit FTPS; the user's home is FilesDir()
//   scripted  ftp_scripted_server.py: replies real servers do not give (see the script)
//   pyftpdlib the FTP server many Python tools and devices embed, with explicit TLS and,
//             as some servers are, without MDTM; its files under FilesDir()
//
// vsftpd runs as root and becomes the user, so the user's home lives in a folder of
// its own under /tmp that the user can reach (the tests' temporary home is private).

#include <string>
#include <vector>

#include "tests/servers/test_certificates.h"
#include "tests/servers/test_servers.h"

namespace testservers {

class VsftpdServer {
 public:
  struct Options {
    bool require_ssl_reuse = false;  // vsftpd's default is yes: data TLS must resume the control session
    int max_rate = 0;                // bytes per second per session; 0: unlimited
    bool log_protocol = false;       // every command and reply into ProtocolLog()
    bool refuse_rest = false;        // REST is refused (550): files come from their start
    // The login is confined to its home, which it sees as the top folder "/"; otherwise it
    // sees the whole tree and logs in to its home below the top.
    bool chroot = false;
  };
  explicit VsftpdServer(const Options& options);
  VsftpdServer() : VsftpdServer(Options{}) {}
  ~VsftpdServer();
  VsftpdServer(const VsftpdServer&) = delete;
  VsftpdServer& operator=(const VsftpdServer&) = delete;

  int Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // The user's home (its login directory).
  const std::string& FilesDir() const { return home_; }
  // Writes a file into the home, owned by the user.
  void PutFile(const std::string& name, const std::string& contents) const;
  // Makes a folder in the home (its parents must exist), owned by the user.
  void MakeFolder(const std::string& name) const;
  const TestIdentity& Identity() const { return identity_; }
  std::string Url(const std::string& scheme, const std::string& path) const;
  bool ok() const { return process_.running(); }
  // The commands the clients sent ("REST 1000", "RETR f"...), in order, with log_protocol.
  std::vector<std::string> Commands() const;
  // The whole protocol log with log_protocol: commands, replies and the server's own notes.
  std::string ProtocolLog() const;

 private:
  std::string dir_, home_, user_, password_;
  int port_ = 0;
  TestIdentity identity_;
  ServerProcess process_;
};

class PyftpdlibServer {
 public:
  struct Options {
    bool tls = false;  // explicit TLS (AUTH TLS), with Identity()
    bool mdtm = true;  // false: MDTM is an unknown command (500)
    int rate = 0;      // bytes per second per data connection; 0: unlimited
    // A login starts in this folder under FilesDir() (made by the server) rather than in
    // FilesDir(), the server's top folder; empty: in the top folder.
    std::string login_folder{};
  };
  explicit PyftpdlibServer(const Options& options);
  PyftpdlibServer() : PyftpdlibServer(Options{}) {}

  int Port() const { return port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& FilesDir() const { return root_; }
  void PutFile(const std::string& name, const std::string& contents) const;
  const TestIdentity& Identity() const { return identity_; }
  // "scheme://user:password@127.0.0.1:port/name".
  std::string Url(const std::string& scheme, const std::string& name) const;
  bool ok() const { return process_.running(); }
  // The commands received so far, in order, over all connections.
  std::vector<std::string> Commands() const;
  // What the server logged (its own account of connections and transfers).
  std::string Log() const;

 private:
  std::string dir_, root_;
  std::string user_ = "pyuser";
  std::string password_ = "py-secret";
  int port_ = 0;
  TestIdentity identity_;
  ServerProcess process_;
};

class ScriptedFtpServer {
 public:
  explicit ScriptedFtpServer(const std::string& scenario);
  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  bool ok() const { return process_.running(); }
  // The file every RETR sends: 10240 bytes in which no 256-byte block repeats.
  static std::string File();
  // The commands received so far, in order, over all connections.
  std::vector<std::string> Commands() const;
  // The bytes the server holds under `name` after its last store, in the scenarios that
  // keep them (see the script); empty when none was stored.
  std::string Stored(const std::string& name) const;
  // slow-store scenarios: `bytes` are added to what the server holds of `name` at the next
  // SIZE, as another session's write would add them.
  void AddForeignBytes(const std::string& name, const std::string& bytes) const;

 private:
  std::string dir_;
  int port_ = 0;
  ServerProcess process_;
};

}  // namespace testservers
