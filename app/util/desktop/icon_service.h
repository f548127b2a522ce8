#pragma once
// What the icon helpers (icon_helpers.h) ask of the windows: the icon the desktop shows
// for an extension, and the application's own icon files registered by name.
//
// The windows install their icons at start-up with IconServiceSlot::Set(). Until then (and
// in headless runs) there are no icons: every look-up fails and nothing is registered.
//
// Main thread only.

#include <memory>
#include <string>

#include "app/util/desktop/os_status.h"
#include "platform/runtime/seams/service_slot.h"
#include "platform/values/fourcc.h"

namespace util {

// An icon image; the windows subclass it. Shared: a cache and every caller may hold one.
class Icon {
 public:
  virtual ~Icon() = default;
};
using IconRef = std::shared_ptr<const Icon>;

class IconService {
 public:
  virtual ~IconService() = default;
  // The icon the desktop shows for files with this extension ("" = none).
  virtual OSStatus GetIconForExtension(const std::string& extension, IconRef* out) = 0;
  // Registers the application's icon file (a resource name, without extension) under
  // (creator, type); nothing when the resource is missing.
  virtual IconRef RegisterIconResource(values::FourCharCode creator, values::FourCharCode type,
                                       const std::string& resource_name) = 0;
};

class NoIcons : public IconService {
 public:
  OSStatus GetIconForExtension(const std::string&, IconRef* out) override {
    *out = nullptr;
    return kFileNotFoundErr;
  }
  IconRef RegisterIconResource(values::FourCharCode, values::FourCharCode, const std::string&) override {
    return nullptr;
  }
};

using IconServiceSlot = runtime::ServiceSlot<IconService, NoIcons>;

}  // namespace util
