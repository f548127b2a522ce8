/*
 * Implements Event's parameter list as a vector of code/value pairs that is searched linearly, so
 * each code appears at most once. The widened reads visit the variant and accept only the
 * alternatives their type test allows. The post target is stored as an object handle under
 * kParamPostTarget and is read back only as an EventTarget.
 */
#include "platform/runtime/events/event.h"

#include <algorithm>
#include <type_traits>

#include "platform/runtime/events/event_target.h"

namespace runtime {

// Replacing in place keeps a code's first position in ParameterCodes; a new code is appended.
void Event::Set(FourCharCode code, EventParameter value) {
  for (auto& [c, v] : params_) {
    if (c == code) {
      v = std::move(value);
      return;
    }
  }
  params_.emplace_back(code, std::move(value));
}

void Event::SetPostTarget(std::shared_ptr<EventTarget> target) {
  SetObject(kParamPostTarget, std::move(target));
}

bool Event::Remove(FourCharCode code) {
  // erase_if returns the number removed, which is 0 or 1 because Set never adds a duplicate code.
  return std::erase_if(params_, [code](auto& p) { return p.first == code; }) > 0;
}

std::vector<FourCharCode> Event::ParameterCodes() const {
  std::vector<FourCharCode> codes;
  for (auto& [c, v] : params_) codes.push_back(c);
  return codes;
}

const EventParameter* Event::FindParameter(FourCharCode code) const {
  for (auto& [c, v] : params_) {
    if (c == code) return &v;
  }
  return nullptr;
}

std::optional<std::int64_t> Event::GetInteger(FourCharCode code) const {
  const EventParameter* p = FindParameter(code);
  if (!p) return std::nullopt;
  return std::visit(
      [](auto& v) -> std::optional<std::int64_t> {
        using T = std::decay_t<decltype(v)>;
        // is_integral includes bool, so a true parameter reads as 1; floats, strings and objects
        // give nullopt.
        if constexpr (std::is_integral_v<T>) return static_cast<std::int64_t>(v);
        return std::nullopt;
      },
      *p);
}

std::optional<double> Event::GetReal(FourCharCode code) const {
  const EventParameter* p = FindParameter(code);
  if (!p) return std::nullopt;
  return std::visit(
      [](auto& v) -> std::optional<double> {
        using T = std::decay_t<decltype(v)>;
        // Unlike GetInteger, this excludes bool: an int8 -3 becomes -3.0, and a float 1.5 becomes
        // 1.5.
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) return static_cast<double>(v);
        return std::nullopt;
      },
      *p);
}

std::shared_ptr<EventTarget> Event::GetPostTarget() const {
  return GetObject<EventTarget>(kParamPostTarget);
}

}  // namespace runtime
