#include "tests/servers/file_host_test_server.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_home.h"

namespace testservers {

FileHostServer::FileHostServer(const std::string& faults) {
  dir_ = testsupport::MakeTempDir("filehost");
  port_ = FreeLoopbackPort();
  const std::string python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) {
    ADD_FAILURE() << "python3 is not installed";
    return;
  }
  process_ = ServerProcess({python, std::string(TRUVANE_TEST_SERVERS_DIR) + "/file_host_server.py",
                            std::to_string(port_), dir_, faults},
                           dir_ + "/server.log");
  if (!WaitUntilAccepting(port_)) {
    ADD_FAILURE() << "file-hosting stand-in did not start: " << testsupport::ReadFile(dir_ + "/server.log");
    process_.Stop();
  }
}

std::string FileHostServer::Held(const std::string& fileID) const {
  const std::string path = dir_ + "/file-" + fileID;
  return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::string();
}

std::string FileHostServer::Requests() const {
  const std::string path = dir_ + "/requests.log";
  return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::string();
}

}  // namespace testservers
