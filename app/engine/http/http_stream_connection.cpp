#include "app/engine/http/http_stream_connection.h"

#include <algorithm>
#include <span>
#include <utility>

#include "app/engine/task/download_timing.h"

namespace engine {

void HttpStreamConnection::MakeStream(net::HttpRequest request, net::ProxySettings settings) {
  stream_ = std::make_unique<net::HttpReadStream>(std::move(request));
  stream_->SetAutoRedirect(false);
  stream_->SetKeepAlive(false);
  stream_->SetProxySettings(std::move(settings));
}

bool HttpStreamConnection::OpenStream() {
  stream_->SetClient(net::kEventHasBytes | net::kEventEnd | net::kEventError,
                     [this](net::StreamEvent event) { OnEvent(event); });
  if (!stream_->Open()) {
    connection_.SetError({net::ErrorDomain::kPosix, net::posix_code::kNotConnected});
    return false;
  }
  connection_.NoteActivity();
  connection_.SetTimeout(kConnectionTimeout);
  return true;
}

void HttpStreamConnection::OnEvent(net::StreamEvent event) {
  if (closed_ || ended_) return;
  switch (event) {
    case net::kEventHasBytes:
      connection_.NoteActivity();
      if (!headHandled_ && HandleResponse()) return;
      ReadBody();
      return;
    case net::kEventEnd:
      if (!headHandled_ && HandleResponse()) return;
      HandleEnd();
      return;
    case net::kEventError:
      // A head that came before the failure is judged first: its status says more than a
      // body cut short (and a proxy that answered a resume with a head alone is told apart).
      if (!headHandled_ && stream_->ResponseHead() != nullptr && HandleResponse()) return;
      HandleError();
      return;
    default:
      return;
  }
}

HttpStreamConnection::GrantedRead HttpStreamConnection::ReadGranted() {
  const std::span<std::uint8_t> buffer = connection_.ReadBuffer();
  const std::size_t grant = connection_.RequestBandwidth(buffer.size());
  if (grant < 1) return {};
  const std::ptrdiff_t n = stream_->Read(buffer.data(), std::min(grant, buffer.size()));
  if (n == net::kStreamWouldBlock || n == net::kStreamAtEnd) {
    connection_.ReportTransfer(grant, 0);
    return {};
  }
  if (n < 0) {
    connection_.ReportTransfer(grant, 0);
    return {.ended = Fail(stream_->Error(), {}, kStreamError)};
  }
  const auto count = static_cast<std::size_t>(n);
  connection_.ReportTransfer(grant - count, count);
  return {.count = count};
}

void HttpStreamConnection::NoteAnsweredRange(std::int64_t start, std::int64_t lastByte) {
  namedEnd_ = lastByte >= start ? lastByte + 1 : -1;
}

bool HttpStreamConnection::EndWithBody() {
  const DownloadFacts& facts = connection_.Download();
  // A body of unknown size that ended cleanly is the file's end when it ran from 0, or when
  // its answer named its last byte and every byte up to it came ("bytes 500-999/*").
  const std::int64_t reached = connection_.WriteOffset();
  if (!facts.sizeKnown && (connection_.Range().location == 0 || (namedEnd_ > 0 && reached == namedEnd_))) {
    connection_.LearnFileSize(reached);
    return End(kStreamDone);
  }
  const LongRange range = connection_.Range();
  const bool rangeDone = range.length > 0 && connection_.BytesDone() >= range.length;
  const bool fileDone = facts.totalSize >= 0 && connection_.WriteOffset() >= facts.totalSize;
  if (rangeDone || fileDone) return End(kStreamDone);
  return Fail({net::ErrorDomain::kHttp, net::http_code::kBodyCutShort}, {}, kStreamError);
}

}  // namespace engine
