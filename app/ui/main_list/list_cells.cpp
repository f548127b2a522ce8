/*
 * Draws and handles clicks in the main list's custom cells. These are the file column's three
 * action buttons, the remote lead column's single button, and the status column's icon beside a
 * status text or progress bar. GetCellButtonIcon and GetStatusCellIcon choose, per row kind and
 * state, which icon fills each slot, and that one choice drives drawing (DrawDownloadStatusCell),
 * hit testing (ListCellPress) and clicks (CellButtonClicked). Clicks either call the download
 * queue directly or select the row and post a command that runs later on the main thread. The
 * width helpers measure the same texts and fonts the drawing uses, and one shared counter
 * (ProgressPhase) animates every indeterminate bar.
 */
#include "app/ui/main_list/list_cells.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/browser/services/remote_rows.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/sharing/services/received_files_service.h"
#include "app/sharing/services/sharing_rows.h"
#include "app/ui/main_list/list_columns.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/views/resource_images.h"
#include "app/upload/services/upload_rows.h"
#include "app/util/commands/command_codes.h"
#include "app/util/helpers/host_ids.h"
#include "app/util/text/url_passwords_hidden.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/files/refs/file_ref.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/toolbox/theme/theme.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/dates/clock.h"
#include "platform/values/dates/date_format.h"
#include "platform/values/dates/date_time.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::Color;
using toolbox::DrawingContext;
using toolbox::Rect;
using values::FourCharCode;

// Every cell icon and button is a 16-px square.
constexpr double kIconSide = 16;
// Button n sits 18 * (n - 1) px right of the first, leaving 2 px between 16-px icons.
constexpr double kButtonStep = 18;
// The status icon's band: the status text or bar starts this far into the status cell.
constexpr double kStatusIconWidth = 20;
// Gap kept on both sides of the status text and bar.
constexpr double kTextInset = 5;
// Height the progress bar is trimmed to when the cell is taller.
constexpr double kBarHeight = 14;

// The localised text of a key, the English text when no table gives one.
std::string Text(std::string_view key, std::string_view english) {
  std::string s = values::Localized(key);
  // A lookup that finds nothing hands back the key unchanged; comparing with the key catches that,
  // so a key such as "kStatusCompleted" never reaches the screen.
  return s == key ? std::string(english) : s;
}

std::string CompletedText() {
  return Text("kStatusCompleted", "Completed");
}
std::string PausedText() {
  // Shared by stopped downloads and paused uploads, so both read the same.
  return Text("kPausedStatus", "Stopped");
}

// Callers check size > 0 first, so the division is defined. Example: received 512 of 2048 gives
// "Stopped (25.00%)"; with empty text the result is just " (25.00%)".
std::string WithPercent(const std::string& text, std::int64_t received, std::int64_t size) {
  return values::Format(Text("%@ (%.2f%%)", "%@ (%.2f%%)"),
                        {text, static_cast<double>(received) / static_cast<double>(size) * 100.0});
}

// A single function-local counter shared by every indeterminate bar; as a uint8_t it wraps from
// 255 back to 0.
std::uint8_t& ProgressPhase() {
  static std::uint8_t phase = 0;
  return phase;
}

// Host id 0 is a local download, a remote host id is a browser row, and any other non-zero id is a
// peer item; the three tests never overlap.
bool IsRemoteBrowserRow(const queue::DownloadQueueElement& e) {
  return util::IsRemoteHost(e.hostID);
}
bool IsPeerItem(const queue::DownloadQueueElement& e) {
  return e.hostID != 0 && !IsRemoteBrowserRow(e);
}
bool IsLocal(const queue::DownloadQueueElement& e) {
  return e.hostID == 0;
}
// Bit in the element's flags that gives a peer item its direct-transfer button in the lead column.
constexpr std::int16_t kOptionDirectTransfer = 8;

queue::WrapperRef WrapperOf(const queue::MainListItem& row) {
  return row.shared<queue::DownloadQueueWrapper>();
}

// In the filters view, local downloads get no delete button.
bool FiltersViewShown() {
  return queue::GetCurrentViewID() == queue::kFiltersViewID;
}

// A local download whose bytes can be taken up again: the resume button and the status
// icon start it.
bool CanResume(const queue::DownloadQueueElement& e) {
  // Some bytes must already be in, and the download must be neither running, completed nor
  // verifying. A stopped download at 40% qualifies; one with progress 0 does not.
  return IsLocal(e) && e.progress > 0 &&
         !(e.status & (queue::kRunningMask | queue::kStatusCompleted | queue::kStatusVerifying));
}

// Each step stops silently: non-local rows, an element whose complete URL cannot be resolved, or
// no file ref all reveal nothing.
void RevealDownload(const queue::WrapperRef& w) {
  queue::DownloadQueueElement& e = w->element();
  if (!IsLocal(e)) return;
  if (!queue::DownloadQueueElementGetCompleteURL(e)) return;
  if (auto ref = queue::GetDownloadFileRef(w)) queue::RevealInFinder(*ref);
}

// An upload's or a received file's file; when it cannot be found, the received-files
// folder, when that exists.
void RevealFileOrReceivedFolder(const std::optional<std::string>& path) {
  // The path must be present, non-empty and exist on disk; otherwise the fallback folder is tried,
  // and when it is missing too nothing happens.
  if (path && !path->empty() && files::Exists(files::FileRef(*path))) {
    queue::RevealInFinder(files::FileRef(*path));
    return;
  }
  if (auto folder = sharing::ReceivedFilesServiceSlot::Get().GetReceivedFilesFolder(false))
    queue::RevealInFinder(files::FileRef(folder->string()));
}

void RevealUpload(const upload::UploadRow& u) {
  RevealFileOrReceivedFolder(u.localPath());
}

// Dereferences the shared row without a check, so the row must be a received-file row. The
// reference is non-const because UpdatePath is called through it.
sharing::ReceivedFileRow& ReceivedFileOf(const queue::MainListItem& row) {
  return *row.shared<sharing::ReceivedFileRow>();
}

// A finished received file kept by an alias: it can be revealed and sent.
bool HasReceivedFile(const sharing::ReceivedFileRow& r) {
  return r.status() == sharing::kReceivedFileReceived && r.hasAlias();
}

// Some bytes sent but neither finished nor uploading now: such an upload gets a resume icon in
// both the status cell and button 2.
bool UploadPartlySent(const upload::UploadRow& u) {
  return u.bytesTransferred() > 0 && u.state() != upload::kUploadFinished &&
         u.state() != upload::kUploadUploading;
}

// Bold marks warning text; everything else uses the list's plain text font.
toolbox::Font CellFont(bool emphasised) {
  toolbox::Font font = MainListTextFont();
  font.bold = emphasised;
  return font;
}

// Red warning wins over selection. White is used only on an active selection, so an inactive
// selection keeps black text.
Color TextColor(bool selected, bool active, bool warning) {
  if (warning) return Color{1, 0, 0, 1};
  return selected && active ? Color::White() : Color::Black();
}

// `onSelection`: drawn over an active selection, where the row's text is white; the icon is
// ringed in white to read against it as the text does.
void DrawIcon(DrawingContext& ctx, const Rect& r, FourCharCode type, bool pressed, bool onSelection) {
  // Type 0 means an empty slot. A type with no icon found also draws nothing, so a missing image
  // never fails the draw.
  if (type == 0) return;
  auto icon = GetCellIcon(type);
  if (!icon) return;
  if (onSelection) icon = icon->Outlined(Color::White());
  if (!pressed) {
    ctx.DrawImage(r, *icon);
    return;
  }
  // The selected transform: the icon darkened, only where it is drawn.
  const toolbox::Image& source = *icon;
  // Rendered at the source's own size: the icon is drawn, then 45% black is filled with
  // source-atop, which darkens only pixels the icon covers and leaves its transparent edges clear.
  ctx.DrawImage(
      r, toolbox::Image::Render(source.width(), source.height(), toolbox::Origin::kTopLeft,
                                [&source](DrawingContext& dark) {
                                  const Rect all{0, 0, double(source.width()), double(source.height())};
                                  dark.DrawImage(all, source);
                                  dark.SetBlendMode(toolbox::BlendMode::kSourceAtop);
                                  dark.SetFillColor(Color{0, 0, 0, 0.45});
                                  dark.FillRect(all);
                                }));
}

void DrawStatusText(DrawingContext& ctx, const Rect& area, const std::string& text, bool selected,
                    bool active, bool warning, FourCharCode icon) {
  // Text is inset 5 px on each side, with the width clamped at 0 for very narrow cells.
  Rect r{area.x + kTextInset, area.y, std::max(0.0, area.width - 2 * kTextInset), area.height};
  if (icon != 0) {
    // Centred vertically with floor: a 20-px cell gives (20 - 16) / 2 = 2, so the icon starts 2 px
    // down.
    DrawIcon(
        ctx,
        {r.x - 1, area.y + std::max(0.0, std::floor((area.height - kIconSide) / 2)), kIconSide, kIconSide},
        icon, false, selected && active);
    // 18 = the 16-px icon plus a 2-px gap; StatusCellWidth adds the same 18 for an icon.
    r.x += 18;
    r.width = std::max(0.0, r.width - 18);
  }
  toolbox::TextStyle style;
  style.font = CellFont(warning);
  style.color = TextColor(selected, active, warning);
  style.truncation = toolbox::Truncation::kEnd;
  style.center_vertically = true;
  ctx.DrawText(text, r, style);
}

// The short time of the locale, made once.
std::string ShortTime(double t) {
  // Built on the first call only. Date style none with short time style gives a time alone; a null
  // formatter yields an empty string.
  static const auto formatter =
      values::DateFormatter::WithStyles(values::DateStyle::kNone, values::DateStyle::kShort);
  return formatter ? formatter->Format(t) : std::string();
}
std::string ShortDateTime(double t) {
  // Same as ShortTime, but with the short date too, for schedules outside today and tomorrow.
  static const auto formatter =
      values::DateFormatter::WithStyles(values::DateStyle::kShort, values::DateStyle::kShort);
  return formatter ? formatter->Format(t) : std::string();
}

// Compares against the starts of today, tomorrow and the day after, all taken in the default time
// zone. Example: on a Tuesday afternoon, a Wednesday 09:00 schedule reads "Tomorrow" plus the
// short time; a past day or a later one gets the full short date and time.
std::string ScheduledText(double when, double now) {
  const double today = values::DayStart(now);
  const double tomorrow = values::AddDays(today, 1, values::DefaultTimeZone());
  const double after = values::AddDays(today, 2, values::DefaultTimeZone());
  if (when >= today && when < tomorrow)
    return values::Format(Text("%@ %@", "%@ %@"), {Text("Today", "Today"), ShortTime(when)});
  if (when >= tomorrow && when < after)
    return values::Format(Text("%@ %@", "%@ %@"), {Text("kDateTomorrow", "Tomorrow"), ShortTime(when)});
  return ShortDateTime(when);
}

// Our own drawings of the cell icons, for a resource folder without their PNGs.
toolbox::Image DrawnIcon(FourCharCode type) {
  // A 16x16 image with a top-left origin. Any type without a branch below, normal priority
  // included, gets nothing drawn on it.
  return toolbox::Image::Render(16, 16, toolbox::Origin::kTopLeft, [type](DrawingContext& ctx) {
    const Color grey = Color::FromBytes(110, 110, 110);
    auto circle = [&](Color c) {
      ctx.SetFillColor(c);
      ctx.FillEllipseInRect({1, 1, 14, 14});
    };
    auto ring = [&](const Rect& r) {
      ctx.BeginPath();
      ctx.AddEllipseInRect(r);
      ctx.StrokePath();
    };
    // White 2-px strokes serve the crosses and arrows; the scheduled branch switches to grey.
    ctx.SetStrokeColor(Color::White());
    ctx.SetLineWidth(2);
    // Stop is a red circle and delete a grey one, both crossed in white.
    if (type == kCellIconStop || type == kCellIconDelete) {
      circle(type == kCellIconStop ? Color::FromBytes(200, 60, 50) : grey);
      ctx.StrokeLine({5, 5}, {11, 11});
      ctx.StrokeLine({11, 5}, {5, 11});
    } else if (type == kCellIconResume) {
      circle(Color::FromBytes(60, 150, 70));
      ctx.SetFillColor(Color::White());
      ctx.BeginPath();
      ctx.MoveToPoint(6, 4.5);
      ctx.AddLineToPoint(11.5, 8);
      ctx.AddLineToPoint(6, 11.5);
      ctx.ClosePath();
      ctx.FillPath();
    } else if (type == kCellIconReveal) {
      circle(Color::FromBytes(70, 120, 200));
      ctx.SetLineWidth(1.5);
      ring({4.5, 4.5, 5.5, 5.5});
      ctx.StrokeLine({9.5, 9.5}, {12, 12});
    } else if (type == kCellIconUpload || type == kCellIconDirect) {
      // Upload and direct share one arrow shape: its tip is at the top (y 4) for upload and at the
      // bottom (y 12) for direct.
      const bool up = type == kCellIconUpload;
      circle(up ? Color::FromBytes(230, 140, 40) : Color::FromBytes(60, 150, 70));
      ctx.StrokeLine({8, 4}, {8, 12});
      ctx.StrokeLine({5, up ? 7.0 : 9.0}, {8, up ? 4.0 : 12.0});
      ctx.StrokeLine({11, up ? 7.0 : 9.0}, {8, up ? 4.0 : 12.0});
    } else if (type == kCellIconPriorityLow || type == kCellIconPriorityHigh) {
      // An arrow up for high, down for low; a normal priority is left unmarked.
      const bool high = type == kCellIconPriorityHigh;
      circle(high ? Color::FromBytes(200, 60, 50) : Color::FromBytes(70, 120, 200));
      ctx.StrokeLine({8, 4}, {8, 12});
      ctx.StrokeLine({5, high ? 7.0 : 9.0}, {8, high ? 4.0 : 12.0});
      ctx.StrokeLine({11, high ? 7.0 : 9.0}, {8, high ? 4.0 : 12.0});
    } else if (type == kCellIconScheduled) {
      // A white clock face with a grey rim and two hands from the centre, one up and one to the
      // right.
      ctx.SetFillColor(Color::White());
      ctx.FillEllipseInRect({1, 1, 14, 14});
      ctx.SetStrokeColor(grey);
      ctx.SetLineWidth(1.5);
      ring({1.5, 1.5, 13, 13});
      ctx.StrokeLine({8, 8}, {8, 4});
      ctx.StrokeLine({8, 8}, {11, 9});
    }
  });
}

}  // namespace

// Lookup order: an icon already registered for the type; then, for a type the map knows, a named
// resource registered on the spot; failing that, the drawn fallback is registered. Later calls hit
// the first FindIcon, so each type is drawn at most once, and a type outside the map gives
// nullopt.
std::optional<toolbox::Image> GetCellIcon(FourCharCode type) {
  static const std::map<FourCharCode, const char*> names = {
      {kCellIconStop, "cancel"},
      {kCellIconResume, "resume"},
      {kCellIconReveal, "reveal"},
      {kCellIconUpload, "uploadArrow"},
      {kCellIconDelete, "delete_small"},
      {kCellIconDirect, "smallDownload"},
      {kCellIconScheduled, "scheduled"},
      {kCellIconPriorityLow, "prioLow"},
      {kCellIconPriorityNormal, "prioNormal"},
      {kCellIconPriorityHigh, "prioHigh"},
  };
  if (auto icon = toolbox::FindIcon(kAppCreator, type)) return icon;
  auto name = names.find(type);
  if (name == names.end()) return std::nullopt;
  if (auto icon = toolbox::RegisterIconResource(kAppCreator, type, name->second)) return icon;
  toolbox::RegisterIcon(kAppCreator, type, DrawnIcon(type));
  return toolbox::FindIcon(kAppCreator, type);
}

// Picks the English suffix from the last digits. 1 and 101 take the first branch; 21, 31, ... take
// "st" under a separate key, so a translation can treat them differently from 1; 11, 12 and 13
// fall through to "th"; 22 gives "nd" and 113 gives "th". A negative n leaves negative remainders
// and gets "th".
std::string QueuedOrdinalText(std::int32_t n) {
  const char* key = "Queued (%dth)";
  const char* english = "Queued (%dth)";
  if (n % 10 == 1 && n % 100 == 1) {
    key = english = "Queued (%dst)";
  } else if (n % 10 == 1 && n % 100 != 11) {
    key = "Queued (%dst)2";
    english = "Queued (%dst)";
  } else if (n % 10 == 2 && n % 100 != 12) {
    key = english = "Queued (%dnd)";
  } else if (n % 10 == 3 && n % 100 != 13) {
    key = english = "Queued (%drd)";
  }
  return values::Format(Text(key, english), {n});
}

// The switch matches exact status values; statuses without a case start with empty text.
std::string DownloadStatusText(const queue::DownloadQueueElement& e, double now) {
  std::string text;
  switch (e.status) {
    case queue::kStatusStarting:
      text = Text("Starting", "Starting");
      break;
    case queue::kStatusQueued:
      text = QueuedOrdinalText(e.queuePosition);
      break;
    case queue::kStatusOnHold:
      text = Text("On Hold", "On Hold");
      break;
    case queue::kStatusStopped:
      text = PausedText();
      break;
    case queue::kStatusFailed:
      text = Text("Failed", "Failed");
      break;
    case queue::kStatusCompleted:
      // A completed download returns early, so it never gets a percentage.
      return e.verificationFailed ? Text("Verification failed", "Verification failed") : CompletedText();
    case queue::kStatusVerifying:
      text = Text("Verifying", "Verifying");
      break;
    case queue::kStatusScheduled:
      text = ScheduledText(e.scheduleTime, now);
      break;
    case queue::kStatusDownloading:
      // Every connection failed and the next attempt waits on its timer (the download's
      // log says why): a countdown, not a run at no speed.
      if (e.retryAt > now)
        text = values::Format(Text("Retrying in %d s", "Retrying in %d s"),
                              {static_cast<std::int64_t>(std::ceil(e.retryAt - now))});
      break;
    default:
      break;
  }
  // A percentage is added only for a partial file of known size; a fileSize of 0 would divide by
  // zero, and progress equal to the size would only repeat 100%.
  if (e.fileSize > 0 && e.progress > 0 && e.progress != e.fileSize)
    text = WithPercent(text, e.progress, e.fileSize);
  return text;
}

bool DownloadStatusIsWarning(const queue::DownloadQueueElement& e) {
  return e.status == queue::kStatusCompleted && e.verificationFailed;
}

// Maps the upload's state to a text; states without a case start empty and may still get a
// percentage.
std::string CopyUploadStatusText(const upload::UploadRow& u, double now) {
  std::string text;
  switch (u.state()) {
    case 1:
      // Why, when the upload knows (its log has the whole story).
      text = u.failureReason().empty()
                 ? Text("Failed", "Failed")
                 : values::Format(Text("Failed: %@", "Failed: %@"), {u.failureReason()});
      break;
    case 2:
      text = Text("Failed (authorisation)", "Failed (authorisation)");
      break;
    case 4:
      text = Text("Cancelled by Server", "Cancelled by Server");
      break;
    case 8:
      text = PausedText();
      break;
    case upload::kUploadWaiting:
      // Out of the waiting list the index is all ones.
      text = u.waitingIndex() == UINT32_MAX
                 ? Text("Idle", "Idle")
                 : QueuedOrdinalText(static_cast<std::int32_t>(u.waitingIndex()) + 1);
      break;
    case upload::kUploadFinished:
      return CompletedText();
    case upload::kUploadUploading:
      // The last attempt failed and the next waits on its timer (the upload's log says
      // why): a countdown, not a transfer at no speed.
      if (u.retryAt() > now)
        text = values::Format(Text("Retrying in %d s", "Retrying in %d s"),
                              {static_cast<std::int64_t>(std::ceil(u.retryAt() - now))});
      break;
    default:
      break;
  }
  // Unlike downloads, the percentage is also added when every byte is sent, unless the upload is
  // finished, which returned above.
  if (u.bytesTransferred() > 0 && u.fileSize() > 0)
    text = WithPercent(text, u.bytesTransferred(), u.fileSize());
  return text;
}

// Only the received status returns early; status 2 reads "Incomplete", and any other status starts
// empty, with a percentage when the size and received bytes are known.
std::string ReceivedFileStatusText(std::int32_t status, std::int64_t size, std::int64_t received) {
  if (status == sharing::kReceivedFileReceived) return CompletedText();
  std::string text = status == 2 ? Text("Incomplete", "Incomplete") : std::string();
  if (received > 0 && size > 0) text = WithPercent(text, received, size);
  return text;
}

// Returns the status cell's icon, 0 for none. Downloading shows stop, a completed local download
// with a complete URL shows reveal, and any other local download with bytes in shows resume.
// Received files and uploads show stop while moving, then reveal or resume.
FourCharCode GetStatusCellIcon(const queue::MainListItem& row) {
  switch (row.kind()) {
    case queue::RowKind::kDownload: {
      const auto& e = row.as<queue::DownloadQueueWrapper>().element();
      if (e.status == queue::kStatusDownloading) return kCellIconStop;
      if (e.status == queue::kStatusCompleted && IsLocal(e) && e.completeURL) return kCellIconReveal;
      if (IsLocal(e) && e.progress > 0 && e.status != queue::kStatusCompleted) return kCellIconResume;
      return 0;
    }
    case queue::RowKind::kReceivedFile: {
      const auto& r = row.as<sharing::ReceivedFileRow>();
      if (r.status() == sharing::kReceivedFileReceiving) return kCellIconStop;
      return HasReceivedFile(r) ? kCellIconReveal : 0;
    }
    case queue::RowKind::kUpload: {
      const auto& u = row.as<upload::UploadRow>();
      if (u.state() == upload::kUploadUploading) return kCellIconStop;
      return UploadPartlySent(u) ? kCellIconResume : 0;
    }
    default:
      return 0;
  }
}

// The file column has three buttons: 1 reveal or resume, 2 send, 3 stop or delete. The remote lead
// column has only button 1. A return of 0 is an empty slot that is neither drawn, hit nor acted
// on.
FourCharCode GetCellButtonIcon(const queue::MainListItem& row, std::uint32_t property, int button) {
  if (property != kColFile && property != kColRemoteLead) return 0;
  const bool actions = property == kColFile;
  switch (row.kind()) {
    case queue::RowKind::kDownload: {
      const auto& e = row.as<queue::DownloadQueueWrapper>().element();
      if (!actions) {
        if (button != 1) return 0;
        if (IsRemoteBrowserRow(e)) return kCellIconDelete;
        if (IsPeerItem(e) && (e.flags & kOptionDirectTransfer)) return kCellIconDirect;
        return 0;
      }
      // Any bit of the running mask counts as running, not one exact status.
      const bool running = (e.status & queue::kRunningMask) != 0;
      switch (button) {
        case 1:
          // A complete file takes precedence, so a finished download shows reveal rather than
          // resume.
          if (e.completeFile) return kCellIconReveal;
          return CanResume(e) ? kCellIconResume : 0;
        case 2:
          return e.completeFile ? kCellIconUpload : 0;
        case 3:
          if (running) return kCellIconStop;
          // A remote row's delete button is in its lead column, once.
          if (IsLocal(e) && !FiltersViewShown()) return kCellIconDelete;
          return 0;
        default:
          return 0;
      }
    }
    case queue::RowKind::kReceivedFile: {
      if (!actions) return 0;
      const auto& r = row.as<sharing::ReceivedFileRow>();
      switch (button) {
        case 1:
          return HasReceivedFile(r) ? kCellIconReveal : 0;
        case 2:
          return HasReceivedFile(r) ? kCellIconUpload : 0;
        case 3:
          return r.status() == sharing::kReceivedFileReceiving ? kCellIconStop : kCellIconDelete;
        default:
          return 0;
      }
    }
    case queue::RowKind::kUpload: {
      if (!actions) return 0;
      const auto& u = row.as<upload::UploadRow>();
      const bool hasFile = u.localPath().has_value();
      switch (button) {
        case 1:
          return hasFile ? kCellIconReveal : 0;
        case 2:
          if (UploadPartlySent(u)) return kCellIconResume;
          return hasFile ? kCellIconUpload : 0;
        case 3:
          return u.state() == upload::kUploadUploading ? kCellIconStop : kCellIconDelete;
        default:
          return 0;
      }
    }
    // Remote items are deleted from the lead column of the remote views only.
    case queue::RowKind::kFTPNode:
      // Only nodes with a parent get the delete button, so a root node never does.
      return !actions && button == 1 && row.as<browser::FTPNodeRow>().hasParent() ? kCellIconDelete : 0;
    case queue::RowKind::kDotMacNode:
      return !actions && button == 1 && row.as<browser::DotMacNodeRow>().hasParent() ? kCellIconDelete : 0;
    default:
      return 0;
  }
}

// The file column needs 52 px (16 + 2 * 18) and the lead column 20. A narrower cell shifts the
// buttons left by half the shortfall: a file cell 41 wide is short by 52 - 40 = 12, so the buttons
// start 6 px further left and overhang both edges evenly, clipped when drawn. Cells 16 px high or
// less put the buttons at the top.
Rect CellButtonRect(const Rect& cell, std::uint32_t property, int button) {
  const double least = property == kColRemoteLead ? 20 : 52;
  double x = cell.x + 1;
  if (cell.width - 1 < least) x -= std::floor((least - (cell.width - 1)) / 2);
  const double y = cell.y + (cell.height > kIconSide ? std::floor((cell.height - kIconSide) / 2) : 0);
  return {x + kButtonStep * (button - 1), y, kIconSide, kIconSide};
}

// Sits 2 px into the 20-px band reserved by kStatusIconWidth, centred vertically the same way as
// the buttons.
Rect StatusIconRect(const Rect& cell) {
  const double y = cell.y + (cell.height > kIconSide ? std::floor((cell.height - kIconSide) / 2) : 0);
  return {cell.x + 2, y, kIconSide, kIconSide};
}

// Returns the button number (1 to 3), kStatusIconPart, kCellPressTaken for a press elsewhere in a
// button column, or kCellPressNormal. Only slots that currently show an icon count as hits.
int ListCellPress(const queue::MainListItem& row, std::uint32_t property, const Rect& cell,
                  toolbox::Point where) {
  if (property == kColFile || property == kColRemoteLead) {
    const int buttons = property == kColFile ? 3 : 1;
    for (int b = 1; b <= buttons; ++b)
      if (GetCellButtonIcon(row, property, b) != 0 && CellButtonRect(cell, property, b).Contains(where))
        return b;
    return toolbox::kCellPressTaken;
  }
  if (property == kColStatus && GetStatusCellIcon(row) != 0 && StatusIconRect(cell).Contains(where))
    return kStatusIconPart;
  return toolbox::kCellPressNormal;
}

// The part is a value ListCellPress returned: a button number or kStatusIconPart.
void CellButtonClicked(const queue::MainListItem& row, std::uint32_t property, int part) {
  // The row's icons may have changed while the mouse was down: act on what it shows now.
  if (part == kStatusIconPart) {
    if (GetStatusCellIcon(row) == 0) return;
  } else if (GetCellButtonIcon(row, property, part) == 0) {
    return;
  }
  switch (row.kind()) {
    case queue::RowKind::kDownload: {
      const queue::WrapperRef w = WrapperOf(row);
      queue::DownloadQueueElement& e = w->element();
      const bool running = (e.status & queue::kRunningMask) != 0;
      if (part == kStatusIconPart) {
        // The status icon stops a running download, reveals a completed one, or starts a local one
        // that has bytes in.
        if (running)
          queue::StopDownload(w);
        else if (e.status == queue::kStatusCompleted)
          RevealDownload(w);
        else if (IsLocal(e) && e.progress > 0)
          queue::StartDownload(w);
        return;
      }
      // The lead column removes remote browser rows and starts a direct transfer for flagged peer
      // items, both as posted commands.
      if (property == kColRemoteLead) {
        if (IsRemoteBrowserRow(e))
          PostListCommandForRow(row, util::kCmdRemove);
        else if (IsPeerItem(e) && (e.flags & kOptionDirectTransfer))
          PostListCommandForRow(row, util::kCmdDirectTransfer);
        return;
      }
      switch (part) {
        case 1:
          if (e.completeFile)
            RevealDownload(w);
          else if (CanResume(e))
            queue::StartDownload(w);
          return;
        case 2:
          if (e.completeFile) PostListCommandForRow(row, util::kCmdSendFiles);
          return;
        case 3:
          // Button 3 does nothing for an element in use or a peer item; otherwise it stops a
          // running download or posts remove.
          if (e.inUse || IsPeerItem(e)) return;
          if (running)
            queue::StopDownload(w);
          else
            PostListCommandForRow(row, util::kCmdRemove);
          return;
        default:
          return;
      }
    }
    case queue::RowKind::kUpload: {
      const auto& u = row.as<upload::UploadRow>();
      // The status icon and button 3 both stop a running upload. When it is not running, the
      // status icon restarts it and button 3 removes it.
      if (part == kStatusIconPart || part == 3) {
        if (u.state() == upload::kUploadUploading)
          PostListCommandForRow(row, util::kCmdStopSelected);
        else if (part == kStatusIconPart)
          PostListCommandForRow(row, util::kCmdStartSelected);
        else
          PostListCommandForRow(row, util::kCmdRemove);
      } else if (part == 1) {
        RevealUpload(u);
      } else if (part == 2) {
        // Posts one of two command codes, chosen by the same UploadPartlySent test that made
        // button 2 show resume or upload.
        PostListCommandForRow(row, values::FourCC(UploadPartlySent(u) ? "StaD" : "SeSf"));
      }
      return;
    }
    case queue::RowKind::kReceivedFile: {
      sharing::ReceivedFileRow& r = ReceivedFileOf(row);
      const bool arriving = r.status() == sharing::kReceivedFileReceiving;
      // A received file is revealed from button 1, or from the status icon when not arriving, and
      // only once fully received.
      if (part == 1 || (part == kStatusIconPart && !arriving)) {
        if (r.status() == sharing::kReceivedFileReceived) RevealFileOrReceivedFolder(r.UpdatePath());
      } else if (part == 2) {
        PostListCommandForRow(row, util::kCmdSendFiles);
      } else if (part == 3 || part == kStatusIconPart) {
        // While the file is arriving, the status icon and button 3 post the first code; otherwise
        // button 3 posts the second.
        PostListCommandForRow(row, values::FourCC(arriving ? "StoD" : "Remo"));
      }
      return;
    }
    case queue::RowKind::kFTPNode:
      // FTP nodes are deleted through the remote rows service directly; other remote nodes go
      // through the posted remove command.
      if (part == 1)
        browser::RemoteRowsServiceSlot::Get().DeleteFTPNodeFromServer(row.shared<browser::FTPNodeRow>());
      return;
    case queue::RowKind::kDotMacNode:
      if (part == 1) PostListCommandForRow(row, util::kCmdRemove);
      return;
    default:
      return;
  }
}

void DrawProgressCell(DrawingContext& ctx, const Rect& area, bool selected, bool active, double fraction) {
  // The bar is inset like the status text. A taller cell trims it around the centre: height 20
  // gives d = 3 and a 14-px bar at y + 3, while height 21 gives a 15-px bar because of the floor.
  Rect bar{area.x + kTextInset, area.y, std::max(0.0, area.width - 2 * kTextInset), area.height};
  if (bar.height > kBarHeight) {
    const double d = std::floor((bar.height - kBarHeight) / 2);
    bar.y += d;
    bar.height -= 2 * d;
  }
  // Written as !(fraction > 0) so zero, the -1 used for an unknown size and NaN all draw the
  // animated bar, using the shared phase.
  if (!(fraction > 0)) {
    toolbox::DrawIndeterminateProgressBar(ctx, bar, ProgressPhase());
    return;
  }
  fraction = std::min(fraction, 1.0);
  const toolbox::Font font = CellFont(false);
  // Room for the widest label, "100.00%", plus 5 px, so the bar's length does not change as the
  // number changes.
  const double reserve = toolbox::MeasureText("100.00%", font).width + 5;
  const Rect track{bar.x, bar.y, std::max(0.0, bar.width - reserve), bar.height};
  // The bar's value is truncated to 0.1% steps; the label beside it keeps two decimals.
  toolbox::DrawProgressBar(ctx, track, std::trunc(fraction * 1000) / 1000);
  toolbox::TextStyle style;
  style.font = font;
  style.color = TextColor(selected, active, false);
  style.truncation = toolbox::Truncation::kEnd;
  style.center_vertically = true;
  const double textX = track.x + track.width + 5;
  ctx.DrawText(values::Format("%.2f%%", {fraction * 100}),
               {textX, area.y, std::max(0.0, area.x + area.width - textX), area.height}, style);
}

// Clips to the cell, and every return path restores the graphics state saved here. Button columns
// draw their slots, the status column draws its icon and then a bar or a text, and any other
// column draws nothing.
void DrawDownloadStatusCell(DrawingContext& ctx, const queue::MainListItem& row,
                            const toolbox::ListCustomDraw& cell) {
  const Rect r = cell.cell;
  ctx.SaveGState();
  ctx.ClipToRect(r);
  if (cell.property == kColFile || cell.property == kColRemoteLead) {
    const int buttons = cell.property == kColFile ? 3 : 1;
    for (int b = 1; b <= buttons; ++b)
      DrawIcon(ctx, CellButtonRect(r, cell.property, b), GetCellButtonIcon(row, cell.property, b),
               cell.pressed_button == b, cell.selected && cell.active);
    ctx.RestoreGState();
    return;
  }
  if (cell.property != kColStatus) {
    ctx.RestoreGState();
    return;
  }
  DrawIcon(ctx, StatusIconRect(r), GetStatusCellIcon(row), cell.pressed_button == kStatusIconPart,
           cell.selected && cell.active);
  // The bar or text starts after the 20-px icon band.
  const Rect area{r.x + kStatusIconWidth, r.y, std::max(0.0, r.width - kStatusIconWidth), r.height};
  // -1 when the size is unknown, which DrawProgressCell draws as an indeterminate bar.
  auto fractionOf = [](std::int64_t done, std::int64_t size) {
    return size > 0 ? static_cast<double>(done) / static_cast<double>(size) : -1.0;
  };
  switch (row.kind()) {
    case queue::RowKind::kDownload: {
      const auto& e = row.as<queue::DownloadQueueWrapper>().element();
      const double now = values::Now();
      // A running download whose connections all failed waits for its next attempt: the
      // countdown says so, where a bar would show a run at no speed.
      if (e.status == queue::kStatusDownloading && !(e.retryAt > now))
        DrawProgressCell(ctx, area, cell.selected, cell.active, fractionOf(e.progress, e.fileSize));
      else
        DrawStatusText(ctx, area, DownloadStatusText(e, now), cell.selected, cell.active,
                       DownloadStatusIsWarning(e),
                       e.status == queue::kStatusScheduled ? kCellIconScheduled : 0);
      break;
    }
    case queue::RowKind::kUpload: {
      const auto& u = row.as<upload::UploadRow>();
      const double now = values::Now();
      if (u.state() == upload::kUploadUploading && u.retryAt() <= now)
        DrawProgressCell(ctx, area, cell.selected, cell.active,
                         fractionOf(u.bytesTransferred(), u.fileSize()));
      else
        DrawStatusText(ctx, area, CopyUploadStatusText(u, now), cell.selected, cell.active, false, 0);
      break;
    }
    case queue::RowKind::kReceivedFile: {
      const auto& f = row.as<sharing::ReceivedFileRow>();
      if (f.status() == sharing::kReceivedFileReceiving)
        DrawProgressCell(ctx, area, cell.selected, cell.active,
                         fractionOf(f.bytesTransferred(), f.fileSize()));
      else
        DrawStatusText(ctx, area, ReceivedFileStatusText(f.status(), f.fileSize(), f.bytesTransferred()),
                       cell.selected, cell.active, false, 0);
      break;
    }
    default:
      break;
  }
  ctx.RestoreGState();
}

// Width that fits all three file-column buttons: in a wide cell, first.x is 1 and last.x is 1 + 36
// = 37, so the result is ceil(37 + 16 + 1) = 54, mirroring the 1-px left margin on the right.
int ActionsCellWidth() {
  // The buttons are placed from the cell's left, measured in a cell wide enough for them.
  const Rect wide{0, 0, 1000, kIconSide};
  const Rect first = CellButtonRect(wide, kColFile, 1);
  const Rect last = CellButtonRect(wide, kColFile, 3);
  return static_cast<int>(std::ceil(last.x + last.width + first.x));
}

// Returns 0 for columns other than status and for unlisted row kinds. A null row gets a default
// width: the larger of "Completed" and a bar.
int StatusCellWidth(const queue::MainListItem* row, std::uint32_t property) {
  if (property != kColStatus) return 0;
  const toolbox::Font font = CellFont(false);
  // Icon, then the text or bar inset on either side, and a pixel so nothing touches.
  const double frame = kStatusIconWidth + 2 * kTextInset + 1;
  auto text = [&](const std::string& t, bool icon, bool warning) {
    const double width = toolbox::MeasureText(t, CellFont(warning)).width;
    // The extra 18 matches the shift DrawStatusText makes for an icon.
    return static_cast<int>(std::ceil(frame + width + (icon ? 18 : 0)));
  };
  // The bar's percentage and a bar worth seeing beside it.
  const int bar = static_cast<int>(std::ceil(frame + toolbox::MeasureText("100.00%", font).width + 5 + 40));
  if (!row) return std::max(text(CompletedText(), false, false), bar);
  const double now = values::Now();
  switch (row->kind()) {
    case queue::RowKind::kDownload: {
      const auto& e = row->as<queue::DownloadQueueWrapper>().element();
      // The same tests as the drawing, so the width measured is for what will actually be drawn.
      if (e.status == queue::kStatusDownloading && !(e.retryAt > now)) return bar;
      return text(DownloadStatusText(e, now), e.status == queue::kStatusScheduled,
                  DownloadStatusIsWarning(e));
    }
    case queue::RowKind::kUpload: {
      const auto& u = row->as<upload::UploadRow>();
      if (u.state() == upload::kUploadUploading && u.retryAt() <= now) return bar;
      return text(CopyUploadStatusText(u, now), false, false);
    }
    case queue::RowKind::kReceivedFile: {
      const auto& f = row->as<sharing::ReceivedFileRow>();
      if (f.status() == sharing::kReceivedFileReceiving) return bar;
      return text(ReceivedFileStatusText(f.status(), f.fileSize(), f.bytesTransferred()), false, false);
    }
    default:
      return 0;
  }
}

// Bonjour peers with no connection get the connect hint. Downloads get the reveal hint in the file
// column and their URL list, with passwords hidden, elsewhere. Everything else gets an empty
// string.
std::string CopyItemHelpTag(const queue::MainListItem& row, std::uint32_t property) {
  if (row.kind() == queue::RowKind::kBonjourPeer) {
    if (row.as<sharing::BonjourPeerRow>().connection()) return {};
    return Text("Click to connect to this computer. Option click to force guest authentication",
                "Click to connect to this computer. Option click to force guest authentication");
  }
  if (row.kind() != queue::RowKind::kDownload) return {};
  if (property == kColFile) return Text("Reveals this item in the Finder", "Reveals this item in the Finder");
  return util::HideURLPasswords(queue::CopyElementURLList(row.as<queue::DownloadQueueWrapper>().element()));
}

bool ColumnsWiderThanBrowser(const toolbox::ListView& list, int listWidth) {
  int total = 0;
  // Columns with no width count as 0.
  for (auto property : list.Columns()) total += list.ColumnWidth(property).value_or(0);
  // The vertical scroll bar is always shown.
  return total > listWidth - 14;
}

// Only moves the shared phase; indeterminate bars pick it up the next time they are drawn.
void AdvanceProgressPhase() {
  ++ProgressPhase();
}

void PostListCommand(FourCharCode command) {
  // After the click: the handler may change the list the click is still in.
  runtime::PerformOnMainThread([command] {
    if (toolbox::Window* w = GetMainWindow())
      w->ProcessCommand(command);
    else
      toolbox::ProcessCommand(command);
  });
}

void PostListCommandForRow(const queue::MainListItem& row, FourCharCode command) {
  // The row is selected first, then the command is posted, so a command that works on the
  // selection reaches this row.
  if (MainList* list = GetMainList()) list->SelectRows({row});
  PostListCommand(command);
}

toolbox::Font MainListTextFont() {
  // A font size preference of 1 picks the small system font. Drawing and measuring share this
  // font, so the computed widths match what is drawn.
  return toolbox::GetThemeFont(toolbox::FontSizePreference() == 1 ? toolbox::ThemeFont::kSmallSystem
                                                                  : toolbox::ThemeFont::kLabel);
}

}  // namespace ui
