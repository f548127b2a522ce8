#pragma once
// Get Info for an item of the FTP browser: a small panel per folder or listed file with its
// name, kind, size, place, dates, owner, group and permissions, where the permissions can be
// changed on the server (SITE CHMOD) for the item, or for a folder and everything below it.
//
// The panel is an observable model (`FTPInspector`): the twelve permission boxes are views
// of the bits of `mode`, so ticking one changes `mode` and every view of it (the "rwx" text,
// the octal field) follows. The server's answer comes back as the browser's
// "PermissionsChange" notification for the item; the panel takes the item's mode then (the
// new one, or the old one after a refusal, which the browser's alert explains) and stops
// being busy. It follows only the first such answer.
//
// Each Show makes a new panel; a panel goes with its window. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/ftp/ftp_node.h"
#include "platform/runtime/notifications/subscription.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

// Controls of the panel (signature 'Truv').
inline constexpr std::int32_t kInspectorIconID = 1;
inline constexpr std::int32_t kInspectorItemNameID = 2;
inline constexpr std::int32_t kInspectorKindID = 3;
inline constexpr std::int32_t kInspectorItemSizeID = 4;
inline constexpr std::int32_t kInspectorWhereID = 5;
inline constexpr std::int32_t kInspectorCreatedID = 6;
inline constexpr std::int32_t kInspectorModifiedID = 7;
inline constexpr std::int32_t kInspectorOwnerID = 8;
inline constexpr std::int32_t kInspectorGroupID = 9;
inline constexpr std::int32_t kInspectorModeTextID = 10;
inline constexpr std::int32_t kInspectorOctalFieldID = 11;
inline constexpr std::int32_t kInspectorApplyButtonID = 12;
inline constexpr std::int32_t kInspectorApplyToContentsButtonID = 13;
inline constexpr std::int32_t kInspectorBusyTextID = 14;
// The twelve permission boxes: 20 + the bit's place in kModeBitKeys.
inline constexpr std::int32_t kInspectorFirstBitBoxID = 20;

// The names of the bits of a mode, highest first, as the panel's keys.
struct ModeBitKey {
  const char* key;
  std::uint32_t bit;
};
inline constexpr ModeBitKey kModeBitKeys[] = {
    {"setUID", 04000},     {"setGID", 02000},     {"sticky", 01000},  {"userRead", 0400},
    {"userWrite", 0200},   {"userExecute", 0100}, {"groupRead", 040}, {"groupWrite", 020},
    {"groupExecute", 010}, {"otherRead", 04},     {"otherWrite", 02}, {"otherExecute", 01},
};

// A mode as "rwxr-xr-x", with s/S and t/T where the special bits are.
struct TRModeToStringTransformer {
  static std::string transformedValue(std::uint32_t mode);
};

// A mode as octal text ("755", "4755") and back. The way back reads octal digits up to the
// first other character ("" and "9" give 0), and keeps only the twelve permission bits: a
// larger number would otherwise reach SITE CHMOD.
struct TRModeToOctalStringTransformer {
  static std::string transformedValue(std::uint32_t mode);
  static std::uint32_t reverseTransformedValue(const std::string& text);
};

// A file's size in words: "%lld B" below 1 KB (also -1, unknown), then KB, MB, GB and TB,
// each with the exact bytes.
std::string FTPInspectorSizeText(std::int64_t size);

class FTPInspector : public std::enable_shared_from_this<FTPInspector> {
 public:
  // Null for a file that is in no folder of the FTP browser.
  static std::shared_ptr<FTPInspector> initWithFTPNode(const browser::FTPNodeRef& node);
  static std::shared_ptr<FTPInspector> initWithDownloadQueueElement(const browser::RemoteFileRef& file);
  ~FTPInspector();

  std::uint32_t mode() const { return mode_; }
  void setMode(std::uint32_t mode);
  // A key of kModeBitKeys, "on" (always true) or "isFolder".
  bool valueForKey(const std::string& key) const;
  void setValueForKey(const std::string& key, bool on);

  const std::optional<double>& dateCreated() const { return dateCreated_; }
  const std::optional<double>& dateModified() const { return dateModified_; }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  const std::string& owner() const { return owner_; }
  const std::string& group() const { return group_; }
  const std::string& kindString() const { return kindString_; }
  const std::string& sizeString() const { return sizeString_; }
  std::int64_t fileSize() const { return fileSize_; }
  bool isFolder() const { return node_ != nullptr; }
  bool busy() const { return busy_; }
  toolbox::Window* window() const { return window_.get(); }

  // Told of every change of a key ("mode", "busy"); a change of mode is also one of each
  // bit's key.
  void AddObserver(std::function<void(const std::string& key)> observer);

  // Sends `mode` for the item; for a folder also for everything below it.
  void applyChanges();
  void applyChangesToContents();
  // The server answered the change.
  void permissionChangeDone();

  void windowDidBecomeKey();
  void windowWillClose();
  // Makes the panel's window (once), puts it in its kept place or the middle, key and in front.
  void show();

 private:
  FTPInspector() = default;
  void Observe(const runtime::ObjectHandle& object);
  void Changed(const std::string& key);
  void setBusy(bool busy);
  void MakeWindow();
  void ShowMode();
  browser::FTPNodeRef FolderOfFile() const;

  std::uint32_t mode_ = 0;
  std::optional<double> dateCreated_, dateModified_;
  std::string name_, path_, owner_, group_, kindString_, sizeString_;
  std::int64_t fileSize_ = -1;
  browser::FTPNodeRef node_;
  browser::RemoteFileRef file_;
  bool first_ = true;
  bool busy_ = false;
  std::shared_ptr<toolbox::Window> window_;
  runtime::Subscription subscription_;
  std::vector<std::function<void(const std::string&)>> observers_;
};

// Opens a new panel, centred unless its place was kept, key and in front. Null when the
// item cannot be shown (a file in no FTP folder).
std::shared_ptr<FTPInspector> FTPInspectorShowForFTPNode(const browser::FTPNodeRef& node);
std::shared_ptr<FTPInspector> FTPInspectorShowForFileItem(const browser::RemoteFileRef& file);
// The panels open now, oldest first.
std::vector<std::shared_ptr<FTPInspector>> OpenFTPInspectors();

}  // namespace ui
