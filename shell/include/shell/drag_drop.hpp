// Files dragged onto a window from outside, as a backend reports them to the core.
#pragma once

#include <string>
#include <vector>

namespace shell {

enum class DragDropPhase { enter, over, drop, leave };

// Logical pixels from the top-left corner of the window's client area (the webview).
struct DragPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const DragPosition&, const DragPosition&) = default;
};

struct DragDropEvent {
  DragDropPhase phase = DragDropPhase::enter;
  std::vector<std::string> paths;  // enter and drop: the dragged files; empty otherwise
  DragPosition position;           // enter, over and drop: where the cursor is
};

}  // namespace shell
