#include "tests/servers/ftp_test_servers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/temp_home.h"

namespace testservers {
namespace {

// Runs an administration command (arguments quoted for the shell, output to a log);
// true when it exited 0.
bool RunQuietly(const std::vector<std::string>& argv, const std::string& input = "") {
  const std::string log = testsupport::MakeTempDir("cmd") + "/out.log";
  std::string line;
  for (const auto& a : argv) line += "'" + a + "' ";
  if (!input.empty()) line = "printf '%s\\n' '" + input + "' | " + line;
  return std::system((line + ">" + log + " 2>&1").c_str()) == 0;
}

// The system's user files take one writer at a time, and a writer that finds them locked
// gives up after 15 s. On a busy disk many test processes making and removing their users at
// once passed that: each now waits its turn here (bounded), and a change is tried again.
class UserFilesTurn {
 public:
  UserFilesTurn() : fd_(::open("/tmp/truvane-test-users.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~UserFilesTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  UserFilesTurn(const UserFilesTurn&) = delete;
  UserFilesTurn& operator=(const UserFilesTurn&) = delete;

 private:
  int fd_;
};

bool ChangeUsers(const std::vector<std::string>& argv, const std::string& input = "") {
  UserFilesTurn turn;
  for (int attempt = 0; attempt < 3; ++attempt)
    if (RunQuietly(argv, input)) return true;
  return false;
}

}  // namespace

VsftpdServer::VsftpdServer(const Options& options) {
  char pattern[] = "/tmp/truvane-vsftpd-XXXXXX";
  if (!mkdtemp(pattern)) {
    ADD_FAILURE() << "no temporary folder for vsftpd";
    return;
  }
  dir_ = pattern;
  chmod(dir_.c_str(), 0755);
  home_ = dir_ + "/home";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(dir_ + "/empty");
  // One user per fixture: tests in other processes may run side by side.
  user_ = "tvftp" + std::to_string(getpid() % 1000000);
  password_ = "pw-" + std::to_string(getpid());
  {
    UserFilesTurn turn;
    RunQuietly({"userdel", user_});
  }
  if (!ChangeUsers({"useradd", "-M", "-d", home_, "-s", "/bin/bash", user_}) ||
      // A cheap hash: every connection of a download logs in, and the system's default
      // (yescrypt here) costs near a fifth of a second of CPU for each check. The password
      // guards nothing but a test.
      !ChangeUsers({"chpasswd", "--crypt-method", "SHA512", "--sha-rounds", "1000"},
                   user_ + ":" + password_)) {
    ADD_FAILURE() << "cannot make the FTP user " << user_;
    return;
  }
  if (const passwd* pw = getpwnam(user_.c_str())) chown(home_.c_str(), pw->pw_uid, pw->pw_gid);

  identity_ = MakeSelfSigned({});
  const std::string chain = WriteIdentity(identity_, dir_, "server");
  port_ = FreeLoopbackPort();
  const int pasv_low = ReserveLoopbackPorts(21);
  const std::string conf = dir_ + "/vsftpd.conf";
  std::ofstream(conf)
      << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_
      << "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
      << "pam_service_name=vsftpd\nsecure_chroot_dir=" << dir_ << "/empty\n"
      << "pasv_enable=YES\npasv_min_port=" << pasv_low << "\npasv_max_port=" << pasv_low + 20
      << "\npasv_address=127.0.0.1\nssl_enable=YES\nrsa_cert_file=" << chain
      << "\nrsa_private_key_file=" << dir_ << "/server.key\n"
      << "force_local_logins_ssl=NO\nforce_local_data_ssl=NO\n"
      << "require_ssl_reuse=" << (options.require_ssl_reuse ? "YES" : "NO")
      << "\nseccomp_sandbox=NO\nlocal_umask=022\nconnect_from_port_20=NO\ndelay_failed_login=0\n"
      // vsftpd puts each connection's processes into new network, process and IPC
      // namespaces by default: work for every connection of every download, guarding
      // nothing on a server that only a test on loopback reaches.
      << "isolate=NO\nisolate_network=NO\n";
  if (options.refuse_rest) std::ofstream(conf, std::ios::app) << "cmds_denied=REST\n";
  // The home belongs to the user and is writable, which vsftpd refuses as a chroot unless
  // told otherwise.
  if (options.chroot)
    std::ofstream(conf, std::ios::app) << "chroot_local_user=YES\nallow_writeable_chroot=YES\n";
  if (options.max_rate > 0)
    std::ofstream(conf, std::ios::app) << "local_max_rate=" << options.max_rate << "\n";
  if (options.log_protocol) {
    std::ofstream(conf, std::ios::app) << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
                                       << "vsftpd_log_file=" << dir_ << "/protocol.log\n";
  } else {
    std::ofstream(conf, std::ios::app) << "xferlog_enable=NO\n";
  }
  process_ = ServerProcess({"/usr/sbin/vsftpd", conf}, dir_ + "/vsftpd.log");
  if (!WaitUntilAccepting(port_)) {
    ADD_FAILURE() << "vsftpd did not start: " << testsupport::ReadFile(dir_ + "/vsftpd.log");
    process_.Stop();
  }
}

VsftpdServer::~VsftpdServer() {
  process_.Stop();
  if (!user_.empty()) ChangeUsers({"userdel", user_});
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void VsftpdServer::PutFile(const std::string& name, const std::string& contents) const {
  const std::string path = home_ + "/" + name;
  std::ofstream(path, std::ios::binary) << contents;
  if (const passwd* pw = getpwnam(user_.c_str())) chown(path.c_str(), pw->pw_uid, pw->pw_gid);
}

void VsftpdServer::MakeFolder(const std::string& name) const {
  const std::string path = home_ + "/" + name;
  ::mkdir(path.c_str(), 0755);
  if (const passwd* pw = getpwnam(user_.c_str())) chown(path.c_str(), pw->pw_uid, pw->pw_gid);
}

std::vector<std::string> VsftpdServer::Commands() const {
  // Lines look like: "... [pid 12] [user] FTP command: Client "127.0.0.1", "REST 1000"".
  std::vector<std::string> out;
  std::ifstream in(dir_ + "/protocol.log");
  const std::string marker = "FTP command: Client \"127.0.0.1\", \"";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string command = line.substr(at + marker.size());
    if (!command.empty() && command.back() == '"') command.pop_back();
    out.push_back(command);
  }
  return out;
}

std::string VsftpdServer::ProtocolLog() const {
  return testsupport::ReadFile(dir_ + "/protocol.log");
}

std::string VsftpdServer::Url(const std::string& scheme, const std::string& path) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

PyftpdlibServer::PyftpdlibServer(const Options& options) {
  dir_ = testsupport::MakeTempDir("pyftpdlib");
  root_ = dir_ + "/files";
  std::filesystem::create_directories(root_);
  port_ = FreeLoopbackPort();
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(TRUVANE_TEST_SERVERS_DIR) + "/pyftpdlib_server.py",
                                   std::to_string(port_),
                                   root_,
                                   user_,
                                   password_,
                                   dir_ + "/commands.log"};
  if (options.tls) {
    identity_ = MakeSelfSigned({});
    argv.insert(argv.end(), {"--tls", WriteIdentity(identity_, dir_, "server"), dir_ + "/server.key"});
  }
  if (!options.mdtm) argv.push_back("--no-mdtm");
  if (options.rate > 0) argv.insert(argv.end(), {"--rate", std::to_string(options.rate)});
  if (!options.login_folder.empty()) {
    std::filesystem::create_directories(root_ + "/" + options.login_folder);
    argv.insert(argv.end(), {"--login-folder", options.login_folder});
  }
  process_ = ServerProcess(argv, dir_ + "/server.log");
  if (!WaitUntilAccepting(port_)) {
    ADD_FAILURE() << "pyftpdlib did not start: " << testsupport::ReadFile(dir_ + "/server.log");
    process_.Stop();
  }
}

void PyftpdlibServer::PutFile(const std::string& name, const std::string& contents) const {
  testsupport::WriteFile(root_ + "/" + name, contents);
}

std::string PyftpdlibServer::Url(const std::string& scheme, const std::string& name) const {
  return scheme + "://" + user_ + ":" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::vector<std::string> PyftpdlibServer::Commands() const {
  std::vector<std::string> out;
  std::ifstream in(dir_ + "/commands.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string PyftpdlibServer::Log() const {
  return testsupport::ReadFile(dir_ + "/server.log");
}

ScriptedFtpServer::ScriptedFtpServer(const std::string& scenario) {
  dir_ = testsupport::MakeTempDir("scriptedftp");
  port_ = FreeLoopbackPort();
  process_ =
      ServerProcess({"/usr/bin/python3", std::string(TRUVANE_TEST_SERVERS_DIR) + "/ftp_scripted_server.py",
                     std::to_string(port_), scenario, dir_ + "/commands.log"},
                    dir_ + "/server.log");
  if (!WaitUntilAccepting(port_)) {
    ADD_FAILURE() << "scripted FTP server did not start: " << testsupport::ReadFile(dir_ + "/server.log");
    process_.Stop();
  }
}

std::string ScriptedFtpServer::Url(const std::string& path) const {
  return "ftp://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ScriptedFtpServer::File() {
  std::string file;
  for (int i = 0; i < 10240; ++i) file.push_back(static_cast<char>((i * 7 + (i >> 8) * 13) & 0xff));
  return file;
}

std::vector<std::string> ScriptedFtpServer::Commands() const {
  std::vector<std::string> out;
  std::ifstream in(dir_ + "/commands.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string ScriptedFtpServer::Stored(const std::string& name) const {
  return testsupport::ReadFile(dir_ + "/stored-" + name);
}

void ScriptedFtpServer::AddForeignBytes(const std::string& name, const std::string& bytes) const {
  testsupport::WriteFile(dir_ + "/append-" + name, bytes);
}

}  // namespace testservers
