#pragma once
// The transfer log: the global log of the application and the log of each download.
//
// The global log is one text for the whole run. Every subsystem reports to it through
// `LogMessageToGlobalLog`; an entry is the date, a carriage return, the message and two
// carriage returns ("%@\r%@\r\r"; errors "%@\rError occurred:%@\r\r"). The window shows
// every entry of the run; the bytes added since the last write wait in memory and a
// repeating 25-second timer appends them to "Truvane Log.txt" in the logs folder
// ($XDG_STATE_HOME/Truvane). The file is only ever appended to; at most 25 s of log are
// lost when the program is killed, and closing the log (quit) writes what is pending.
// In memory the entries end lines with "\r" as the window shows them; on disk every line
// ends with "\n", so that tail, less and grep see lines. A file written by an older
// version with "\r" alone is appended to as it is.
// The text kept in memory is the last `kGlobalLogTextLimit` bytes, cut at a line start: a
// program that runs for weeks must not grow with its log. The file keeps at most
// `kGlobalLogFileLimit` bytes: past it, its newest half is kept from a line start, so that
// what outsiders can make the program log (failed logins) never fills the disk.
//
// A download's transfer log lives in its record (`TransferLogRecord`, held by the queue's
// download record): the request and response heads, connection steps and errors its task
// reports. Tasks never touch it: they post each line (`PostTransferLogLine`) and the main
// thread's download-event handler appends it (`AppendTransferLog`). An open
// transfer-information window shows the first `cleanSize` UTF-16 units; an append sends
// it one redraw request at a time (`logDirty`), and the window takes the rest with
// `TakeUnshownTransferLog`.
//
// Secrets never reach a log: every text is passed through `RedactSecretsForLog` before it
// is stored, so the values of Authorization, Proxy-Authorization, Cookie, Set-Cookie and
// X-Session-Key header lines and the passwords of URLs ("ftp://user:pass@host") are
// replaced by "<hidden>" even when a caller logs a whole request head. Logs are shown,
// kept on disk and mailed to support; a password in them is a password given away.
//
// Main thread only, except `PostTransferLogLine`.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/services/transfer_log_window_service.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"
#include "platform/runtime/events/event_target.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/text/format.h"

namespace engine {

inline constexpr const char kGlobalLogFileName[] = "Truvane Log.txt";
inline constexpr runtime::Nanoseconds kGlobalLogWriteInterval = std::chrono::seconds(25);
inline constexpr const char kNoTransferInformation[] = "No transfer information to display.";
inline constexpr std::size_t kGlobalLogTextLimit = 1024 * 1024;
inline constexpr std::uintmax_t kGlobalLogFileLimit = 8 * 1024 * 1024;

// The text of one global log entry for a date description and a message; `url` only for
// errors while downloading a URL.
std::string FormatGlobalLogEntry(bool isError, std::string_view date, std::string_view message,
                                 const char* url = nullptr);

// Secrets replaced by "<hidden>" (see above).
std::string RedactSecretsForLog(std::string_view text);

// Every "\r\n" and every remaining "\n" as "\r".
std::string NormalizeLogLineEndings(std::string_view text);
// The same text with Linux line ends: every "\r\n" and every remaining "\r" as "\n".
std::string LogTextForFile(std::string_view text);

// $XDG_STATE_HOME/Truvane/Truvane Log.txt, the folder made when missing.
files::Result<files::FileRef> GlobalLogFile();

// A log file past `limit` bytes is replaced by its newest half from the first line start
// in it; a file within the limit is left alone. "" when that worked, else what failed (the
// file is then left whole).
std::string TrimGlobalLogFile(const std::string& path, std::uintmax_t limit = kGlobalLogFileLimit);

class GlobalLog {
 public:
  // Writes to `file`; an empty reference means GlobalLogFile(), looked up at each write.
  explicit GlobalLog(files::FileRef file = {});
  // Writes what is pending.
  ~GlobalLog();
  GlobalLog(const GlobalLog&) = delete;
  GlobalLog& operator=(const GlobalLog&) = delete;

  void AddMessage(bool isError, std::string_view message, const char* url = nullptr);
  // The 25-second timer's work: appends the pending bytes to the file (creating it when
  // missing), all of them or none, and empties them. Bytes that could not be written stay
  // pending (the last kGlobalLogTextLimit of them) for the next tick; the failure is logged
  // as an error entry, once until a write works again.
  void WritePendingToFile();
  // Arms the repeating write on `loop` (the main run loop).
  void StartFileTimer(runtime::RunLoop& loop);

  // The tail of this run's entries (see kGlobalLogTextLimit).
  const std::string& Text() const { return text_; }
  bool dirty() const { return dirty_; }

 private:
  // Appends the pending bytes (emptied once they are in the file) and cuts the file when it
  // is past its limit; "" when both worked, else what failed.
  std::string AppendPendingToFile();

  files::FileRef file_;
  std::string text_;     // the tail of this run's entries, as the window shows them
  std::string pending_;  // bytes added since the last write
  bool dirty_ = false;
  bool fileFailureReported_ = false;
  std::shared_ptr<runtime::Timer> timer_;
  std::shared_ptr<runtime::RunLoop> loop_;
};

// The application's global log: made once at start-up (its timer on the main run loop)
// before the first entry; closed at quit, which writes what is pending.
void CreateGlobalLogWindow();
void CloseGlobalLog();
GlobalLog* CurrentGlobalLog();
void ShowGlobalLogWindow();

// Logs `format` filled with `args` (values::Format; text from outside the program goes in
// as the argument of "%@", never as the format). Held (the first 64) until the log exists.
void LogMessageToGlobalLog(bool isError, std::string_view format,
                           std::initializer_list<values::FormatArg> args = {});
void LogErrorForURLToGlobalLog(const char* url, std::string_view format,
                               std::initializer_list<values::FormatArg> args = {});

// ---- Transfer logs of downloads ----

struct TransferLogRecord {
  std::optional<std::string> log;  // none: no log (a download loaded from the queue file, not yet run)
  bool logDirty = false;           // a redraw request is out and not yet served
  std::int32_t cleanSize = 0;      // UTF-16 units of `log` the open window shows
  TransferInfoWindowId window = 0;
};

// Any thread: sends the line to the main thread as 'TRDc' kind 3 at high priority, with
// 'UID_' and 'Mess', addressed to `DownloadEventTarget()`.
runtime::Status PostTransferLogLine(std::string_view message, std::uint32_t uid);
// The application's target of download events (where the queue's handler is installed).
void SetDownloadEventTarget(std::shared_ptr<runtime::EventTarget> target);
std::shared_ptr<runtime::EventTarget> DownloadEventTarget();

// Appends the text (line endings normalised, secrets hidden) to the record, or to the
// record of the download with `uid` when `record` is null. Only an append found by UID
// asks the download's open window to redraw, and only when no request is out.
void AppendTransferLog(std::string_view text, std::uint32_t uid, TransferLogRecord* record);

// Starts the log afresh (a download starting): empty, nothing shown; an open window of a
// download found by UID is asked to redraw, and then shows the empty log.
void RefreshTransferLogView(std::uint32_t uid, TransferLogRecord* record);

// The open window's side of a redraw: the stretch of the log it does not show yet, and
// whether it replaces the window's text (nothing shown before) or is appended. Nothing
// when the download is gone, no request is out, or the window is up to date.
struct UnshownTransferLog {
  std::string text;
  bool replace = false;
};
std::optional<UnshownTransferLog> TakeUnshownTransferLog(std::uint32_t uid);

// What a new transfer-information window shows: the whole log (marking it shown), or
// "No transfer information to display." for an empty one.
std::string TransferInfoWindowText(TransferLogRecord& record);

}  // namespace engine
