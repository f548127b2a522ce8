/*
 * Builds and runs the info panel for one remote folder or listed file. A factory copies the item's
 * name, place, dates, owner, group and mode into an FTPInspector and subscribes to the item's
 * permissions-change notification. show() then builds the window and registers the panel in a
 * process-wide list that keeps it alive. Controls edit `mode` through setMode or setValueForKey,
 * and every change goes out through Changed to the observers, one of which redraws all permission
 * views with ShowMode. Apply sends the mode and sets busy; permissionChangeDone clears busy, takes
 * the item's mode and drops the subscription, and closing the window cancels everything and
 * unregisters the panel.
 */
#include "app/ui/inspector/ftp_inspector.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "app/ui/forms/window_controls.h"
#include "app/ui/main_list/list_item_data.h"
#include "app/ui/services/application_windows_service.h"
#include "app/util/desktop/notification_bridges.h"
#include "platform/desktop/kind_text.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/icons.h"
#include "platform/values/dates/date_format.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

constexpr double kWidth = 420;
constexpr double kHeight = 574;
constexpr int kIconSize = 128;

// Strong references to every shown panel: show() adds one and windowWillClose removes it, so a
// panel lives as long as its window rather than as long as the caller's pointer. The
// function-local static is built on first use.
std::vector<std::shared_ptr<FTPInspector>>& Panels() {
  static std::vector<std::shared_ptr<FTPInspector>> panels;
  return panels;
}

// Shorthand for the localized text of a key, used for every visible string of the panel.
std::string L(const char* text) {
  return values::Localized(text);
}

// Remote paths may arrive without a leading slash: "pub/docs" becomes "/pub/docs", while "/pub" is
// returned unchanged.
std::string WithLeadingSlash(const std::string& path) {
  return path.starts_with('/') ? path : "/" + path;
}

// Trailing slashes are dropped before the last "/" is sought, so "/pub/docs/" gives "docs"; a path
// with no slash at all is returned whole.
std::string LastComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Text after the last dot, empty when there is none or when the only dot leads the name:
// "a.tar.gz" gives "gz", while ".profile" and "README" give "".
std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Absent dates show as "--". The formatter (long date, short time) is made once, and if it cannot
// be made every date shows "--".
std::string DateText(const std::optional<double>& date) {
  if (!date) return "--";
  static const std::optional<values::DateFormatter> formatter =
      values::DateFormatter::WithStyles(values::DateStyle::kLong, values::DateStyle::kShort);
  return formatter ? formatter->Format(*date) : std::string("--");
}

// Paths of up to 30 bytes are shown whole; longer ones keep about 12 leading and 17 trailing bytes
// around an ellipsis. For a 40-byte path the cut keeps bytes 0 to 11 and 23 to 39, before either
// end is adjusted for UTF-8.
std::string ShortenedPath(const std::string& path) {
  constexpr std::size_t kMost = 30;
  if (path.size() <= kMost) return path;
  // Cut between characters, never inside one of several bytes.
  auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(path[i]) & 0xC0) == 0x80; };
  // head moves back to the start of a character and tail forward to the next one, so either end
  // may shift by a few bytes.
  std::size_t head = 12, tail = path.size() - (kMost - 13);
  while (head > 0 && continuation(head)) --head;
  while (tail < path.size() && continuation(tail)) ++tail;
  return path.substr(0, head) + "\u2026" + path.substr(tail);
}

}  // namespace

// Delegates to the shared permissions-string helper, the same text the local pane's Permissions
// column shows.
std::string TRModeToStringTransformer::transformedValue(std::uint32_t mode) {
  return CopyPermissionsString(mode);
}

// At least three digits, more when special bits are set: 5 gives "005", 0755 gives "755" and 04755
// gives "4755".
std::string TRModeToOctalStringTransformer::transformedValue(std::uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%03o", mode);
  return text;
}

// Shifts in one octal digit at a time, left to right: "12345" runs 01, 012, 0123, 01234, then
// 012345 masked to 02345. A leading non-digit ends the loop at 0.
std::uint32_t TRModeToOctalStringTransformer::reverseTransformedValue(const std::string& text) {
  std::uint32_t mode = 0;
  for (const char c : text) {
    if (c < '0' || c > '7') break;
    // Kept within the permission bits as it goes, so a long text cannot overflow.
    mode = ((mode << 3) | static_cast<std::uint32_t>(c - '0')) & 07777u;
  }
  return mode & 07777u;
}

// The thresholds are powers of 1024. KB is whole kilobytes by shift (1536 gives "1 KB (1536
// bytes)"), MB has one decimal (1572864 gives "1.5 MB (1572864 bytes)"), and GB and TB have two.
// Negative sizes fall into the first branch.
std::string FTPInspectorSizeText(std::int64_t s) {
  char text[96];
  const auto bytes = static_cast<long long>(s);
  const double d = static_cast<double>(s);
  if (s < 1024) {
    std::snprintf(text, sizeof text, "%lld B", bytes);
  } else if (s < 1048576) {
    std::snprintf(text, sizeof text, "%lld KB (%lld bytes)", bytes >> 10, bytes);
  } else if (s < 1073741824) {
    std::snprintf(text, sizeof text, "%.1lf MB (%lld bytes)", d / 1024 / 1024, bytes);
  } else if (s < 1099511627776LL) {
    std::snprintf(text, sizeof text, "%.2lf GB (%lld bytes)", d / 1024 / 1024 / 1024, bytes);
  } else {
    std::snprintf(text, sizeof text, "%.2lf TB (%lld bytes)", d / 1024 / 1024 / 1024 / 1024, bytes);
  }
  return text;
}

// ---- the model

std::shared_ptr<FTPInspector> FTPInspector::initWithFTPNode(const browser::FTPNodeRef& node) {
  // For a folder, both dates take the node's modification date, the kind is "Folder", and the size
  // stays unset (fileSize_ -1, empty text). A root with an empty path uses the node's own name,
  // since that path has no last component. The object is owned by a shared_ptr before Observe
  // runs, because Observe needs weak_from_this.
  if (!node) return nullptr;
  auto p = std::shared_ptr<FTPInspector>(new FTPInspector());
  p->dateCreated_ = p->dateModified_ = node->modificationDate();
  p->name_ = node->isRoot() && node->path().empty() ? node->name() : LastComponent(node->path());
  p->path_ = WithLeadingSlash(node->path());
  p->owner_ = node->owner().value_or("");
  p->group_ = node->group().value_or("");
  p->mode_ = node->mode();
  p->node_ = node;
  p->kindString_ = L("Folder");
  p->Observe(runtime::ObjectHandle::Of(node));
  return p;
}

// For a listed file, the path shown is that of a live folder holding the file, so a file whose
// folders are all gone yields null. The size and its text come from the file record itself.
std::shared_ptr<FTPInspector> FTPInspector::initWithDownloadQueueElement(const browser::RemoteFileRef& file) {
  if (!file) return nullptr;
  auto p = std::shared_ptr<FTPInspector>(new FTPInspector());
  p->file_ = file;
  const browser::FTPNodeRef folder = p->FolderOfFile();
  if (!folder) return nullptr;
  p->dateCreated_ = p->dateModified_ = file->modified;
  p->name_ = file->name;
  p->path_ = WithLeadingSlash(folder->path());
  p->kindString_ = desktop::KindTextForFileName(file->name);
  p->owner_ = file->owner;
  p->group_ = file->group;
  p->mode_ = file->mode;
  p->fileSize_ = file->size;
  p->sizeString_ = FTPInspectorSizeText(file->size);
  p->Observe(runtime::ObjectHandle::Of(file));
  return p;
}

// Cancels the notification and releases the window if a close has not already done so;
// windowWillClose moves window_ out, so after a close this finds it empty.
FTPInspector::~FTPInspector() {
  subscription_.Cancel();
  if (window_ && !window_->IsReleased()) window_->Release();
}

// The file keeps weak references to the folders listing it; the first one still alive is used both
// for the shown path and for the permission request.
browser::FTPNodeRef FTPInspector::FolderOfFile() const {
  if (!file_) return nullptr;
  for (const auto& weak : file_->folders)
    if (browser::FTPNodeRef folder = weak.lock()) return folder;
  return nullptr;
}

// The callback captures a weak pointer, so the subscription never keeps the panel alive and a
// notification arriving after destruction does nothing. Assigning replaces any earlier
// subscription.
void FTPInspector::Observe(const runtime::ObjectHandle& object) {
  std::weak_ptr<FTPInspector> weak = weak_from_this();
  subscription_ = util::GetLocalNotificationCenter().AddObserver(
      browser::kPermissionsChangeNotification, object, [weak](const runtime::Notification&) {
        if (auto self = weak.lock()) self->permissionChangeDone();
      });
}

void FTPInspector::AddObserver(std::function<void(const std::string& key)> observer) {
  observers_.push_back(std::move(observer));
}

// Iterates over a copy, so an observer may add observers, or close the panel and clear the list,
// without breaking the loop.
void FTPInspector::Changed(const std::string& key) {
  const auto observers = observers_;
  for (const auto& o : observers) o(key);
}

// Only the twelve permission bits are kept, and setting the current mode notifies nobody. A change
// reports "mode" and then every bit key, whether or not that bit changed.
void FTPInspector::setMode(std::uint32_t mode) {
  mode &= 07777u;
  if (mode == mode_) return;
  mode_ = mode;
  Changed("mode");
  for (const ModeBitKey& k : kModeBitKeys) Changed(k.key);
}

// "on" is a constant true for bindings that are always enabled; any unknown key reads false.
bool FTPInspector::valueForKey(const std::string& key) const {
  if (key == "on") return true;
  if (key == "isFolder") return isFolder();
  for (const ModeBitKey& k : kModeBitKeys)
    if (key == k.key) return (mode_ & k.bit) != 0;
  return false;
}

// Unknown keys are ignored; a known key sets or clears its one bit and goes through setMode for
// the notifications.
void FTPInspector::setValueForKey(const std::string& key, bool on) {
  for (const ModeBitKey& k : kModeBitKeys)
    if (key == k.key) setMode(on ? (mode_ | k.bit) : (mode_ & ~k.bit));
}

// Reports only real changes, so setBusy(false) on an idle panel leaves the views alone.
void FTPInspector::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Changed("busy");
}

// A folder sends its own change. A file is changed through the folder holding it; when there is no
// such folder nothing happens and busy stays off.
void FTPInspector::applyChanges() {
  if (node_) {
    // The answer may come at once (no connection can be made): busy first.
    setBusy(true);
    node_->changePermissions(mode_);
    return;
  }
  const browser::FTPNodeRef folder = FolderOfFile();
  if (!folder) return;
  setBusy(true);
  folder->changeFilePermissions(file_, mode_);
}

// Refused while the node is already changing. When the request does not start, busy is undone at
// once, since no answer will come.
void FTPInspector::applyChangesToContents() {
  if (!node_ || node_->changingPermissions()) return;
  setBusy(true);
  if (!node_->changePermissionsOfContents(mode_)) setBusy(false);
}

// Shows the item's mode as it stands after the answer rather than what was asked. file_ is read
// when node_ is null; each factory sets one of the two.
void FTPInspector::permissionChangeDone() {
  setBusy(false);
  setMode(node_ ? node_->mode() : file_->mode);
  // Only the first answer: a later change of the same item is another panel's.
  subscription_.Cancel();
}

// show() selects the window itself, so the first activation is skipped and later ones select it
// again.
void FTPInspector::windowDidBecomeKey() {
  if (!first_ && window_) window_->Select();
  first_ = false;
}

// Order matters. The subscription and observers go first, so no answer reaches a closing panel.
// self is held across the erase, because removing the list's reference may drop the last one while
// this method still runs. The window is released last.
void FTPInspector::windowWillClose() {
  subscription_.Cancel();
  observers_.clear();
  std::shared_ptr<toolbox::Window> window = std::move(window_);
  auto self = shared_from_this();
  std::erase(Panels(), self);
  if (window && !window->IsReleased()) window->Release();
}

// ---- the panel

void FTPInspector::MakeWindow() {
  // Places every control by absolute position in a 420 by 574 content area; controls read later
  // are found by id under the application signature. Handlers capture a weak pointer, since the
  // panel owns the window and a strong capture would keep both alive.
  window_ = toolbox::Window::Create({.kind = toolbox::WindowKind::kFloating,
                                     .title = values::Format(L("%@ Info"), {name_}),
                                     .content = {0, 0, kWidth, kHeight}});
  toolbox::Window& w = *window_;
  auto id = [](std::int32_t n) { return toolbox::ControlID{kApplicationSignature, n}; };
  // Captions sit at x 16 and are 92 wide; values start at x 112 and run to 16 short of the right
  // edge.
  auto label = [&](double top, const std::string& text) {
    w.AddControl({.kind = ControlKind::kStaticText, .bounds = {16, top, 92, 20}, .text = text});
  };
  auto value = [&](std::int32_t n, double top, const std::string& text) {
    w.AddControl({.kind = ControlKind::kStaticText,
                  .id = id(n),
                  .bounds = {112, top, kWidth - 128, 20},
                  .text = text});
  };

  // A folder gets the folder icon, a file the icon for its name's extension.
  w.AddControl({.kind = ControlKind::kImageView,
                .id = id(kInspectorIconID),
                .bounds = {16, 16, kIconSize, kIconSize},
                .image = node_ ? toolbox::IconForFolder(kIconSize)
                               : toolbox::IconForFileExtension(Extension(name_), kIconSize)});
  // Text beside the icon starts 16 after it, at x 160.
  const double right = 16 + kIconSize + 16;
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = id(kInspectorItemNameID),
                .bounds = {right, 24, kWidth - right - 16, 40},
                .text = name_,
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = id(kInspectorKindID),
                .bounds = {right, 68, kWidth - right - 16, 20},
                .text = kindString_});
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = id(kInspectorItemSizeID),
                .bounds = {right, 92, kWidth - right - 16, 40},
                .text = sizeString_});

  label(160, L("Where:"));
  // A long path loses its middle in the panel (the folder's own name stays at the end);
  // the whole path is the help tag.
  value(kInspectorWhereID, 160, ShortenedPath(path_));
  FindAppControl(window_.get(), kInspectorWhereID)->SetToolTip(path_);
  label(184, L("Created:"));
  value(kInspectorCreatedID, 184, DateText(dateCreated_));
  label(208, L("Modified:"));
  value(kInspectorModifiedID, 208, DateText(dateModified_));
  label(232, L("Owner:"));
  value(kInspectorOwnerID, 232, owner_);
  label(256, L("Group:"));
  value(kInspectorGroupID, 256, group_);

  w.AddControl({.kind = ControlKind::kStaticText,
                .bounds = {16, 292, kWidth - 32, 20},
                .text = L("Permissions"),
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  // The x positions of the Read, Write and Execute columns, shared by the headings and the boxes.
  const double columns[] = {130, 210, 290};
  const char* headings[] = {"Read", "Write", "Execute"};
  for (int i = 0; i < 3; ++i)
    w.AddControl(
        {.kind = ControlKind::kStaticText, .bounds = {columns[i], 318, 76, 20}, .text = L(headings[i])});
  const char* rows[] = {"Owner", "Group", "Others"};
  auto self = weak_from_this();
  // Box n has the id kInspectorFirstBitBoxID + n and shows bit kModeBitKeys[n]. Its handler sets
  // that bit by key, and ShowMode finds it again by the same index.
  auto box = [&](std::size_t index, double left, double top, double width, const std::string& text) {
    toolbox::Control* c = w.AddControl({.kind = ControlKind::kCheckBox,
                                        .id = id(kInspectorFirstBitBoxID + static_cast<std::int32_t>(index)),
                                        .bounds = {left, top, width, 22},
                                        .text = text,
                                        .value = (mode_ & kModeBitKeys[index].bit) ? 1 : 0});
    c->SetValueChangedHandler([self, index](toolbox::Control& control) {
      if (auto p = self.lock()) p->setValueForKey(kModeBitKeys[index].key, control.Value() != 0);
    });
  };
  // Rows sit at y 342, 368 and 394. Row r, column c uses index 3 + 3r + c, so the owner row takes
  // userRead, userWrite and userExecute, and the others row takes indices 9 to 11.
  for (int row = 0; row < 3; ++row) {
    const double top = 342 + 26.0 * row;
    w.AddControl({.kind = ControlKind::kStaticText, .bounds = {16, top + 2, 110, 20}, .text = L(rows[row])});
    for (int column = 0; column < 3; ++column)
      box(static_cast<std::size_t>(3 + 3 * row + column), columns[column], top, 40, "");
  }
  // Indices 0 to 2, the set-ID and sticky bits, get labelled boxes under the grid.
  box(0, 16, 424, 128, L("Set user ID"));
  box(1, 148, 424, 140, L("Set group ID"));
  box(2, 296, 424, 108, L("Sticky"));

  w.AddControl({.kind = ControlKind::kStaticText,
                .id = id(kInspectorModeTextID),
                .bounds = {16, 462, 120, 22},
                .text = TRModeToStringTransformer::transformedValue(mode_),
                .font = toolbox::GetThemeFont(toolbox::ThemeFont::kEmphasizedSystem)});
  w.AddControl({.kind = ControlKind::kStaticText, .bounds = {150, 462, 56, 22}, .text = L("Octal:")});
  toolbox::Control* octal = w.AddControl({.kind = ControlKind::kEditText,
                                          .id = id(kInspectorOctalFieldID),
                                          .bounds = {210, 460, 80, 24},
                                          .text = TRModeToOctalStringTransformer::transformedValue(mode_)});
  // Every edit of the field is read back as octal and masked; ShowMode leaves the text alone while
  // the field has focus.
  octal->SetValueChangedHandler([self](toolbox::Control& field) {
    if (auto p = self.lock())
      p->setMode(TRModeToOctalStringTransformer::reverseTransformedValue(field.Text()));
  });
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = id(kInspectorBusyTextID),
                .bounds = {16, 496, kWidth - 32, 20},
                .text = L("Changing permissions...")});
  toolbox::Control* contents = w.AddControl({.kind = ControlKind::kPushButton,
                                             .id = id(kInspectorApplyToContentsButtonID),
                                             .bounds = {16, 528, 210, 30},
                                             .text = L("Apply to Enclosed Items")});
  // Only folders have enclosed items, so the button is hidden for files.
  contents->SetVisible(node_ != nullptr);
  contents->SetValueChangedHandler([self](toolbox::Control&) {
    if (auto p = self.lock()) p->applyChangesToContents();
  });
  toolbox::Control* apply = w.AddControl({.kind = ControlKind::kPushButton,
                                          .id = id(kInspectorApplyButtonID),
                                          .bounds = {kWidth - 116, 528, 100, 30},
                                          .text = L("Apply")});
  apply->SetValueChangedHandler([self](toolbox::Control&) {
    if (auto p = self.lock()) p->applyChanges();
  });

  // Bit-key notifications are ignored here because each arrives together with "mode", which
  // already redraws all boxes.
  AddObserver([self](const std::string& key) {
    if (auto p = self.lock(); p && (key == "mode" || key == "busy")) p->ShowMode();
  });
  ShowMode();

  // Activation returns not handled, so the default activation still runs. A close returns no error
  // once windowWillClose has released the window itself.
  w.InstallHandler({{toolbox::kEventClassWindow, toolbox::kEventWindowClose},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowActivated}},
                   [self](runtime::HandlerCall&, runtime::Event& event) {
                     auto p = self.lock();
                     if (!p) return runtime::kEventNotHandledErr;
                     if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowActivated)) {
                       p->windowDidBecomeKey();
                       return runtime::kEventNotHandledErr;
                     }
                     p->windowWillClose();
                     return runtime::kNoErr;
                   });
}

// Every view of `mode` and `busy`: the boxes, the two texts, the buttons.
void FTPInspector::ShowMode() {
  // Nothing to update before MakeWindow or after a close.
  toolbox::Window* w = window_.get();
  if (!w) return;
  // While busy, every box, the octal field and both buttons are disabled and the busy text shows.
  for (std::size_t i = 0; i < std::size(kModeBitKeys); ++i) {
    if (toolbox::Control* c = FindAppControl(w, kInspectorFirstBitBoxID + static_cast<std::int32_t>(i))) {
      c->SetValue((mode_ & kModeBitKeys[i].bit) ? 1 : 0);
      c->SetEnabled(!busy_);
    }
  }
  SetControlText(w, kInspectorModeTextID, TRModeToStringTransformer::transformedValue(mode_));
  if (toolbox::Control* octal = FindAppControl(w, kInspectorOctalFieldID)) {
    // Not while typing in it: "0" of "064" would turn the text into "000".
    if (!octal->HasFocus()) octal->SetText(TRModeToOctalStringTransformer::transformedValue(mode_));
    octal->SetEnabled(!busy_);
  }
  if (toolbox::Control* c = FindAppControl(w, kInspectorBusyTextID)) c->SetVisible(busy_);
  if (toolbox::Control* c = FindAppControl(w, kInspectorApplyButtonID)) c->SetEnabled(!busy_);
  // Enabled only for a folder that is idle in the panel and not changing permissions in the node
  // either.
  if (toolbox::Control* c = FindAppControl(w, kInspectorApplyToContentsButtonID))
    c->SetEnabled(!busy_ && node_ && !node_->changingPermissions());
}

// A second call on a shown panel does nothing. The list entry added here keeps the panel alive
// until windowWillClose.
void FTPInspector::show() {
  if (window_) return;
  MakeWindow();
  Panels().push_back(shared_from_this());
  // Every panel shares one kept place: centred the first time.
  if (!window_->SetFrameAutosaveKey("FTPInspector")) window_->Center();
  ApplicationWindowsServiceSlot::Get().BringApplicationToFront();
  window_->Select();
}

// A null item gives null, and a panel that cannot be made is never shown.
std::shared_ptr<FTPInspector> FTPInspectorShowForFTPNode(const browser::FTPNodeRef& node) {
  auto panel = FTPInspector::initWithFTPNode(node);
  if (panel) panel->show();
  return panel;
}

std::shared_ptr<FTPInspector> FTPInspectorShowForFileItem(const browser::RemoteFileRef& file) {
  auto panel = FTPInspector::initWithDownloadQueueElement(file);
  if (panel) panel->show();
  return panel;
}

// Returns a copy, so callers may close panels while walking it.
std::vector<std::shared_ptr<FTPInspector>> OpenFTPInspectors() {
  return Panels();
}

}  // namespace ui
