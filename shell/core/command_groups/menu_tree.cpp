/*
 * Turns the node trees that pages build into the menus the backend shows, and keeps the ids that
 * lead from a backend item to its node. A node has to pass through MenuNodes::add before a
 * snapshot is taken, since that is where it gets its backend id. The walks recurse through the
 * items and need a tree without cycles. The store's references are weak, so it keeps no node alive
 * itself.
 */
#include "menu_tree.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace shell {
namespace {

constexpr std::array<std::pair<NodeKind, std::string_view>, 6> kind_names{{
    {NodeKind::menu, "Menu"},
    {NodeKind::submenu, "Submenu"},
    {NodeKind::text, "MenuItem"},
    {NodeKind::check, "Check"},
    {NodeKind::icon, "Icon"},
    {NodeKind::separator, "Predefined"},
}};

MenuItemKind item_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::submenu:
    case NodeKind::menu:
      return MenuItemKind::submenu;
    case NodeKind::check:
      return MenuItemKind::check;
    case NodeKind::icon:
      return MenuItemKind::icon;
    case NodeKind::separator:
      return MenuItemKind::separator;
    case NodeKind::text:
      break;
  }
  return MenuItemKind::text;
}

MenuItem item_snapshot(const MenuNode& node) {
  MenuItem item;
  // Only the text and the enabled state come from the node; the id and the rest stay the
  // program's.
  if (node.program_item) {
    item = *node.program_item;
    item.label = node.text;
    item.enabled = node.enabled;
    return item;
  }
  item.kind = item_kind(node.kind);
  item.id = node.core_id;
  item.label = node.text;
  item.enabled = node.enabled;
  item.accelerator = node.accelerator;
  item.checked = node.checked;
  item.icon = node.icon;
  for (const auto& child : node.items) item.items.push_back(item_snapshot(*child));
  return item;
}

}  // namespace

std::string_view kind_name(NodeKind kind) {
  for (const auto& [known, name] : kind_names) {
    if (known == kind) return name;
  }
  return "Predefined";
}

Result<NodeKind> kind_of(std::string_view name) {
  for (const auto& [kind, known] : kind_names) {
    if (known == name) return kind;
  }
  return Error{ErrorKind::invalid_argument,
               "unknown menu kind \"" + std::string(name) +
                   "\": expected Menu, Submenu, MenuItem, Check, Icon or Predefined"};
}

bool has_text(const MenuNode& node) {
  // A Submenu has a text but no shortcut, which is why this test and the next differ.
  return node.kind != NodeKind::menu && node.kind != NodeKind::separator;
}
bool has_accelerator(const MenuNode& node) {
  return node.kind == NodeKind::text || node.kind == NodeKind::check || node.kind == NodeKind::icon;
}
bool is_menu(const MenuNode& node) {
  return node.kind == NodeKind::menu || node.kind == NodeKind::submenu;
}

Menu snapshot(const MenuNode& menu) {
  Menu shown{menu.core_id, {}};
  for (const auto& child : menu.items) shown.items.push_back(item_snapshot(*child));
  return shown;
}

bool holds(const MenuNode& menu, const MenuNode& node) {
  // Compared by identity, so two nodes with equal contents are not taken for each other.
  if (&menu == &node) return true;
  return std::any_of(menu.items.begin(), menu.items.end(),
                     [&](const auto& child) { return holds(*child, node); });
}

std::shared_ptr<MenuNode> find_by_id(const MenuNode& menu, std::string_view id) {
  // Direct items are tried before deeper ones. After that each item's subtree is searched whole
  // before the next item's.
  for (const auto& item : menu.items) {
    if (item->id == id) return item;
  }
  for (const auto& item : menu.items) {
    if (auto found = find_by_id(*item, id)) return found;
  }
  return nullptr;
}

std::uint32_t MenuNodes::add(const std::shared_ptr<MenuNode>& node,
                             std::optional<std::string> page_id) {
  // Ids of nodes that are gone are swept once the map has doubled since the last sweep: a sweep
  // on every addition made a menu of n items cost n squared.
  if (nodes_.size() >= 2 * swept_size_) {
    std::erase_if(nodes_, [](const auto& entry) { return entry.second.expired(); });
    swept_size_ = std::max<std::size_t>(nodes_.size(), minimum_sweep);
  }
  // The counter only goes up, so a late click on a vanished item cannot find a newer node.
  node->core_id = std::string(page_item_id_prefix) + std::to_string(next_node_++);
  nodes_[node->core_id] = node;
  node->rid = resources_.add(node->owner.webview_label, node->owner.document, node);
  // Has to follow the rid, which it may be drawn from: rid 12 without a page id gives "12".
  node->id = page_id ? std::move(*page_id) : std::to_string(node->rid);
  return node->rid;
}

std::uint32_t MenuNodes::hold(const std::shared_ptr<MenuNode>& node) {
  // Released nodes have rid 0. The id is left alone, so one drawn from the old rid need not match
  // the new one.
  if (node->rid == 0) {
    node->rid = resources_.add(node->owner.webview_label, node->owner.document, node);
  }
  return node->rid;
}

nlohmann::json MenuNodes::describe(const std::shared_ptr<MenuNode>& node) {
  return {{"rid", hold(node)}, {"kind", kind_name(node->kind)}, {"id", node->id}};
}

std::shared_ptr<MenuNode> MenuNodes::find(std::string_view core_id) const {
  auto found = nodes_.find(core_id);
  // A node that is gone but not yet swept gives null too.
  return found == nodes_.end() ? nullptr : found->second.lock();
}

}  // namespace shell
