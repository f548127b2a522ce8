/*
 * Maps a host type to a constant table of hooks that the engine calls. FTP and FTPS share one
 * entry, the two peer types share another, and the three WebDAV-like types share a third. File
 * hosting has its own entry, and any other type yields null. Entries leave unused hooks null, so
 * each caller tests a pointer before calling it.
 */
#include "app/upload/engine/upload_destinations.h"

#include "app/upload/engine/dav_upload.h"
#include "app/upload/engine/file_host_upload.h"
#include "app/upload/engine/ftp_upload.h"
#include "app/upload/engine/peer_upload.h"

namespace upload {

namespace {

constexpr UploadDestination kFTPDestination{FTPUploadStep, FTPApplyConflictAnswer, UploadSendFTPData};
// The peer entry has no conflict answer and no stalled-sender nudge, so the engine skips both for
// peer uploads.
constexpr UploadDestination kPeerDestination{PeerUploadStep, nullptr, nullptr};
constexpr UploadDestination kDAVDestination{DAVUploadStep, DAVAnswerFileExists, UploadSendDAVData};
// Only this entry fills the fourth hook, so only file-hosting uploads can hold a stop until the
// server answers.
constexpr UploadDestination kFileHostDestination{FileHostUploadStep, nullptr, nullptr,
                                                 FileHostHoldStopForAnswer};

}  // namespace

const UploadDestination* FindUploadDestination(std::int32_t hostType) {
  switch (hostType) {
    case kHostTypeFTP:
    case kHostTypeFTPS:
      return &kFTPDestination;
    case kHostTypeBonjourPeer:
    case kHostTypePeerAddress:
      return &kPeerDestination;
    case kHostTypeIDisk:
    case kHostTypeWebDAV:
    case kHostTypeSecureWebDAV:
      return &kDAVDestination;
    case kHostTypeFileHosting:
      return &kFileHostDestination;
    default:
      return nullptr;
  }
}

}  // namespace upload
