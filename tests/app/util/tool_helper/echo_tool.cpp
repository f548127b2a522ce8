// A stand-in for the install tool that speaks its protocol without any rights: the
// request's "mode" says how it behaves, so the runner's tests can make it answer, pass
// descriptors, break the protocol or exit in every way the real tool could.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/util/install/privileged_tool_runner.h"

namespace {

constexpr int kIn = 0;
constexpr int kOut = 1;

int WriteRawLength(std::uint32_t length) {
  return util::WriteAll(kOut, &length, sizeof length);
}

}  // namespace

int main() {
  util::Authorization authorization{};
  if (util::ReadAll(kIn, authorization.data(), authorization.size()) != 0) return 4;
  values::Value request;
  if (util::ReadDictionaryFromDescriptor(kIn, request) != 0) return 1;
  const std::string mode = request.Find("mode") ? request.Find("mode")->StringOr("") : "";
  const int status = request.Find("status") ? static_cast<int>(request.Find("status")->Int64Or(0)) : 0;

  if (mode == "echo") {
    values::Value response{{"authorization", values::Data{{authorization.begin(), authorization.end()}}},
                           {"request", request}};
    return util::WriteDictionaryToDescriptor(response, kOut) == 0 ? status : 4;
  }
  if (mode == "exit") return status;
  if (mode == "signal") {
    ::raise(SIGKILL);
    return 4;
  }
  if (mode == "length") {
    WriteRawLength(static_cast<std::uint32_t>(request.Find("length")->Int64Or(0)));
    return status;
  }
  if (mode == "fds") {
    std::vector<int> fds;
    if (const values::Array* paths = request.Find("paths") ? request.Find("paths")->AsArray() : nullptr) {
      for (const values::Value& p : *paths) fds.push_back(::open(p.StringOr("").c_str(), O_RDONLY));
    }
    return util::SendResponseWithDescriptors(kOut, values::Value{{"sent", static_cast<int>(fds.size())}},
                                             fds) == 0
               ? status
               : 4;
  }
  if (mode == "fds not array") {
    values::Value response{{util::kDescriptorsKey, "none"}};
    return util::WriteDictionaryToDescriptor(response, kOut) == 0 ? status : 4;
  }
  if (mode == "byte without descriptor") {
    values::Value response{{util::kDescriptorsKey, values::Array{values::Value(5)}}};
    if (util::WriteDictionaryToDescriptor(response, kOut) != 0) return 4;
    const char d = 'D';
    util::WriteAll(kOut, &d, 1);
    return status;
  }
  if (mode == "fewer descriptors") {
    // Names two, sends one, then ends.
    values::Value response{{util::kDescriptorsKey, values::Array{values::Value(5), values::Value(6)}}};
    if (util::WriteDictionaryToDescriptor(response, kOut) != 0) return 4;
    const int fd = ::open("/dev/null", O_RDONLY);
    util::SendDescriptor(kOut, fd);
    return status;
  }
  return 1;
}
