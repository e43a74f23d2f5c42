// The menus pages make: a tree of nodes (menus, submenus and items), each a resource of the
// document that made it, and the store that finds a node by the id the backend knows it by.
//
// Ids: the backend sees the shell's own item ids, "page:" followed by a number, so that a click on
// a page's item is never taken for one of the program's. The page sees the id it gave the item
// (or the one drawn for it) and the item's rid.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_ref.hpp"
#include "resource_table.hpp"
#include "shell/image.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace shell {

// The prefix of the item ids the shell gives the backend for what pages make; the program's own
// menu ids may not begin with it.
inline constexpr std::string_view page_item_id_prefix = "page:";

enum class NodeKind { menu, submenu, text, check, icon, separator };

// The page's name of a kind ("Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"), and
// the kind of a name; both ways read one table.
std::string_view kind_name(NodeKind kind);
Result<NodeKind> kind_of(std::string_view name);

// A menu or a menu item. Menus and submenus hold their items; an item may sit in more than one
// menu and stays in them when the page closes its rid.
struct MenuNode final : Resource {
  static constexpr std::string_view what = "a menu or menu item";
  // `on_released` is told when the page lets go of the node.
  MenuNode(NodeKind node_kind, DocumentRef made_by, std::function<void(MenuNode&)> on_released)
      : kind(node_kind), owner(std::move(made_by)), released_(std::move(on_released)) {}
  void released() override {
    rid = 0;
    if (released_) released_(*this);
  }

  NodeKind kind;
  DocumentRef owner;
  std::string core_id;    // what the backend sees
  std::string id;         // what the page sees
  std::uint32_t rid = 0;  // its current resource id; 0 once the page let go of it
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<Image> icon;
  std::vector<std::shared_ptr<MenuNode>> items;
  // An item copied from the program's own menu: the backend sees the program's item (and id), so
  // using it does what the program's menu does.
  std::optional<MenuItem> program_item;

 private:
  std::function<void(MenuNode&)> released_;
};

bool has_text(const MenuNode& node);         // every kind but Menu and Predefined
bool has_accelerator(const MenuNode& node);  // MenuItem, Check and Icon
bool is_menu(const MenuNode& node);          // Menu and Submenu

// What the backend is shown of a menu: a snapshot with the shell's ids.
Menu snapshot(const MenuNode& menu);
// Whether `node` is `menu` or sits in it, at any depth.
bool holds(const MenuNode& menu, const MenuNode& node);
// The item of `menu` with the page's id `id`, at any depth (the shallowest first).
std::shared_ptr<MenuNode> find_by_id(const MenuNode& menu, std::string_view id);

// Every node that still exists (held by the page or by a menu), by the id the backend knows.
class MenuNodes {
 public:
  explicit MenuNodes(ResourceTable& resources) : resources_(resources) {}

  // Keeps a new node for its owner, gives it a rid and its ids (`page_id` when the page gave
  // one, else the rid as text).
  std::uint32_t add(const std::shared_ptr<MenuNode>& node, std::optional<std::string> page_id);
  // The node's rid for the page, held again when the page had closed it.
  std::uint32_t hold(const std::shared_ptr<MenuNode>& node);
  // {rid, kind, id} of a node, as the page sees it.
  nlohmann::json describe(const std::shared_ptr<MenuNode>& node);

  std::shared_ptr<MenuNode> find(std::string_view core_id) const;

 private:
  ResourceTable& resources_;
  std::map<std::string, std::weak_ptr<MenuNode>, std::less<>> nodes_;  // by shell id
  std::uint64_t next_node_ = 1;
  static constexpr std::size_t minimum_sweep = 64;
  std::size_t swept_size_ = minimum_sweep;  // the map's size after its last sweep
};

}  // namespace shell
