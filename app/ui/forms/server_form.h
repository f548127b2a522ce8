#pragma once
// The server form: a protocol pop-up above the server, user name, password and path boxes,
// each with its label on the left. The connect dialog, a favourite's edit sheet, the
// send-files window and the upload editor all show it; each numbers its controls its own
// way and places the form where it fits, and the rows are one size and 32 points apart in
// all of them. How the form looks for a protocol is browser::ProtocolLayout; the window
// keeps what else the protocol changes (its picture, its own buttons).
//
// Main thread only.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/browser/favourites/connect_form.h"
#include "app/browser/favourites/favourite_editing.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

// The controls' numbers in one window.
struct ServerFormControls {
  std::int32_t protocolLabel = 0;
  std::int32_t protocolPopup = 0;
  std::int32_t serverLabel = 0;
  std::int32_t hostBox = 0;
  std::int32_t userLabel = 0;
  std::int32_t userBox = 0;
  std::int32_t passwordLabel = 0;
  std::int32_t passwordField = 0;
  std::int32_t pathLabel = 0;
  std::int32_t pathBox = 0;
};

// Where the form sits: the labels' and the fields' left edges, the fields' width, the
// protocol row (its label may sit lower than the pop-up) and the server row, which the
// rows below follow.
struct ServerFormPlacement {
  double labelLeft = 16;
  double fieldLeft = 132;
  double fieldWidth = 330;
  double protocolLabelTop = 50;
  double protocolTop = 48;
  double serverTop = 86;
  unsigned bindings = toolbox::kBindLeft | toolbox::kBindTop;
};

// A label, or a field of the form's height, in the form's columns: for the rows a window
// has above or below the form. A field is as wide as the form's unless told.
void AddFormLabel(toolbox::Window& window, const ServerFormPlacement& at, std::int32_t id, double top,
                  const std::string& text);
void AddFormField(toolbox::Window& window, const ServerFormPlacement& at, toolbox::ControlKind kind,
                  std::int32_t id, double top);
void AddFormField(toolbox::Window& window, const ServerFormPlacement& at, toolbox::ControlKind kind,
                  std::int32_t id, double top, double width);

// Adds the form's controls in reading order. The pop-up lists the protocols by tag from 1
// (Truvane, FTP, FTP-SSL, iDisk, Public iDisk, WebDAV, WebDAV over SSL), then
// `moreProtocols`, and shows the tag `shownProtocol`.
void AddServerForm(toolbox::Window& window, const ServerFormControls& ids, const ServerFormPlacement& at,
                   std::initializer_list<const char*> moreProtocols = {}, int shownProtocol = 1);

// Shows the protocol's layout: the server label's text, which boxes take input, which are
// emptied and which labels are dimmed.
void ShowProtocolLayout(toolbox::Window* window, const ServerFormControls& ids,
                        const browser::ProtocolLayout& layout);

// Fills the saved-servers pop-up that goes with the form (after the menu's own items):
// the saved servers other than copies found on the network, by name, the first item
// chosen. Their connection forms, in the menu's order.
std::vector<browser::ConnectFavourite> FillSavedServersMenu(toolbox::Control& menu);

}  // namespace ui
