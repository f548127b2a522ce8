#pragma once
// A speed limit as the panes show it: kilobytes per second typed (with decimals), bytes per
// second kept.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace toolbox {
class Control;
}

namespace prefs_window {

// The rate in KB/s with at most two decimals, none that are 0 ("6.84" for 7000, "16" for
// 16384); a rate above 0 never reads as "0".
std::string KBytesText(std::int64_t bytes);
// The limit a field holds in bytes per second, kept within what the limiters hold;
// nothing when it is not a number above 0.
std::optional<std::int32_t> LimitInField(const toolbox::Control& field);

// The limits a pane shows, each remembered with the text it was shown as: a field a person
// left as it was gives back the stored bytes exactly, not its text read back (7000 bytes
// show as "6.84", which reads back as 7004).
class ShownLimits {
 public:
  void Show(toolbox::Control& field, std::int32_t bytes);
  // The field's limit: the one shown while its text is unchanged, else what was typed.
  std::optional<std::int32_t> Limit(const toolbox::Control& field) const;

 private:
  std::map<const toolbox::Control*, std::pair<std::string, std::int32_t>> shown_;
};

}  // namespace prefs_window
