/*
 * Shows a dialog that adds an address to the download queue, either as a new download or as
 * another source for a queued one. ShowAddURLWindow builds the controls, stores the whole entry
 * array as a window property and installs AddURLWindowEventHandler. The pop-up's menu comes from
 * TargetMenu, whose items after the first carry their download's UID. On OK, AddOrAppend reads the
 * property and the pop-up back, then either adds a new download or appends the entries to the
 * chosen download. OK and Cancel both release the window, and a close removes the stored entries.
 */
#include "app/ui/small_windows/add_url_window.h"

#include <mutex>

#include "app/queue/adding/add_download.h"
#include "app/queue/record/download_queue_wrapper.h"
#include "app/queue/record/queue_tables.h"
#include "app/util/helpers/session_helpers.h"
#include "app/util/text/url_passwords_hidden.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/font.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Only the first entry's "url" is shown, with passwords hidden for display; an entry without one
// shows nothing.
std::string FirstURL(const values::Array& entries) {
  if (entries.empty()) return {};
  const values::Value* url = entries[0].Find("url");
  return url ? util::HideURLPasswords(url->StringOr("")) : std::string();
}

// "New Download", then the downloads that can take the address as another source, in
// the queue's UID order.
toolbox::MenuRef TargetMenu() {
  toolbox::MenuRef menu = toolbox::Menu::Create(0);
  menu->AppendItem(values::Localized("New Download"));
  std::vector<queue::WrapperRef> targets;
  {
    // The lock is held only while gQueueItems is walked; the menu items are built afterwards from
    // the collected wrappers.
    std::lock_guard lock(queue::gQueueItemsLock);
    // Null wrappers are skipped, and a download is offered only when its status shares a bit with
    // kAddURLTargetMask.
    for (const auto& [uid, wrapper] : queue::gQueueItems)
      if (wrapper && (static_cast<std::uint32_t>(wrapper->status()) & kAddURLTargetMask) != 0)
        targets.push_back(wrapper);
  }
  for (const auto& wrapper : targets) {
    const int item = menu->AppendItem(wrapper->filename());
    // The item carries the download's UID, which AddOrAppend reads back by item number.
    menu->SetItemProperty(item, kApplicationSignature, kAddURLItemKey,
                          values::Value(values::Number::Int64(wrapper->uid())));
  }
  return menu;
}

void AddOrAppend(toolbox::Window& window) {
  const values::Value* stored = window.Property(kApplicationSignature, kAddURLProperty);
  const values::Array* entries = stored ? stored->AsArray() : nullptr;
  toolbox::Control* popUp = window.FindControl(kApplicationSignature, kAddURLPopUpID);
  // Nothing is added when the stored entries are missing, not an array or empty, or the pop-up is
  // not found.
  if (!entries || entries->empty() || !popUp) return;
  const int chosen = popUp->Value();
  // Item 1 is "New Download"; a value of 0 is treated the same way.
  if (chosen <= 1) {
    queue::AddDownloadRequest request;
    request.urlEntries = *entries;
    request.batchID = util::GetSessionUUIDString();
    request.updateList = true;
    queue::AddDownload(request);
    queue::MarkQueueDirty();
    return;
  }
  const toolbox::MenuRef menu = popUp->PopUpMenu();
  const values::Value* key =
      menu ? menu->ItemProperty(chosen, kApplicationSignature, kAddURLItemKey) : nullptr;
  std::int64_t uid = 0;
  // A missing, non-numeric or zero UID does nothing.
  if (!key || !key->AsNumber() || !(uid = key->AsNumber()->AsInt64())) return;
  // If the download left the queue after the menu was built, the lookup gives no wrapper and
  // nothing is appended.
  if (queue::WrapperRef wrapper = queue::LookUpDownloadWrapper(static_cast<queue::DownloadUID>(uid)))
    queue::AppendURLEntries(*entries, wrapper);
}

}  // namespace

runtime::Status AddURLWindowEventHandler(runtime::HandlerCall&, runtime::Event& event,
                                         toolbox::Window& window) {
  // Returning not handled lets the close go on after the stored entries are dropped.
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
    window.RemoveProperty(kApplicationSignature, kAddURLProperty);
    return runtime::kEventNotHandledErr;
  }
  if (!event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess))
    return runtime::kEventNotHandledErr;
  const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
  // The entries are added before the window is released, because AddOrAppend reads them from the
  // window.
  if (command == toolbox::kCommandOK) {
    AddOrAppend(window);
    window.Release();
    return runtime::kNoErr;
  }
  if (command == toolbox::kCommandCancel) {
    window.Release();
    return runtime::kNoErr;
  }
  return runtime::kEventNotHandledErr;
}

toolbox::Window* ShowAddURLWindow(const values::Array& urlEntries) {
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized("Add URL");
  desc.content = {0, 0, 460, 176};
  auto window = toolbox::Window::Create(desc);
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 10},
                      .bounds = {20, 16, 420, 20},
                      .text = values::Localized("Add this address to the download list:"),
                      .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  // A long address would wrap past its two lines and be cut under "As:": it shows on one
  // line, shortened in the middle so that its server and its file stay readable (the
  // whole address is what gets added).
  const toolbox::Font urlFont = toolbox::GetThemeFont(toolbox::ThemeFont::kSystem);
  window->AddControl(
      {.kind = ControlKind::kStaticText,
       .id = {kApplicationSignature, kAddURLTextID},
       .bounds = {20, 40, 420, 34},
       .text = toolbox::TruncateText(FirstURL(urlEntries), urlFont, 412, toolbox::Truncation::kMiddle),
       .font = urlFont});
  window->AddControl({.kind = ControlKind::kStaticText,
                      .id = {kApplicationSignature, 11},
                      .bounds = {20, 86, 40, 20},
                      .text = values::Localized("As:")});
  toolbox::MenuRef targets = TargetMenu();
  // The pop-up starts on item 1, "New Download"; its maximum is the menu's item count, which is at
  // least 1.
  window->AddControl({.kind = ControlKind::kPopUpButton,
                      .id = {kApplicationSignature, kAddURLPopUpID},
                      .bounds = {64, 82, 376, 26},
                      .value = 1,
                      .minimum = 1,
                      .maximum = targets->CountItems(),
                      .menu = targets});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 3},
                      .bounds = {256, 132, 90, 26},
                      .text = values::Localized("Cancel"),
                      .command = toolbox::kCommandCancel,
                      .is_cancel = true});
  window->AddControl({.kind = ControlKind::kPushButton,
                      .id = {kApplicationSignature, 4},
                      .bounds = {352, 132, 90, 26},
                      .text = values::Localized("Add"),
                      .command = toolbox::kCommandOK,
                      .is_default = true});
  // The full entries, not the shortened text, are what AddOrAppend adds on OK.
  window->SetProperty(kApplicationSignature, kAddURLProperty, values::Value(urlEntries));
  toolbox::Window* raw = window.get();
  // The handler reaches the window through `raw`, the same pointer returned to the caller.
  window->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                          {toolbox::kEventClassWindow, toolbox::kEventWindowClose}},
                         [raw](runtime::HandlerCall& call, runtime::Event& event) {
                           return AddURLWindowEventHandler(call, event, *raw);
                         });
  window->Center();
  window->Select();
  return raw;
}

}  // namespace ui
