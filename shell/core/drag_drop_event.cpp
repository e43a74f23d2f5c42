/*
 * Builds the event for a drag phase in two independent steps: its name from a switch, its payload
 * from what the phase carries.
 */
#include "drag_drop_event.hpp"

namespace shell {
namespace {

const char* event_name(DragDropPhase phase) {
  switch (phase) {
    case DragDropPhase::enter:
      return "shell://drag-enter";
    case DragDropPhase::over:
      return "shell://drag-over";
    case DragDropPhase::drop:
      return "shell://drag-drop";
    case DragDropPhase::leave:
      // Leaving uses the return below the switch, which also names any value outside the
      // enumerators.
      break;
  }
  return "shell://drag-leave";
}

}  // namespace

ShellEvent drag_drop_event(std::string_view window_label, const DragDropEvent& event) {
  // Starting from an object makes a leave send {} and not null.
  nlohmann::json payload = nlohmann::json::object();
  if (event.phase == DragDropPhase::enter || event.phase == DragDropPhase::drop) {
    payload["paths"] = event.paths;
  }
  if (event.phase != DragDropPhase::leave) {
    payload["position"] = {{"x", event.position.x}, {"y", event.position.y}};
  }
  return ShellEvent{event_name(event.phase), std::move(payload), std::string(window_label)};
}

}  // namespace shell
