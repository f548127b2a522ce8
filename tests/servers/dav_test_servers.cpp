/*
 * Writes a config for each kind of WebDAV server into its own temporary folder, picks ports with
 * FreeLoopbackPort, starts the process and waits until it accepts connections. On any startup
 * failure the constructor records a test failure and stops the process, so ok() reports false
 * rather than the constructor throwing. NginxDavServer first starts a ScriptedDavServer that uses
 * nginx's document root as its data folder, then proxies PROPFIND to it, so both see the same
 * files.
 */
#include "tests/servers/dav_test_servers.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/temp_home.h"

namespace testservers {

namespace {

// Returns the first candidate that is executable, or an empty string when none is.
std::string FindFirst(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    if (access(c.c_str(), X_OK) == 0) return c;
  }
  return {};
}

// Lowercase hex of the MD5 digest, two characters per byte, so 32 characters for MD5's 16 bytes;
// htdigest lines store this hash of "user:realm:password".
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

}  // namespace

LighttpdDavServer::LighttpdDavServer(Auth auth, const TestIdentity* https, const std::string& publicPrefix) {
  dir_ = testsupport::MakeTempDir("lighttpd");
  www_ = dir_ + "/www";
  std::filesystem::create_directories(www_);
  std::filesystem::create_directories(dir_ + "/tmp");
  // The https port is picked later and only when an identity is given; without one it stays 0.
  http_port_ = FreeLoopbackPort();
  const std::string d = dir_;
  std::string conf = "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\", \"mod_accesslog\"" +
                     std::string(https ? ", \"mod_openssl\"" : "") +
                     ")\n"
                     "server.bind = \"127.0.0.1\"\n"
                     "server.port = " +
                     std::to_string(http_port_) + "\nserver.document-root = \"" + www_ +
                     "\"\nserver.errorlog = \"" + d + "/error.log\"\nserver.pid-file = \"" + d +
                     "/lighttpd.pid\"\nserver.upload-dirs = (\"" + d +
                     "/tmp\")\n"
                     "mimetype.assign = (\"\" => \"application/octet-stream\")\n"
                     "accesslog.filename = \"" +
                     d +
                     "/access.log\"\naccesslog.format = \"%m %U %>s\"\n"
                     "webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\n"
                     // A PUT with a Content-Range writes into the file: uploads resume so.
                     "webdav.opts = (\"deprecated-unsafe-partial-put\" => \"enable\")\n";
  // Basic and Digest share the same htdigest user file; only the auth.require method differs.
  if (auth != Auth::kNone) {
    testsupport::WriteFile(d + "/htdigest", std::string(kUser) + ":" + kRealm + ":" +
                                                Md5Hex(std::string(kUser) + ":" + kRealm + ":" + kPassword) +
                                                "\n");
    const std::string method = auth == Auth::kBasic ? "basic" : "digest";
    conf += "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" + d + "/htdigest\"\n";
    const std::string require = "auth.require = (\"/\" => (\"method\" => \"" + method +
                                "\", \"realm\" => \"" + kRealm + "\", \"require\" => \"valid-user\"))\n";
    if (publicPrefix.empty()) {
      conf += require;
    } else {
      // Anyone may read the public folder; every other place, and any change, needs the user.
      conf += "$HTTP[\"url\"] !~ \"^" + publicPrefix + "($|/)\" {\n  " + require + "}\n";
      conf += "else $HTTP[\"request-method\"] !~ \"^(GET|HEAD|OPTIONS|PROPFIND)$\" {\n  " + require + "}\n";
    }
  }
  if (https) {
    https_port_ = FreeLoopbackPort();
    // The chain path comes back from WriteIdentity, while the key is expected beside it as
    // server.key in the same folder.
    const std::string chain = WriteIdentity(*https, d, "server");
    conf += "$SERVER[\"socket\"] == \"127.0.0.1:" + std::to_string(https_port_) +
            "\" {\n  ssl.engine = \"enable\"\n  ssl.pemfile = \"" + chain + "\"\n  ssl.privkey = \"" + d +
            "/server.key\"\n}\n";
  }
  testsupport::WriteFile(d + "/lighttpd.conf", conf);
  const std::string lighttpd = FindFirst({"/usr/sbin/lighttpd", "/usr/bin/lighttpd"});
  // Returning here leaves process_ default-built, so ok() tells the test the server is absent.
  if (lighttpd.empty()) {
    ADD_FAILURE() << "lighttpd is not installed (scripts/setup.sh installs it)";
    return;
  }
  process_ = ServerProcess({lighttpd, "-D", "-f", d + "/lighttpd.conf"}, d + "/stdout.log");
  bool up = WaitUntilAccepting(http_port_);
  // The https port is waited on only when the http side came up.
  if (https) up = up && WaitUntilAccepting(https_port_);
  if (!up) {
    ADD_FAILURE() << "lighttpd did not start: " << testsupport::ReadFile(d + "/stdout.log")
                  << testsupport::ReadFile(d + "/error.log");
    process_.Stop();
  }
}

std::vector<std::string> LighttpdDavServer::Requests() const {
  std::vector<std::string> out;
  // Each line follows the accesslog.format set above: method, URL path, final status.
  std::istringstream in(testsupport::ReadFile(dir_ + "/access.log"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string LighttpdDavServer::HostPort(bool secure) const {
  return "127.0.0.1:" + std::to_string(secure ? https_port_ : http_port_);
}

ScriptedDavServer::ScriptedDavServer(const std::string& dataDir) {
  dir_ = testsupport::MakeTempDir("scripteddav");
  data_ = dataDir.empty() ? dir_ + "/data" : dataDir;
  std::filesystem::create_directories(data_);
  port_ = FreeLoopbackPort();
  const std::string python = FindFirst({"/usr/bin/python3", "/usr/local/bin/python3"});
  if (python.empty()) {
    ADD_FAILURE() << "python3 is not installed";
    return;
  }
  process_ = ServerProcess({python, std::string(TRUVANE_TEST_SERVERS_DIR) + "/scripted_dav_server.py",
                            std::to_string(port_), dir_ + "/requests.log", data_},
                           dir_ + "/server.log");
  if (!WaitUntilAccepting(port_)) {
    ADD_FAILURE() << "scripted WebDAV server did not start: " << testsupport::ReadFile(dir_ + "/server.log");
    process_.Stop();
  }
}

std::vector<ScriptedDavServer::Request> ScriptedDavServer::Requests() const {
  // One request a line: fields separated by tabs, in the order of Request.
  std::vector<Request> out;
  std::istringstream in(testsupport::ReadFile(dir_ + "/requests.log"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t start = 0;
    while (true) {
      const auto tab = line.find('\t', start);
      // Splits on every tab, so empty fields between tabs are kept in place.
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Pads missing trailing fields with empty strings and drops extras: "PUT\t/a" gives method
    // PUT, path /a and five empty fields.
    f.resize(7);
    out.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
  }
  return out;
}

NginxDavServer::NginxDavServer() {
  dir_ = testsupport::MakeTempDir("nginxdav");
  www_ = dir_ + "/www";
  std::filesystem::create_directories(www_ + "/files");
  std::filesystem::create_directories(dir_ + "/tmp");
  // Started before the config is written, since its port goes into the proxy_pass line.
  propfind_ = std::make_unique<ScriptedDavServer>(www_);
  port_ = FreeLoopbackPort();
  const std::string d = dir_;
  // Only when running as root is the worker user set to root.
  const std::string conf =
      std::string("daemon off;\n") + (geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\npid " +
      d + "/nginx.pid;\nerror_log " + d +
      "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log " + d +
      "/access.log;\n  client_body_temp_path " + d + "/tmp/body;\n  proxy_temp_path " + d +
      "/tmp/proxy;\n  fastcgi_temp_path " + d + "/tmp/fcgi;\n  uwsgi_temp_path " + d +
      "/tmp/uwsgi;\n  scgi_temp_path " + d +
      "/tmp/scgi;\n  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    root " + www_ +
      ";\n    client_max_body_size 0;\n    location /files/ {\n      dav_methods PUT DELETE MKCOL;\n"
      "      create_full_put_path on;\n      if ($request_method = PROPFIND) { proxy_pass http://127.0.0.1:" +
      std::to_string(propfind_->Port()) + "; }\n    }\n  }\n}\n";
  testsupport::WriteFile(d + "/nginx.conf", conf);
  const std::string nginx = FindFirst({"/usr/sbin/nginx", "/usr/bin/nginx"});
  if (nginx.empty()) {
    ADD_FAILURE() << "nginx is not installed (scripts/setup.sh installs it)";
    return;
  }
  process_ =
      ServerProcess({nginx, "-e", d + "/stderr.log", "-p", d, "-c", d + "/nginx.conf"}, d + "/stdout.log");
  if (!WaitUntilAccepting(port_)) {
    ADD_FAILURE() << "nginx did not start: " << testsupport::ReadFile(d + "/error.log");
    process_.Stop();
  }
}

}  // namespace testservers
