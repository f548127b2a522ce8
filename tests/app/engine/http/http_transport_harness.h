/*
 * Stands in for the engine around a single download, so a test can drive one of the transports
 * over a real exchange and then inspect what happened. FakeDownload owns every connection ever
 * opened, together with the entry, the file built up as a string, the log, the end flags, the
 * proposed names and the per-key slots. Each FakeConnection forwards the download-wide calls to
 * that shared state and keeps only its own range and offsets. Open picks the transport by scheme
 * and counts the connection as active. End uncounts it, and Run spins the loop until that count is
 * zero, so every connection, replacements included, must end for a run to finish.
 */
#pragma once
// A minimal engine side for HTTP transport tests: one download with one mirror at a time,
// whose connections write into a string and record how they end. Replacements (redirects,
// answers to challenges) are opened through the transport like the engine does, so a
// whole exchange runs on the test thread's loop. An ftp mirror goes to the FTP transport,
// so that a test may hand one download's mirrors of both kinds to their own transports.

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/ftp/ftp_transport.h"
#include "app/engine/http/http_transport.h"
#include "app/engine/task/download_transport.h"
#include "tests/support/run_until.h"

namespace engine::testing {

class FakeDownload;

class FakeConnection : public DownloadConnection {
 public:
  // The write offset starts at the range's first byte. ReadBuffer hands the transport the
  // 24576-byte buffer, and WriteReceived copies its first count bytes into the file.
  FakeConnection(FakeDownload& d, values::Url url, LongRange range, bool needsValidation, std::any carried)
      : d_(d),
        url_(std::move(url)),
        range_(range),
        writeOffset_(range.location),
        needsValidation_(needsValidation),
        carried_(std::move(carried)),
        buffer_(24576) {}

  const values::Url& URL() const override { return url_; }
  values::Value& Entry() override;
  LongRange Range() const override { return range_; }
  std::int64_t WriteOffset() const override { return writeOffset_; }
  std::int64_t BytesDone() const override { return bytesDone_; }
  bool NeedsValidation() const override { return needsValidation_; }
  // True only once the entry's "norestarts" flag is true; End sets that flag when a connection is
  // kept for the whole file.
  bool IsSoleConnection() const override;
  std::int64_t ServerSize() const override { return serverSize_; }
  void SetServerSize(std::int64_t size) override { serverSize_ = size; }
  const DownloadFacts& Download() const override;
  std::any& DownloadSlot(std::string_view key) override;
  std::any& Carried() override { return carried_; }
  void MarkValidated() override;
  void LearnFileSize(std::int64_t size) override;
  void ProposeFileName(std::string_view name, bool) override;
  void ApplyPendingRanges() override {}
  void LowerWantedConnections() override;
  void SetPeerCertificates(std::vector<net::Certificate> chain) override { peer_ = std::move(chain); }
  void SetError(net::StreamError error, std::string text) override;
  void Log(std::string_view line) override;
  void NoteActivity() override {}
  void SetTimeout(double seconds) override { timeout_ = seconds; }
  std::span<std::uint8_t> ReadBuffer() override { return buffer_; }
  bool WriteReceived(std::size_t count) override { return WriteBytes({buffer_.data(), count}); }
  bool WriteBytes(std::span<const std::uint8_t> bytes) override;
  // Every request for bandwidth is granted in full, so transfers are never throttled.
  std::size_t RequestBandwidth(std::size_t wanted) override { return wanted; }
  void ReportTransfer(std::size_t, std::size_t) override {}
  bool End(std::uint32_t flags) override;
  // Counts calls, so a test can check that the transport asked to stop the whole download.
  void StopDownload() override { ++downloadStops; }
  int downloadStops = 0;
  bool OpenReplacement(std::optional<values::Url> url, std::any carried) override;

  bool Open();
  double timeout() const { return timeout_; }

 private:
  FakeDownload& d_;
  values::Url url_;
  LongRange range_;
  std::int64_t writeOffset_ = 0;
  std::int64_t bytesDone_ = 0;
  bool needsValidation_ = true;
  // Stays -1 until the transport reports a size.
  std::int64_t serverSize_ = -1;
  std::any carried_;
  std::vector<std::uint8_t> buffer_;
  std::vector<net::Certificate> peer_;
  double timeout_ = 0;
  // Keeps End from closing the transport or lowering the active count twice.
  bool ended_ = false;
  std::unique_ptr<TransportConnection> transport_;
};

class FakeDownload {
 public:
  explicit FakeDownload(const std::string& url) {
    entry = values::Value(values::Dictionary{{"url", values::Value(url)}});
    facts.userAgent = "TruvaneTest/1";
  }

  // Opens a first connection for `range` and runs the loop until no connection is open.
  bool Run(LongRange range = {0, kOpenEndLength},
           std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    // The first connection takes the entry's URL and needs validation. Its carried value is empty,
    // and the URL is dereferenced without a check.
    auto first = std::make_unique<FakeConnection>(*this, *values::Url::Create(*entry.Find("url")->AsString()),
                                                  range, true, std::any());
    FakeConnection* c = first.get();
    // Pushed before Open, so the connection outlives this function while the transport uses it.
    connections.push_back(std::move(first));
    if (!c->Open()) return false;
    return testsupport::RunUntil([&] { return active == 0; }, limit);
  }
  std::string EntryString(const char* key) const {
    const values::Value* v = entry.Find(key);
    return v && v->IsString() ? *v->AsString() : std::string();
  }
  bool EntryFlag(const char* key) const {
    const values::Value* v = entry.Find(key);
    return v && v->AsBool() && *v->AsBool();
  }
  std::string LogText() const {
    std::string all;
    for (const auto& l : log) all += l + "\n";
    return all;
  }

  HttpTransport transport;
  FTPTransport ftpTransport;
  DownloadFacts facts;
  values::Value entry;
  std::string file;
  std::vector<std::string> log;
  std::vector<std::uint32_t> ends;
  std::vector<std::string> names;
  net::StreamError error;
  std::string errorText;
  // The transparent comparator lets DownloadSlot look keys up by string_view without building a
  // string.
  std::map<std::string, std::any, std::less<>> slots;
  // Owns every connection, including ended ones; none is removed, so no pointer held by a
  // transport dangles during a run.
  std::vector<std::unique_ptr<FakeConnection>> connections;
  int active = 0;
};

inline values::Value& FakeConnection::Entry() {
  return d_.entry;
}
inline bool FakeConnection::IsSoleConnection() const {
  const values::Value* v = d_.entry.Find("norestarts");
  return v && v->AsBool() && *v->AsBool();
}
inline const DownloadFacts& FakeConnection::Download() const {
  return d_.facts;
}
inline std::any& FakeConnection::DownloadSlot(std::string_view key) {
  auto it = d_.slots.find(key);
  // The first request for a key creates an empty slot. Every later connection, replacements
  // included, gets that same object back.
  if (it == d_.slots.end()) it = d_.slots.emplace(std::string(key), std::any()).first;
  return it->second;
}
inline void FakeConnection::MarkValidated() {
  needsValidation_ = false;
  (*d_.entry.AsDictionary())["validated"] = values::Value(true);
}
inline void FakeConnection::LearnFileSize(std::int64_t size) {
  // Only the first non-negative size is kept; later reports are ignored.
  if (d_.facts.sizeKnown || size < 0) return;
  d_.facts.totalSize = size;
  d_.facts.sizeKnown = true;
}
inline void FakeConnection::ProposeFileName(std::string_view name, bool) {
  d_.names.emplace_back(name);
}
inline void FakeConnection::LowerWantedConnections() {
  // Never lowered below one.
  if (d_.facts.wantedConnections > 1) --d_.facts.wantedConnections;
}
inline void FakeConnection::SetError(net::StreamError error, std::string text) {
  d_.error = error;
  d_.errorText = std::move(text);
}
inline void FakeConnection::Log(std::string_view line) {
  d_.log.emplace_back(line);
}

inline bool FakeConnection::WriteBytes(std::span<const std::uint8_t> bytes) {
  std::size_t n = bytes.size();
  bool done = false;
  // The write is cut at the range's end. With a length of 100, 90 bytes done and 20 arriving, only
  // 10 are written and the connection ends.
  if (range_.length > 0 && bytesDone_ + static_cast<std::int64_t>(n) >= range_.length) {
    n = static_cast<std::size_t>(range_.length - bytesDone_);
    done = true;
  }
  // Writing past the file's end first pads it with '\0' bytes, so ranges may arrive out of order.
  if (d_.file.size() < static_cast<std::size_t>(writeOffset_) + n) d_.file.resize(writeOffset_ + n);
  d_.file.replace(static_cast<std::size_t>(writeOffset_), n, reinterpret_cast<const char*>(bytes.data()), n);
  writeOffset_ += static_cast<std::int64_t>(n);
  bytesDone_ += static_cast<std::int64_t>(n);
  if (done) {
    End(kStreamDone);
    // Returning false tells the transport to stop reading, because End has already run.
    return false;
  }
  return true;
}

inline bool FakeConnection::End(std::uint32_t flags) {
  d_.ends.push_back(flags);
  // Both flags together restart this connection on the whole file from byte 0 with an empty file.
  // It is not counted as ended and stays active.
  if ((flags & kStreamWholeFile) && (flags & kStreamKeepAsWhole)) {
    // One mirror: this connection goes on with the whole file from 0.
    (*d_.entry.AsDictionary())["norestarts"] = values::Value(true);
    writeOffset_ = 0;
    bytesDone_ = 0;
    range_ = {0, kOpenEndLength};
    d_.file.clear();
    return false;
  }
  // Every call's flags are recorded above, but only the first true end closes the transport and
  // lowers the active count.
  if (ended_) return true;
  ended_ = true;
  if (transport_) transport_->Close();
  --d_.active;
  return true;
}

inline bool FakeConnection::Open() {
  // The scheme is compared lower-cased, so "FTP" URLs also go to the FTP transport.
  DownloadTransport& transport = values::AsciiLower(url_.Scheme()) == "ftp"
                                     ? static_cast<DownloadTransport&>(d_.ftpTransport)
                                     : d_.transport;
  transport_ = transport.Open(*this);
  if (!transport_) return false;
  // Counted as active only when a transport connection was actually opened.
  ++d_.active;
  return true;
}

inline bool FakeConnection::OpenReplacement(std::optional<values::Url> url, std::any carried) {
  // The replacement keeps this connection's range and validation state, and this connection's URL
  // unless a new one is given. This connection is not ended here; the transport must end it
  // itself.
  auto next =
      std::make_unique<FakeConnection>(d_, url ? *url : url_, range_, needsValidation_, std::move(carried));
  FakeConnection* c = next.get();
  d_.connections.push_back(std::move(next));
  return c->Open();
}

}  // namespace engine::testing
