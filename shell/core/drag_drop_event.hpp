// Drag-and-drop over a window as an event of the shell for the pages' listeners.
#pragma once

#include <string_view>

#include "shell/drag_drop.hpp"
#include "shell_event.hpp"

namespace shell {

// "shell://drag-enter" {paths, position}, "shell://drag-over" {position},
// "shell://drag-drop" {paths, position} or "shell://drag-leave" {}, for the window labelled
// `window_label`; a position is {x, y}.
ShellEvent drag_drop_event(std::string_view window_label, const DragDropEvent& event);

}  // namespace shell
