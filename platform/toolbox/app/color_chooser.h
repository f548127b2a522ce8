#pragma once
// Asking the person for a colour: the desktop's colour dialog, with the opacity offered,
// run as a modal dialog over its window. A test replaces the dialog with an answer of its
// own (as the presenter's fake does for alerts), so no test blocks on it.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "platform/toolbox/drawing/geometry.h"

namespace toolbox {

class Window;

struct ColorRequest {
  std::string title;
  Color initial;
  Window* parent = nullptr;
};

// The colour chosen; nothing when the dialog was cancelled (and at once, logged, with
// nobody to ask: presenter.h).
std::optional<Color> ChooseColor(const ColorRequest& request);

using ColorChooser = std::function<std::optional<Color>(const ColorRequest&)>;
// Puts `chooser` in place of the dialog (an empty one puts the dialog back); returns the
// one it replaced.
ColorChooser SetColorChooser(ColorChooser chooser);

}  // namespace toolbox
