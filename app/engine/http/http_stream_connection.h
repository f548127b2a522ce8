#pragma once
// A download connection over one net::HttpReadStream: the frame the HTTP transport and the
// FTP-proxy connection share.
//
// The stream is opened without its own redirects or keep-alive (each answer is judged by
// the transport, and a connection carries one request), and its events come here: the
// head is handed to HandleResponse() once, before any body byte; then the body goes to
// ReadBody(), the end to HandleEnd() and a failure to HandleError(). Each of those answers
// true once the connection has ended, after which nothing of it may be touched: ending may
// destroy it. Events after Close() or the end are dropped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/task/download_transport.h"
#include "platform/net/http/http_read_stream.h"
#include "platform/net/proxy/proxy_settings.h"

namespace engine {

class HttpStreamConnection : public TransportConnection {
 public:
  explicit HttpStreamConnection(DownloadConnection& connection) : connection_(connection) {}

  void Close() override {
    closed_ = true;
    if (stream_) stream_->Close();
  }
  int Descriptor() const override { return stream_ ? stream_->Descriptor() : -1; }

 protected:
  // The stream for `request` through the proxy `settings` name; configure it further, then
  // OpenStream().
  void MakeStream(net::HttpRequest request, net::ProxySettings settings);
  // Opens the stream made and starts the connection's idle clock; false after
  // connection.SetError() when the stream cannot open.
  bool OpenStream();

  // What ReadGranted() moved into the connection's read buffer.
  struct GrantedRead {
    std::size_t count = 0;  // bytes at the buffer's start, 0 for none yet
    bool ended = false;     // the read failed and the connection ended
  };
  // Reads what the bandwidth limit grants into connection.ReadBuffer(), giving back the
  // part of the grant not used.
  GrantedRead ReadGranted();

  // The range an answer names for its body, from `start` to `lastByte` inclusive (a
  // `lastByte` below `start` names no end), kept for EndWithBody().
  void NoteAnsweredRange(std::int64_t start, std::int64_t lastByte);
  // The body ended cleanly: the file or the range is complete, or the body was cut short.
  bool EndWithBody();

  bool Fail(net::StreamError error, std::string text, std::uint32_t flags) {
    connection_.SetError(error, std::move(text));
    return End(flags);
  }
  bool End(std::uint32_t flags) {
    ended_ = true;
    return connection_.End(flags);
  }

  virtual bool HandleResponse() = 0;
  virtual bool ReadBody() = 0;
  virtual bool HandleEnd() = 0;
  virtual bool HandleError() = 0;

  DownloadConnection& connection_;
  std::unique_ptr<net::HttpReadStream> stream_;
  bool headHandled_ = false;
  bool closed_ = false;
  bool ended_ = false;

 private:
  std::int64_t namedEnd_ = -1;  // the offset after the answered range's last byte, -1 for none

  void OnEvent(net::StreamEvent event);
};

}  // namespace engine
