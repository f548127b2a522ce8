/*
 * Ties each control of a pane to one setting and runs the pane's load, reset, check and store over
 * those ties. Each Bind function fills a BoundSetting with the control number, the setting's
 * stored name, a kind, and closures that read and write the value, either through a typed key or
 * through a member of the settings in memory. BoundPane walks its bindings in table order. Load
 * fills the controls from the settings in force, and Reset fills them from the pane's defaults
 * dictionary, looked up by stored name. Check answers the first refusal, and Store writes every
 * control back, relying on Check having passed first.
 */
#include "app/prefs/window/bound_pane.h"

#include <algorithm>

#include "app/prefs/window/controls/pane_layout.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"

namespace prefs_window {

BoundSetting BindCheck(int control, util::SettingKey<bool> key) {
  BoundSetting b;
  b.control = control;
  b.key = key.name;
  // Check boxes travel as 0 or 1 through the shared int64 closures, and writing treats any
  // non-zero value as true.
  b.read = [key] { return util::ReadSetting(key) ? 1 : 0; };
  b.write = [key](std::int64_t v) { util::WriteSetting(key, v != 0); };
  return b;
}

BoundSetting BindCheck(int control, util::PlainSetting<bool> setting) {
  BoundSetting b;
  b.control = control;
  b.key = setting.key;
  // A plain setting names a member of the settings object in memory. It is read through a
  // pointer-to-member and changed through ChangeSetting, not through the key store.
  b.read = [setting] { return util::CurrentSettings().get()->*setting.member ? 1 : 0; };
  b.write = [setting](std::int64_t v) { util::ChangeSetting(setting, v != 0); };
  return b;
}

BoundSetting BindNumber(int control, util::SettingKey<std::int32_t> key, std::int64_t minimum,
                        std::int64_t maximum, std::string refusal) {
  BoundSetting b;
  b.control = control;
  b.key = key.name;
  b.kind = BoundKind::kNumber;
  b.read = [key] { return static_cast<std::int64_t>(util::ReadSetting(key)); };
  // Check() keeps the value within the field's bounds, which a 32-bit number holds.
  b.write = [key](std::int64_t v) { util::WriteSetting(key, static_cast<std::int32_t>(v)); };
  b.minimum = minimum;
  b.maximum = maximum;
  b.refusal = std::move(refusal);
  return b;
}

BoundSetting BindText(int control, util::PlainSetting<std::string> setting,
                      std::function<bool(std::string_view)> accepts, std::string refusal) {
  BoundSetting b;
  b.control = control;
  b.key = setting.key;
  b.kind = BoundKind::kText;
  b.readText = [setting] { return util::CurrentSettings().get()->*setting.member; };
  b.writeText = [setting](const std::string& v) { util::ChangeSetting(setting, v); };
  b.acceptsText = std::move(accepts);
  b.refusal = std::move(refusal);
  return b;
}

BoundSetting BindText(int control, util::SettingKey<std::string> key,
                      std::function<bool(std::string_view)> accepts, std::string refusal) {
  BoundSetting b;
  b.control = control;
  b.key = key.name;
  b.kind = BoundKind::kText;
  b.readText = [key] { return util::ReadSetting(key); };
  b.writeText = [key](const std::string& v) { util::WriteSetting(key, v); };
  b.acceptsText = std::move(accepts);
  b.refusal = std::move(refusal);
  return b;
}

std::optional<std::int64_t> NumberInField(const toolbox::Control& field) {
  const std::string text = field.Text();
  // Only unsigned digits pass, and at most nine of them, so stoll cannot throw and the value fits
  // in 32 bits. For example, "0042" gives 42, while "", "-5", "1e3" and "1234567890" give nothing.
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoll(text);
}

BoundPane::BoundPane(toolbox::Window& window, values::Dictionary (*defaults)(),
                     std::vector<BoundSetting> bound)
    : window_(window), defaults_(defaults), bound_(std::move(bound)) {
  // Every bound control counts among the pane's controls, so it is shown and hidden with the pane;
  // AddControls appends the unbound ones after these.
  for (const BoundSetting& b : bound_) controls_.push_back(b.control);
}

void BoundPane::AddControls(std::vector<int> ids) {
  controls_.insert(controls_.end(), ids.begin(), ids.end());
}

toolbox::Control& BoundPane::Control(int id) const {
  // Pane-local numbers are mapped to window control IDs by PaneControlID before the lookup.
  return *window_.FindControl(PaneControlID(id));
}

void BoundPane::Show(const BoundSetting& b, std::int64_t value) {
  toolbox::Control& c = Control(b.control);
  switch (b.kind) {
    case BoundKind::kCheckBox:
      c.SetValue(value != 0 ? 1 : 0);
      break;
    case BoundKind::kNumber:
      c.SetText(std::to_string(value));
      break;
    case BoundKind::kText:
      break;  // shown by ShowDefault and Load, from text
    case BoundKind::kPopUp: {
      // A stored value the pop-up does not offer shows as its first item.
      const auto at = std::find(b.choices.begin(), b.choices.end(), value);
      // Pop-up items count from 1. With choices {A, B, C}, a stored B selects item 2.
      c.SetValue(at == b.choices.end() ? 1 : static_cast<std::int32_t>(at - b.choices.begin() + 1));
      break;
    }
  }
}

void BoundPane::ShowDefault(const BoundSetting& b, const values::Value& value) {
  switch (b.kind) {
    case BoundKind::kCheckBox:
      // Defaults are loose values, read with BoolOr, StringOr and Int64Or; their fallbacks are
      // false, empty text and 0.
      return Show(b, value.BoolOr(false) ? 1 : 0);
    case BoundKind::kText:
      return Control(b.control).SetText(value.StringOr(""));
    case BoundKind::kNumber:
    case BoundKind::kPopUp:
      return Show(b, value.Int64Or(0));
  }
}

void BoundPane::Load() {
  for (const BoundSetting& b : bound_) {
    if (b.kind == BoundKind::kText) {
      Control(b.control).SetText(b.readText());
    } else {
      Show(b, b.read());
    }
  }
}

void BoundPane::Reset() {
  // The defaults are built once per Reset. A binding whose key has no entry in them keeps whatever
  // its control shows.
  const values::Dictionary defaults = defaults_();
  for (const BoundSetting& b : bound_) {
    const auto entry = defaults.find(b.key);
    if (entry != defaults.end()) ShowDefault(b, entry->second);
  }
}

// Check boxes and pop-ups are never refused. A text field without acceptsText accepts any text.
std::optional<std::string> BoundPane::Check() {
  for (const BoundSetting& b : bound_) {
    if (b.kind == BoundKind::kText) {
      if (b.acceptsText && !b.acceptsText(Control(b.control).Text())) return b.refusal;
      continue;
    }
    if (b.kind != BoundKind::kNumber) continue;
    const std::optional<std::int64_t> n = NumberInField(Control(b.control));
    // For example, with bounds 1 to 60, a field holding "75" or "" returns this binding's refusal
    // and stops the walk there.
    if (!n || *n < b.minimum || *n > b.maximum) return b.refusal;
  }
  return std::nullopt;
}

void BoundPane::Store() {
  for (const BoundSetting& b : bound_) {
    const toolbox::Control& c = Control(b.control);
    switch (b.kind) {
      case BoundKind::kCheckBox:
        b.write(c.Value() != 0 ? 1 : 0);
        break;
      case BoundKind::kNumber:
        // Check() refused every field that holds no number in range.
        b.write(NumberInField(c).value_or(b.minimum));
        break;
      case BoundKind::kText:
        b.writeText(c.Text());
        break;
      case BoundKind::kPopUp: {
        const std::int32_t item = c.Value();
        // An item outside 1 to choices.size(), such as 0 for no selection, writes nothing and
        // leaves the stored setting as it was.
        if (item >= 1 && item <= static_cast<std::int32_t>(b.choices.size()))
          b.write(b.choices[static_cast<std::size_t>(item - 1)]);
        break;
      }
    }
  }
}

}  // namespace prefs_window
