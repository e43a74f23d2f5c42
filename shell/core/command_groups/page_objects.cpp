/*
 * Ties menu nodes to what shows them: a changed node is shown again in installed menus and tray
 * icons, and a click on a node becomes an event addressed to the document that owns it.
 */
#include "page_objects.hpp"

namespace shell {

std::shared_ptr<MenuNode> PageObjects::make_node(NodeKind kind, DocumentRef owner) {
  // The callback holds `this`, so it must not run once this PageObjects is gone.
  auto on_released = [this](MenuNode& node) {
    if (node.kind == NodeKind::menu) menus_.uninstall(node);
  };
  return std::make_shared<MenuNode>(kind, std::move(owner), on_released);
}

Status PageObjects::changed(const MenuNode& node) {
  Status menus = menus_.show_again(node);
  Status trays = trays_.show_again(node);
  // Both have run by now; a failure of the menus wins over one of the trays.
  return menus ? trays : menus;
}

std::optional<ShellEvent> PageObjects::menu_event(std::string_view core_id) {
  std::shared_ptr<MenuNode> node = nodes_.find(core_id);
  if (!node) return std::nullopt;
  if (node->kind == NodeKind::check) {
    // The user's click turns the mark, as the menu shows it.
    node->checked = !node->checked;
    (void)changed(*node);
  }
  ShellEvent event{"shell://menu-event", {{"id", node->id}}, std::nullopt};
  event.document = DocumentTarget{node->owner.webview_label, node->owner.document};
  return event;
}

}  // namespace shell
