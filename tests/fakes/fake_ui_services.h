/*
 * Replaces nine desktop service slots with small forwarders that all call one recording
 * FakeUiServices, so a test can drive window, menu, alert, icon, drawing, attention and About code
 * without a screen. The fake keeps windows, menus, controls, icons and nibs as maps the test
 * fills, answers alerts from a queue, and appends most calls to one shared `calls` log in the
 * order they arrive. It can be put in two ways: InstallFakeUi/RemoveFakeUi keep it in a
 * function-local static until removed, while ScopedFakeUi saves whatever the slots held and
 * restores it on destruction. In both, the forwarders hold only a reference, so the fake must stay
 * alive for as long as any forwarder sits in a slot.
 */
#pragma once
// A recording stand-in for the desktop services of the windows and of the helpers below
// them (controls, alerts, menus, window descriptions, frames, icons, drawing, attention,
// About): windows, menus and icons are plain records the test sets up and inspects, every
// call is logged in order across all of them, and alerts answer from a script.

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/services/about_window_service.h"
#include "app/ui/services/attention_service.h"
#include "app/ui/services/control_lookup_service.h"
#include "app/ui/services/menu_items_service.h"
#include "app/ui/services/nib_service.h"
#include "app/ui/services/ui_handles.h"

namespace fakes {

// An icon that carries only a name, so PlotIcon can log which icon was drawn.
class FakeIcon : public util::Icon {
 public:
  explicit FakeIcon(std::string name) : name(std::move(name)) {}
  std::string name;
};

class FakeUiServices : public ui::ControlLookupService,
                       public util::StandardAlertService,
                       public ui::MenuItemsService,
                       public ui::NibService,
                       public util::WindowFrameService,
                       public util::IconService,
                       public util::IconDrawingService,
                       public ui::AttentionService,
                       public ui::AboutWindowService {
 public:
  // One menu row; a row whose text is "-" counts as a separator, and `mark` is 0 until
  // SetMenuItemMark changes it.
  struct MenuItem {
    std::string text;
    char32_t mark = 0;
  };
  struct Window {
    util::Rect bounds;
    std::string autosave_name;
    // Keyed by autosave name; SetFrameAutosaveName copies the matching rect into `bounds`.
    std::map<std::string, util::Rect> saved_frames;  // what setting an autosave name restores
  };
  struct Alert {
    util::AlertType type;
    std::string message;
    std::optional<std::string> explanation;
  };

  // Shared log across all nine services, so a test can assert the relative order of, say, a frame
  // change and an alert.
  std::vector<std::string> calls;
  // Keyed by window and id only; the signature passed to FindControl is checked separately and is
  // not part of the key.
  std::map<std::pair<util::WindowRef, std::int32_t>, ui::ControlRef> controls;
  std::map<ui::MenuRef, std::vector<MenuItem>> menus;
  std::map<util::WindowRef, Window> windows;
  // 1200 wide and 800 tall; ConstrainWindowToScreen and CenterWindow both measure against it.
  util::Rect screen{0, 0, 800, 1200};  // top, left, bottom, right
  std::vector<Alert> alerts;
  std::deque<std::int16_t> alert_answers;  // 1 when empty
  std::map<std::string, util::IconRef> icons_by_extension;
  std::map<std::string, util::IconRef> icon_resources;
  std::map<std::string, ui::NibRef> nibs;
  // Set to std::nullopt to have IsApplicationFrontmost answer that the state is unknown.
  std::optional<bool> frontmost = false;
  std::vector<std::uint64_t> active_attention_requests;
  std::uint64_t next_request = 1;

  // Logs first, so even failed lookups appear in `calls`; on failure `*out` is left untouched and
  // kErrUnknownControl is returned, both for an unregistered (window, id) and for any signature
  // other than ui::kAppSignature.
  util::OSStatus FindControl(util::WindowRef window, values::FourCharCode signature, std::int32_t id,
                             ui::ControlRef* out) override {
    calls.push_back("FindControl " + values::FourCCString(signature) + " " + std::to_string(id));
    auto it = controls.find({window, id});
    if (signature != ui::kAppSignature || it == controls.end()) return ui::kErrUnknownControl;
    *out = it->second;
    return util::kNoErr;
  }
  // Records every alert with its explanation, then answers with the next scripted value; once the
  // queue runs dry, every later alert gets 1.
  std::int16_t RunStandardAlert(util::AlertType type, const std::string& message,
                                const std::optional<std::string>& explanation) override {
    calls.push_back("RunStandardAlert " + message);
    alerts.push_back({type, message, explanation});
    if (alert_answers.empty()) return 1;
    std::int16_t answer = alert_answers.front();
    alert_answers.pop_front();
    return answer;
  }
  // Indexing with [] creates an empty entry for an unknown menu, so it reports 0 items instead of
  // failing.
  int CountMenuItems(ui::MenuRef menu) override { return static_cast<int>(menus[menu].size()); }
  // Items are numbered from 1: item 1 is element 0, and item 0 or one past the end makes at()
  // throw std::out_of_range.
  void SetMenuItemMark(ui::MenuRef menu, int item, char32_t mark) override {
    calls.push_back("SetMenuItemMark " + std::to_string(item));
    menus[menu].at(static_cast<std::size_t>(item - 1)).mark = mark;
  }
  bool MenuItemIsSeparator(ui::MenuRef menu, int item) override {
    return menus[menu].at(static_cast<std::size_t>(item - 1)).text == "-";
  }
  void AppendMenuItem(ui::MenuRef menu, const std::string& text) override {
    calls.push_back("AppendMenuItem " + text);
    menus[menu].push_back({text, 0});
  }
  // An unknown name is logged and yields nullptr.
  ui::NibRef CreateNibReference(const std::string& name) override {
    calls.push_back("CreateNibReference " + name);
    auto it = nibs.find(name);
    return it == nibs.end() ? nullptr : it->second;
  }
  // An unregistered window is created on first use with a default-constructed Rect.
  util::Rect GetWindowStructureBounds(util::WindowRef window) override { return windows[window].bounds; }
  void SetWindowStructureBounds(util::WindowRef window, const util::Rect& bounds) override {
    calls.push_back("SetWindowStructureBounds");
    windows[window].bounds = bounds;
  }
  // Worked case: bounds {700, 1100, 900, 1400} are 300 wide and 200 tall; the left edge clamps
  // into [0, 900] and becomes 900, the top clamps into [0, 600] and becomes 600, giving {600, 900,
  // 800, 1200}.
  util::OSStatus ConstrainWindowToScreen(util::WindowRef window, bool may_resize) override {
    calls.push_back(std::string("ConstrainWindowToScreen") + (may_resize ? " may-resize" : ""));
    util::Rect& b = windows[window].bounds;
    int width = b.right - b.left, height = b.bottom - b.top;
    // Only with may_resize does a window larger than the screen shrink; without it the size is
    // kept and the window is pinned to the screen's top-left corner.
    if (may_resize) {
      width = std::min(width, screen.right - screen.left);
      height = std::min(height, screen.bottom - screen.top);
    }
    // The std::max keeps the upper bound at or above the lower one even when the window is wider
    // than the screen, since std::clamp requires lo <= hi.
    int left = std::clamp<int>(b.left, screen.left, std::max<int>(screen.left, screen.right - width));
    int top = std::clamp<int>(b.top, screen.top, std::max<int>(screen.top, screen.bottom - height));
    // The result is narrowed back to the Rect's 16-bit fields.
    b = {static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
         static_cast<std::int16_t>(top + height), static_cast<std::int16_t>(left + width)};
    return util::kNoErr;
  }
  std::string GetFrameAutosaveName(util::WindowRef window) override { return windows[window].autosave_name; }
  // A name is always stored, but the bounds change only when it is non-empty and a saved frame
  // exists under it; otherwise the window stays where it was.
  void SetFrameAutosaveName(util::WindowRef window, const std::string& name) override {
    calls.push_back("SetFrameAutosaveName " + name);
    Window& w = windows[window];
    w.autosave_name = name;
    auto saved = w.saved_frames.find(name);
    if (!name.empty() && saved != w.saved_frames.end()) w.bounds = saved->second;
  }
  // Keeps the window's size and splits the spare room evenly with integer division: a 300 by 200
  // window on the 1200 by 800 screen gets left (1200 - 300) / 2 = 450 and top (800 - 200) / 2 =
  // 300.
  void CenterWindow(util::WindowRef window) override {
    calls.push_back("CenterWindow");
    util::Rect& b = windows[window].bounds;
    const int width = b.right - b.left, height = b.bottom - b.top;
    const int left = (screen.left + screen.right - width) / 2,
              top = (screen.top + screen.bottom - height) / 2;
    b = {static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
         static_cast<std::int16_t>(top + height), static_cast<std::int16_t>(left + width)};
  }
  // On a miss `*out` is set to nullptr and kFileNotFoundErr is returned; an extension mapped to
  // nullptr fails the same way.
  util::OSStatus GetIconForExtension(const std::string& extension, util::IconRef* out) override {
    calls.push_back("GetIconForExtension " + extension);
    auto it = icons_by_extension.find(extension);
    *out = it == icons_by_extension.end() ? nullptr : it->second;
    return *out ? util::kNoErr : util::kFileNotFoundErr;
  }
  // Only resource_name picks the icon; creator and type appear in the log but not in the lookup.
  util::IconRef RegisterIconResource(values::FourCharCode creator, values::FourCharCode type,
                                     const std::string& resource_name) override {
    calls.push_back("RegisterIconResource " + values::FourCCString(creator) + " " +
                    values::FourCCString(type) + " " + resource_name);
    auto it = icon_resources.find(resource_name);
    return it == icon_resources.end() ? nullptr : it->second;
  }
  void SaveGraphicsState(util::CGContextRef) override { calls.push_back("SaveGraphicsState"); }
  void RestoreGraphicsState(util::CGContextRef) override { calls.push_back("RestoreGraphicsState"); }
  // Offsets are cast to int before logging, so 2.7 is logged as 2 and fractional moves are
  // indistinguishable in `calls`.
  void TranslateContext(util::CGContextRef, double dx, double dy) override {
    calls.push_back("Translate " + std::to_string(static_cast<int>(dx)) + " " +
                    std::to_string(static_cast<int>(dy)));
  }
  // Like TranslateContext, the factors are truncated, so a scale of 0.5 is logged as 0.
  void ScaleContext(util::CGContextRef, double sx, double sy) override {
    calls.push_back("Scale " + std::to_string(static_cast<int>(sx)) + " " +
                    std::to_string(static_cast<int>(sy)));
  }
  // Only the icon argument is inspected; any icon that is not a FakeIcon is logged as "?", and the
  // call always succeeds.
  util::OSStatus PlotIcon(util::CGContextRef, const util::CGRect&, std::int16_t, std::int16_t,
                          const std::optional<util::RGBColor>&, std::uint32_t,
                          const util::Icon& icon) override {
    const auto* fake = dynamic_cast<const FakeIcon*>(&icon);
    calls.push_back("PlotIcon " + (fake ? fake->name : std::string("?")));
    return util::kNoErr;
  }
  std::optional<bool> IsApplicationFrontmost() override { return frontmost; }
  // Ids start at 1 and only ever grow, so each request gets a fresh id within this fake.
  std::uint64_t BeginAttentionRequest() override {
    calls.push_back("BeginAttentionRequest");
    active_attention_requests.push_back(next_request);
    return next_request++;
  }
  // Removes every entry equal to the id; an unknown id is still logged and leaves the list
  // unchanged.
  void CancelAttentionRequest(std::uint64_t request) override {
    calls.push_back("CancelAttentionRequest");
    std::erase(active_attention_requests, request);
  }
  void ShowAboutWindow(const std::string& version) override { calls.push_back("ShowAboutWindow " + version); }
};

// The services in their slots, taken out for the life of the object (the slots hold their
// defaults meanwhile) and put back after.
class SavedUiServices {
 public:
  // Each Set(nullptr) hands back the slot's previous holder, and that holder is kept here until
  // destruction.
  SavedUiServices()
      : controls_(ui::ControlLookupSlot::Set(nullptr)),
        alerts_(util::StandardAlertSlot::Set(nullptr)),
        menus_(ui::MenuItemsSlot::Set(nullptr)),
        nibs_(ui::NibSlot::Set(nullptr)),
        frames_(util::WindowFrameSlot::Set(nullptr)),
        icons_(util::IconServiceSlot::Set(nullptr)),
        drawing_(util::IconDrawingSlot::Set(nullptr)),
        attention_(ui::AttentionSlot::Set(nullptr)),
        about_(ui::AboutWindowSlot::Set(nullptr)) {}
  // Putting the saved holders back drops whatever the slots held at that moment, such as the
  // forwarders of a ScopedFakeUi.
  ~SavedUiServices() {
    ui::ControlLookupSlot::Set(std::move(controls_));
    util::StandardAlertSlot::Set(std::move(alerts_));
    ui::MenuItemsSlot::Set(std::move(menus_));
    ui::NibSlot::Set(std::move(nibs_));
    util::WindowFrameSlot::Set(std::move(frames_));
    util::IconServiceSlot::Set(std::move(icons_));
    util::IconDrawingSlot::Set(std::move(drawing_));
    ui::AttentionSlot::Set(std::move(attention_));
    ui::AboutWindowSlot::Set(std::move(about_));
  }
  // Each saved holder has one owner, so only one object may put it back.
  SavedUiServices(const SavedUiServices&) = delete;
  SavedUiServices& operator=(const SavedUiServices&) = delete;

 private:
  std::unique_ptr<ui::ControlLookupService> controls_;
  std::unique_ptr<util::StandardAlertService> alerts_;
  std::unique_ptr<ui::MenuItemsService> menus_;
  std::unique_ptr<ui::NibService> nibs_;
  std::unique_ptr<util::WindowFrameService> frames_;
  std::unique_ptr<util::IconService> icons_;
  std::unique_ptr<util::IconDrawingService> drawing_;
  std::unique_ptr<ui::AttentionService> attention_;
  std::unique_ptr<ui::AboutWindowService> about_;
};

namespace internal {

// Each slot owns what it holds, so each gets a forwarder to the one shared fake.
struct ForwardControls : ui::ControlLookupService {
  // Holds a reference, not ownership, so the fake must outlive this forwarder; the same holds for
  // every forwarder below.
  explicit ForwardControls(FakeUiServices& f) : fake(f) {}
  ui::OSStatus FindControl(ui::WindowRef w, values::FourCharCode s, std::int32_t id,
                           ui::ControlRef* out) override {
    return fake.FindControl(w, s, id, out);
  }
  FakeUiServices& fake;
};
struct ForwardAlerts : util::StandardAlertService {
  explicit ForwardAlerts(FakeUiServices& f) : fake(f) {}
  std::int16_t RunStandardAlert(ui::AlertType t, const std::string& m,
                                const std::optional<std::string>& e) override {
    return fake.RunStandardAlert(t, m, e);
  }
  FakeUiServices& fake;
};
struct ForwardMenus : ui::MenuItemsService {
  explicit ForwardMenus(FakeUiServices& f) : fake(f) {}
  int CountMenuItems(ui::MenuRef m) override { return fake.CountMenuItems(m); }
  void SetMenuItemMark(ui::MenuRef m, int i, char32_t k) override { fake.SetMenuItemMark(m, i, k); }
  bool MenuItemIsSeparator(ui::MenuRef m, int i) override { return fake.MenuItemIsSeparator(m, i); }
  void AppendMenuItem(ui::MenuRef m, const std::string& t) override { fake.AppendMenuItem(m, t); }
  FakeUiServices& fake;
};
struct ForwardNibs : ui::NibService {
  explicit ForwardNibs(FakeUiServices& f) : fake(f) {}
  ui::NibRef CreateNibReference(const std::string& n) override { return fake.CreateNibReference(n); }
  FakeUiServices& fake;
};
struct ForwardFrames : util::WindowFrameService {
  explicit ForwardFrames(FakeUiServices& f) : fake(f) {}
  util::Rect GetWindowStructureBounds(ui::WindowRef w) override { return fake.GetWindowStructureBounds(w); }
  void SetWindowStructureBounds(ui::WindowRef w, const util::Rect& b) override {
    fake.SetWindowStructureBounds(w, b);
  }
  ui::OSStatus ConstrainWindowToScreen(ui::WindowRef w, bool r) override {
    return fake.ConstrainWindowToScreen(w, r);
  }
  std::string GetFrameAutosaveName(ui::WindowRef w) override { return fake.GetFrameAutosaveName(w); }
  void SetFrameAutosaveName(ui::WindowRef w, const std::string& n) override {
    fake.SetFrameAutosaveName(w, n);
  }
  void CenterWindow(ui::WindowRef w) override { fake.CenterWindow(w); }
  FakeUiServices& fake;
};
struct ForwardIcons : util::IconService {
  explicit ForwardIcons(FakeUiServices& f) : fake(f) {}
  ui::OSStatus GetIconForExtension(const std::string& e, ui::IconRef* out) override {
    return fake.GetIconForExtension(e, out);
  }
  ui::IconRef RegisterIconResource(values::FourCharCode c, values::FourCharCode t,
                                   const std::string& n) override {
    return fake.RegisterIconResource(c, t, n);
  }
  FakeUiServices& fake;
};
struct ForwardDrawing : util::IconDrawingService {
  explicit ForwardDrawing(FakeUiServices& f) : fake(f) {}
  void SaveGraphicsState(ui::CGContextRef c) override { fake.SaveGraphicsState(c); }
  void RestoreGraphicsState(ui::CGContextRef c) override { fake.RestoreGraphicsState(c); }
  void TranslateContext(ui::CGContextRef c, double x, double y) override { fake.TranslateContext(c, x, y); }
  void ScaleContext(ui::CGContextRef c, double x, double y) override { fake.ScaleContext(c, x, y); }
  ui::OSStatus PlotIcon(ui::CGContextRef c, const util::CGRect& r, std::int16_t a, std::int16_t t,
                        const std::optional<ui::RGBColor>& l, std::uint32_t f, const ui::Icon& i) override {
    return fake.PlotIcon(c, r, a, t, l, f, i);
  }
  FakeUiServices& fake;
};
struct ForwardAttention : ui::AttentionService {
  explicit ForwardAttention(FakeUiServices& f) : fake(f) {}
  std::optional<bool> IsApplicationFrontmost() override { return fake.IsApplicationFrontmost(); }
  std::uint64_t BeginAttentionRequest() override { return fake.BeginAttentionRequest(); }
  void CancelAttentionRequest(std::uint64_t r) override { fake.CancelAttentionRequest(r); }
  FakeUiServices& fake;
};
struct ForwardAbout : ui::AboutWindowService {
  explicit ForwardAbout(FakeUiServices& f) : fake(f) {}
  void ShowAboutWindow(const std::string& v) override { fake.ShowAboutWindow(v); }
  FakeUiServices& fake;
};

// A function-local static, so one fake at a time stays reachable between InstallFakeUi and
// RemoveFakeUi; it is replaced, not stacked, on a second install.
inline std::unique_ptr<FakeUiServices>& InstalledFake() {
  static std::unique_ptr<FakeUiServices> installed;
  return installed;
}

// Each slot gets its own forwarder because each slot owns what it holds, while all forwarders
// share the single fake.
inline void InstallForwarders(FakeUiServices& f) {
  ui::ControlLookupSlot::Set(std::make_unique<internal::ForwardControls>(f));
  util::StandardAlertSlot::Set(std::make_unique<internal::ForwardAlerts>(f));
  ui::MenuItemsSlot::Set(std::make_unique<internal::ForwardMenus>(f));
  ui::NibSlot::Set(std::make_unique<internal::ForwardNibs>(f));
  util::WindowFrameSlot::Set(std::make_unique<internal::ForwardFrames>(f));
  util::IconServiceSlot::Set(std::make_unique<internal::ForwardIcons>(f));
  util::IconDrawingSlot::Set(std::make_unique<internal::ForwardDrawing>(f));
  ui::AttentionSlot::Set(std::make_unique<internal::ForwardAttention>(f));
  ui::AboutWindowSlot::Set(std::make_unique<internal::ForwardAbout>(f));
}

}  // namespace internal

// Puts the fake in every slot it stands in for; it lives until RemoveFakeUi() or the next
// install.
inline void InstallFakeUi(std::unique_ptr<FakeUiServices> fake) {
  internal::InstallForwarders(*fake);
  // The new forwarders are already in place before this assignment frees any earlier fake, so no
  // slot ever points at a freed fake.
  internal::InstalledFake() = std::move(fake);
}

// Puts every slot the fake stood in back to its default.
inline void RemoveFakeUi() {
  ui::ControlLookupSlot::Set(nullptr);
  util::StandardAlertSlot::Set(nullptr);
  ui::MenuItemsSlot::Set(nullptr);
  ui::NibSlot::Set(nullptr);
  util::WindowFrameSlot::Set(nullptr);
  util::IconServiceSlot::Set(nullptr);
  util::IconDrawingSlot::Set(nullptr);
  ui::AttentionSlot::Set(nullptr);
  ui::AboutWindowSlot::Set(nullptr);
  // The slots are cleared first, so no forwarder still refers to the fake when it is freed here.
  internal::InstalledFake().reset();
}

// Installs a fresh fake for the life of the object and puts the previous services back.
class ScopedFakeUi {
 public:
  // Members are built in declaration order, so by the time this body installs the forwarders,
  // saved_ has already emptied the slots.
  explicit ScopedFakeUi(std::unique_ptr<FakeUiServices> fake = std::make_unique<FakeUiServices>())
      : fake_(std::move(fake)) {
    internal::InstallForwarders(*fake_);
  }
  // The saved services go back into the slots (saved_ is destroyed first) before the fake
  // that the forwarders there called is freed.
  ~ScopedFakeUi() = default;
  ScopedFakeUi(const ScopedFakeUi&) = delete;
  ScopedFakeUi& operator=(const ScopedFakeUi&) = delete;
  // Gives the test direct access to the fake's public records while the forwarders are installed.
  FakeUiServices* operator->() { return fake_.get(); }
  FakeUiServices& operator*() { return *fake_; }

 private:
  // Declared before saved_ so it is destroyed after it.
  std::unique_ptr<FakeUiServices> fake_;
  SavedUiServices
      saved_;  // after fake_: taken out before the forwarders go in, put back before fake_ is freed
};

}  // namespace fakes
