/*
 * Downloads a file from a file server by mounting its volume and reading the file from the mount
 * with POSIX calls on the current run loop. Open picks the credentials (the download's own pair,
 * else the URL's unescaped user and password, else the guest login) and starts an asynchronous
 * mount. Mounted then finds the path inside the volume, learns the size when it is unknown, opens
 * the file and adds a loop source that runs ReadOnce. Each ReadOnce pass reads at most the
 * bandwidth grant at the write offset and signals itself again until end of file or an error.
 * Callbacks hold a weak pointer to alive_ and check closed_, so they do nothing after Close or
 * destruction.
 */
#include "app/engine/afp/afp_transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "app/engine/ftp/ftp_transport.h"
#include "app/engine/services/volume_mounter.h"
#include "app/engine/task/download_timing.h"
#include "platform/files/os_error.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/status.h"
#include "platform/runtime/unique_fd.h"
#include "platform/values/url/url_escape.h"

namespace engine {
namespace {

// The guest login of a file server: no user authentication.
constexpr const char* kGuestUser = ";AUTH=No%20User%20Authent";

// Wraps a platform status code in a stream error of the Mac OS status domain, the form SetError
// takes.
net::StreamError MacStatus(int status) {
  return {net::ErrorDomain::kMacOsStatus, status};
}

// The file's path inside the volume: what follows the volume's name. Nothing when the
// URL names no volume or the path would leave it.
std::optional<std::string> PathInsideVolume(const values::Url& url) {
  const std::string strict = url.StrictPath();
  // The first slash ends the volume name: a strict path "Vol/dir/f.txt" gives "dir/f.txt".
  const std::size_t slash = strict.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string escaped = strict.substr(slash + 1);
  // An escape that fails to decode leaves the escaped text as it is.
  std::string path = values::PercentUnescape(escaped).value_or(escaped);
  std::size_t begin = 0;
  // Every segment is checked, including an empty one after a trailing slash, because begin may
  // equal the size: "a/../b" is refused, while "a..b" and "..." pass since only a segment of
  // exactly two dots counts.
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    if (path.compare(begin, end - begin, "..") == 0 && end - begin == 2) return std::nullopt;
    begin = end + 1;
  }
  // An embedded NUL would cut the path short once c_str reaches stat and open.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

class AFPConnectionOfDownload final : public TransportConnection {
 public:
  explicit AFPConnectionOfDownload(DownloadConnection& connection) : connection_(connection) {}
  // Closing here removes the loop source and releases the mount even when the owner never calls
  // Close.
  ~AFPConnectionOfDownload() override { Close(); }

  bool Open() {
    const values::Url& url = connection_.URL();
    const DownloadFacts& download = connection_.Download();
    std::string user;
    std::string password;
    // The download's credentials are used only as a pair; with just one of them present, both come
    // from the URL.
    if (download.user && download.password) {
      user = *download.user;
      password = *download.password;
    } else {
      const auto unescape = [](const std::optional<std::string>& s) {
        return s ? values::PercentUnescape(*s).value_or(*s) : std::string();
      };
      user = unescape(url.User());
      password = unescape(url.Password());
    }
    connection_.Log("Starting Volume Mount\r");
    // An empty user turns into the guest login, and any password is dropped.
    if (user.empty()) {
      user = kGuestUser;
      password.clear();
    }
    loop_ = runtime::RunLoop::Current();
    // The callback copies a weak pointer, so a mount that completes after destruction sees it
    // expired and never reaches this or closed_.
    std::weak_ptr<char> alive = alive_;
    int status = 0;
    // When no mount comes back, status holds the reason.
    mount_ = VolumeMounterSlot::Get().MountServerVolume(
        url, user, password, loop_,
        [this, alive](int result) {
          if (!alive.expired() && !closed_) Mounted(result);
        },
        status);
    if (!mount_) {
      if (status == kVolumeMountUnsupported)
        connection_.Log("AFP volumes cannot be mounted on this system\r");
      connection_.Log("Volume Mount failed instantly: " + std::to_string(status) + "\r");
      connection_.SetError(MacStatus(status));
      return false;
    }
    connection_.NoteActivity();
    // The timeout runs while the mount is pending; Mounted and each read note activity to hold it
    // off.
    connection_.SetTimeout(kConnectionTimeout);
    return true;
  }

  // Idempotent. The reader is invalidated before it is removed, so a signal already queued does
  // nothing; the file is closed before the mount is released.
  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (reader_) {
      reader_->Invalidate();
      if (loop_) loop_->RemoveSource(reader_);
      reader_.reset();
    }
    file_ = runtime::UniqueFd();
    mount_.reset();  // cancels a mount in progress, unmounts a mounted volume
  }

 private:
  void Mounted(int status) {
    // A status of 0 for the volume means no mount object is held.
    connection_.Log("Volume Mount completed with status " + std::to_string(status) +
                    ", vol is: " + std::to_string(mount_ ? mount_->VolumeId() : 0) + "\r");
    connection_.NoteActivity();
    if (status == kVolumeMountCancelled) {
      // The user cancelled the server's login: the download stops, it did not fail, and
      // no retry asks again.
      connection_.Log("user cancelled");
      connection_.StopDownload();
      connection_.End(kStreamStopped);
      return;
    }
    // A server that wants credentials ends with an error plus the needs-auth flag, not as fatal,
    // so the download can try again.
    if (status == kVolumeMountNeedsAuth) {
      connection_.End(kStreamError | kStreamNeedsAuth);
      return;
    }
    if (status != 0) {
      FailFatally(MacStatus(status));
      return;
    }
    const std::string root = mount_->RootPath();
    // An empty root path is reported as file-not-found.
    if (root.empty()) {
      connection_.Log("Find root with status " + std::to_string(files::fnfErr) + "\r");
      FailFatally(MacStatus(files::fnfErr));
      return;
    }
    const auto inside = PathInsideVolume(connection_.URL());
    if (!inside) {
      connection_.Log("URL has no volume name\r");
      FailFatally(MacStatus(runtime::kParamErr));
      return;
    }
    // Joins with exactly one slash: root "/Volumes/V" and "d/f" give "/Volumes/V/d/f", and root
    // "/" gives "/d/f".
    const std::string path = root + (root.ends_with('/') ? "" : "/") + *inside;
    connection_.Log("created url\r");

    if (!connection_.Download().sizeKnown) {
      struct stat info {};
      const bool found = ::stat(path.c_str(), &info) == 0;
      // A missing path reports the stat errno; anything that is not a regular file, such as a
      // folder, reports file-not-found.
      if (!found || !S_ISREG(info.st_mode)) {
        const net::StreamError error = !found ? net::PosixError(errno) : MacStatus(files::fnfErr);
        connection_.Log("Find root with status " + std::to_string(error.code) + "\r");
        FailFatally(error);
        return;
      }
      connection_.SetServerSize(info.st_size);
      connection_.LearnFileSize(info.st_size);
      // closed_ is checked again after reporting the size, so no file is opened for a connection
      // that was closed meanwhile.
      if (closed_) return;
    }

    connection_.Log("created read stream\r");
    // The range is only logged here; reads start at the connection's write offset.
    if (connection_.Range().location > 0) connection_.Log("Setting range\r");
    file_ = runtime::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file_.get() < 0) {
      const net::StreamError error = net::PosixError(errno);
      connection_.Log("open stream failed\r");
      FailFatally(error);
      return;
    }
    connection_.Log("opening stream...\r");
    std::weak_ptr<char> alive = alive_;
    reader_ = runtime::Source::Create([this, alive] {
      if (!alive.expired() && !closed_) ReadOnce();
    });
    loop_->AddSource(reader_);
    connection_.Log("open stream completed\r");
    // The first signal starts the read cycle.
    reader_->Signal();
  }

  // The error is set before End, so it is in place when the connection ends.
  void FailFatally(net::StreamError error) {
    connection_.SetError(error);
    connection_.End(kStreamError | kStreamFatal);
  }

  // One read per pass of the loop, so that the tick, the stop source and the other
  // connections get their turn between reads.
  void ReadOnce() {
    connection_.NoteActivity();
    auto buffer = connection_.ReadBuffer();
    // The grant is at most what the buffer can hold; a grant of zero means no bytes this pass.
    const std::size_t grant = connection_.RequestBandwidth(buffer.size());
    // Asking for bandwidth can leave the connection closed, so nothing is read then.
    if (closed_) return;
    if (grant < 1) {
      // With no grant, the source is signalled again so the read is retried on the next pass.
      reader_->Signal();
      return;
    }
    ssize_t n;
    do {
      // Reads at most the grant at the write offset and retries when a signal interrupts the call.
      n = ::pread(file_.get(), buffer.data(), std::min(grant, buffer.size()),
                  static_cast<off_t>(connection_.WriteOffset()));
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      // The unused part of the grant is handed back: a grant of 8192 and 3000 bytes read report
      // 5192 unused and 3000 transferred.
      connection_.ReportTransfer(grant - static_cast<std::size_t>(n), static_cast<std::size_t>(n));
      // A false answer from WriteReceived stops the cycle without another signal.
      if (!connection_.WriteReceived(static_cast<std::size_t>(n))) return;
      if (!closed_) reader_->Signal();
      return;
    }
    // End of file or a read error gives back the whole grant.
    connection_.ReportTransfer(grant, 0);
    if (n == 0) {
      // The end of the file ends the connection, also when its range runs to the end.
      connection_.End(FTPTransferEndFlags(connection_));
      return;
    }
    connection_.SetError(net::PosixError(errno));
    connection_.End(kStreamError);
  }

  DownloadConnection& connection_;
  std::shared_ptr<runtime::RunLoop> loop_;
  std::unique_ptr<VolumeMount> mount_;
  runtime::UniqueFd file_;
  std::shared_ptr<runtime::Source> reader_;
  bool closed_ = false;
  // Only a token whose lifetime matches this object; the callbacks' weak copies expire with it.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace

// Returns null when the mount could not even start; the connection already carries the error.
std::unique_ptr<TransportConnection> AFPTransport::Open(DownloadConnection& connection) {
  auto c = std::make_unique<AFPConnectionOfDownload>(connection);
  if (!c->Open()) return nullptr;
  return c;
}

void RegisterAFPTransport() {
  // Downloads whose URLs use the "afp" scheme get this transport.
  DownloadTransports().Register("afp", std::make_shared<AFPTransport>());
}

}  // namespace engine
