/*
 * Runs the client half of a sharing session as a state machine that Receive feeds. Each call
 * deciphers the new bytes, appends them to buffer_ and lets Step act on the current state. Step
 * sends the next command through Send only once the awaited reply is whole. Login, key exchange,
 * name and the three listings (FOLDERS, ITEMS, RECV) run in that fixed order. SetField parses the
 * listing lines field by field into folder_ and item_, and EndFolder and EndItem move them into
 * the shared PeerHostRecord under its lock. Fail moves to state 10, after which Receive answers
 * every call with kSharingFailed.
 */
#include "app/sharing/client/sharing_client_session.h"

#include <cstdlib>
#include <utility>

#include "app/sharing/crypto/rsa_key.h"
#include "app/sharing/protocol/line_protocol.h"
#include "app/sharing/trust/host_policy_manager.h"
#include "app/util/text/url_utilities.h"
#include "platform/values/text/format.h"

namespace sharing {
namespace {

// The longest a reply may grow while the client waits for what it needs.
constexpr std::size_t kMaxShortReply = 400;  // login, key, session-key replies
constexpr std::size_t kMaxNameReply = 4000;
constexpr std::size_t kMaxFolderLine = 384;
constexpr std::size_t kMaxItemLine = 4000;
constexpr std::int32_t kItemConnections = 4;
constexpr std::int32_t kReceivedFileConnections = 6;
constexpr std::uint32_t kReceivedFilesUID = 22;
constexpr std::uint32_t kFolderDownloadable = 4;

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Text that does not parse, or has trailing junk, gives the digits read so far, or 0 when there
// are none, since the end pointer is not checked; "12x" gives 12.
std::int64_t ToInt64(std::string_view v) {
  return std::strtoll(std::string(v).c_str(), nullptr, 10);
}

std::uint64_t ToUInt64(std::string_view v) {
  return std::strtoull(std::string(v).c_str(), nullptr, 10);
}

// A peer's item name becomes a local file name: one path component, never "." or "..",
// no control characters.
std::string SafeFileName(std::string_view name) {
  // Example: "a/b" becomes "a_b", a tab becomes "_", and ".." becomes "_"; backslashes and every
  // other character are kept as they are.
  std::string s(name);
  for (char& c : s) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  }
  if (s == "." || s == "..") s = "_";
  return s;
}

// The last path component of a URL text, for an item without a name.
std::string NameFromURL(std::string_view url) {
  auto end = url.find_first_of("?#");
  std::string_view path = url.substr(0, end);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return SafeFileName(last.empty() ? std::string_view("download") : last);
}

}  // namespace

// Only the first colon splits. The port is taken only when the whole rest parses as a number from
// 1 to 65535, so "peer:2551" gives 2551, while "peer:abc", "peer:0" or "peer:70000" keep
// kDefaultSharePort.
void SplitPeerAddress(const std::string& address, std::string& host, std::int32_t& port) {
  const auto colon = address.find(':');
  host = address.substr(0, colon);
  port = kDefaultSharePort;
  if (colon != std::string::npos) {
    char* end = nullptr;
    const long p = std::strtol(address.c_str() + colon + 1, &end, 10);
    if (end && *end == '\0' && p > 0 && p < 65536) port = static_cast<std::int32_t>(p);
  }
}

// Routes both questions to the stored host policy; a session constructed without a policy uses
// this one.
SharingClientPolicy SharingClientPolicy::Default() {
  SharingClientPolicy p;
  p.checkKey = [](const std::string& fingerprint, const std::string& address) {
    return HostPolicyCheckKey(fingerprint, address);
  };
  p.allowUnsecured = [](const std::string& address, bool& asked) {
    return HostPolicyAllowUnsecuredConnection(address, &asked);
  };
  return p;
}

SharingClientSession::SharingClientSession(SharingClientRequest request, SharingClientPolicy policy)
    : request_(std::move(request)), policy_(std::move(policy)) {
  // host_ and port_ are fixed here; port_ + 1 later forms the URLs of received files.
  SplitPeerAddress(request_.address, host_, port_);
}

SharingClientSession::~SharingClientSession() = default;

// Enciphers in place before appending, so the keystream advances in the order lines are sent.
// Until the key exchange sets cipher_, lines go out clear.
void SharingClientSession::Send(std::string text, std::string& out) {
  if (cipher_) SessionCipherApply(*cipher_, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  out += text;
}

// State 10 makes every later Receive return kSharingFailed without reading. A silent request
// reports every failure as kSharingFailed, whatever the code.
std::optional<int> SharingClientSession::Fail(int code) {
  state_ = 10;
  return request_.silent ? kSharingFailed : code;
}

// Drops whatever is buffered, so the first byte that arrives while held is judged alone by
// HeldSessionEnd.
void SharingClientSession::Hold() {
  buffer_.clear();
  state_ = kHeld;
}

// The reply is checked in Step's kAwaitingKeepAliveReply case, which returns the session to kHeld.
void SharingClientSession::KeepAlive(std::string& out) {
  Send("NAME\r\n", out);
  state_ = kAwaitingKeepAliveReply;
}

void SharingClientSession::Quit(std::string& out) {
  // Moving to state 10 means any bytes after the quit fail instead of being parsed.
  Send("QUIT\r\n", out);
  state_ = 10;
}

std::optional<int> SharingClientSession::Receive(std::span<const std::uint8_t> bytes, std::string& out) {
  // Once the session has ended, nothing more is deciphered, so the keystream is not advanced.
  if (state_ == 10) return kSharingFailed;
  std::string clear(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Every received byte is deciphered in arrival order, even the bytes of a line not yet whole,
  // because the keystream position depends on how many bytes have passed.
  if (cipher_) SessionCipherApply(*cipher_, reinterpret_cast<std::uint8_t*>(clear.data()), clear.size());
  buffer_ += clear;
  return Step(out);
}

// A held session: the line a copy says when it ends the session, whole or begun.
std::optional<int> SharingClientSession::HeldSessionEnd() {
  // A parsed end line is kept in endTold_ for the owner to read, and the session still ends as a
  // failure.
  if (const auto end = ParseSessionEndLine(buffer_)) {
    endTold_ = end;
    return Fail(kSharingFailed);
  }
  constexpr std::string_view kRefusal = "-ERR ";
  // A partial line is awaited only while it could still become a refusal. It must have no line end
  // yet, be under kMaxShortReply, and either start with "-ERR " or be a prefix of it, as "-E" is.
  const bool begun = buffer_.find("\r\n") == std::string::npos && buffer_.size() < kMaxShortReply &&
                     (StartsWith(buffer_, kRefusal) || std::string_view(kRefusal).starts_with(buffer_));
  if (begun) return std::nullopt;
  // Bytes no request asked for: the keystreams of the two sides are no longer in step.
  return Fail(kSharingProtocolError);
}

std::optional<int> SharingClientSession::Step(std::string& out) {
  if (state_ == kHeld) return HeldSessionEnd();
  // A keep-alive may be answered with the session-end line instead of the name, so such a reply
  // goes to the same check as unasked bytes.
  if (state_ == kAwaitingKeepAliveReply && StartsWith(buffer_, "-ERR Session ended")) return HeldSessionEnd();
  switch (state_) {
    case 1: {  // greeting
      // The greeting has no line end to wait for. It is taken once 40 bytes are buffered, and the
      // challenge is the kChallengeLength bytes from offset 7.
      if (buffer_.size() < 40) return std::nullopt;
      if (onProgress) onProgress(2);
      const std::string challenge = buffer_.substr(7, kChallengeLength);
      Send(LoginLine(request_.user, challenge, request_.password), out);
      buffer_.clear();
      state_ = 2;
      return std::nullopt;
    }
    case 2: {  // login reply
      const auto end = buffer_.find("\r\n");
      if (end == std::string::npos) {
        if (buffer_.size() > kMaxShortReply) return Fail(kSharingProtocolError);
        return std::nullopt;
      }
      if (!StartsWith(buffer_, "+OK")) return Fail(kSharingLoginRefused);
      // The number after "+OK " becomes the record's flags with kPeerSessionEnciphered cleared;
      // that bit is set later only if a session key is agreed. A bare "+OK" gives 0.
      const std::uint32_t number =
          StartsWith(buffer_, "+OK ") ? static_cast<std::uint32_t>(ToUInt64(buffer_.substr(4, end - 4))) : 0;
      // A hostID of 0 makes a new record and writes its ID back into request_, so request() then
      // names it. Any other ID must name an existing record, or the session fails.
      if (request_.hostID == 0) {
        record_ = std::make_shared<PeerHostRecord>();
        record_->host = host_;
        record_->port = port_;
        record_->user = request_.user;
        record_->password = request_.password;
        record_->bonjourKey = request_.bonjourKey;
        record_->favouriteName = request_.favouriteName;
        record_->hostID = NextPeerHostID();
        request_.hostID = record_->hostID;
      } else {
        record_ = FindPeerHost(request_.hostID);
        if (!record_) return Fail(kSharingFailed);
      }
      // busy is cleared only when the received-files listing ends in Listing.
      record_->busy = true;
      record_->flags = number & ~kPeerSessionEnciphered;
      buffer_.clear();
      state_ = 5;
      Send("PUBKEY\r\n", out);
      return std::nullopt;
    }
    case 5: {  // key reply
      std::optional<std::string> keyText;
      // The key reply is "+OK" followed by the key on its own line, so both line ends must arrive.
      // Any other reply is taken as no key offered once its line is whole or the buffer reaches
      // kMaxShortReply.
      const bool ok = StartsWith(buffer_, "+OK");
      const auto first = buffer_.find("\r\n");
      if (ok && first != std::string::npos) {
        const auto second = buffer_.find("\r\n", first + 2);
        if (second == std::string::npos) {
          if (buffer_.size() < kMaxShortReply) return std::nullopt;
        } else {
          keyText = buffer_.substr(first + 2, second - first - 2);
        }
      } else if (ok && buffer_.size() < kMaxShortReply) {
        return std::nullopt;
      } else if (!ok && buffer_.find("\r\n") == std::string::npos && buffer_.size() < kMaxShortReply) {
        return std::nullopt;
      }
      buffer_.clear();
      if (keyText) {
        // The peer sends only the hex modulus; the exponent is the decimal text kPeerKeyExponent.
        auto key = RSAKey::FromPublicKeyString(*keyText, kPeerKeyExponent);
        if (key) {
          // A key that is offered but not trusted may be an impostor's: never go on in
          // the clear with it.
          if (!policy_.checkKey(key->Fingerprint(), request_.address)) return Fail(kSharingCancelled);
          std::string sessionKeyText;
          // The SETSESSIONKEY line is sent before cipher_ is set, so that line itself goes out
          // unenciphered, and only the reply and later lines are enciphered.
          SessionCipherPtr cipher = CreateSessionKey(*key, sessionKeyText);
          if (cipher && !sessionKeyText.empty()) {
            Send("SETSESSIONKEY " + sessionKeyText + "\r\n", out);
            cipher_ = std::move(cipher);
            record_->flags |= kPeerSessionEnciphered;
            state_ = 4;
            return std::nullopt;
          }
        }
      }
      // Reached when no key was offered, the key text did not parse, or no session key could be
      // made. `asked` tells a refusal by the user apart from one by the stored policy.
      bool asked = false;
      if (!policy_.allowUnsecured(request_.address, asked)) {
        return Fail(asked ? kSharingCancelled : kSharingUnsecuredRefused);
      }
      Send("NAME\r\n", out);
      state_ = 3;
      return std::nullopt;
    }
    case 4: {  // session-key reply
      const auto end = buffer_.find("\r\n");
      if (end == std::string::npos) {
        if (buffer_.size() > kMaxShortReply) return Fail(kSharingProtocolError);
        return std::nullopt;
      }
      // A refused session key fails as a protocol error, not as a fall back to the unsecured
      // question.
      if (!StartsWith(buffer_, "+OK")) return Fail(kSharingProtocolError);
      buffer_.clear();
      Send("NAME\r\n", out);
      state_ = 3;
      return std::nullopt;
    }
    case 3: {  // name reply
      // The name is the line after "+OK". A reply that is not "+OK" is awaited only until its
      // first line end; the record then keeps its previous name, or host_ when that is empty.
      if (StartsWith(buffer_, "+OK")) {
        const auto first = buffer_.find("\r\n");
        const auto second = first == std::string::npos ? first : buffer_.find("\r\n", first + 2);
        if (second == std::string::npos) {
          if (buffer_.size() > kMaxNameReply) return Fail(kSharingProtocolError);
          return std::nullopt;
        }
        record_->name = buffer_.substr(first + 2, second - first - 2);
      } else if (buffer_.find("\r\n") == std::string::npos) {
        if (buffer_.size() > kMaxNameReply) return Fail(kSharingProtocolError);
        return std::nullopt;
      }
      if (record_->name.empty()) record_->name = host_;
      buffer_.clear();
      state_ = 7;
      // Each listing starts with firstLineSeen_ cleared, so Listing first expects its "+OK" status
      // line.
      firstLineSeen_ = false;
      folder_ = {};
      Send("FOLDERS\r\n", out);
      if (onProgress) onProgress(3);
      return std::nullopt;
    }
    case 7:
    case 8:
    case 9:
      return Listing(out);
    case kAwaitingKeepAliveReply: {
      // "+OK", then the name on a line of its own; or a refusal on one line. Either shows
      // the session alive.
      const auto first = buffer_.find("\r\n");
      const auto end =
          first == std::string::npos || !StartsWith(buffer_, "+OK") ? first : buffer_.find("\r\n", first + 2);
      if (end == std::string::npos) {
        if (buffer_.size() > kMaxNameReply) return Fail(kSharingProtocolError);
        return std::nullopt;
      }
      // Anything after the reply is unasked bytes, which fail the session.
      if (end + 2 != buffer_.size()) return Fail(kSharingProtocolError);
      buffer_.clear();
      state_ = kHeld;
      return std::nullopt;
    }
    default:
      // Bytes no request asked for: the keystreams of the two sides are no longer in step.
      return Fail(kSharingProtocolError);
  }
}

std::optional<int> SharingClientSession::Listing(std::string& out) {
  std::size_t at = 0;
  // The "+OK" status line is checked once per listing command. firstLineSeen_ remembers it across
  // calls when the records arrive in later reads.
  if (!firstLineSeen_) {
    if (buffer_.size() < 3) return std::nullopt;
    // A listing that does not begin with "+OK" is a failure, not an empty success.
    if (!StartsWith(buffer_, "+OK")) return Fail(kSharingProtocolError);
    const auto end = buffer_.find("\r\n");
    if (end == std::string::npos) {
      if (buffer_.size() > kMaxShortReply) return Fail(kSharingProtocolError);
      return std::nullopt;
    }
    at = end + 2;
    firstLineSeen_ = true;
  }
  // The limit bounds the unparsed remainder: folder lines may reach kMaxFolderLine bytes, item and
  // received-file lines kMaxItemLine.
  const std::size_t maxLine = state_ == 7 ? kMaxFolderLine : kMaxItemLine;
  for (;;) {
    std::string_view name, value;
    std::size_t consumed = 0;
    // SplitHeaderLine returns -1 for a line not yet whole and -2 for a malformed one; otherwise it
    // sets `consumed` to the bytes of the line it split.
    const int r = SplitHeaderLine(std::string_view(buffer_).substr(at), name, value, consumed);
    if (r == -1) {
      if (buffer_.size() - at > maxLine) return Fail(kSharingProtocolError);
      // Only the parsed lines are erased, so the next call resumes at offset 0 with the partial
      // line.
      buffer_.erase(0, at);
      return std::nullopt;
    }
    if (r == -2) return Fail(kSharingProtocolError);
    at += consumed;
    // CommandEnd ends the current listing, and the clear discards any bytes after it in the same
    // read. The next command is sent only now.
    if (StartsWith(name, "CommandEnd")) {
      buffer_.clear();
      firstLineSeen_ = false;
      if (state_ == 7) {
        if (onProgress) onProgress(4);
        state_ = 8;
        item_ = {};
        itemHasURL_ = itemHasFolder_ = false;
        Send("ITEMS\r\n", out);
      } else if (state_ == 8) {
        if (onProgress) onProgress(4);
        state_ = 9;
        item_ = {};
        itemHasURL_ = itemHasFolder_ = false;
        Send("RECV\r\n", out);
      } else {
        // After RECV the session is done: busy is cleared and success returned, and Hold may then
        // keep it open.
        state_ = 10;
        if (record_) record_->busy = false;
        return kSharingSuccess;
      }
      return std::nullopt;
    }
    SetField(name, value);
  }
}

void SharingClientSession::SetField(std::string_view name, std::string_view value) {
  // Names match by prefix, so any header beginning with a listed name counts as that name; unknown
  // names are ignored.
  if (state_ == 7) {
    if (StartsWith(name, "UID")) {
      folder_.uid = static_cast<std::uint32_t>(ToUInt64(value));
    } else if (StartsWith(name, "Flags")) {
      folder_.flags = static_cast<std::uint32_t>(ToUInt64(value));
    } else if (StartsWith(name, "Name")) {
      folder_.name = std::string(value);
    } else if (StartsWith(name, "ItemEnd")) {
      EndFolder();
    }
    return;
  }
  const bool items = state_ == 8;
  if (StartsWith(name, "DLCount")) {
    item_.downloadCount = static_cast<std::int32_t>(ToInt64(value));
  } else if (StartsWith(name, "Size")) {
    item_.fileSize = ToInt64(value);
  } else if (items && StartsWith(name, "Folder")) {
    item_.folderUID = static_cast<std::uint32_t>(ToUInt64(value));
    itemHasFolder_ = true;
  } else if (StartsWith(name, "Start")) {
    item_.startDate = AbsoluteTimeFrom1904(ToUInt64(value));
  } else if (StartsWith(name, "End")) {
    item_.endDate = AbsoluteTimeFrom1904(ToUInt64(value));
  } else if (StartsWith(name, "UID")) {
    item_.uid = static_cast<std::uint32_t>(ToUInt64(value));
  } else if (StartsWith(name, "Fla")) {
    item_.flags = static_cast<std::int16_t>(ToInt64(value));
  } else if (StartsWith(name, "URL")) {
    if (itemHasURL_) return;  // only the first URL line counts
    itemHasURL_ = true;
    // For shared items the value may hold several URLs separated by carriage returns. "a\rb\r"
    // adds two entries, and empty pieces are skipped.
    if (items) {
      std::string_view rest = value;
      while (!rest.empty()) {
        const auto cr = rest.find('\r');
        const std::string_view one = rest.substr(0, cr);
        if (!one.empty())
          item_.urlData.push_back(values::Value(values::Dictionary{{"url", std::string(one)}}));
        if (cr == std::string_view::npos) break;
        rest.remove_prefix(cr + 1);
      }
    } else {
      // A received file's value is formatted into a URL on host_ at port_ + 1. For example, with
      // port_ 2550 and value "x", the URL is built from host_, 2551 and "x".
      const std::string url = values::Format("http://%@:%d/%@", {host_, port_ + 1, std::string(value)});
      item_.urlData.push_back(values::Value(values::Dictionary{{"url", url}}));
    }
  } else if (StartsWith(name, "Name")) {
    item_.filename = SafeFileName(value);
  } else if (StartsWith(name, "Referer")) {
    // A peer's item is shown, listed to scripts and copied into the queue as it came.
    const std::optional<std::string> referer = util::RefererWithoutAccount(value);
    // The referer is set only on URL entries already added, so a Referer line before the URL line
    // has no effect. When RefererWithoutAccount gives nothing, any earlier referer is removed.
    for (auto& entry : item_.urlData) {
      auto* d = entry.AsDictionary();
      if (!d) continue;
      if (referer) {
        (*d)["referer"] = values::Value(*referer);
      } else {
        d->erase("referer");
      }
    }
  } else if (StartsWith(name, "ItemEnd")) {
    EndItem();
  }
}

void SharingClientSession::EndFolder() {
  // folder_ is emptied first, so the next record starts clean even when this one is dropped; a
  // folder with UID 0 is dropped.
  PeerFolder f = std::exchange(folder_, {});
  if (f.uid == 0 || !record_) return;
  if (f.uid == kReceivedFilesUID) f.name = "Received Files";
  // The record is shared, so its folders are changed only under its region lock.
  std::lock_guard lock(record_->region);
  record_->folders[f.uid] = std::move(f);
}

void SharingClientSession::EndItem() {
  // The per-item state is reset before any early return, so a dropped item never carries fields
  // into the next one.
  PeerItem item = std::exchange(item_, {});
  const bool hadURL = std::exchange(itemHasURL_, false);
  const bool hadFolder = std::exchange(itemHasFolder_, false);
  if (!record_) return;
  if (state_ == 9) {
    // Received files are numbered 1, 2 and so on within the session and put in the received-files
    // folder. They carry the record's login for the download.
    item.uid = nextReceivedUID_++;
    item.folderUID = kReceivedFilesUID;
    item.flags = static_cast<std::int16_t>(item.flags | kItemFlagNameFixed | kItemFlagFileAtPeer |
                                           kItemFlagReceivedFile);
    item.connections = kReceivedFileConnections;
    item.useAuth = true;
    item.authUser = record_->user;
    item.authPassword = record_->password;
  } else {
    // A shared item needs a nonzero UID and a Folder line, or it is dropped.
    if (item.uid == 0 || !hadFolder) return;
    item.connections = kItemConnections;
  }
  // An item with no URL is dropped. An item without a Name line takes its file name from the first
  // URL.
  if (!hadURL || item.urlData.empty()) return;
  if (item.filename.empty()) {
    const auto* d = item.urlData.front().AsDictionary();
    std::string url;
    if (d) {
      if (auto it = d->find("url"); it != d->end() && it->second.AsString()) url = *it->second.AsString();
    }
    item.filename = NameFromURL(url);
  }
  item.hostID = record_->hostID;
  item.status = kPeerItemStatusOnHold;
  std::lock_guard lock(record_->region);
  // An item whose folder was not in the FOLDERS listing is dropped, which is why folders are
  // listed before items. An item with a repeated UID replaces the earlier one.
  const auto folder = record_->folders.find(item.folderUID);
  if (folder == record_->folders.end()) return;
  if ((item.flags & kItemFlagFileAtPeer) && (folder->second.flags & kFolderDownloadable)) {
    item.flags = static_cast<std::int16_t>(item.flags | kItemFlagSharingClient);
  }
  folder->second.items[item.uid] = std::move(item);
}

}  // namespace sharing
