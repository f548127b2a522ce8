#pragma once
// Which version of a file an FTP server has, and what it means for a connection that is
// about to continue the bytes already received.
//
// FTP has no validator of its own: the version is the file's size (SIZE) and its time
// (MDTM) where the server tells them. The download keeps both (the size as the download's
// size, the time in the mirror's entry) and every connection learns them again before
// its REST, so that no byte of another version is ever joined to those held. A server
// without MDTM is judged by the size alone.

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

struct FTPFileVersion {
  std::int64_t size = -1;               // negative when not known
  std::optional<std::string> modified;  // MDTM's time, as ParseFTPModificationTimeReply gives it
};

enum class FTPResumeVerdict {
  kGoOn,          // the same version (as far as either side tells): fetch from the offset
  kAlreadyWhole,  // the same version, and the offset is its end: every byte is held
  kChanged,       // another version, or an offset past the file's end: start again
};

// `held`: the version the download's bytes belong to; `answer`: what the server says now;
// `offset`: where the connection would continue. Only what both sides know is compared.
FTPResumeVerdict JudgeFTPResume(const FTPFileVersion& held, const FTPFileVersion& answer,
                                std::int64_t offset);

}  // namespace engine
