// The file-hosting service's answers: the API's short number and a chunk script's reply
// lines, whatever a server (or something posing as one) sends back.

#include <string>

#include "app/upload/engine/file_host_upload.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto number = upload::ParseFileHostAPIBody(text)) TRUVANE_FUZZ_CHECK(*number >= 0 && size < 64);
  // Each link is a piece of the reply.
  const upload::FileHostReply reply = upload::ParseFileHostReply(text);
  for (const std::string* part : {&reply.fileID, &reply.killCode, &reply.killURL, &reply.downloadURL})
    TRUVANE_FUZZ_CHECK(part->size() <= size);
  if (reply.chunkCount) TRUVANE_FUZZ_CHECK(*reply.chunkCount >= 0);
  return 0;
}
