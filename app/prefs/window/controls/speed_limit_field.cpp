/*
 * Converts between a stored rate in bytes per second and the KB/s text of a field. ShownLimits
 * remembers what Show wrote into each field, keyed by the control's address, so Limit can return
 * the stored bytes while the text is untouched.
 */
#include "app/prefs/window/controls/speed_limit_field.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "platform/toolbox/controls/control.h"
#include "platform/values/text/format.h"

namespace prefs_window {

std::string KBytesText(std::int64_t bytes) {
  const double kilobytes = static_cast<double>(bytes) / 1024.0;
  std::string text;
  // Two decimals, more only where two would show a rate as none.
  for (int decimals = 2; decimals <= 4; ++decimals) {
    text = values::Format("%.*f", {decimals, kilobytes});
    if (bytes <= 0 || text.find_first_not_of("0.") != std::string::npos) break;
  }
  if (text.find('.') != std::string::npos) {
    // Trailing zeros and a bare point go: "16.00" becomes "16".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::optional<std::int32_t> LimitInField(const toolbox::Control& field) {
  std::string text = field.Text();
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  double kilobytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kilobytes);
  // The whole trimmed text must be a finite number, so "5 KB" or "inf" give nothing.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(kilobytes))
    return std::nullopt;
  // "6.84" gives 7004.16, rounded to 7004.
  const double bytes = std::round(kilobytes * 1024.0);
  if (bytes <= 0) return std::nullopt;
  // Larger rates stop at INT32_MAX.
  return static_cast<std::int32_t>(std::min<double>(bytes, INT32_MAX));
}

void ShownLimits::Show(toolbox::Control& field, std::int32_t bytes) {
  const std::string text = KBytesText(bytes);
  field.SetText(text);
  shown_[&field] = {text, bytes};
}

std::optional<std::int32_t> ShownLimits::Limit(const toolbox::Control& field) const {
  if (auto it = shown_.find(&field);
      it != shown_.end() && it->second.first == field.Text() && it->second.second > 0)
    return it->second.second;
  return LimitInField(field);
}

}  // namespace prefs_window
