#include "app/engine/log/transfer_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <span>
#include <vector>

#include "app/engine/services/download_event_keys.h"
#include "app/engine/services/transfer_log_records.h"
#include "app/util/text/url_passwords_hidden.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/runtime/events/event.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/values/dates/clock.h"
#include "platform/values/dates/date_time.h"
#include "platform/values/fourcc.h"
#include "platform/values/text/ascii.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/utf16.h"

namespace engine {
namespace {

constexpr std::string_view kHidden = util::kHiddenPassword;

// Header lines whose values are credentials or session secrets.
constexpr std::array<std::string_view, 5> kSecretHeaders = {"authorization", "proxy-authorization", "cookie",
                                                            "set-cookie", "x-session-key"};

// One line: a secret header keeps its name; a URL's password becomes "<hidden>".
void RedactLine(std::string_view line, std::string& out) {
  std::string_view trimmed = line;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  for (std::string_view header : kSecretHeaders) {
    if (values::AsciiStartsWithIgnoringCase(trimmed, header) && trimmed.size() > header.size() &&
        trimmed[header.size()] == ':') {
      out.append(line.substr(0, line.size() - trimmed.size() + header.size() + 1));
      out.append(" ");
      out.append(kHidden);
      return;
    }
  }
  out.append(util::HideURLPasswords(line));
}

// The last kGlobalLogTextLimit bytes of `text`, from a line start.
void KeepTail(std::string& text, char lineEndChar) {
  if (text.size() <= kGlobalLogTextLimit) return;
  // Cut after a line end (one byte, never inside a UTF-8 sequence); a tail without any
  // line end is cut at a character start.
  std::size_t cut = text.size() - kGlobalLogTextLimit;
  const std::size_t lineEnd = text.find(lineEndChar, cut);
  if (lineEnd != std::string::npos) {
    cut = lineEnd + 1;
  } else {
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  }
  text.erase(0, cut);
}

std::unique_ptr<GlobalLog>& GlobalLogSlot() {
  static std::unique_ptr<GlobalLog> log;
  return log;
}

// Messages logged before the log exists: start-up reads the queue, the uploads and the
// stored credentials before it makes the log, and what those readers report (a file set
// aside, a password kept as stored) must not be lost. The first `kHeldMessageLimit` are
// kept and logged when the log is made.
struct HeldMessage {
  bool isError = false;
  std::string message;
  std::optional<std::string> url;
};
constexpr std::size_t kHeldMessageLimit = 64;
std::vector<HeldMessage>& HeldMessages() {
  static std::vector<HeldMessage> held;
  return held;
}
std::mutex& HeldMutex() {
  static std::mutex m;
  return m;
}
void HoldMessage(bool isError, std::string message, const char* url) {
  std::lock_guard lock(HeldMutex());
  auto& held = HeldMessages();
  if (held.size() >= kHeldMessageLimit) return;
  held.push_back(
      {isError, std::move(message), url != nullptr ? std::optional<std::string>(url) : std::nullopt});
}

std::shared_ptr<runtime::EventTarget>& TargetSlot() {
  static std::shared_ptr<runtime::EventTarget> target;
  return target;
}
std::mutex& TargetMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string FormatGlobalLogEntry(bool isError, std::string_view date, std::string_view message,
                                 const char* url) {
  if (!isError) return values::Format("%@\r%@\r\r", {date, message});
  if (url == nullptr) return values::Format(values::Localized("%@\rError occurred:%@\r\r"), {date, message});
  return values::Format(values::Localized("%@\rError occurred while attempting to download URL %s:%@\r\r"),
                        {date, url, message});
}

std::string RedactSecretsForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = text.find_first_of("\r\n", pos);
    const std::string_view line =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    RedactLine(line, out);
    if (end == std::string_view::npos) break;
    out.push_back(text[end]);
    pos = end + 1;
  }
  return out;
}

std::string NormalizeLogLineEndings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\r');
      ++i;
    } else {
      out.push_back(text[i] == '\n' ? '\r' : text[i]);
    }
  }
  return out;
}

std::string LogTextForFile(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i] == '\r' ? '\n' : text[i]);
  }
  return out;
}

files::Result<files::FileRef> GlobalLogFile() {
  auto folder = files::FindStandardFolder(files::StandardFolder::kLogs, true);
  if (!folder.ok()) return folder.status();
  return folder->Child(kGlobalLogFileName);
}

GlobalLog::GlobalLog(files::FileRef file) : file_(std::move(file)) {}

GlobalLog::~GlobalLog() {
  if (timer_) timer_->Invalidate();
  if (!dirty_) return;
  // Nothing will show or write a report now: it goes to standard error.
  if (const std::string failure = AppendPendingToFile(); !failure.empty())
    std::fprintf(stderr, "truvane: the log file could not be written (%s)\n", failure.c_str());
}

void GlobalLog::AddMessage(bool isError, std::string_view message, const char* url) {
  const std::string entry =
      RedactSecretsForLog(FormatGlobalLogEntry(isError, values::DescribeDate(values::Now()), message,
                                               url != nullptr ? RedactSecretsForLog(url).c_str() : nullptr));
  text_ += entry;
  KeepTail(text_, '\r');
  pending_ += LogTextForFile(values::SanitizeUtf8(entry));
  dirty_ = true;
  TransferLogWindowServiceSlot::Get().AppendGlobalLogText(entry);
}

std::string TrimGlobalLogFile(const std::string& path, std::uintmax_t limit) {
  const files::FileRef file(path);
  auto handle = files::FileHandle::Open(file, files::kOpenRead);
  if (!handle.ok()) return path + ": could not open it to cut it: " + handle.status().Describe();
  struct stat st {};
  if (::fstat(handle->fd(), &st) != 0) return path + ": " + files::Status::FromErrno(errno).Describe();
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size <= limit) return {};
  const std::uintmax_t keep = limit / 2;
  std::string tail(static_cast<std::size_t>(keep), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(tail.data());
  std::size_t got = 0;
  while (got < tail.size()) {
    auto n = handle->ReadAt(size - keep + got, std::span(bytes + got, tail.size() - got));
    // A tail that cannot be read whole must not replace the log: the old one stays.
    if (!n.ok()) return path + ": could not read it to cut it: " + n.status().Describe();
    if (*n == 0) break;
    got += *n;
  }
  tail.resize(got);
  // From the first whole line: the cut never leaves half an entry's line at the top.
  const std::size_t lineStart = tail.find('\n');
  tail.erase(0, lineStart == std::string::npos ? tail.size() : lineStart + 1);
  // The kept tail replaces the log in one step: a crash or a full disk mid-trim leaves
  // the whole old log rather than a cut one.
  const auto mode = static_cast<mode_t>(st.st_mode & 07777);
  return files::ReplaceFile(file, std::string_view(tail), files::ReplaceOptions{.mode = mode}).Describe(file);
}

std::string GlobalLog::AppendPendingToFile() {
  files::FileRef file = file_;
  if (file.empty()) {
    auto found = GlobalLogFile();
    if (!found.ok()) return "the logs folder could not be made: " + found.status().Describe();
    file = *found;
  }
  auto handle =
      files::FileHandle::Open(file, files::kOpenWrite | files::kOpenCreate | files::kOpenAppend, 0644);
  if (!handle.ok()) return file.Path() + ": " + handle.status().Describe();
  struct stat before {};
  if (::fstat(handle->fd(), &before) != 0)
    return file.Path() + ": " + files::Status::FromErrno(errno).Describe();
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size());
  // Appending: the offset is ignored by O_APPEND writes.
  if (const files::Status written = handle->WriteAt(0, bytes); !written.ok()) {
    // All or nothing: the bytes are written again later, and a part already in the file
    // would then be there twice.
    (void)::ftruncate(handle->fd(), before.st_size);
    return file.Path() + ": " + written.Describe();
  }
  // In the file now: whatever happens to the cut, these bytes are not written again.
  pending_.clear();
  if (files::Status closed = handle->Close(); !closed.ok()) return file.Path() + ": " + closed.Describe();
  return TrimGlobalLogFile(file.Path());
}

void GlobalLog::WritePendingToFile() {
  if (!dirty_) return;
  dirty_ = false;
  const std::string failure = AppendPendingToFile();
  TransferLogWindowServiceSlot::Get().ScrollGlobalLogToEnd();
  const bool appended = pending_.empty();
  if (!appended) {
    // Not appended: kept for the next tick, which writes them once the disk has room again;
    // bounded like the window's text, so that a disk that stays full does not fill the
    // memory.
    KeepTail(pending_, '\n');
    dirty_ = true;
  }
  if (failure.empty()) {
    fileFailureReported_ = false;
  } else if (!fileFailureReported_) {
    // Once until a write works again, not at every tick.
    fileFailureReported_ = true;
    AddMessage(true, values::Format(appended ? "The log file could not be cut to its newest half (%@)."
                                             : "The log file could not be written (%@). The newest entries "
                                               "are kept for it until it can be.",
                                    {failure}));
  }
}

void GlobalLog::StartFileTimer(runtime::RunLoop& loop) {
  if (timer_) timer_->Invalidate();
  timer_ = runtime::Timer::Create(kGlobalLogWriteInterval, kGlobalLogWriteInterval,
                                  [this](runtime::Timer&) { WritePendingToFile(); });
  loop.AddTimer(timer_);
}

void CreateGlobalLogWindow() {
  if (GlobalLogSlot()) return;
  GlobalLogSlot() = std::make_unique<GlobalLog>();
  GlobalLogSlot()->StartFileTimer(*runtime::RunLoop::Main());
  std::vector<HeldMessage> held;
  {
    std::lock_guard lock(HeldMutex());
    held.swap(HeldMessages());
  }
  for (const auto& m : held)
    GlobalLogSlot()->AddMessage(m.isError, m.message, m.url ? m.url->c_str() : nullptr);
  // What start-up held is what it had to say of the data it read, above all of data it set
  // aside as damaged: written at once, since a program killed before the first timer would
  // lose the only word of it (the next start finds nothing to say).
  if (!held.empty()) GlobalLogSlot()->WritePendingToFile();
}

void CloseGlobalLog() {
  GlobalLogSlot().reset();
  // Nothing logged after the close (quit) will be written: hold nothing for it.
  std::lock_guard lock(HeldMutex());
  HeldMessages().clear();
}

GlobalLog* CurrentGlobalLog() {
  return GlobalLogSlot().get();
}

void ShowGlobalLogWindow() {
  TransferLogWindowServiceSlot::Get().ShowGlobalLogWindow();
}

void LogMessageToGlobalLog(bool isError, std::string_view format,
                           std::initializer_list<values::FormatArg> args) {
  if (GlobalLog* log = CurrentGlobalLog()) {
    log->AddMessage(isError, values::Format(format, args));
  } else {
    HoldMessage(isError, values::Format(format, args), nullptr);
  }
}

void LogErrorForURLToGlobalLog(const char* url, std::string_view format,
                               std::initializer_list<values::FormatArg> args) {
  if (GlobalLog* log = CurrentGlobalLog()) {
    log->AddMessage(true, values::Format(format, args), url);
  } else {
    HoldMessage(true, values::Format(format, args), url);
  }
}

void SetDownloadEventTarget(std::shared_ptr<runtime::EventTarget> target) {
  std::scoped_lock lock(TargetMutex());
  TargetSlot() = std::move(target);
}

std::shared_ptr<runtime::EventTarget> DownloadEventTarget() {
  std::scoped_lock lock(TargetMutex());
  return TargetSlot();
}

runtime::Status PostTransferLogLine(std::string_view message, std::uint32_t uid) {
  auto event = runtime::Event::Create(kDownloadEventClass, kDownloadEventMessage);
  if (auto target = DownloadEventTarget()) event->SetPostTarget(std::move(target));
  event->SetUInt32(download_params::kUID, uid);
  event->SetString(download_params::kMessage, std::string(message));
  return runtime::EventQueue::Main()->Post(event, runtime::EventPriority::kHigh);
}

void AppendTransferLog(std::string_view text, std::uint32_t uid, TransferLogRecord* record) {
  const bool foundByUID = record == nullptr;
  if (foundByUID) record = TransferLogRecordsSlot::Get().Find(uid);
  if (record == nullptr || !record->log) return;
  record->log->append(RedactSecretsForLog(NormalizeLogLineEndings(text)));
  if (foundByUID && !record->logDirty) {
    record->logDirty = true;
    if (record->window != 0) TransferLogWindowServiceSlot::Get().RequestTransferInfoRedraw(record->window);
  }
}

void RefreshTransferLogView(std::uint32_t uid, TransferLogRecord* record) {
  const bool foundByUID = record == nullptr;
  if (foundByUID) {
    if (uid == 0) return;
    record = TransferLogRecordsSlot::Get().Find(uid);
    if (record == nullptr) return;
  }
  record->log = std::string();
  record->cleanSize = 0;
  if (foundByUID && record->window != 0) {
    // The window empties its view on this request: nothing is shown, so the text replaces.
    record->logDirty = true;
    TransferLogWindowServiceSlot::Get().RequestTransferInfoRedraw(record->window);
  } else {
    record->logDirty = false;
  }
}

std::optional<UnshownTransferLog> TakeUnshownTransferLog(std::uint32_t uid) {
  TransferLogRecord* record = TransferLogRecordsSlot::Get().Find(uid);
  if (record == nullptr || !record->logDirty || !record->log) return std::nullopt;
  // The request is served either way: a request left standing would stop every later one.
  record->logDirty = false;
  const std::size_t length = values::Utf16Length(*record->log);
  const auto clean = static_cast<std::size_t>(std::max<std::int32_t>(record->cleanSize, 0));
  if (length < clean || (length == clean && clean != 0)) return std::nullopt;
  UnshownTransferLog out;
  out.replace = clean == 0;
  out.text = values::Utf16Substring(*record->log, clean, length - clean);
  record->cleanSize = static_cast<std::int32_t>(length);
  return out;
}

std::string TransferInfoWindowText(TransferLogRecord& record) {
  if (!record.log || record.log->empty()) return values::Localized(kNoTransferInformation);
  record.logDirty = false;
  record.cleanSize = static_cast<std::int32_t>(values::Utf16Length(*record.log));
  return *record.log;
}

}  // namespace engine
