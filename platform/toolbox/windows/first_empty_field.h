#pragma once
// Where the keyboard goes in a window that asks for text as it opens.

namespace toolbox {

class Window;

// Puts the keyboard in the window's first empty one-line field (in the order its controls
// were made, the order Tab walks), else in its first one-line field; nothing when it has
// none shown with it and enabled. A person types into the field still to be filled, not
// into a pop-up or a button that happened to come first.
void FocusFirstEmptyField(Window& window);

}  // namespace toolbox
