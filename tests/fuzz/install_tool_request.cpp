// What the install tool reads from whoever starts it (it runs as root): the 32-byte
// authorization, a length-prefixed property list, then the end; and what it then makes of
// the request. Also the program's reading of a tool's response from the same bytes.

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "app/util/install/install_request.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

const std::string kSupport = "/usr/lib/truvane";

// A file system in which every item is sound, so only the request decides.
util::PathFacts SoundFacts(const std::string&) {
  return {util::PathFacts::Kind::kFolder, 0, 0755};
}

// The bytes as a descriptor the readers can read to the end.
int DescriptorWith(std::string_view bytes) {
  const int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  if (const int fd = DescriptorWith(input); fd >= 0) {
    util::ToolInput tool;
    const runtime::Status status = util::ReadToolInput(fd, tool);
    TRUVANE_FUZZ_CHECK((status == 0) == tool.request.IsDictionary());
    if (status == 0) {
      const util::ValidatedRequest v = util::ValidateInstallRequest(tool.request, {kSupport, 0}, SoundFacts);
      if (v.Accepted()) {
        TRUVANE_FUZZ_CHECK(v.operation == 1 || v.operation == 3 || v.operation == 4 || v.operation == 5);
        TRUVANE_FUZZ_CHECK(v.operation == 3 || v.source.rfind(kSupport + "/", 0) == 0);
        TRUVANE_FUZZ_CHECK(v.source.find("/..") == std::string::npos);
      }
    }
    ::close(fd);
  }
  // A response read from a descriptor that is no socket: descriptors named cannot arrive.
  if (const int fd = DescriptorWith(input); fd >= 0) {
    values::Value response;
    const runtime::Status status = util::ReceiveResponseWithDescriptors(fd, response);
    TRUVANE_FUZZ_CHECK((status == 0) == response.IsDictionary());
    TRUVANE_FUZZ_CHECK(status != 0 || response.Find(util::kDescriptorsKey) == nullptr ||
                       response.Find(util::kDescriptorsKey)->Count() == 0);
    ::close(fd);
  }
  return 0;
}
