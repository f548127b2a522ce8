#pragma once
// A recording org.freedesktop.FileManager1 on a private session bus: what the desktop's
// file manager is to the program. It keeps every ShowFolders, ShowItems and
// ShowItemProperties call it is sent, with the URIs, and answers each at once.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/servers/private_session_bus.h"

namespace testservers {

struct FileManagerCall {
  std::string method;  // "ShowFolders", "ShowItems" or "ShowItemProperties"
  std::vector<std::string> uris;
  bool operator==(const FileManagerCall&) const = default;
};

class FileManagerService {
 public:
  // Starts a bus of its own and the service on it; ok() once the service owns its name
  // (bounded).
  FileManagerService();
  ~FileManagerService();
  FileManagerService(const FileManagerService&) = delete;
  FileManagerService& operator=(const FileManagerService&) = delete;

  bool ok() const;
  const std::string& BusAddress() const { return bus_.Address(); }

  std::vector<FileManagerCall> Calls() const;
  // Waits, bounded, until at least `count` calls have come; the calls so far.
  std::vector<FileManagerCall> WaitForCalls(std::size_t count,
                                            std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  struct Impl;

 private:
  PrivateSessionBus bus_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testservers
