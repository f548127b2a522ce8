#pragma once
// The controls the panes are made of, in the window's look: a row is 24 points high; a
// label sits 2 points lower than the field beside it, so their texts share a base line.

#include <cstdint>
#include <string>
#include <vector>

namespace toolbox {
class Window;
struct ControlID;
}  // namespace toolbox

namespace prefs_window {

inline constexpr double kRowHeight = 24;

toolbox::ControlID PaneControlID(std::int32_t n);

// Titles are English texts, shown localised.
void AddCheck(toolbox::Window& w, int id, double left, double top, double width, const char* title);
void AddLabel(toolbox::Window& w, int id, double left, double top, double width, const char* title);
void AddNumber(toolbox::Window& w, int id, double left, double top, double width);
void AddTextField(toolbox::Window& w, int id, double left, double top, double width);
void AddPopUp(toolbox::Window& w, int id, double left, double top, double width,
              const std::vector<const char*>& items);
void AddButton(toolbox::Window& w, int id, double left, double top, double width, const char* title,
               std::uint32_t command);

}  // namespace prefs_window
