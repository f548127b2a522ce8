#include "app/engine/ftp/ftp_file_version.h"

namespace engine {

FTPResumeVerdict JudgeFTPResume(const FTPFileVersion& held, const FTPFileVersion& answer,
                                std::int64_t offset) {
  if (held.size >= 0 && answer.size >= 0 && held.size != answer.size) return FTPResumeVerdict::kChanged;
  if (held.modified && answer.modified && *held.modified != *answer.modified)
    return FTPResumeVerdict::kChanged;
  if (offset > 0 && answer.size >= 0 && offset >= answer.size) {
    // A download whose last bytes came just before the program ended resumes at the end:
    // nothing is missing. Past the end, the file cannot be the one the bytes came from.
    return offset == answer.size ? FTPResumeVerdict::kAlreadyWhole : FTPResumeVerdict::kChanged;
  }
  return FTPResumeVerdict::kGoOn;
}

}  // namespace engine
