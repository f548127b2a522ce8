/*
 * Looks up icons by file-name extension through the installed icon service and caches each one
 * found for the program's life. It also registers the application's own icon resources, and draws
 * an icon upright into a downward-y context by flipping a saved graphics state around the plot.
 */
#include "app/util/desktop/icon_helpers.h"

#include <map>

namespace util {

OSStatus GetIconRefForFileName(const std::string& name, IconRef* out) {
  // Main thread only; lives as long as the program.
  static std::map<std::string, IconRef> cache;
  *out = nullptr;
  // rfind takes the last dot: "archive.tar.gz" gives "gz", and "name." gives an empty extension
  // that is still cached.
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos;
  const std::string extension = has_extension ? name.substr(dot + 1) : std::string();
  if (has_extension) {
    auto it = cache.find(extension);
    if (it != cache.end()) {
      *out = it->second;
      return kNoErr;
    }
  }
  IconRef icon;
  const OSStatus status = IconServiceSlot::Get().GetIconForExtension(extension, &icon);
  if (status == kNoErr && icon) {
    // Only a successful, non-null icon is cached, so a failed look-up is asked again on each call.
    if (has_extension) cache.emplace(extension, icon);
    *out = std::move(icon);
  }
  return status;
}

OSStatus RegisterBundleIcon(values::FourCharCode creator, values::FourCharCode type,
                            const std::string& resource_name, IconRef* out) {
  *out = IconServiceSlot::Get().RegisterIconResource(creator, type, resource_name);
  return *out ? kNoErr : kFileNotFoundErr;
}

OSStatus DrawIconRefInRect(CGContextRef context, const CGRect& rect, std::int16_t alignment,
                           std::int16_t transform, const std::optional<RGBColor>& label_colour,
                           std::uint32_t flags, const IconRef& icon) {
  if (!icon) return kNoErr;
  IconDrawingService& drawing = IconDrawingSlot::Get();
  drawing.SaveGraphicsState(context);
  // Mirror about the rectangle's horizontal centre line: y -> (y + maxY) - y.
  drawing.TranslateContext(context, 0, rect.y + (rect.y + rect.height));
  drawing.ScaleContext(context, 1, -1);
  const OSStatus status = drawing.PlotIcon(context, rect, alignment, transform, label_colour, flags, *icon);
  // Restoring after the plot keeps the flip from staying on the caller's context, whatever
  // PlotIcon returned.
  drawing.RestoreGraphicsState(context);
  return status;
}

}  // namespace util
