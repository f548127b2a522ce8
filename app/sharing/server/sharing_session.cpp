/*
 * Serves one peer connection of the sharing line protocol without touching a socket. Take
 * deciphers incoming bytes once a session key is set and buffers them into lines. HandleLines then
 * passes each complete line to HandleLogin until a login succeeds, and to HandleCommand after
 * that. Every reply goes through Write, which applies the same cipher_ and appends to the caller's
 * out string. Login fixes user_ and the visible and download folder lists that every later listing
 * filters on. The refused state is final: Take and HandleLines return false from then on.
 */
#include "app/sharing/server/sharing_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <utility>

#include "app/sharing/crypto/server_key.h"
#include "app/sharing/services/received_files_service.h"
#include "app/sharing/services/shared_listing_service.h"
#include "app/util/helpers/task_helpers.h"
#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/values/text/format.h"

namespace sharing {
namespace {

// Reply framing: a single status line, or a listing of records that starts with kOK and is closed
// by kCommandEnd.
constexpr const char kOK[] = "+OK\r\n";
constexpr const char kErr[] = "-ERR\r\n";
constexpr const char kCommandEnd[] = "CommandEnd:\r\n";
constexpr const char kSetSessionKey[] = "SETSESSIONKEY";

bool Contains(const std::vector<std::uint32_t>& uids, std::uint32_t uid) {
  return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

// A path component that names exactly one folder entry below another.
bool IsPlainComponent(std::string_view name) {
  // Used on the user name before it is matched against a subfolder, so "", "." or ".." and names
  // with a slash or NUL never select a folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<std::string> RealPath(const std::string& path) {
  // realpath writes up to PATH_MAX bytes; a missing file or an unresolvable link yields nullopt.
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

}  // namespace

std::string SharingComputerName() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps the zero-initialised last byte, so a truncated
  // name is still terminated.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Unknown";
  return name;
}

bool ReceivedFileVisibleToUser(const std::string& file, const std::string& folder, const std::string& user) {
  // The folder is given a trailing slash before the prefix test. With folder "/r", "/rx/a" is
  // rejected and "/r/a" is accepted. A file equal to the prefix fails the size check.
  const std::string prefix = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string_view rest = std::string_view(file).substr(prefix.size());
  const auto slash = rest.find('/');
  // Only the first component below the folder is tested, so deeper nesting under "Guest" or the
  // user's subfolder is accepted too.
  if (slash == std::string_view::npos) return true;  // directly in the folder
  const std::string_view first = rest.substr(0, slash);
  if (first == kGuestUser) return true;
  return IsPlainComponent(user) && first == user;
}

SharingSession::SharingSession(std::string remoteHost) : remoteHost_(std::move(remoteHost)) {}

SharingSession::~SharingSession() = default;

std::string SharingSession::Greeting() {
  // Each greeting replaces the challenge, so a login must answer the most recent one.
  challenge_ = MakeChallenge();
  return GreetingLine(challenge_);
}

void SharingSession::Write(std::string text, std::string& out) {
  // The text is taken by value and enciphered in place, so the caller's string stays clear.
  if (cipher_) SessionCipherApply(*cipher_, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  out += text;
}

bool SharingSession::Receive(std::span<const std::uint8_t> bytes, std::string& out) {
  return Take(bytes) && HandleLines(out);
}

bool SharingSession::Take(std::span<const std::uint8_t> bytes) {
  if (state_ == LoginState::kRefused) return false;
  // A private copy, because deciphering works in place.
  std::string clear(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (cipher_) SessionCipherApply(*cipher_, reinterpret_cast<std::uint8_t*>(clear.data()), clear.size());
  // A false result from the line buffer ends the connection, e.g. for a line over
  // kMaxSharingLineLength.
  return lines_.Append(clear);
}

bool SharingSession::HandleLines(std::string& out) {
  if (state_ == LoginState::kRefused) return false;
  // Once out reaches kMaxPendingReply, the remaining lines stay buffered for a later HandleLines
  // call.
  while (out.size() < kMaxPendingReply) {
    auto line = lines_.NextLine();
    if (!line) break;
    // The state is checked for each line, so a command that arrives in the same read right after a
    // successful login is handled as a command.
    const bool goOn =
        state_ == LoginState::kAwaitingLogin ? HandleLogin(*line, out) : HandleCommand(*line, out);
    if (!goOn) return false;
  }
  return true;
}

bool SharingSession::HandleLogin(const std::string& line, std::string& out) {
  const auto login = ParseLoginLine(line);
  bool accepted = false;
  bool mayUpload = false;
  std::string user = login ? login->user : std::string();
  if (login) {
    // The users region is held for the whole lookup, including the password decode and the copies
    // of the folder lists.
    runtime::RegionGuard inside(util::SharingUsersRegion());
    const util::SharingUsersTable& users = util::SharingUsers();
    const auto it = users.find(login->user);
    // A "Guest" entry with no view, download or upload rights is refused even when the password
    // matches.
    const bool guestWithoutRights = it != users.end() && it->first == kGuestUser &&
                                    it->second.viewUIDs.empty() && it->second.downloadUIDs.empty() &&
                                    !it->second.canUpload;
    if (it != users.end() && !guestWithoutRights) {
      const std::string password = util::DecodeSharingPassword(it->second.passwordData, it->first);
      const std::string expected = LoginResponse(challenge_, password);
      // Only the first kChallengeLength characters are compared. A shorter response fails, and any
      // extra characters are ignored.
      if (login->response.size() >= kChallengeLength &&
          login->response.compare(0, kChallengeLength, expected) == 0) {
        accepted = true;
        visibleFolders_ = it->second.viewUIDs;
        downloadFolders_ = it->second.downloadUIDs;
        // Upload is offered only when the account allows it and the settings allow at least one
        // upload.
        mayUpload = it->second.canUpload && util::CurrentSettings()->maxUploads > 0;
      }
    }
  }
  if (!accepted) {
    util::PostLogMessageEvent(values::Format("Failed login from %@", {remoteHost_}));
    // The refused state is set before the error reply, so anything the peer sends afterwards is
    // dropped.
    state_ = LoginState::kRefused;
    Write("-ERR Bad Authentication.\r\n", out);
    return false;
  }
  user_ = user;
  std::string names;
  // The folder names are gathered for the log message only; visible UIDs with no listed folder are
  // skipped.
  const auto folders = SharedListingServiceSlot::Get().CopyFolders();
  for (std::uint32_t uid : visibleFolders_) {
    const auto f =
        std::find_if(folders.begin(), folders.end(), [uid](const ListedFolder& x) { return x.uid == uid; });
    if (f != folders.end()) names += values::Format("%@, ", {f->name});
  }
  util::PostLogMessageEvent(
      values::Format("Sucessful login from %@\rLogged in as %@, can access the following folder(s): ",
                     {remoteHost_, user_}) +
      names);
  state_ = LoginState::kLoggedIn;
  Write(
      values::Format("+OK %lu Authentication accepted.\r\n", {static_cast<unsigned long>(mayUpload ? 1 : 0)}),
      out);
  return true;
}

bool SharingSession::HandleCommand(const std::string& line, std::string& out) {
  // QUIT ends the session without a reply.
  if (line == "QUIT") return false;
  if (line == "PUBKEY") {
    const auto key = CopyOrCreateServerKey();
    Write(key ? std::string(kOK) + key->PublicKeyString() + "\r\n" : std::string(kErr), out);
  } else if (line.compare(0, sizeof kSetSessionKey - 1, kSetSessionKey) == 0) {
    SessionCipherPtr next;
    const auto blank = line.find(' ');
    if (blank != std::string::npos) {
      if (const auto key = CopyOrCreateServerKey()) next = AcceptSessionKey(*key, line.substr(blank + 1));
    }
    // The new key enciphers its own "+OK": the client installs it as soon as it has sent
    // the command.
    if (next) cipher_ = std::move(next);
    Write(cipher_ ? kOK : kErr, out);
  } else if (line == "NAME") {
    Write(std::string(kOK) + FieldValue(SharingComputerName()) + "\r\n", out);
  } else if (line == "FOLDERS") {
    Write(FolderListing(), out);
  } else if (line == "ITEMS") {
    Write(ItemListing(), out);
  } else if (line == "RECV") {
    Write(ReceivedFileListing(), out);
  } else {
    Write("-ERR unknown command\r\n", out);
  }
  return true;
}

bool SharingSession::Visible(std::uint32_t uid) const {
  return Contains(visibleFolders_, uid);
}

bool SharingSession::Downloadable(std::uint32_t uid) const {
  return Contains(downloadFolders_, uid);
}

std::string SharingSession::FolderListing() const {
  // The downloadable bit is added only while downloads are enabled in the settings.
  const bool peersMayFetch = util::CurrentSettings()->maxDownloads > 0;
  std::string text = kOK;
  for (const ListedFolder& f : SharedListingServiceSlot::Get().CopyFolders()) {
    // User folders (UID 0x100000 and above) are listed, plus the received-files folder (22) unless
    // it carries the smart flag (8).
    const bool listed = f.uid >= kFirstUserFolderUID ||
                        (f.uid == kReceivedFilesFolderUID && (f.flags & kFolderFlagSmart) == 0);
    if (!listed || !Visible(f.uid)) continue;
    std::uint32_t flags = f.flags;
    if (peersMayFetch && Downloadable(f.uid)) flags |= kFolderFlagDownloadable;
    text +=
        values::Format("UID:%lu\r\nName:%@\r\nFlags:%lu\r\nItemEnd:\r\n",
                       {static_cast<unsigned long>(f.uid), FieldValue(CutUtf8(f.name, kMaxListedFolderName)),
                        static_cast<unsigned long>(flags)});
  }
  return text + kCommandEnd;
}

std::string SharingSession::ItemListing() const {
  std::string text = kOK;
  auto& listing = SharedListingServiceSlot::Get();
  for (const ListedFolder& f : listing.CopyFolders()) {
    // ITEMS covers only visible user folders that are not smart; the received-files folder never
    // appears here.
    if (f.uid < kFirstUserFolderUID || (f.flags & kFolderFlagSmart) != 0 || !Visible(f.uid)) continue;
    for (const ListedItem& item : listing.CopyFolderItems(f.uid)) {
      std::int16_t flags = item.flags;
      // Here the downloadable bit depends only on a finished file being known, not on the
      // session's download folders.
      if (item.finishedFileKnown) flags = static_cast<std::int16_t>(flags | kFolderFlagDownloadable);
      text += values::Format("UID:%lu\r\nFolder:%lu\r\nName:%@\r\nURL:%@\r\n",
                             {static_cast<unsigned long>(item.uid), static_cast<unsigned long>(f.uid),
                              FieldValue(item.name), FieldValue(item.urls, true)});
      if (item.referer) text += "Referer:" + FieldValue(*item.referer) + "\r\n";
      // Start and end are sent as whole seconds since 1904.
      text += values::Format("DLCount:%d\r\nSize:%lld\r\nFlags:%d\r\nStart:%llu\r\nEnd:%llu\r\nItemEnd:\r\n",
                             {item.downloadCount, static_cast<long long>(item.size), static_cast<int>(flags),
                              static_cast<unsigned long long>(SecondsSince1904(item.startDate)),
                              static_cast<unsigned long long>(SecondsSince1904(item.endDate))});
    }
  }
  return text + kCommandEnd;
}

std::string SharingSession::ReceivedFileListing() const {
  std::string text = kOK;
  std::optional<std::string> folder;
  // Received files are listed only to users who can see folder 22.
  if (Visible(kReceivedFilesFolderUID)) {
    if (auto f = ReceivedFilesServiceSlot::Get().GetReceivedFilesFolder(false))
      folder = RealPath(f->string());
  }
  if (folder) {
    for (const ListedReceivedFile& r : SharedReceivedFilesSlot::Get().CopyReceivedFiles()) {
      // Only status 1 (kReceivedFileReceived) with a resolvable path is listed; files still
      // arriving are skipped.
      if (r.status != 1 || !r.path) continue;
      // Only a regular file counts, found through its real path: a link in the folder
      // must not hand out what it points to.
      struct stat st {};
      if (::lstat(r.path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // realpath also resolves links in parent folders, so the visibility test sees where the file
      // really lies.
      const auto real = RealPath(*r.path);
      if (!real || !ReceivedFileVisibleToUser(*real, *folder, user_)) continue;
      text += values::Format("Name:%@\r\nSize:%lld\r\nURL:receivedFile?%@\r\nItemEnd:\r\n",
                             {FieldValue(r.name), static_cast<long long>(r.size), FieldValue(r.uidString)});
    }
  }
  // Even with no files, or no access, the reply is a valid empty listing: "+OK" followed by
  // CommandEnd.
  return text + kCommandEnd;
}

}  // namespace sharing
