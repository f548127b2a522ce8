/*
 * Builds and runs the window that edits one or more queued downloads. ShowEditDownloadWindow keeps
 * the usable downloads, lays out the controls, fills them from the last download and stores a
 * per-window context in a static map keyed by the window's serial. The installed handler sends OK
 * and Start through ApplyDownloadEdits, which reads the controls into an EditDownloadForm, takes a
 * snapshot of each download's values and passes both to PlanDownloadEdits. It then shows the
 * returned alert or writes the plan with ApplyPlannedEdits. The context lives until the window's
 * dispose event erases it.
 */
#include "app/ui/download_windows/edit_download_window.h"

#include <filesystem>
#include <map>

#include "app/engine/urls/url_list.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/ui/download_windows/add_download_window.h"
#include "app/ui/download_windows/download_form_controls.h"
#include "app/ui/download_windows/download_form_rules.h"
#include "app/ui/download_windows/edit_download_context.h"
#include "app/ui/forms/window_controls.h"
#include "app/ui/small_windows/text_context_menu.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/controls/enter_key.h"
#include "platform/values/dates/clock.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

constexpr double kWidth = 540;

// Function-local static, so the map is built on first use. Entries are made by MakeEditContext and
// erased by ForgetEditContext. A pointer from EditContextOfWindow stays valid until its own entry
// is erased, because std::map nodes do not move.
std::map<std::uint64_t, EditDownloadContext>& Contexts() {
  static std::map<std::uint64_t, EditDownloadContext> contexts;
  return contexts;
}

// The URLs of a download as the field shows them, one per line.
std::string URLText(const queue::DownloadQueueElement& e) {
  // Entries without a string URL are skipped. The rest are joined with "\r", so two URLs give
  // "a\rb" with no trailing separator.
  std::string text;
  for (const values::Value& entry : e.urlData) {
    const values::Value* url = entry.Find(engine::kEntryURL);
    if (!url || !url->IsString()) continue;
    if (!text.empty()) text += "\r";
    text += *url->AsString();
  }
  return text;
}

std::string FirstReferer(const queue::DownloadQueueElement& e) {
  // Only the first mirror's referer is shown. An empty list, or a first entry without a string
  // referer, gives an empty string.
  if (e.urlData.empty()) return {};
  const values::Value* r = e.urlData.front().Find(engine::kEntryReferer);
  return r && r->IsString() ? *r->AsString() : std::string();
}

void SetTitleForName(toolbox::Window& window, const std::string& name) {
  window.SetTitle(values::Localized(kEditDownloadTitlePrefix) + name);
}

// The Save As dialog starts in the context's folder with its current name. Cancelling changes
// nothing. A result updates the folder even when its file name part is empty, but only a non-empty
// name marks the name as chosen.
void ChooseFileForEdit(toolbox::Window& window) {
  EditDownloadContext* context = EditContextOfWindow(window);
  if (!context) return;
  toolbox::FileDialogRequest request;
  request.title = values::Localized("Save As");
  request.directory = context->folder;
  request.file_name = context->name;
  auto chosen = toolbox::GetPresenter().PutFile(request);
  if (!chosen) return;
  const std::filesystem::path path(*chosen);
  context->folder = path.parent_path().string();
  if (!path.filename().empty()) ChooseEditedFileName(window, path.filename().string());
}

runtime::Status EditDownloadWindowHandler(runtime::Event& event, toolbox::Window& window) {
  // The context is dropped, then the event is reported as not handled so the window's own disposal
  // still runs.
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    ForgetEditContext(window);
    return runtime::kEventNotHandledErr;
  }
  // Only command-process events are routed here. All other events, and unknown commands, go to the
  // shared form handler.
  if (!event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess))
    return HandleSharedFormEvent(event, window);
  const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
  if (command == kDownloadOKCommand) {
    // The window closes only when the edits were written. After an alert it stays open for
    // correction.
    if (ApplyDownloadEdits(window)) window.Release();
    return runtime::kNoErr;
  }
  if (command == kEditDownloadStartCommand) {
    if (!ApplyDownloadEdits(window)) return runtime::kNoErr;
    // The list is copied before Release, so it does not depend on the context, which the dispose
    // handler erases. The context exists here because ApplyDownloadEdits returns true only when it
    // found one.
    const std::vector<queue::WrapperRef> items = EditContextOfWindow(window)->items;
    window.Release();
    for (const queue::WrapperRef& w : items) {
      // Each download is started only if the queue still maps its UID to this same wrapper.
      if (queue::LookUpDownloadWrapper(w->uid()) == w) queue::StartDownload(w);
    }
    return runtime::kNoErr;
  }
  if (command == kEditDownloadChooseFileCommand) {
    ChooseFileForEdit(window);
    return runtime::kNoErr;
  }
  if (command == kEditDownloadRevealCommand) {
    if (EditDownloadContext* context = EditContextOfWindow(window)) {
      for (const queue::WrapperRef& w : context->items) {
        // Downloads that have no file reference are skipped without notice.
        if (auto file = queue::GetDownloadFileRef(w)) queue::RevealInFinder(*file);
      }
    }
    return runtime::kNoErr;
  }
  return HandleSharedFormEvent(event, window);
}

toolbox::Control* Label(toolbox::Window& w, toolbox::Rect bounds, const char* text) {
  return w.AddControl({.kind = ControlKind::kStaticText, .bounds = bounds, .text = values::Localized(text)});
}

}  // namespace

// Returns null when the window has no context, for example once it has been disposed.
EditDownloadContext* EditContextOfWindow(const toolbox::Window& window) {
  auto it = Contexts().find(window.serial());
  return it == Contexts().end() ? nullptr : &it->second;
}

EditDownloadContext& MakeEditContext(const toolbox::Window& window) {
  // operator[] makes a default context when none exists. Otherwise it returns the existing one
  // unchanged.
  return Contexts()[window.serial()];
}

void ForgetEditContext(const toolbox::Window& window) {
  Contexts().erase(window.serial());
}

void ChooseEditedFileName(toolbox::Window& window, const std::string& name) {
  EditDownloadContext* context = EditContextOfWindow(window);
  if (!context) return;
  context->name = name;
  context->nameChosen = true;
  SetTitleForName(window, name);
  // The path line shows the context's folder joined with the new name.
  if (toolbox::Control* line = FindAppControl(window, kDownloadPathText)) {
    line->SetText((std::filesystem::path(context->folder) / name).string());
  }
}

// Returns false when there is no context or the plan produced an alert. In both cases nothing is
// written.
bool ApplyDownloadEdits(toolbox::Window& window) {
  EditDownloadContext* context = EditContextOfWindow(window);
  if (!context) return false;
  EditDownloadForm form;
  const bool one = context->items.size() == 1;
  // The URL and queue position fields exist only for a single download. With several downloads
  // they stay empty in the form.
  if (one) {
    form.urls = ControlText(window, kDownloadURLField);
    form.queuePosition = ControlText(window, kEditPositionField);
  }
  // The referer stays unset when the field is absent, which is what the form's optional means.
  if (FindAppControl(window, kDownloadRefererField))
    form.referer = ControlText(window, kDownloadRefererField);
  form.connections = ControlText(window, kDownloadConnectionsField);
  EditFormContext formContext;
  formContext.now = values::Now();
  // Without the pop-up, the item stays 1 and the script list stays empty.
  if (const toolbox::Control* popup = FindAppControl(window, kDownloadWhenDonePopUp)) {
    form.whenDoneItem = popup->Value();
    formContext.scripts = WhenDonePopUpScripts(*popup);
  }
  form.useAuth = ControlIsOn(window, kDownloadUseAuthBox);
  form.user = ControlText(window, kDownloadUserField);
  form.password = ControlText(window, kDownloadPasswordField);
  form.scheduleTime = ReadScheduleControls(window, form.schedule);
  // chosenName is set only after a pick in the save dialog. Otherwise the planner keeps each
  // download's own name.
  if (context->nameChosen) form.chosenName = context->name;
  form.destination = DestinationAliasFor(context->folder);

  // The snapshot follows the order of context->items, which is also the order of the plan's items
  // that ApplyPlannedEdits writes back.
  std::vector<EditedDownloadValues> values;
  for (const queue::WrapperRef& w : context->items)
    values.push_back(ValuesOfDownload(std::as_const(*w).element()));
  auto planned = PlanDownloadEdits(form, formContext, values);
  if (auto* alert = std::get_if<FormAlert>(&planned)) {
    ShowFormAlert(window, *alert);
    return false;
  }
  ApplyPlannedEdits(std::get<EditDownloadPlan>(planned), context->items);
  return true;
}

toolbox::Window* ShowEditDownloadWindow(const std::vector<queue::WrapperRef>& downloads) {
  std::vector<queue::WrapperRef> items;
  // Null wrappers, downloads with a non-zero host UID, and wrappers the queue no longer maps to
  // their UID are dropped. Duplicates are kept.
  for (const queue::WrapperRef& w : downloads) {
    if (w && w->hostUID() == 0 && queue::LookUpDownloadWrapper(w->uid()) == w) items.push_back(w);
  }
  // No window is made when nothing is left, and the caller gets null.
  if (items.empty()) return nullptr;
  const bool one = items.size() == 1;
  // The window shows the values of the last download it edits.
  const queue::DownloadQueueElement& shown = std::as_const(*items.back()).element();

  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDocument;
  desc.title = values::Localized(one ? kEditDownloadWindowTitle : kEditDownloadsWindowTitle);
  desc.content = {0, 0, kWidth, 520};
  auto made = toolbox::Window::Create(desc);
  toolbox::Window& w = *made;
  AcceptFolderDrops(w, DropFolderOnDownloadWindow);
  EditDownloadContext& context = MakeEditContext(w);
  context.items = items;
  context.name = shown.filename;

  // Controls are laid out top-down. Each row advances y by its height plus a gap.
  double y = 12;
  toolbox::Control* urls = nullptr;
  if (one) {
    Label(w, {16, y, 300, 20}, "URLs:");
    urls = w.AddControl({.kind = ControlKind::kMultilineText,
                         .id = {kApplicationSignature, kDownloadURLField},
                         .bounds = {16, y + 22, kWidth - 32, 80}});
    y += 110;
    AddLabelledField(w, {16, y + 4, 124, 20}, "Referer:",
                     {.kind = ControlKind::kEditText,
                      .id = {kApplicationSignature, kDownloadRefererField},
                      .bounds = {144, y, kWidth - 160, 24}});
    y += 34;
  }
  AddLabelledField(w, {16, y + 4, 124, 20}, "Connections:",
                   {.kind = ControlKind::kNumberText,
                    .id = {kApplicationSignature, kDownloadConnectionsField},
                    .bounds = {144, y, 60, 24}});
  if (one) {
    AddLabelledField(w, {236, y + 4, 150, 20}, "Queue position:",
                     {.kind = ControlKind::kNumberText,
                      .id = {kApplicationSignature, kEditPositionField},
                      .bounds = {390, y, 60, 24}});
  }
  y += 36;
  // The shared controls report the height they used, so the file buttons and the Start row sit
  // below them.
  y += AddSharedDownloadControls(w, y, false);
  if (one) {
    w.AddControl({.kind = ControlKind::kPushButton,
                  .bounds = {144, y, 150, 28},
                  .text = values::Localized("Choose File..."),
                  .command = kEditDownloadChooseFileCommand});
    w.AddControl({.kind = ControlKind::kPushButton,
                  .bounds = {300, y, 150, 28},
                  .text = values::Localized("Show File"),
                  .command = kEditDownloadRevealCommand});
    y += 36;
  }
  y += 8;
  w.AddControl({.kind = ControlKind::kPushButton,
                .bounds = {16, y, 96, 28},
                .text = values::Localized("Start"),
                .command = kEditDownloadStartCommand});
  AddCancelAndOKButtons(w, y);
  w.SizeContent(kWidth, y + 44);

  // Credentials and schedule.
  if (toolbox::Control* c = FindAppControl(w, kDownloadUseAuthBox)) c->SetValue(shown.useAuth ? 1 : 0);
  if (toolbox::Control* c = FindAppControl(w, kDownloadUserField)) c->SetText(shown.authUser);
  if (toolbox::Control* c = FindAppControl(w, kDownloadPasswordField)) c->SetText(shown.authPassword);
  UpdateCredentialsEnabled(w);
  if (toolbox::Control* c = FindAppControl(w, kDownloadScheduleBox)) {
    c->SetValue(shown.status == queue::kStatusScheduled ? 1 : 0);
  }
  // A schedule time of 0 or less shows the current time instead.
  SetScheduleTime(w, shown.scheduleTime > 0 ? shown.scheduleTime : values::Now());
  UpdateScheduleEnabled(w);
  if (one) {
    SetTitleForName(w, shown.filename);
    urls->SetText(URLText(shown));
    InstallTextContextMenu(*urls);
    toolbox::PressDefaultButtonOnEnter(*urls);
    if (toolbox::Control* c = FindAppControl(w, kDownloadRefererField)) c->SetText(FirstReferer(shown));
    if (toolbox::Control* c = FindAppControl(w, kEditPositionField)) c->SetValue(shown.queuePosition);
  }
  if (toolbox::Control* c = FindAppControl(w, kDownloadConnectionsField)) c->SetValue(shown.connections);
  if (toolbox::Control* popup = FindAppControl(w, kDownloadWhenDonePopUp)) {
    popup->SetValue(
        WhenDoneItemForCompletion(shown.completionType, shown.completion, WhenDonePopUpScripts(*popup)));
  }
  // The download's alias is resolved from a copy. When it does not resolve, the default download
  // folder is used.
  std::optional<values::Bytes> alias = shown.destination;
  auto folder = queue::ResolveAliasField(alias);
  context.folder = folder ? folder->Path() : DefaultDownloadFolderPath();
  if (toolbox::Control* popup = FindAppControl(w, kDownloadFolderPopUp))
    SetFolderPopupItem(*popup, context.folder);

  // The handler captures the raw window pointer, and every event it receives is passed on with
  // that window.
  toolbox::Window* raw = &w;
  w.InstallHandler(
      {{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
       {toolbox::kEventClassCommand, toolbox::kEventCommandUpdateStatus},
       {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
      [raw](runtime::HandlerCall&, runtime::Event& event) { return EditDownloadWindowHandler(event, *raw); });
  w.SetInWindowMenu(true);
  // A saved frame is restored when one exists. Otherwise the window is centred.
  if (!w.SetFrameAutosaveKey(kEditDownloadFrameKey, true)) w.Center();
  w.Select();
  // Focus goes to the URL field for a single download, and to the connections field when several
  // are edited.
  if (urls) {
    urls->SetFocus();
  } else if (toolbox::Control* c = FindAppControl(w, kDownloadConnectionsField)) {
    c->SetFocus();
  }
  return raw;
}

}  // namespace ui
