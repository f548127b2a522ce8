/*
 * Converts between the bytes-per-second values the limiters hold and the kilobyte text typed into
 * fields, using the same transformer in both directions.
 */
#include "app/prefs/window/speed_limit_field.h"

#include <algorithm>
#include <climits>

#include "app/util/text/value_transformers.h"
#include "platform/toolbox/controls/control.h"

namespace prefs_window {

std::string KBytesText(std::int64_t bytes) {
  return util::BytesToKBytesTransformer()
      .Transform(values::Value(values::Number::Int64(bytes)))
      .value.StringOr("0");
}

std::optional<std::int32_t> LimitInField(const toolbox::Control& field) {
  util::TransformResult r = util::BytesToKBytesTransformer().ReverseTransform(values::Value(field.Text()));
  if (!r.ok()) return std::nullopt;
  const std::int64_t bytes = r.value.Int64Or(0);
  // Text that does not parse, or that gives zero or less, yields nothing. Larger values are capped
  // at INT32_MAX.
  if (bytes <= 0) return std::nullopt;
  return static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX));
}

}  // namespace prefs_window
