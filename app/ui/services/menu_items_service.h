#pragma once
// A menu's items as the windows' helpers (app/ui/ui_helpers.h) edit them: counted and
// numbered from 1, marked, told apart from separators, appended. A menu is an opaque handle
// owned by the toolbox layer.
//
// Start-up installs the toolbox's menus with MenuItemsSlot::Set(). Until then (and in headless
// runs) every menu is empty and edits do nothing.
//
// Main thread only.

#include <string>

#include "platform/runtime/seams/service_slot.h"

namespace ui {

struct MenuObject;
using MenuRef = MenuObject*;

class MenuItemsService {
 public:
  virtual ~MenuItemsService() = default;
  virtual int CountMenuItems(MenuRef menu) = 0;
  virtual void SetMenuItemMark(MenuRef menu, int item, char32_t mark) = 0;  // 0 = no mark
  virtual bool MenuItemIsSeparator(MenuRef menu, int item) = 0;
  // An item with this text; the text "-" makes a separator.
  virtual void AppendMenuItem(MenuRef menu, const std::string& text) = 0;
};

class NoMenuItems : public MenuItemsService {
 public:
  int CountMenuItems(MenuRef) override { return 0; }
  void SetMenuItemMark(MenuRef, int, char32_t) override {}
  bool MenuItemIsSeparator(MenuRef, int) override { return false; }
  void AppendMenuItem(MenuRef, const std::string&) override {}
};

using MenuItemsSlot = runtime::ServiceSlot<MenuItemsService, NoMenuItems>;

}  // namespace ui
