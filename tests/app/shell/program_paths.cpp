/*
 * Hands out the build's program paths from macros given only when compiling this file.
 */
#include "tests/app/shell/program_paths.h"

namespace programtest {

const char* TruvanePath() {
  return TRUVANE_PATH;
}
const char* TruvaneSendPath() {
  return TRUVANE_SEND_PATH;
}

}  // namespace programtest
