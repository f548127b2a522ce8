/*
 * Builds and serves the transfer information windows of downloads. A window is tied to its
 * download only by a UID stored as a window property, and the download's log record keeps the
 * serial of its newest window. Redraw events find a window by that serial and take the part of the
 * log it does not yet show. On dispose, the record's serial is cleared only if it still names this
 * window. The file also builds the mailto URL that both this window and the upload log window use.
 */
#include "app/ui/transfer_log/transfer_info_window.h"

#include "app/engine/log/transfer_log.h"
#include "app/queue/record/queue_tables.h"
#include "platform/desktop/workspace.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url_escape.h"

namespace ui {
namespace {

constexpr double kWindowSize = 400;
constexpr double kPlacardHeight = 28;

// The view shows Linux lines; the log keeps "\r".
std::string ShownText(std::string_view log) {
  return engine::LogTextForFile(log);
}

toolbox::Control* TextViewOf(toolbox::Window& w) {
  return w.FindControl(toolbox::kApplicationSignature, kTransferInfoTextID);
}

std::uint32_t UIDOf(const toolbox::Window& w) {
  const values::Value* uid = w.Property(kTransferInfoCreator, kTransferInfoUIDProperty);
  // Gives 0 when the property is missing or is not a number; FindTransferInfoWindow relies on that
  // 0 to skip windows that are not transfer information windows.
  return uid && uid->IsNumber() ? static_cast<std::uint32_t>(uid->AsNumber()->AsInt64()) : 0;
}

// Takes the unshown part of the download's log and either replaces the view's text or appends to
// it. With nothing taken or no view it changes nothing, and it still reports the event as handled.
runtime::Status ServeRedraw(toolbox::Window& w) {
  toolbox::Control* view = TextViewOf(w);
  auto unshown = engine::TakeUnshownTransferLog(UIDOf(w));
  if (view == nullptr || !unshown) return runtime::kNoErr;
  if (unshown->replace)
    view->SetText(ShownText(unshown->text));
  else
    view->AppendText(ShownText(unshown->text));
  view->ScrollToEnd();
  return runtime::kNoErr;
}

void EmailLog(const toolbox::Window& w) {
  const queue::WrapperRef download = queue::LookUpDownloadWrapper(UIDOf(w));
  // Nothing happens when the download is gone or has no log.
  if (!download || !download->element().transferLog.log) return;
  if (auto url = TransferLogMailtoURL(*download->element().transferLog.log))
    desktop::WorkspaceSlot::Get().ComposeMail(*url);
}

// The download forgets a window that goes, unless a newer one replaced it already.
void ForgetWindow(const toolbox::Window& w) {
  if (engine::TransferLogRecord* record = queue::FindDownloadTransferLog(UIDOf(w)))
    if (record->window == w.serial()) record->window = 0;
}

}  // namespace

toolbox::Window* ShowTransferInfoWindow(queue::DownloadQueueElement& element) {
  const auto w = toolbox::Window::Create({.kind = toolbox::WindowKind::kDocument,
                                          .title = std::string(),
                                          .content = {0, 0, kWindowSize, kWindowSize},
                                          .resizable = true});
  // The handler holds the window weakly, because a strong capture would keep the window alive
  // through its own handler.
  std::weak_ptr<toolbox::Window> weak = w;
  w->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                     {kEventClassTruvane, kEventTransferLogChanged},
                     {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                    [weak](runtime::HandlerCall&, runtime::Event& e) -> runtime::Status {
                      auto win = weak.lock();
                      if (!win) return runtime::kEventNotHandledErr;
                      if (e.event_class() == kEventClassTruvane) return ServeRedraw(*win);
                      if (e.event_class() == toolbox::kEventClassWindow) {
                        // Dispose is reported as unhandled, so the default disposal still runs
                        // after the record forgets the window.
                        ForgetWindow(*win);
                        return runtime::kEventNotHandledErr;
                      }
                      // Any other command passes on to other handlers.
                      if (toolbox::GetCommand(e).id != kCommandEmailTransferLog)
                        return runtime::kEventNotHandledErr;
                      EmailLog(*win);
                      return runtime::kNoErr;
                    });
  // UIDOf reads this property for every later event, redraw lookup and email.
  w->SetProperty(kTransferInfoCreator, kTransferInfoUIDProperty,
                 values::Value(values::Number::Int64(element.uid)));

  w->AddControl({.kind = toolbox::ControlKind::kPlacard,
                 .id = {toolbox::kApplicationSignature, kTransferInfoPlacardID},
                 .bounds = {0, 0, kWindowSize, kPlacardHeight},
                 .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight});
  w->AddControl({.kind = toolbox::ControlKind::kBevelButton,
                 .id = {toolbox::kApplicationSignature, kTransferInfoButtonID},
                 .bounds = {4, 4, 136, 20},
                 .text = values::Localized("Copy to email"),
                 .command = kCommandEmailTransferLog,
                 .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)});
  engine::TransferLogRecord& record = element.transferLog;
  w->AddControl(
      {.kind = toolbox::ControlKind::kTextView,
       .id = {toolbox::kApplicationSignature, kTransferInfoTextID},
       .bounds = {0, kPlacardHeight, kWindowSize, kWindowSize - kPlacardHeight},
       .text = ShownText(engine::TransferInfoWindowText(record)),
       .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem),
       .bindings = toolbox::kBindLeft | toolbox::kBindTop | toolbox::kBindRight | toolbox::kBindBottom});

  w->Center();
  w->SetTitle(values::Format(values::Localized("Transfer information for %@"), {element.filename}));
  w->Select();
  if (toolbox::Control* view = TextViewOf(*w)) view->SetFocus();
  // The record now names this window, so any older window of the same download stops receiving
  // redraws.
  record.window = w->serial();
  return w.get();
}

toolbox::Window* FindTransferInfoWindow(engine::TransferInfoWindowId window) {
  // 0 is the record's value for no window.
  if (window == 0) return nullptr;
  for (const auto& w : toolbox::Window::AllWindows())
    if (w->serial() == window && UIDOf(*w) != 0) return w.get();
  return nullptr;
}

void SendTransferLogChanged(engine::TransferInfoWindowId window) {
  toolbox::Window* w = FindTransferInfoWindow(window);
  if (w == nullptr) return;
  auto event = runtime::Event::Create(kEventClassTruvane, kEventTransferLogChanged);
  runtime::SendEventToEventTarget(*event, *w->target());
}

std::optional<std::string> TransferLogMailtoURL(std::string_view log) {
  return LogMailtoURL(log, "Transfer%20Log");
}

std::optional<std::string> LogMailtoURL(std::string_view log, std::string_view escapedSubject) {
  if (log.size() > kMailedLogLimit) {
    // The tail, from the first line start within the limit ("\r" is never inside a
    // UTF-8 sequence); a tail without a line end starts at a character start.
    std::size_t cut = log.size() - kMailedLogLimit;
    const std::size_t lineEnd = log.find_first_of("\r\n", cut);
    if (lineEnd != std::string_view::npos && lineEnd + 1 < log.size()) {
      cut = lineEnd + 1;
    } else {
      while (cut < log.size() && (static_cast<unsigned char>(log[cut]) & 0xC0) == 0x80) ++cut;
    }
    log.remove_prefix(cut);
  }
  // Besides the escaper's defaults, ?, &, = and + are escaped, so the body cannot end the query or
  // add parameters; a failed escape yields no URL.
  const auto escaped = values::PercentEscape(log, {}, "?&=+");
  if (!escaped) return std::nullopt;
  // The subject is inserted as given, since the caller has already escaped it.
  return std::string("mailto:") + kSupportMailAddress + "?subject=" + std::string(escapedSubject) +
         "&Body=" + *escaped;
}

}  // namespace ui
