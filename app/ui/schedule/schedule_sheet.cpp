/*
 * Builds and runs a sheet on the main window for editing when the queue starts and stops, and what
 * happens after a scheduled stop. OpenScheduleSheet creates the window, lays out two identical
 * sections with AddSection, wires value-changed handlers, and stores the window in the static
 * behind Sheet(). It then fills the controls from queue::GetQueueSchedule through ShowSchedule.
 * ShowMode keeps only the controls of each section's chosen mode visible. On OK, ReadSheet gathers
 * the controls and queue::ApplyScheduleSheet either accepts them or returns a message, which is
 * shown in a warning alert while the sheet stays open. CloseSheet and the dispose event both empty
 * the static, so GetScheduleSheet then returns nullptr.
 */
#include "app/ui/schedule/schedule_sheet.h"

#include <memory>
#include <string>
#include <vector>

#include "app/queue/schedule/queue_schedule.h"
#include "app/ui/main_window/main_window.h"
#include "platform/toolbox/app/command.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/menus/menu.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// Sheet content size and the height of one control row; the buttons are placed from kWidth and
// kHeight.
constexpr double kWidth = 520;
constexpr double kHeight = 250;
constexpr double kLine = 24;
// The day pop-up's separator.
constexpr int kDaySeparatorItem = 4;
// Day menu items 5 to 11 are Monday to Sunday, so loops over day items stop at 11 even if the menu
// grows.
constexpr int kLastDayItem = 11;
// The action pop-up's items are the post-download actions 1 to 5, in order.
constexpr int kActionCount = 5;

toolbox::ControlID ID(std::int32_t n) {
  return {kApplicationSignature, n};
}

// Holds the one open sheet, or is empty; GetScheduleSheet, CloseSheet and the dispose handler all
// work through this slot.
std::shared_ptr<toolbox::Window>& Sheet() {
  static std::shared_ptr<toolbox::Window> sheet;
  return sheet;
}

// Callers dereference the result without checking, so the number must be one that
// OpenScheduleSheet added.
toolbox::Control* C(toolbox::Window& w, std::int32_t id) {
  return w.FindControl(ID(id));
}

// Items are numbered from 1 in the order given; a "-" entry becomes a separator but still takes an
// item number.
toolbox::MenuRef MenuOf(const std::vector<const char*>& titles) {
  toolbox::MenuRef menu = toolbox::Menu::Create(0);
  for (const char* title : titles) {
    if (std::string(title) == "-")
      menu->AppendSeparator();
    else
      menu->AppendItem(values::Localized(title));
  }
  return menu;
}

toolbox::MenuRef ModeMenu() {
  return MenuOf({"after a delay of", "every week on", "on a date"});
}
// Items 1 to 3 are day groups, 4 is the separator (kDaySeparatorItem), and 5 to 11 are single
// days; queue::DayFlagForMenuItem maps item numbers to flags.
toolbox::MenuRef DayMenu() {
  return MenuOf({"Weekdays", "Weekends", "Every Day", "-", "Monday", "Tuesday", "Wednesday", "Thursday",
                 "Friday", "Saturday", "Sunday"});
}
toolbox::MenuRef ActionMenu() {
  return MenuOf({"Run the disconnect script", "Quit Truvane", "Shut down the computer",
                 "Put the computer to sleep", "Log out"});
}

// Mode 0, 1, 2 are items 1, 2, 3; any other item reads as mode 2.
std::int32_t ModeOfItem(std::int32_t item) {
  if (item == 1) return queue::kScheduleDelta;
  if (item == 2) return queue::kScheduleWeekly;
  return queue::kScheduleSpecificDate;
}

// One section's controls: the start's or the stop's.
struct Section {
  // Control numbers for one section; the two label numbers (20 to 23) lie outside the header's 1
  // to 16 range.
  std::int32_t check, mode, delta, days, time, date, minutesLabel, atLabel;
};
constexpr Section kStart{kScheduleStartCheckID,
                         kScheduleStartModeID,
                         kScheduleStartDeltaID,
                         kScheduleStartDaysID,
                         kScheduleStartTimeID,
                         kScheduleStartDateID,
                         20,
                         21};
constexpr Section kStop{kScheduleStopCheckID,
                        kScheduleStopModeID,
                        kScheduleStopDeltaID,
                        kScheduleStopDaysID,
                        kScheduleStopTimeID,
                        kScheduleStopDateID,
                        22,
                        23};

// The first row at `top` holds the check box and mode pop-up. The second row, 32 points lower,
// stacks the delta field, the day pop-up and the date picker at the same x, and relies on ShowMode
// to show only one of them.
void AddSection(toolbox::Window& w, const Section& s, double top, const char* title) {
  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = ID(s.check),
                .bounds = {16, top, 170, kLine},
                .text = values::Localized(title)});
  toolbox::MenuRef modes = ModeMenu();
  // Pop-up values are 1-based items; ModeOfItem turns them back into queue modes.
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = ID(s.mode),
                .bounds = {190, top, 180, kLine},
                .value = 1,
                .minimum = 1,
                .maximum = modes->CountItems(),
                .menu = modes});
  const double second = top + 32;
  // "after a delay of": the minutes.
  w.AddControl({.kind = ControlKind::kNumberText, .id = ID(s.delta), .bounds = {40, second, 70, kLine}});
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(s.minutesLabel),
                .bounds = {116, second + 4, 200, 18},
                .text = values::Localized("minutes from now")});
  // "every week on": the days; "on a date": the date. Both at a time of day.
  toolbox::MenuRef days = DayMenu();
  // Minimum 0 lets the value be 0, which shows no day when none is checked.
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = ID(s.days),
                .bounds = {40, second, 190, kLine},
                .minimum = 0,
                .maximum = days->CountItems(),
                .menu = days});
  w.AddControl({.kind = ControlKind::kDateTime,
                .id = ID(s.date),
                .bounds = {40, second, 190, kLine},
                .text = "yyyy-MM-dd"});
  w.AddControl({.kind = ControlKind::kStaticText,
                .id = ID(s.atLabel),
                .bounds = {240, second + 4, 24, 18},
                .text = values::Localized("at")});
  w.AddControl({.kind = ControlKind::kDateTime,
                .id = ID(s.time),
                .bounds = {268, second, 100, kLine},
                .text = "HH:mm"});
  // The day pop-up may show no day at all.
  C(w, s.days)->SetMinimum(0);
}

// Shows the controls of the section's mode; a section that is off greys them.
void ShowMode(toolbox::Window& w, const Section& s) {
  // For example, item 2 gives weekly mode, so the day pop-up, "at" label and time picker show,
  // while the delta field, minutes label and date picker are hidden.
  const std::int32_t mode = ModeOfItem(C(w, s.mode)->Value());
  const bool on = C(w, s.check)->Value() != 0;
  C(w, s.delta)->SetVisible(mode == queue::kScheduleDelta);
  C(w, s.minutesLabel)->SetVisible(mode == queue::kScheduleDelta);
  C(w, s.days)->SetVisible(mode == queue::kScheduleWeekly);
  C(w, s.date)->SetVisible(mode == queue::kScheduleSpecificDate);
  C(w, s.atLabel)->SetVisible(mode != queue::kScheduleDelta);
  C(w, s.time)->SetVisible(mode != queue::kScheduleDelta);
  // The check box is left out of this list, so a switched-off section can still be switched back
  // on.
  for (std::int32_t id : {s.mode, s.delta, s.days, s.date, s.time}) C(w, id)->SetEnabled(on);
}

void ShowActions(toolbox::Window& w) {
  C(w, kScheduleActionID)->SetEnabled(C(w, kScheduleUseActionID)->Value() != 0);
}

void ShowSchedule(toolbox::Window& w) {
  // If the stored schedule is not valid, both date pickers start at the current time.
  const queue::QueueSchedule& s = queue::GetQueueSchedule();
  const values::AbsoluteTime now = values::Now();
  const values::GregorianDate start = values::SplitDate(s.valid ? s.startDate : now).date;
  const values::GregorianDate stop = values::SplitDate(s.valid ? s.stopDate : now).date;
  SetDateControlValue(*C(w, kScheduleStartDateID), *C(w, kScheduleStartTimeID), start);
  SetDateControlValue(*C(w, kScheduleStopDateID), *C(w, kScheduleStopTimeID), stop);
  C(w, kScheduleStartCheckID)->SetValue(s.start ? 1 : 0);
  C(w, kScheduleStopCheckID)->SetValue(s.stop ? 1 : 0);
  // Stored modes 0 to 2 become pop-up items 1 to 3.
  C(w, kScheduleStartModeID)->SetValue(s.startMode + 1);
  C(w, kScheduleStopModeID)->SetValue(s.stopMode + 1);
  SetUpDayFlagsPopup(*C(w, kScheduleStartDaysID), s.startDayFlags);
  SetUpDayFlagsPopup(*C(w, kScheduleStopDaysID), s.stopDayFlags);
  C(w, kScheduleStartDeltaID)->SetText(std::to_string(s.startDelta));
  C(w, kScheduleStopDeltaID)->SetText(std::to_string(s.stopDelta));
  // An action outside 1 to 5 shows as item 1, so the pop-up never holds an item it does not have.
  C(w, kScheduleActionID)
      ->SetValue(s.action >= 1 && s.action <= kActionCount ? static_cast<std::int32_t>(s.action) : 1);
  C(w, kScheduleUseActionID)->SetValue(s.useAction ? 1 : 0);
  // Visibility and enabling are set last, after the check boxes and modes they depend on.
  ShowMode(w, kStart);
  ShowMode(w, kStop);
  ShowActions(w);
}

// No checks are made here; queue::ApplyScheduleSheet decides whether the values are accepted.
queue::ScheduleSheetValues ReadSheet(toolbox::Window& w) {
  queue::ScheduleSheetValues v;
  v.start = C(w, kScheduleStartCheckID)->Value() != 0;
  v.stop = C(w, kScheduleStopCheckID)->Value() != 0;
  v.startMode = ModeOfItem(C(w, kScheduleStartModeID)->Value());
  v.stopMode = ModeOfItem(C(w, kScheduleStopModeID)->Value());
  v.startDate = GetDateControlValue(w, kScheduleStartDateID, kScheduleStartTimeID);
  v.stopDate = GetDateControlValue(w, kScheduleStopDateID, kScheduleStopTimeID);
  v.startDelta = queue::ParseScheduleDelta(C(w, kScheduleStartDeltaID)->Text());
  v.stopDelta = queue::ParseScheduleDelta(C(w, kScheduleStopDeltaID)->Text());
  v.startDayFlags = GetCheckedDayFlags(*C(w, kScheduleStartDaysID)->PopUpMenu());
  v.stopDayFlags = GetCheckedDayFlags(*C(w, kScheduleStopDaysID)->PopUpMenu());
  v.useAction = C(w, kScheduleUseActionID)->Value() != 0;
  // The pop-up item number is stored directly, since items 1 to 5 are the actions 1 to 5.
  v.action = static_cast<std::uint32_t>(C(w, kScheduleActionID)->Value());
  return v;
}

void CloseSheet() {
  // Released, not kept hidden: the next open shows the schedule as it is then.
  std::shared_ptr<toolbox::Window> sheet = std::move(Sheet());
  if (sheet) sheet->Release();
}

void Ok(toolbox::Window& w) {
  // A non-empty result is the refusal text, which is passed through Localized before it is shown.
  if (const auto refused = queue::ApplyScheduleSheet(ReadSheet(w))) {
    toolbox::AlertRequest alert;
    alert.style = toolbox::AlertStyle::kWarning;
    alert.message = values::Localized(refused->c_str());
    alert.buttons = {{.text = values::Localized("OK"), .is_default = true}};
    alert.parent = &w;
    toolbox::GetPresenter().RunAlert(alert);
    // Returning here keeps the sheet open with the user's entries, so they can be corrected.
    return;
  }
  CloseSheet();
}

}  // namespace

// The two pickers hold one absolute time each. The date picker supplies year, month and day; the
// time picker supplies hour and minute.
values::AbsoluteTime GetDateControlValue(toolbox::Window& window, std::int32_t dateControl,
                                         std::int32_t timeControl) {
  const values::GregorianDate day = values::SplitDate(C(window, dateControl)->Value()).date;
  const values::GregorianDate clock = values::SplitDate(C(window, timeControl)->Value()).date;
  return values::AssembleDate({.year = day.year,
                               .month = day.month,
                               .day = day.day,
                               .hour = clock.hour,
                               .minute = clock.minute,
                               .second = 0});
}

// Only the fractional part of the seconds is dropped: 12.7 becomes 12. Both pickers get the same
// value, narrowed to 32 bits, and each shows its own part of it.
void SetDateControlValue(toolbox::Control& date, toolbox::Control& time, const values::GregorianDate& when) {
  values::GregorianDate whole = when;
  whole.second = static_cast<double>(static_cast<int>(when.second));
  const auto at = static_cast<std::int32_t>(values::AssembleDate(whole));
  date.SetValue(at);
  time.SetValue(at);
}

// Ors the flag of each marked item from 1 to 11, skipping the separator. If Monday (5) and Friday
// (9) are marked, the result is DayFlagForMenuItem(5) | DayFlagForMenuItem(9); marked group items
// add their flags as well.
std::uint32_t GetCheckedDayFlags(const toolbox::Menu& menu) {
  std::uint32_t flags = 0;
  for (int item = 1; item <= menu.CountItems() && item <= kLastDayItem; ++item)
    if (item != kDaySeparatorItem && menu.ItemMark(item) != 0) flags |= queue::DayFlagForMenuItem(item);
  return flags;
}

// Marks each item whose flag shares any bit with dayFlags, so group items can be marked too. The
// value becomes the first marked item, or 0 when none is marked; without a menu, nothing changes.
void SetUpDayFlagsPopup(toolbox::Control& popUp, std::uint32_t dayFlags) {
  toolbox::MenuRef menu = popUp.PopUpMenu();
  if (!menu) return;
  int first = 0;
  for (int item = 1; item <= menu->CountItems() && item <= kLastDayItem; ++item) {
    if (item == kDaySeparatorItem) continue;
    const bool checked = (dayFlags & queue::DayFlagForMenuItem(item)) != 0;
    menu->SetItemMark(item, checked ? toolbox::kCheckMark : 0);
    if (checked && first == 0) first = item;
  }
  popUp.RefreshMenu();
  // The minimum is lowered before SetValue so that a value of 0 (no day) is accepted.
  popUp.SetMinimum(0);
  popUp.SetValue(first);
}

void SetCheckedMenuControlValue(toolbox::Control& popUp, int item, bool checked) {
  toolbox::MenuRef menu = popUp.PopUpMenu();
  if (!menu || !menu->Item(item)) return;
  const std::int32_t value = popUp.Value();
  menu->SetItemMark(item, checked ? toolbox::kCheckMark : 0);
  popUp.RefreshMenu();
  popUp.SetMinimum(0);
  // The shown item changes only when nothing was shown before and an item is being checked.
  popUp.SetValue(checked && value == 0 ? item : value);
}

// Called from the day pop-up's value-changed handler with the pop-up's new value. If Monday (5)
// and Friday (9) are marked and Monday is chosen, Monday is unmarked and the value becomes 9.
void HandleDayFlagsMenuEvent(toolbox::Control& popUp, int chosenItem) {
  toolbox::MenuRef menu = popUp.PopUpMenu();
  // The separator and item numbers outside the menu are ignored, leaving the marks untouched.
  if (!menu || chosenItem == kDaySeparatorItem || !menu->Item(chosenItem)) return;
  const bool checked = menu->ItemMark(chosenItem) == 0;
  menu->SetItemMark(chosenItem, checked ? toolbox::kCheckMark : 0);
  int value = chosenItem;
  if (!checked) {
    value = 0;
    // This search covers every item, not only up to kLastDayItem, and stops at the first marked
    // one.
    for (int item = 1; item <= menu->CountItems(); ++item)
      if (menu->ItemMark(item) != 0) {
        value = item;
        break;
      }
  }
  popUp.RefreshMenu();
  popUp.SetMinimum(0);
  popUp.SetValue(value);
}

runtime::Status HandleScheduleSheetEvent(runtime::HandlerCall&, runtime::Event& event) {
  // The dispose event is handled before the sheet lookup, because by then the window may already
  // count as released.
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowDispose)) {
    // Released with its parent (the quit releases every window): nothing keeps it after.
    Sheet().reset();
    // Returned as not handled so that the rest of the dispose handling still runs.
    return runtime::kEventNotHandledErr;
  }
  toolbox::Window* w = GetScheduleSheet();
  // Any other event that arrives after the sheet is gone is left to other handlers.
  if (w == nullptr) return runtime::kEventNotHandledErr;
  if (event.Is(toolbox::kEventClassWindow, toolbox::kEventWindowClose)) {
    CloseSheet();
    return runtime::kNoErr;
  }
  if (!event.Is(toolbox::kEventClassCommand, toolbox::kEventCommandProcess))
    return runtime::kEventNotHandledErr;
  const toolbox::FourCharCode command = toolbox::GetCommand(event).id;
  if (command == toolbox::kCommandOK) {
    Ok(*w);
    return runtime::kNoErr;
  }
  if (command == toolbox::kCommandCancel) {
    CloseSheet();
    return runtime::kNoErr;
  }
  return runtime::kEventNotHandledErr;
}

toolbox::Window* GetScheduleSheet() {
  // A stored window that has already been released counts as closed.
  return Sheet() && !Sheet()->IsReleased() ? Sheet().get() : nullptr;
}

bool CanOpenScheduleSheet() {
  // The sheet needs the main window as its parent.
  return GetMainWindow() != nullptr;
}

toolbox::Window* OpenScheduleSheet() {
  // An open sheet is brought forward, not rebuilt, so entries the user has not yet confirmed are
  // kept.
  if (toolbox::Window* open = GetScheduleSheet()) {
    open->Select();
    return open;
  }
  toolbox::Window* main = GetMainWindow();
  if (main == nullptr) return nullptr;
  toolbox::WindowSpec frame;
  frame.kind = toolbox::WindowKind::kSheet;
  frame.title = values::Localized(kScheduleSheetTitle);
  frame.content = {0, 0, kWidth, kHeight};
  frame.parent = main;
  std::shared_ptr<toolbox::Window> sheet = toolbox::Window::Create(frame);
  toolbox::Window& w = *sheet;
  // The sections start at 16 and 90, so their second rows are at 48 and 122; the action row is at
  // 164 and the buttons are at kHeight - 40.
  AddSection(w, kStart, 16, "Start the queue");
  AddSection(w, kStop, 90, "Stop the queue");
  w.AddControl({.kind = ControlKind::kCheckBox,
                .id = ID(kScheduleUseActionID),
                .bounds = {16, 164, 232, kLine},
                .text = values::Localized("After a scheduled stop:")});
  toolbox::MenuRef actions = ActionMenu();
  w.AddControl({.kind = ControlKind::kPopUpButton,
                .id = ID(kScheduleActionID),
                .bounds = {252, 164, 250, kLine},
                .value = 1,
                .minimum = 1,
                .maximum = actions->CountItems(),
                .menu = actions});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kScheduleCancelButtonID),
                .bounds = {kWidth - 200, kHeight - 40, 90, kLine},
                .text = values::Localized("Cancel"),
                .command = toolbox::kCommandCancel,
                .is_cancel = true});
  w.AddControl({.kind = ControlKind::kPushButton,
                .id = ID(kScheduleOKButtonID),
                .bounds = {kWidth - 104, kHeight - 40, 90, kLine},
                .text = values::Localized("OK"),
                .command = toolbox::kCommandOK,
                .is_default = true});
  // Each handler captures its own copy of the section, so a change redraws only that section.
  for (const Section* s : {&kStart, &kStop}) {
    const Section section = *s;
    C(w, section.check)->SetValueChangedHandler([section](toolbox::Control& c) {
      ShowMode(c.window(), section);
    });
    C(w, section.mode)->SetValueChangedHandler([section](toolbox::Control& c) {
      ShowMode(c.window(), section);
    });
    // The pop-up's new value is the chosen item, which toggles that item's check mark.
    C(w, section.days)->SetValueChangedHandler([](toolbox::Control& c) {
      HandleDayFlagsMenuEvent(c, c.Value());
    });
  }
  C(w, kScheduleUseActionID)->SetValueChangedHandler([](toolbox::Control& c) { ShowActions(c.window()); });
  w.InstallHandler({{toolbox::kEventClassCommand, toolbox::kEventCommandProcess},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowClose},
                    {toolbox::kEventClassWindow, toolbox::kEventWindowDispose}},
                   HandleScheduleSheetEvent);
  // The static is set before ShowSchedule and ShowSheet, so the event handler finds the sheet and
  // CloseSheet can release it if showing fails.
  Sheet() = sheet;
  w.SetFrameAutosaveKey(kScheduleFrameKey);
  ShowSchedule(w);
  // If showing fails, the sheet is released and the caller gets nullptr, just as when there is no
  // main window.
  if (w.ShowSheet() != runtime::kNoErr) {
    CloseSheet();
    return nullptr;
  }
  return &w;
}

}  // namespace ui
