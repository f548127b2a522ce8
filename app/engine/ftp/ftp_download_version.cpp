#include "app/engine/ftp/ftp_download_version.h"

#include "app/engine/ftp/ftp_file_version.h"
#include "app/engine/task/server_file_version.h"
#include "app/engine/urls/url_entries.h"

namespace engine {
namespace {

// Servers that cannot tell a size answer 2^31 - 1; it means "unknown".
constexpr std::int64_t kNoSizeMarker = 2147483647;
// The reply that told the version (SIZE and MDTM are answered 213).
constexpr net::StreamError kVersionError{net::ErrorDomain::kFtp, 213};

// The MDTM time the mirror's entry holds. An entry that went from an http URL to this one
// (a redirect) may hold an HTTP date, which names no FTP version.
std::optional<std::string> HeldModificationTime(DownloadConnection& connection) {
  const values::Value* v = connection.Entry().Find(kEntryDateString);
  if (v == nullptr || !v->IsString()) return std::nullopt;
  const std::string& text = *v->AsString();
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

bool ContinueWithVersion(DownloadConnection& connection, std::int64_t size,
                         const std::optional<std::string>& modified) {
  const DownloadFacts& download = connection.Download();
  FTPFileVersion held;
  held.size = download.sizeKnown ? download.totalSize : -1;
  held.modified = HeldModificationTime(connection);
  // An empty file is a size too: a file cut to nothing is another version.
  const FTPFileVersion answer{size < 0 || size == kNoSizeMarker ? -1 : size, modified};
  const std::int64_t offset = connection.Range().location;
  const FTPResumeVerdict verdict = JudgeFTPResume(held, answer, offset);
  // From now on the version this mirror's bytes belong to, also after a change. A size
  // alone names no time: the one held stays.
  KeepFileVersion(connection, {std::nullopt, answer.modified});
  switch (verdict) {
    case FTPResumeVerdict::kGoOn:
      return true;
    case FTPResumeVerdict::kAlreadyWhole:
      connection.Log("\rThe file is already received whole\r");
      if (connection.NeedsValidation()) connection.MarkValidated();
      connection.SetServerSize(answer.size);
      connection.LearnFileSize(answer.size);
      (void)connection.End(kStreamDone);
      return false;
    case FTPResumeVerdict::kChanged:
      break;
  }
  FileChangedOnFTPServer(connection);
  return false;
}

void FileChangedOnFTPServer(DownloadConnection& connection) {
  (void)FileChangedOnServer(connection, std::nullopt, kVersionError, "The file changed on the server");
}

}  // namespace engine
