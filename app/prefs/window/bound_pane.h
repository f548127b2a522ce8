#pragma once
// A pane whose controls each show one setting: check boxes, number fields, text fields and
// pop-ups of choices, each bound to a typed setting key or to an entry of the settings
// table (settings_key_table.h), whose value lives in the settings in memory: a control
// bound to such an entry changes the settings in memory, and the save after OK stores them.
//
// The binding table is the pane's whole account of those settings: the controls are
// filled from it when the pane is made, checked and stored from it at OK, and reset from
// the pane's registered defaults (the dictionary default_settings.h keeps for the pane),
// looked up by the setting's stored name, so the factory values live in one place. A pane
// with values of its own (a folder, a table) adds them by overriding the hooks and calling
// the base.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/prefs/window/preferences_pane.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_key_table.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/values/value.h"

namespace toolbox {
class Control;
}

namespace prefs_window {

enum class BoundKind { kCheckBox, kNumber, kPopUp, kText };

struct BoundSetting {
  int control = 0;       // ('Truv', n)
  std::string_view key;  // the setting's stored name, its entry in the registered defaults
  BoundKind kind = BoundKind::kCheckBox;
  std::function<std::int64_t()> read;       // the value in force
  std::function<void(std::int64_t)> write;  // stores a new one
  // Numbers: the values accepted, and the refusal of any other.
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  std::string refusal;
  // Pop-ups: the stored value of item 1, 2, ...
  std::vector<std::int64_t> choices;
  // Text fields: the text in force, its store, and which texts are accepted (all when
  // unset; any other is refused with `refusal`).
  std::function<std::string()> readText;
  std::function<void(const std::string&)> writeText;
  std::function<bool(std::string_view)> acceptsText;
};

BoundSetting BindCheck(int control, util::SettingKey<bool> key);
BoundSetting BindCheck(int control, util::PlainSetting<bool> setting);

template <typename T>
requires std::is_integral_v<T> BoundSetting BindNumber(int control, util::PlainSetting<T> setting,
                                                       std::int64_t minimum, std::int64_t maximum,
                                                       std::string refusal) {
  BoundSetting b;
  b.control = control;
  b.key = setting.key;
  b.kind = BoundKind::kNumber;
  b.read = [setting] { return static_cast<std::int64_t>(util::CurrentSettings().get()->*setting.member); };
  b.write = [setting](std::int64_t v) { util::ChangeSetting(setting, static_cast<T>(v)); };
  b.minimum = minimum;
  b.maximum = maximum;
  b.refusal = std::move(refusal);
  return b;
}
BoundSetting BindNumber(int control, util::SettingKey<std::int32_t> key, std::int64_t minimum,
                        std::int64_t maximum, std::string refusal);

template <typename Choice>
requires std::is_enum_v<Choice> BoundSetting BindPopUp(int control, util::SettingKey<Choice> key,
                                                       std::vector<Choice> choices) {
  BoundSetting b;
  b.control = control;
  b.key = key.name;
  b.kind = BoundKind::kPopUp;
  b.read = [key] { return static_cast<std::int64_t>(util::ReadSetting(key)); };
  b.write = [key](std::int64_t v) { util::WriteSetting(key, static_cast<Choice>(v)); };
  for (Choice c : choices) b.choices.push_back(static_cast<std::int64_t>(c));
  return b;
}
// A pop-up over a number of the settings in memory, whose values are the choices of `Choice`.
template <typename Choice>
requires std::is_enum_v<Choice> BoundSetting BindPopUp(int control, util::PlainSetting<std::int32_t> setting,
                                                       std::initializer_list<Choice> choices) {
  BoundSetting b;
  b.control = control;
  b.key = setting.key;
  b.kind = BoundKind::kPopUp;
  b.read = [setting] { return static_cast<std::int64_t>(util::CurrentSettings().get()->*setting.member); };
  b.write = [setting](std::int64_t v) { util::ChangeSetting(setting, static_cast<std::int32_t>(v)); };
  for (Choice c : choices) b.choices.push_back(static_cast<std::int64_t>(c));
  return b;
}

BoundSetting BindText(int control, util::PlainSetting<std::string> setting,
                      std::function<bool(std::string_view)> accepts = {}, std::string refusal = {});
BoundSetting BindText(int control, util::SettingKey<std::string> key,
                      std::function<bool(std::string_view)> accepts = {}, std::string refusal = {});

// The number a field holds: digits only, at most nine of them.
std::optional<std::int64_t> NumberInField(const toolbox::Control& field);

class BoundPane : public PreferencesPane {
 public:
  // `defaults` gives the pane's registered defaults; the controls must exist in `window`
  // before Load().
  BoundPane(toolbox::Window& window, values::Dictionary (*defaults)(), std::vector<BoundSetting> bound);

  std::vector<int> Controls() const override { return controls_; }
  void Reset() override;
  std::optional<std::string> Check() override;
  void Store() override;
  // Fills every bound control from the settings in force.
  void Load();
  // Controls of the pane bound to nothing (labels), shown and hidden with it.
  void AddLabels(std::vector<int> ids) { AddControls(std::move(ids)); }

 protected:
  // Controls of the pane bound to nothing (labels, buttons), shown and hidden with it.
  void AddControls(std::vector<int> ids);
  toolbox::Control& Control(int id) const;
  toolbox::Window& window() const { return window_; }

 private:
  void Show(const BoundSetting& b, std::int64_t value);
  void ShowDefault(const BoundSetting& b, const values::Value& value);

  toolbox::Window& window_;
  values::Dictionary (*defaults_)();
  std::vector<BoundSetting> bound_;
  std::vector<int> controls_;
};

}  // namespace prefs_window
