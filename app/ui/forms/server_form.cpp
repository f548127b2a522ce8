/*
 * Lays out the shared server form and keeps it in step with the chosen protocol. AddServerForm
 * uses AddFormLabel and AddFormField to place the protocol pop-up and four label-and-field rows,
 * with the ids and placement each window supplies. ShowProtocolLayout later relabels, enables and
 * empties those same controls from a browser::ProtocolLayout. FillSavedServersMenu fills a
 * companion pop-up and returns the matching connection forms in menu order.
 */
#include "app/ui/forms/server_form.h"

#include <algorithm>

#include "app/browser/favourites/favourites.h"
#include "app/browser/services/remote_rows.h"
#include "app/ui/forms/window_controls.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

using toolbox::ControlKind;
using toolbox::kApplicationSignature;

// This is the distance between row tops below the server row. With the default serverTop of 86,
// the user, password and path rows start at 118, 150 and 182.
constexpr double kRowSpacing = 32;

}  // namespace

void AddFormLabel(toolbox::Window& window, const ServerFormPlacement& at, std::int32_t id, double top,
                  const std::string& text) {
  // The label starts 3 points below the row top and is 20 high, so its text sits level with the
  // 24-high field beside it.
  window.AddControl({.kind = ControlKind::kStaticText,
                     .id = {kApplicationSignature, id},
                     .bounds = {at.labelLeft, top + 3, 110, 20},
                     .text = text,
                     .bindings = at.bindings});
}

void AddFormField(toolbox::Window& window, const ServerFormPlacement& at, ControlKind kind, std::int32_t id,
                  double top) {
  AddFormField(window, at, kind, id, top, at.fieldWidth);
}

void AddFormField(toolbox::Window& window, const ServerFormPlacement& at, ControlKind kind, std::int32_t id,
                  double top, double width) {
  window.AddControl({.kind = kind,
                     .id = {kApplicationSignature, id},
                     .bounds = {at.fieldLeft, top, width, 24},
                     .bindings = at.bindings});
}

void AddServerForm(toolbox::Window& window, const ServerFormControls& ids, const ServerFormPlacement& at,
                   std::initializer_list<const char*> moreProtocols, int shownProtocol) {
  AddFormLabel(window, at, ids.protocolLabel, at.protocolLabelTop, values::Localized("Protocol:"));
  toolbox::MenuRef menu = toolbox::Menu::Create(0);
  // The built-in protocols come first, so their tags run from 1 to 7 and any moreProtocols take 8
  // onward. The pop-up's maximum is the item count after both are appended.
  for (const char* name : {"Truvane", "FTP", "FTP-SSL", "iDisk", "Public iDisk", "WebDAV", "WebDAV over SSL"})
    menu->AppendItem(values::Localized(name));
  for (const char* name : moreProtocols) menu->AppendItem(values::Localized(name));
  window.AddControl({.kind = ControlKind::kPopUpButton,
                     .id = {kApplicationSignature, ids.protocolPopup},
                     .bounds = {at.fieldLeft, at.protocolTop, at.fieldWidth, 26},
                     .value = shownProtocol,
                     .minimum = 1,
                     .maximum = menu->CountItems(),
                     .menu = menu,
                     .bindings = at.bindings});
  const double top = at.serverTop;
  AddFormLabel(window, at, ids.serverLabel, top, values::Localized("Server:"));
  AddFormField(window, at, ControlKind::kEditText, ids.hostBox, top);
  AddFormLabel(window, at, ids.userLabel, top + kRowSpacing, values::Localized("User Name:"));
  AddFormField(window, at, ControlKind::kEditText, ids.userBox, top + kRowSpacing);
  AddFormLabel(window, at, ids.passwordLabel, top + 2 * kRowSpacing, values::Localized("Password:"));
  AddFormField(window, at, ControlKind::kPasswordText, ids.passwordField, top + 2 * kRowSpacing);
  AddFormLabel(window, at, ids.pathLabel, top + 3 * kRowSpacing, values::Localized("Path:"));
  AddFormField(window, at, ControlKind::kEditText, ids.pathBox, top + 3 * kRowSpacing);
}

void ShowProtocolLayout(toolbox::Window* window, const ServerFormControls& ids,
                        const browser::ProtocolLayout& layout) {
  SetControlText(window, ids.serverLabel, values::Localized(layout.serverLabel));
  EnableControl(window, ids.hostBox, layout.hostEnabled);
  EnableControl(window, ids.userBox, layout.userEnabled);
  // A box is emptied only when the layout asks. Otherwise, text typed for an earlier protocol
  // stays, even in a disabled box.
  if (layout.userEmptied) SetControlText(window, ids.userBox, "");
  EnableControl(window, ids.passwordField, layout.passwordEnabled);
  if (layout.passwordEmptied) SetControlText(window, ids.passwordField, "");
  EnableControl(window, ids.pathBox, layout.pathEnabled);
  if (layout.pathEmptied) SetControlText(window, ids.pathBox, "");
  // Labels are dimmed by disabling them, which is why the dimmed flags are inverted. The password
  // label is not touched here.
  EnableControl(window, ids.serverLabel, !layout.serverLabelDimmed);
  EnableControl(window, ids.userLabel, !layout.userLabelDimmed);
  EnableControl(window, ids.pathLabel, !layout.pathLabelDimmed);
}

std::vector<browser::ConnectFavourite> FillSavedServersMenu(toolbox::Control& menu) {
  std::vector<browser::FavouriteRef> sorted = browser::CopyFavouritesInStore();
  // Sorting happens before filtering, so the menu items and the returned vector come out in one
  // order.
  std::sort(sorted.begin(), sorted.end(), [](const browser::FavouriteRef& a, const browser::FavouriteRef& b) {
    return a->name() < b->name();
  });
  std::vector<browser::ConnectFavourite> shown;
  for (const browser::FavouriteRef& f : sorted) {
    // Peers found on the network are skipped for both lists together. The nth item appended to the
    // menu and shown[n-1] therefore describe the same favourite.
    if (f->hostType() == browser::kHostBonjourPeer) continue;
    shown.push_back(browser::ConnectFavouriteFor(*f));
    menu.PopUpMenu()->AppendItem(f->name());
  }
  // The maximum counts every item, including those the menu held before. The first item is chosen
  // even when no server was appended.
  menu.SetMaximum(menu.PopUpMenu()->CountItems());
  menu.RefreshMenu();
  menu.SetValue(1);
  return shown;
}

}  // namespace ui
