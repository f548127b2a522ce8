/*
 * Starts file_host_server.py on a free loopback port and treats the start as good only when the
 * script writes exactly "listening\n" into a "start" file in the shared folder; any other outcome
 * stops the process and retries on a new port, up to five times. After startup, Held, Release and
 * Requests all work through files in that same folder: per-file contents, a release marker and the
 * request log.
 */
#include "tests/servers/file_host_test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/temp_home.h"

namespace testservers {

FileHostServer::FileHostServer(const std::string& faults) {
  dir_ = testsupport::MakeTempDir("filehost");
  const std::string python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) {
    ADD_FAILURE() << "python3 is not installed";
    return;
  }
  // A port found free may be taken by another test program's server before this one binds
  // it; that server would then answer in its place. The stand-in says which happened.
  const std::string start = dir_ + "/start";
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Clears the previous attempt's file so a stale "start" cannot be taken for this attempt's
    // answer.
    std::filesystem::remove(start);
    port_ = FreeLoopbackPort();
    process_ = ServerProcess({python, std::string(TRUVANE_TEST_SERVERS_DIR) + "/file_host_server.py",
                              std::to_string(port_), dir_, faults},
                             dir_ + "/server.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(start) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Any other content, or none within 30 s, means this attempt failed, so it is stopped and a
    // new port is tried.
    if (std::filesystem::exists(start) && testsupport::ReadFile(start) == "listening\n") return;
    process_.Stop();
  }
  // Reached only after all five attempts failed; ok() then reports false.
  ADD_FAILURE() << "file-hosting stand-in did not start: " << testsupport::ReadFile(dir_ + "/server.log");
}

std::string FileHostServer::Held(const std::string& fileID) const {
  const std::string path = dir_ + "/file-" + fileID;
  // A file never held and a file held with no bytes both give an empty string.
  return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::string();
}

void FileHostServer::Release() const {
  // Only the presence of the release file matters; its content is empty.
  testsupport::WriteFile(dir_ + "/release", "");
}

std::string FileHostServer::Requests() const {
  const std::string path = dir_ + "/requests.log";
  return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::string();
}

}  // namespace testservers
