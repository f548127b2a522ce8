/*
 * Returns the version text that the build defines as TRUVANE_VERSION.
 */
#include "app/util/helpers/program_version.h"

namespace util {

const char* ProgramVersion() {
  return TRUVANE_VERSION;
}

}  // namespace util
