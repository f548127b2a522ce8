/*
 * Shows a resizable dialog listing a metalink's files as check boxes, so the user picks which ones
 * to download. OK calls addEnabledFiles on the metalink and Cancel only closes. Each check box
 * writes its state straight into its file's enabled flag, so the metalink already holds the choice
 * when OK comes. From Show until the window is disposed or closed, the controller keeps itself
 * alive through self_, while the window's handler holds only a weak pointer. Show relies on
 * shared_from_this, so the controller must be owned by a shared_ptr. With no application, or an
 * offscreen one, the metalink goes to queue::AddEveryMetalinkFile's Choose and no window opens.
 */
#include "app/ui/metalink/metalink_window.h"

#include <algorithm>

#include "app/util/text/byte_count.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

constexpr double kWidth = 520;
constexpr double kRowHeight = 22;
// File i's check box gets control id 100 + i, which FileCheckBox relies on. Ids 1 to 4 belong to
// the fixed controls, so the two ranges never meet.
constexpr std::int32_t kFirstFileControl = 100;
// Rows shown before the window stops growing; the rest of a long list is reached by
// growing the window (it is resizable).
constexpr std::size_t kRowsShown = 16;

}  // namespace

// The label is the file name, or the first URL's string when the name is empty, which needs at
// least one URL. A positive size is added, then any non-empty platform, language and version in
// brackets, as in "a.iso  (size)  [linux, en]".
std::string MetalinkFileLabel(const TRMetalinkFile& f) {
  std::string label = f.fileName().empty() ? f.urls().front().String() : f.fileName();
  if (f.fileSize() > 0) label += "  (" + util::CopyByteCountString(f.fileSize()) + ")";
  std::vector<std::string> details;
  for (const std::string* d : {&f.platform(), &f.language(), &f.version()})
    if (!d->empty()) details.push_back(*d);
  if (!details.empty()) {
    label += "  [";
    for (std::size_t i = 0; i < details.size(); ++i) label += (i ? ", " : "") + details[i];
    label += "]";
  }
  return label;
}

TRMetalinkController::TRMetalinkController(std::unique_ptr<TRMetalink> metalink)
    : metalink_(std::move(metalink)) {}

// The window may already have been released by close, so it is released only when it has not been.
TRMetalinkController::~TRMetalinkController() {
  if (window_ && !window_->IsReleased()) window_->Release();
}

// Returns nullptr before Show has made the window.
toolbox::Control* TRMetalinkController::FileCheckBox(std::size_t index) const {
  if (!window_) return nullptr;
  return window_->FindControl(kApplicationSignature, kFirstFileControl + static_cast<std::int32_t>(index));
}

void TRMetalinkController::Show() {
  const auto& files = metalink_->files();
  // With 3 files and no description, the list is 66 tall, top is 36 and height is 36 + 66 + 56 =
  // 158. Twenty files give a list capped at 16 × 22 = 352.
  const double listHeight = static_cast<double>(std::min(files.size(), kRowsShown)) * kRowHeight;
  const double descriptionHeight = metalink_->description().empty() ? 0 : 40;
  const double top = 16 + 20 + descriptionHeight;
  const double height = top + listHeight + 16 + 24 + 16;
  toolbox::WindowSpec desc;
  desc.kind = toolbox::WindowKind::kDialog;
  desc.title = values::Localized("Metalink");
  desc.content = {0, 0, kWidth, height};
  desc.resizable = true;
  window_ = toolbox::Window::Create(desc);
  window_->AddControl({.kind = ControlKind::kStaticText,
                       .id = {kApplicationSignature, 1},
                       .bounds = {20, 16, kWidth - 40, 20},
                       .text = values::Localized("Choose the files to download:"),
                       .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  if (!metalink_->description().empty()) {
    window_->AddControl({.kind = ControlKind::kStaticText,
                         .id = {kApplicationSignature, 2},
                         .bounds = {20, 38, kWidth - 40, descriptionHeight - 4},
                         .text = metalink_->description()});
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    toolbox::Control* box = window_->AddControl(
        {.kind = ControlKind::kCheckBox,
         .id = {kApplicationSignature, kFirstFileControl + static_cast<std::int32_t>(i)},
         .bounds = {20, top + static_cast<double>(i) * kRowHeight, kWidth - 40, kRowHeight - 2},
         .text = MetalinkFileLabel(files[i]),
         .value = files[i].enabled() ? 1 : 0});
    // Each check box's handler captures its index i, so a change reaches the matching entry of
    // files().
    box->SetValueChangedHandler(
        [this, i](toolbox::Control& c) { metalink_->files()[i].setEnabled(c.Value() != 0); });
  }
  // The buttons sit 16 above the bottom edge.
  const double buttons = height - 16 - 24;
  window_->AddControl({.kind = ControlKind::kPushButton,
                       .id = {kApplicationSignature, 3},
                       .bounds = {kWidth - 20 - 90 - 8 - 90, buttons, 90, 24},
                       .text = values::Localized("Cancel"),
                       .command = toolbox::kCommandCancel,
                       .is_cancel = true,
                       .bindings = toolbox::kBindRight | toolbox::kBindBottom});
  window_->AddControl({.kind = ControlKind::kPushButton,
                       .id = {kApplicationSignature, 4},
                       .bounds = {kWidth - 20 - 90, buttons, 90, 24},
                       .text = values::Localized("OK"),
                       .command = toolbox::kCommandOK,
                       .is_default = true,
                       .bindings = toolbox::kBindRight | toolbox::kBindBottom});
  // The handler holds only a weak pointer, so it never keeps the controller alive. Once the
  // controller is gone, every event is returned as not handled.
  std::weak_ptr<TRMetalinkController> weak = shared_from_this();
  window_->InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                           {toolbox::kEventClassWindow, toolbox::kEventWindowActivated},
                           {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                          [weak](runtime::HandlerCall&, runtime::Event& event) -> runtime::Status {
                            auto self = weak.lock();
                            if (!self) return runtime::kEventNotHandledErr;
                            if (event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess)) {
                              const auto command = toolbox::GetCommand(event).id;
                              if (command == toolbox::kCommandOK) {
                                self->ok();
                                return runtime::kNoErr;
                              }
                              if (command == toolbox::kCommandCancel) {
                                self->cancel();
                                return runtime::kNoErr;
                              }
                              return runtime::kEventNotHandledErr;
                            }
                            if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowActivated)) {
                              // From the second activation on the window is also brought
                              // to the front.
                              if (!self->first_ && self->window_) self->window_->Select();
                              self->first_ = false;
                              return runtime::kEventNotHandledErr;
                            }
                            // Dispose: the controller lets itself go with its window.
                            self->self_.reset();
                            // Dispose is returned as not handled, so the event travels on to the
                            // window's other handlers.
                            return runtime::kEventNotHandledErr;
                          });
  // The window is centred only when setting the frame autosave key returns false.
  if (!window_->SetFrameAutosaveKey("Metalink WindowFrame")) window_->Center();
  // self_ keeps the controller alive while its window is open, until dispose or close resets it.
  self_ = shared_from_this();
  window_->Select();
}

void TRMetalinkController::ok() {
  metalink_->addEnabledFiles();
  close();
}

void TRMetalinkController::cancel() {
  close();
}

void TRMetalinkController::close() {
  // keep holds the controller until close returns. Releasing the window and resetting self_ can
  // drop the last other reference while close is still running.
  auto keep = shared_from_this();
  if (window_ && !window_->IsReleased()) window_->Release();
  self_.reset();
}

std::shared_ptr<TRMetalinkController> ShowMetalinkWindow(std::unique_ptr<TRMetalink> metalink) {
  auto controller = std::make_shared<TRMetalinkController>(std::move(metalink));
  controller->Show();
  return controller;
}

std::shared_ptr<TRMetalinkController> PresentMetalink(std::unique_ptr<TRMetalink> metalink) {
  // A null metalink shows nothing and returns nullptr.
  if (!metalink) return nullptr;
  if (!toolbox::Application::Exists() || toolbox::Application::Shared().IsOffscreen()) {
    queue::AddEveryMetalinkFile().Choose(std::move(metalink));
    return nullptr;
  }
  return ShowMetalinkWindow(std::move(metalink));
}

// The choice goes through PresentMetalink, which decides between the window and the path with no
// window.
void MetalinkWindowChoice::Choose(std::unique_ptr<TRMetalink> metalink) {
  PresentMetalink(std::move(metalink));
}

}  // namespace ui
