/*
 * Keeps the file-exists questions of uploads in one process-wide SheetState: a queue of pending
 * questions, the sheet shown for the head, and a subscription to batch-action changes.
 * QueueUploadConflictSheet appends a question and starts the display only when it is the first one
 * waiting. ShowNextUploadConflictSheet walks the queue, answering or dropping questions until one
 * can be shown as a sheet. The buttons and the window's close go through
 * UploadConflictSheetHandler to Answer, which posts the reply, closes the sheet, drops the head
 * and moves on. A batch-change notification for the shown sheet's batch runs
 * ShowNextUploadConflictSheet again, which replaces a sheet whose batch now has a remembered
 * answer.
 */
#include "app/ui/upload_windows/upload_conflict_sheet.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/ui/main_window/main_window.h"
#include "app/ui/ui_helpers.h"
#include "app/ui/views/resource_images.h"
#include "app/upload/engine/upload_engine.h"
#include "app/upload/events/upload_event_handler.h"
#include "app/upload/events/upload_questions.h"
#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/upload_queue.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/text/byte_count.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/runtime/notifications/notification_center.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/font.h"
#include "platform/values/dates/date_format.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/number_format.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

constexpr values::FourCharCode kCommandReplace = values::FourCC("Repl");
constexpr values::FourCharCode kCommandResume = values::FourCC("Resu");
constexpr values::FourCharCode kCommandSkip = values::FourCC("Skip");
constexpr values::FourCharCode kCommandStop = values::FourCC("Stop");
constexpr values::FourCharCode kPropertyUUID = values::FourCC("UUID");

// The value column is 580 - 150 - 20 = 410 points wide, which leaves a 20-point right margin to
// match the left one.
constexpr double kWidth = 580;
constexpr double kHeight = 286;
constexpr double kLabelWidth = 124;
constexpr double kValueLeft = 150;
constexpr double kValueWidth = kWidth - kValueLeft - 20;

// When sheet is set by ShowNextUploadConflictSheet, it shows the first question in pending.
// batchObserver is empty unless a sheet is up for an upload that has a batch.
struct SheetState {
  std::vector<upload::UploadConflictQuestion> pending;
  std::shared_ptr<toolbox::Window> sheet;
  runtime::Subscription batchObserver;
};

// A function-local static, built on first use; every function in this file reads and writes this
// one instance.
SheetState& State() {
  static SheetState state;
  return state;
}

toolbox::ControlID ID(std::int32_t n) {
  return {kApplicationSignature, n};
}

toolbox::Control* C(toolbox::Window& w, std::int32_t id) {
  return w.FindControl(ID(id));
}

// The formatter is built once. When it cannot be made, every date reads "Unknown", just as a
// missing date does.
std::string DateText(const std::optional<values::Date>& date) {
  if (!date) return values::Localized("Unknown");
  static const std::optional<values::DateFormatter> formatter =
      values::DateFormatter::WithStyles(values::DateStyle::kMedium, values::DateStyle::kLong);
  if (!formatter) return values::Localized("Unknown");
  return formatter->Format(date->seconds);
}

// The destination's protocol picture, loaded once per host type for the program's life.
std::optional<toolbox::Image> ProtocolPicture(std::int32_t hostType) {
  const char* name = nullptr;
  switch (hostType) {
    case upload::kHostTypeIDisk:
      name = "idisk";
      break;
    case upload::kHostTypeFTP:
      name = "ftp";
      break;
    case upload::kHostTypeFTPS:
      name = "ftp_ssl";
      break;
    case upload::kHostTypeWebDAV:
      name = "webdav";
      break;
    case upload::kHostTypeSecureWebDAV:
      name = "webdav_ssl";
      break;
    // Other host types get no picture, and ShowUploadConflictSheet then starts the question at the
    // left margin.
    default:
      return std::nullopt;
  }
  // A failed load is cached too, as nullopt, so a missing resource is looked up only once.
  static std::map<std::int32_t, std::optional<toolbox::Image>> pictures;
  auto found = pictures.find(hostType);
  if (found == pictures.end()) found = pictures.emplace(hostType, CreateImageFromResource(name)).first;
  return found->second;
}

void AddLabel(toolbox::Window& w, double top, const char* text) {
  w.AddControl({.kind = ControlKind::kStaticText,
                .bounds = {20, top, kLabelWidth, 18},
                .text = values::Localized(text),
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
}

void AddValue(toolbox::Window& w, std::int32_t id, double top, const std::string& text) {
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(id),
                .bounds = {kValueLeft, top, kValueWidth, 18},
                .text = text,
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem)});
}

// Long paths are shortened in the middle to fit the 410-point value column. A missing path gives
// an empty line.
std::string PathText(const std::optional<std::string>& path) {
  if (!path) return {};
  return toolbox::TruncateText(*path, toolbox::GetThemeFont(toolbox::ThemeFont::kSmallSystem), kValueWidth,
                               toolbox::Truncation::kMiddle);
}

// Replaces the stored subscription with an empty one.
void StopObservingBatch() {
  State().batchObserver = {};
}

// Hides and releases the sheet and drops the head question.
void CloseSheetAndDropHead() {
  StopObservingBatch();
  SheetState& s = State();
  // The sheet is moved out first, so State().sheet is already empty when Release runs; if the
  // release reaches the dispose handler, it finds nothing left to reset.
  std::shared_ptr<toolbox::Window> sheet = std::move(s.sheet);
  if (sheet && !sheet->IsReleased()) {
    sheet->RemoveProperty(kApplicationSignature, kPropertyUUID);
    sheet->Release();
  }
  // The head is dropped even when no sheet was showing.
  if (!s.pending.empty()) s.pending.erase(s.pending.begin());
}

std::string SheetUid(toolbox::Window& w) {
  const values::Value* uid = w.Property(kApplicationSignature, kPropertyUUID);
  const std::string* text = uid ? uid->AsString() : nullptr;
  return text ? *text : std::string();
}

// The uid and the checkbox are read before anything closes, because both live on the window that
// CloseSheetAndDropHead releases. The order is post, close, show next: the head leaves the queue
// only after its answer is sent, and the next question appears at once.
void Answer(toolbox::Window& w, std::int32_t answer) {
  const std::string uid = SheetUid(w);
  const bool applyToAll = C(w, kConflictApplyToAllID)->Value() != 0;
  StopObservingBatch();
  upload::PostUploadConflictAnswer(answer, uid, applyToAll);
  CloseSheetAndDropHead();
  ShowNextUploadConflictSheet();
}

// The sheet's batch got an answer elsewhere (another sheet's apply to all, the batch
// answered by a script): this question takes it and the sheet goes.
void ObserveBatch(const std::string& batchID) {
  // Questions whose upload has no batch get no observer.
  if (batchID.empty()) return;
  State().batchObserver = runtime::NotificationCenter::Default().AddObserver(
      "batchActionChange", {}, [batchID](const runtime::Notification& n) {
        std::string changed;
        n.user_info.GetString("batchID", changed);
        if (changed != batchID) return;
        // After the current dispatch: the observer may not remove itself while it runs.
        runtime::PerformOnMainThread([] {
          // The sheet is checked again when the task runs, because it may have been answered or
          // closed in between. ShowNextUploadConflictSheet still keeps the sheet unless the batch
          // now has a remembered action.
          if (State().sheet) ShowNextUploadConflictSheet();
        });
      });
}

}  // namespace

std::string UploadConflictSizeText(std::int64_t size, const std::string& locale) {
  // Zero and negative sizes both read as unknown.
  if (size <= 0) return values::Localized("Unknown");
  // Rounded as the lists round (util/text/byte_count.h): the question names the size My
  // Uploads shows for the same file, and the exact count beside it.
  const std::string rounded = util::CopyByteCountString(size);
  // Below 1024 the rounded text already is the byte count, so the exact count in brackets is added
  // only from 1024 on.
  if (size < 1024) return rounded;
  return values::Format(values::Localized("%@ (%@ bytes)"),
                        {rounded, values::FormatGroupedInteger(size, locale)});
}

toolbox::Window* GetUploadConflictSheet() {
  const auto& sheet = State().sheet;
  // A sheet that is stored but already released counts as none.
  return sheet && !sheet->IsReleased() ? sheet.get() : nullptr;
}

const std::vector<upload::UploadConflictQuestion>& PendingUploadConflicts() {
  return State().pending;
}

// CloseSheetAndDropHead removes only the head, so the rest of the queue is cleared here; no
// answers are posted for the cleared questions.
void ClearUploadConflicts() {
  CloseSheetAndDropHead();
  State().pending.clear();
}

void QueueUploadConflictSheet(const upload::UploadConflictQuestion& question) {
  SheetState& s = State();
  s.pending.push_back(question);
  // Only the first arrival starts the display. With a sheet up, a second question makes the size 2
  // and just waits until Answer or the batch observer moves the queue on.
  if (s.pending.size() == 1) ShowNextUploadConflictSheet();
}

void ShowNextUploadConflictSheet() {
  SheetState& s = State();
  // A sheet still showing belongs to the head; it is replaced only when its question was
  // settled elsewhere (its batch answered).
  if (GetUploadConflictSheet() != nullptr) {
    const upload::UploadItemRef item = upload::FindUploadItemByUUID(s.pending.front().uid);
    // The head has no remembered batch action, so its sheet stays up and nothing else is shown.
    if (item && !util::LookupBatchAction(item->batchID)) return;
    StopObservingBatch();
    std::shared_ptr<toolbox::Window> sheet = std::move(s.sheet);
    // The head is not dropped here: the loop below finds the batch's remembered action and posts
    // it as the head's answer.
    sheet->RemoveProperty(kApplicationSignature, kPropertyUUID);
    sheet->Release();
  }
  // Each pass either returns with a sheet up or removes the head, so the loop ends at the latest
  // when the queue is empty.
  while (!s.pending.empty()) {
    const upload::UploadConflictQuestion head = s.pending.front();
    const upload::UploadItemRef item = upload::FindUploadItemByUUID(head.uid);
    if (!item) {
      s.pending.erase(s.pending.begin());
      continue;
    }
    if (auto remembered = util::LookupBatchAction(item->batchID)) {
      // The remembered action is posted for this question with the apply-to-all flag set, and no
      // sheet is built.
      upload::PostUploadConflictAnswer(static_cast<std::int32_t>(*remembered), head.uid, true);
      s.pending.erase(s.pending.begin());
      continue;
    }
    if (ShowUploadConflictSheet(head)) return;
    // No sheet can be shown: the worker must not wait for one.
    upload::PostUploadConflictAnswer(upload::kConflictSkip, head.uid, false);
    s.pending.erase(s.pending.begin());
  }
}

bool ShowUploadConflictSheet(const upload::UploadConflictQuestion& q) {
  toolbox::Window* main = GetMainWindow();
  const upload::UploadItemRef item = upload::FindUploadItemByUUID(q.uid);
  // Without a main window to hold the sheet, or when the upload is gone, nothing is built and the
  // caller answers with Skip.
  if (main == nullptr || !item) return false;
  const std::string locale = values::DisplayLocale();

  toolbox::WindowSpec frame;
  frame.kind = toolbox::WindowKind::kSheet;
  frame.title = values::Localized(kConflictSheetTitle);
  frame.content = {0, 0, kWidth, kHeight};
  frame.parent = main;
  std::shared_ptr<toolbox::Window> sheet = toolbox::Window::Create(frame);
  toolbox::Window& w = *sheet;

  double questionLeft = 20;
  // With a picture the question starts at 64 (20 margin + 32 picture + 12 gap); without one it
  // starts at 20.
  if (std::optional<toolbox::Image> picture = ProtocolPicture(item->type)) {
    w.AddControl({.kind = ControlKind::kImageView,
                  .id = ID(kConflictPictureID),
                  .bounds = {20, 16, 32, 32},
                  .image = *picture});
    questionLeft = 64;
  }
  // The question names the file from the question and falls back to the upload's name when the
  // question carries none.
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(kConflictQuestionID),
                .bounds = {questionLeft, 16, kWidth - questionLeft - 20, 40},
                .text = upload::UploadConflictQuestionText(q.fileName.value_or(item->name))});
  AddLabel(w, 68, "Local file:");
  AddValue(w, kConflictLocalPathID, 68, PathText(q.localPath));
  AddValue(w, kConflictLocalSizeID, 88, UploadConflictSizeText(q.localSize, locale));
  AddValue(w, kConflictLocalDateID, 108, DateText(q.localMod));
  AddLabel(w, 138, "Remote file:");
  AddValue(w, kConflictRemotePathID, 138, PathText(q.remotePath));
  AddValue(w, kConflictRemoteSizeID, 158, UploadConflictSizeText(q.remoteSize, locale));
  AddValue(w, kConflictRemoteDateID, 178, DateText(q.remoteMod));
  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = ID(kConflictApplyToAllID),
                .bounds = {20, 206, 320, 26},
                .text = values::Localized("Apply to all files of this batch")});
  struct Button {
    std::int32_t id;
    const char* title;
    values::FourCharCode command;
    bool isDefault;
    bool isCancel;
  };
  const Button buttons[] = {{kConflictStopID, "Stop", kCommandStop, false, true},
                            {kConflictSkipID, "Skip", kCommandSkip, false, false},
                            {kConflictResumeID, "Resume", kCommandResume, false, false},
                            {kConflictReplaceID, "Replace", kCommandReplace, true, false}};
  // Four 100-point buttons with 8-point gaps, right-aligned: 580 - 20 - 400 - 24 = 136, and each
  // next button moves 108 to the right, so the last one ends at 560.
  double left = kWidth - 20 - 4 * 100 - 3 * 8;
  for (const Button& b : buttons) {
    w.AddControl({.kind = ControlKind::kPushButton,
                  .id = ID(b.id),
                  .bounds = {left, kHeight - 44, 100, 26},
                  .text = values::Localized(b.title),
                  .command = b.command,
                  .is_default = b.isDefault,
                  .is_cancel = b.isCancel});
    left += 108;
  }
  // Nothing to resume when the remote file is already as long as the local one.
  if (q.remoteSize >= q.localSize) C(w, kConflictResumeID)->SetEnabled(false);

  // Answer reads this uid back through SheetUid to know which upload it is answering.
  w.SetProperty(kApplicationSignature, kPropertyUUID, values::Value(q.uid));
  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowClose},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                   UploadConflictSheetHandler);
  // Stored before ObserveBatch, so that the observer's check of State().sheet can find this sheet.
  State().sheet = sheet;
  ui::RequestUserAttention();
  ObserveBatch(item->batchID);
  // If showing fails, the observer and the stored sheet are undone and the window is released, so
  // the caller's Skip answer starts from the state that held before the call.
  if (w.ShowSheet() != runtime::kNoErr) {
    StopObservingBatch();
    State().sheet.reset();
    sheet->Release();
    return false;
  }
  return true;
}

runtime::Status UploadConflictSheetHandler(runtime::HandlerCall&, runtime::Event& event) {
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    // Released with its parent at quit: the worker is stopped by the quit itself.
    StopObservingBatch();
    // Only the stored pointer is reset; the pending head stays in the queue.
    State().sheet.reset();
    return runtime::kEventNotHandledErr;
  }
  // Events that reach a sheet which is no longer current are passed on unhandled.
  toolbox::Window* w = GetUploadConflictSheet();
  if (w == nullptr) return runtime::kEventNotHandledErr;
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
    // Closing the sheet without a button gives the answer assumed when none is given.
    Answer(*w, upload::kConflictSkip);
    return runtime::kNoErr;
  }
  if (!event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess))
    return runtime::kEventNotHandledErr;
  // Commands other than the four answers are left for other handlers.
  const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
  if (command == kCommandReplace) {
    Answer(*w, upload::kConflictReplace);
  } else if (command == kCommandResume) {
    Answer(*w, upload::kConflictResume);
  } else if (command == kCommandSkip) {
    Answer(*w, upload::kConflictSkip);
  } else if (command == kCommandStop) {
    Answer(*w, upload::kConflictStop);
  } else {
    return runtime::kEventNotHandledErr;
  }
  return runtime::kNoErr;
}

}  // namespace ui
