#pragma once
// The images of the main window's custom views and its icons.
//
// A view's image is a PNG resource looked up by name: a file "<name>.png" in the resource
// folder wins (so a theme can replace any of them); otherwise the program's own drawing of
// that name is used. The icons of the source list, the small buttons and the grip are
// registered under the application's creator 'Truv' (and the desktop's 'macs' for the
// computer, disk and server icons) the same way, once, by RegisterWindowIcons.

#include <optional>
#include <string>

#include "app/util/desktop/icon_types.h"
#include "platform/toolbox/drawing/image.h"
#include "platform/values/fourcc.h"

namespace ui {

// The image of that resource name, nothing when neither a file nor a drawing of that name
// exists or the file does not decode.
std::optional<toolbox::Image> CreateImageFromResource(const std::string& name);

// Registers every icon the main window uses (a PNG of the icon's name in the resource
// folder when there is one). Safe to call more than once.
void RegisterWindowIcons();

// The registered icon, nothing when none is registered under (creator, type); the
// window's icons are registered on first use.
std::optional<toolbox::Image> GetIcon(values::FourCharCode creator, values::FourCharCode type);

// The creators of the icons (app/util/desktop/icon_types.h names their types).
inline constexpr values::FourCharCode kSystemCreator = util::kSystemIconCreator;
inline constexpr values::FourCharCode kAppCreator = util::kAppSignature;

}  // namespace ui
