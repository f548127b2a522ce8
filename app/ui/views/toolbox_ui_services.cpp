/*
 * Implements the program's UI service interfaces on the toolbox. InstallToolboxUiServices puts one
 * implementation into each slot. Each method turns the program's handle into the toolbox object
 * and forwards the call, returning an error code, 0, false, an empty value or nothing when the
 * handle does not resolve. Nib builders live in a process-wide map filled by RegisterNib and read
 * by CreateNibReference. Attention requests are deferred one run-loop pass, so a cancel that
 * follows at once shortens the request instead of being lost.
 */
#include "app/ui/views/toolbox_ui_services.h"

#include <chrono>
#include <map>

#include "app/ui/views/about_window.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/attention.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

std::map<std::string, ToolboxNib::Builder>& Nibs() {
  // A function-local static is built on first use, so a registration made during another file's
  // static setup finds the map ready.
  static std::map<std::string, ToolboxNib::Builder> nibs;
  return nibs;
}

// The icon transform that marks an icon as selected (drawn darker).
constexpr std::int16_t kTransformSelected = 0x4000;

toolbox::Rect FitCentered(const util::CGRect& r, const toolbox::Image& image) {
  // An image with no size fills the whole rectangle. Otherwise the image keeps its aspect: a 64×32
  // image in 32×32 scales by 0.5 to 32×16 and sits 8 px down.
  if (image.width() <= 0 || image.height() <= 0) return {r.x, r.y, r.width, r.height};
  const double scale = std::min(r.width / image.width(), r.height / image.height());
  const double w = image.width() * scale, h = image.height() * scale;
  return {r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h};
}

// The icon with `tint` laid over its own pixels only (selection, label colour).
toolbox::Image Tinted(const toolbox::Image& image, toolbox::Color tint) {
  return toolbox::Image::Render(
      image.width(), image.height(), toolbox::Origin::kTopLeft, [&](toolbox::DrawingContext& ctx) {
        const toolbox::Rect all{0, 0, double(image.width()), double(image.height())};
        ctx.DrawImage(all, image);
        // The tint's alpha sets how strongly it covers the pixels.
        ctx.SetBlendMode(toolbox::BlendMode::kSourceAtop);
        ctx.SetFillColor(tint);
        ctx.FillRect(all);
      });
}

}  // namespace

void RegisterNib(const std::string& name, ToolboxNib::Builder builder) {
  // A later registration under the same name replaces the earlier one.
  Nibs()[name] = std::move(builder);
}

void InstallToolboxUiServices() {
  // Each Set replaces whatever the slot held before.
  ControlLookupSlot::Set(std::make_unique<ToolboxControls>());
  util::StandardAlertSlot::Set(std::make_unique<ToolboxAlerts>());
  MenuItemsSlot::Set(std::make_unique<ToolboxMenuItems>());
  NibSlot::Set(std::make_unique<ToolboxNibs>());
  util::WindowFrameSlot::Set(std::make_unique<ToolboxWindowFrames>());
  util::IconServiceSlot::Set(std::make_unique<ToolboxIcons>());
  util::IconDrawingSlot::Set(std::make_unique<ToolboxIconDrawing>());
  AttentionSlot::Set(std::make_unique<ToolboxAttention>());
  AboutWindowSlot::Set(std::make_unique<ToolboxAboutWindow>());
}

ui::OSStatus ToolboxControls::FindControl(ui::WindowRef window, values::FourCharCode signature,
                                          std::int32_t id, ui::ControlRef* out) {
  toolbox::Window* w = FromWindowRef(window);
  toolbox::Control* c = w ? w->FindControl(signature, id) : nullptr;
  // On failure *out is left untouched.
  if (!c) return ui::kErrUnknownControl;
  *out = ToControlRef(c);
  return ui::kNoErr;
}

std::int16_t ToolboxAlerts::RunStandardAlert(ui::AlertType type, const std::string& message,
                                             const std::optional<std::string>& explanation) {
  toolbox::AlertRequest alert;
  alert.style = type == ui::AlertType::kStop      ? toolbox::AlertStyle::kCritical
                : type == ui::AlertType::kCaution ? toolbox::AlertStyle::kWarning
                                                  : toolbox::AlertStyle::kInformational;
  alert.message = message;
  alert.informative = explanation.value_or("");
  alert.buttons.push_back({values::Localized("OK"), true, false});
  // The presenter's 0-based button index is made 1-based, so the single OK button returns 1.
  return static_cast<std::int16_t>(toolbox::GetPresenter().RunAlert(alert) + 1);
}

int ToolboxMenuItems::CountMenuItems(ui::MenuRef menu) {
  toolbox::Menu* m = FromMenuRef(menu);
  return m ? m->CountItems() : 0;
}

void ToolboxMenuItems::SetMenuItemMark(ui::MenuRef menu, int item, char32_t mark) {
  if (toolbox::Menu* m = FromMenuRef(menu)) m->SetItemMark(item, mark);
}

bool ToolboxMenuItems::MenuItemIsSeparator(ui::MenuRef menu, int item) {
  toolbox::Menu* m = FromMenuRef(menu);
  const toolbox::MenuItem* i = m ? m->Item(item) : nullptr;
  return i && i->separator;
}

void ToolboxMenuItems::AppendMenuItem(ui::MenuRef menu, const std::string& text) {
  if (toolbox::Menu* m = FromMenuRef(menu)) m->AppendItem(text);
}

ui::NibRef ToolboxNibs::CreateNibReference(const std::string& name) {
  auto it = Nibs().find(name);
  // An unknown name gives null. Otherwise each call makes a new ToolboxNib from the registered
  // builder.
  if (it == Nibs().end()) return nullptr;
  return std::make_shared<ToolboxNib>(it->second);
}

util::Rect ToolboxWindowFrames::GetWindowStructureBounds(ui::WindowRef window) {
  toolbox::Window* w = FromWindowRef(window);
  if (!w) return {};
  const toolbox::Rect r = w->StructureBounds();
  util::Rect out;
  // Each edge is cast to a 16-bit integer for the program's rectangle. A null window gives an
  // empty rectangle.
  util::SetRectLTRB(out, static_cast<std::int16_t>(r.Left()), static_cast<std::int16_t>(r.Top()),
                    static_cast<std::int16_t>(r.Right()), static_cast<std::int16_t>(r.Bottom()));
  return out;
}

void ToolboxWindowFrames::SetWindowStructureBounds(ui::WindowRef window, const util::Rect& bounds) {
  if (toolbox::Window* w = FromWindowRef(window))
    w->SetStructureBounds(toolbox::RectFromEdges(bounds.left, bounds.top, bounds.right, bounds.bottom));
}

ui::OSStatus ToolboxWindowFrames::ConstrainWindowToScreen(ui::WindowRef window, bool may_resize) {
  toolbox::Window* w = FromWindowRef(window);
  if (!w) return ui::kParamErr;
  w->ConstrainToScreen(may_resize);
  return ui::kNoErr;
}

std::string ToolboxWindowFrames::GetFrameAutosaveName(ui::WindowRef window) {
  toolbox::Window* w = FromWindowRef(window);
  return w ? w->FrameAutosaveKey() : std::string();
}

void ToolboxWindowFrames::SetFrameAutosaveName(ui::WindowRef window, const std::string& name) {
  if (toolbox::Window* w = FromWindowRef(window)) w->SetFrameAutosaveKey(name);
}

void ToolboxWindowFrames::CenterWindow(ui::WindowRef window) {
  if (toolbox::Window* w = FromWindowRef(window)) w->Center();
}

ui::OSStatus ToolboxIcons::GetIconForExtension(const std::string& extension, ui::IconRef* out) {
  *out = std::make_shared<ToolboxIcon>(toolbox::IconForFileExtension(extension, 32));
  return ui::kNoErr;
}

ui::IconRef ToolboxIcons::RegisterIconResource(values::FourCharCode creator, values::FourCharCode type,
                                               const std::string& resource_name) {
  auto image = toolbox::RegisterIconResource(creator, type, resource_name);
  // Null when the toolbox registers nothing.
  if (!image) return nullptr;
  return std::make_shared<ToolboxIcon>(*image);
}

void ToolboxIconDrawing::SaveGraphicsState(ui::CGContextRef context) {
  if (auto* c = FromContextRef(context)) c->SaveGState();
}
void ToolboxIconDrawing::RestoreGraphicsState(ui::CGContextRef context) {
  if (auto* c = FromContextRef(context)) c->RestoreGState();
}
void ToolboxIconDrawing::TranslateContext(ui::CGContextRef context, double dx, double dy) {
  if (auto* c = FromContextRef(context)) c->TranslateCTM(dx, dy);
}
void ToolboxIconDrawing::ScaleContext(ui::CGContextRef context, double sx, double sy) {
  if (auto* c = FromContextRef(context)) c->ScaleCTM(sx, sy);
}

ui::OSStatus ToolboxIconDrawing::PlotIcon(ui::CGContextRef context, const util::CGRect& rect,
                                          std::int16_t /*alignment*/, std::int16_t transform,
                                          const std::optional<ui::RGBColor>& label_colour,
                                          std::uint32_t /*flags*/, const ui::Icon& icon) {
  toolbox::DrawingContext* c = FromContextRef(context);
  const auto* toolbox_icon = dynamic_cast<const ToolboxIcon*>(&icon);
  if (!c || !toolbox_icon) return ui::kParamErr;
  // Alignment and flags are ignored. The label tint comes first and the selection darkening is
  // laid over it.
  toolbox::Image image = toolbox_icon->image;
  if (label_colour) {
    // The 16-bit colour channels map onto 0–1 (65535 → 1.0), and the label tint uses half alpha.
    image = Tinted(image, {label_colour->red / 65535.0, label_colour->green / 65535.0,
                           label_colour->blue / 65535.0, 0.5});
  }
  if (transform & kTransformSelected) image = Tinted(image, {0, 0, 0, 0.33});
  c->DrawImage(FitCentered(rect, image), image);
  return ui::kNoErr;
}

std::optional<bool> ToolboxAttention::IsApplicationFrontmost() {
  // With no application object the answer is unknown rather than false.
  if (!toolbox::Application::Exists()) return std::nullopt;
  return toolbox::Application::Shared().IsFrontmost();
}

namespace {

// How long a request cancelled at once stays seen: about one bounce of a dock icon.
constexpr std::chrono::milliseconds kBriefAttention{1500};

// Requests not made yet, each with whether it was cancelled meanwhile. Main thread only.
std::map<std::uint64_t, bool>& PendingAttentionRequests() {
  static std::map<std::uint64_t, bool> pending;
  return pending;
}

}  // namespace

std::uint64_t ToolboxAttention::BeginAttentionRequest() {
  // Ids come from a per-object counter, so each request gets a distinct id.
  const std::uint64_t request = next_attention_++;
  // Made on the next pass of the loop: the desktop cannot take a mark back, only be told
  // how long it lasts, so a cancel that follows at once makes it a brief one.
  PendingAttentionRequests()[request] = false;
  runtime::RunLoop::Main()->Perform([request] {
    // The flag is read before the entry is erased, and only a cancel that arrived before this pass
    // makes the request brief.
    const bool brief = PendingAttentionRequests()[request];
    PendingAttentionRequests().erase(request);
    // If the application is gone by this pass, no request is made, though the entry is still
    // removed.
    if (!toolbox::Application::Exists()) return;
    toolbox::RequestAttentionFor(brief ? kBriefAttention : std::chrono::milliseconds{0});
  });
  return request;
}

void ToolboxAttention::CancelAttentionRequest(std::uint64_t request) {
  // A mark already made lasts until the application comes to the front.
  const auto pending = PendingAttentionRequests().find(request);
  // Only ids still pending are marked. An unknown id, or one already made, is ignored.
  if (pending != PendingAttentionRequests().end()) pending->second = true;
}

void ToolboxAboutWindow::ShowAboutWindow(const std::string& version) {
  ui::ShowAboutWindow(version);
}

}  // namespace ui
