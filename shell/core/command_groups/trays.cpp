/*
 * Keeps the pages' tray icons by backend key, sends their state to the backend and turns its
 * reports into events for the page. An icon must go through add, which makes its key from the rid,
 * before show can send it. It leaves when the resource table calls released(). The map holds bare
 * pointers, so an icon has to be removed before it is destroyed.
 */
#include "trays.hpp"

namespace shell {
namespace {

// There is no default case, so a compiler can warn when a new kind is missing; `leave` takes the
// return at the end.
const char* tray_event_type(TrayEventKind kind) {
  switch (kind) {
    case TrayEventKind::click:
      return "Click";
    case TrayEventKind::double_click:
      return "DoubleClick";
    case TrayEventKind::enter:
      return "Enter";
    case TrayEventKind::move:
      return "Move";
    case TrayEventKind::leave:
      break;
  }
  return "Leave";
}

const char* button_name(MouseButton button) {
  switch (button) {
    case MouseButton::left:
      return "Left";
    case MouseButton::right:
      return "Right";
    case MouseButton::middle:
      break;
  }
  return "Middle";
}

}  // namespace

void TrayResource::released() {
  // Only the rid is cleared; remove still needs the key to find the entry.
  rid = 0;
  trays.remove(*this);
}

void Trays::add(TrayResource& tray) {
  tray.state.key = "page-tray:" + std::to_string(tray.rid);
  trays_[tray.state.key] = &tray;
}

Status Trays::show(const TrayResource& tray) {
  // A copy, so that the menu's snapshot is taken from the nodes anew at each show and not kept in
  // the icon's state.
  TrayState shown = tray.state;
  if (tray.menu) shown.menu = snapshot(*tray.menu);
  return backend_.show_tray(shown);
}

void Trays::remove(TrayResource& tray) {
  // An icon that is not in the map, such as one already removed, causes no call to the backend.
  if (trays_.erase(tray.state.key) == 0) return;
  backend_.remove_tray(tray.state.key);
}

TrayResource* Trays::find(std::string_view webview_label, std::string_view id) const {
  for (const auto& [key, tray] : trays_) {
    if (tray->owner.webview_label == webview_label && tray->id == id) return tray;
  }
  return nullptr;
}

Status Trays::show_again(const MenuNode& node) {
  Status outcome;
  for (const auto& [key, tray] : trays_) {
    if (!tray->menu || !holds(*tray->menu, node)) continue;
    // One failure does not keep the other icons from being shown; the first one is returned.
    if (Status set = show(*tray); !set && outcome) outcome = set;
  }
  return outcome;
}

std::optional<ShellEvent> Trays::tray_event(const TrayEvent& event) const {
  // A report for an icon already removed finds no entry and makes no event.
  auto found = trays_.find(event.key);
  if (found == trays_.end()) return std::nullopt;
  const TrayResource& tray = *found->second;
  nlohmann::json payload = {{"id", tray.id},
                            {"rid", tray.rid},
                            {"type", tray_event_type(event.kind)},
                            {"position", {{"x", event.position.x}, {"y", event.position.y}}}};
  if (event.kind == TrayEventKind::click || event.kind == TrayEventKind::double_click) {
    payload["button"] = button_name(event.button);
    payload["buttonState"] = event.button_state == MouseButtonState::down ? "Down" : "Up";
  }
  ShellEvent shell_event{"shell://tray-event", std::move(payload), std::nullopt};
  // Addressed to the document that made the icon, not just to its webview.
  shell_event.document = DocumentTarget{tray.owner.webview_label, tray.owner.document};
  return shell_event;
}

}  // namespace shell
