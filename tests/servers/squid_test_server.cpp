/*
 * Runs squid as a proxy on a reserved loopback port, from a configuration generated in a fresh
 * /tmp folder. The constructor checks for the binary, makes the folder reachable by the proxy user
 * and writes squid.conf. When a user is given, it also writes a password file with Basic auth
 * rules. It then starts squid in the foreground and waits for the port to accept. Each failure
 * records a gtest failure and returns, or stops the process, instead of throwing. The destructor
 * stops squid and removes the folder.
 */
#include "tests/servers/squid_test_server.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_home.h"

namespace testservers {
namespace {

// The password as basic_ncsa_auth reads it: crypt's MD5 form, made by openssl.
std::string HashedPassword(const std::string& password, const std::string& dir) {
  const std::string out = dir + "/hash.txt";
  // -apr1 gives the Apache MD5 form; the output goes through a file because std::system returns
  // only the exit status.
  const std::string command = "openssl passwd -apr1 '" + password + "' > '" + out + "' 2>/dev/null";
  // On failure the hash is empty, and the passwd line is written with it anyway.
  if (std::system(command.c_str()) != 0) return {};
  // openssl ends the hash with a newline, stripped below so that the passwd entry stays one line.
  std::string hash = testsupport::ReadFile(out);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return hash;
}

}  // namespace

SquidServer::SquidServer(const Options& options) {
  const std::string squid = "/usr/sbin/squid";
  if (access(squid.c_str(), X_OK) != 0) {
    ADD_FAILURE() << "squid is not installed (scripts/setup.sh installs it)";
    return;
  }
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/truvane-squid-XXXXXX";
  if (!mkdtemp(pattern)) {
    ADD_FAILURE() << "no temporary folder for squid";
    return;
  }
  dir_ = pattern;
  // 0755 so that squid, once it drops to its own user, can traverse the folder and read the
  // configuration.
  chmod(dir_.c_str(), 0755);
  // squid writes its logs and pid file as its own user.
  if (const passwd* pw = getpwnam("proxy")) chown(dir_.c_str(), pw->pw_uid, pw->pw_gid);
  // Port 0 when no port could be reserved; the wait below then fails and reports it.
  port_ = FreeLoopbackPort();

  std::ofstream conf(dir_ + "/squid.conf");
  conf << "http_port 127.0.0.1:" << port_ << "\nicp_port 0\nhtcp_port 0\npinger_enable off\n"
       << "pid_filename " << dir_ << "/squid.pid\ncache_log " << dir_ << "/cache.log\n"
       << "access_log stdio:" << dir_ << "/access.log\ncache_store_log none\ncoredump_dir " << dir_
       << "\nnetdb_filename none\ncache deny all\ncache_mem 8 MB\nshutdown_lifetime 0 seconds\n"
       << "cache_effective_user proxy\nftp_passive on\n";
  if (options.slice_ranges) conf << "range_offset_limit -1\n";
  if (!options.user.empty()) {
    const std::string hash = HashedPassword(options.password, dir_);
    std::ofstream(dir_ + "/passwd") << options.user << ":" << hash << "\n";
    chmod((dir_ + "/passwd").c_str(), 0644);
    conf << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << dir_ << "/passwd\n"
         << "auth_param basic children 2 startup=1\nauth_param basic realm truvane test proxy\n"
         << "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n";
  } else {
    // Only loopback listens.
    conf << "http_access allow all\n";
  }
  // Closed here so that the configuration is flushed before squid reads it.
  conf.close();
  // -N: one process in the foreground, so its PID is the one to kill.
  process_ = ServerProcess({squid, "-N", "-f", dir_ + "/squid.conf"}, dir_ + "/stdout.log");
  if (!WaitUntilAccepting(port_)) {
    ADD_FAILURE() << "squid did not start: " << testsupport::ReadFile(dir_ + "/stdout.log")
                  << testsupport::ReadFile(dir_ + "/cache.log");
    process_.Stop();
  }
}

SquidServer::~SquidServer() {
  process_.Stop();
  // dir_ is empty when the constructor returned before mkdtemp succeeded.
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string SquidServer::AccessLog() const {
  return testsupport::ReadFile(dir_ + "/access.log");
}

}  // namespace testservers
