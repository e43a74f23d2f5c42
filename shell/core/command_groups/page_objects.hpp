// What pages make through the image, menu and tray groups: images, menus with their items, and
// tray icons. Each is a resource of the document that made it. This is where they live, where
// installed menus and shown tray icons are kept in step with the backend, and where a backend's
// report of a click finds the page that must hear of it.
//
// Ids: the backend sees the shell's own item ids, "page:" followed by a number, so that a click on
// a page's item is never taken for one of the program's. The page sees the id it gave the item
// (or the one drawn for it) and the item's rid.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resource_table.hpp"
#include "shell/backend/command_backend.hpp"
#include "shell/image.hpp"
#include "shell/menu.hpp"
#include "shell/tray.hpp"
#include "shell_event.hpp"

namespace shell {

// The prefix of the item ids the shell gives the backend for what pages make; the program's own
// menu ids may not begin with it.
inline constexpr std::string_view page_item_id_prefix = "page:";

struct Owner {
  std::string window_label;
  std::string webview_label;
  std::string document;
};

class PageObjects;

struct ImageResource final : Resource {
  explicit ImageResource(Image held) : image(std::move(held)) {}
  Image image;
};

enum class NodeKind { menu, submenu, text, check, icon, separator };

// A menu or a menu item. Menus and submenus hold their items; an item may sit in more than one
// menu and stays in them when the page closes its rid.
struct MenuNode final : Resource {
  MenuNode(PageObjects& held_in, NodeKind node_kind) : objects(held_in), kind(node_kind) {}
  void released() override;

  PageObjects& objects;
  NodeKind kind;
  std::string core_id;  // what the backend sees
  std::string id;       // what the page sees
  Owner owner;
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
};

struct TrayResource final : Resource {
  explicit TrayResource(PageObjects& held_in) : objects(held_in) {}
  void released() override;

  PageObjects& objects;
  std::string id;  // what the page sees
  Owner owner;
  std::uint32_t rid = 0;
  TrayState state;  // without its menu, which is drawn from `menu` when shown
  std::shared_ptr<MenuNode> menu;
  std::optional<std::string> temp_dir_path;
};

const char* kind_name(NodeKind kind);

class PageObjects {
 public:
  PageObjects(ResourceTable& resources, CommandBackend* backend)
      : resources_(resources), backend_(backend) {}
  PageObjects(const PageObjects&) = delete;
  PageObjects& operator=(const PageObjects&) = delete;

  ResourceTable& resources() { return resources_; }
  CommandBackend* backend() const { return backend_; }

  // Keeps a new node for its owner, gives it a rid and its ids (`page_id` when the page gave
  // one, else the rid as text).
  std::uint32_t add_node(const std::shared_ptr<MenuNode>& node, std::optional<std::string> page_id);
  // The node's rid for the page, held again when the page had closed it.
  std::uint32_t hold(const std::shared_ptr<MenuNode>& node);
  // {rid, kind, id} of a node, as the page sees it.
  nlohmann::json describe(const std::shared_ptr<MenuNode>& node);

  // What the backend is shown of a menu: a snapshot with the shell's ids.
  Menu snapshot(const MenuNode& menu) const;

  // Installs `menu` as the window's menu; gives the page menu it replaces, if any.
  Result<std::shared_ptr<MenuNode>> install(std::string_view window_label,
                                            const std::shared_ptr<MenuNode>& menu);
  // The node changed: installed menus and shown tray icons that hold it are shown again.
  Status changed(const MenuNode& node);
  // The page let go of the menu: windows that show it get the program's menu back.
  void uninstall(const MenuNode& menu);
  // The window is gone: nothing is installed in it any more.
  void window_gone(std::string_view window_label);

  void add_tray(TrayResource& tray);
  Status show(TrayResource& tray);
  void remove_tray(TrayResource& tray);
  TrayResource* find_tray(std::string_view webview_label, std::string_view id) const;

  // The event a click on the item with this shell id makes in the page that owns it; a check
  // item changes its mark first. None when no page item has that id.
  std::optional<ShellEvent> menu_event(std::string_view core_id);
  std::optional<ShellEvent> tray_event(const TrayEvent& event) const;

  // The program's own menu, which create_default copies.
  void set_program_menu(std::optional<Menu> menu) { program_menu_ = std::move(menu); }
  const std::optional<Menu>& program_menu() const { return program_menu_; }

  // Whether `node` is `menu` or sits in it, at any depth.
  static bool holds(const MenuNode& menu, const MenuNode& node);

  // How many menus, items and tray icons still exist (held by the page or by a menu).
  std::size_t live_nodes();
  std::size_t tray_count() const { return trays_.size(); }

 private:
  std::shared_ptr<MenuNode> find_node(std::string_view core_id);

  ResourceTable& resources_;
  CommandBackend* backend_;
  std::map<std::string, std::weak_ptr<MenuNode>, std::less<>> nodes_;        // by shell id
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> installed_;  // by window label
  std::map<std::string, TrayResource*, std::less<>> trays_;                  // by key
  std::optional<Menu> program_menu_;
  std::uint64_t next_node_ = 1;
  static constexpr std::size_t minimum_sweep = 64;
  std::size_t swept_size_ = minimum_sweep;  // the map's size after its last sweep
};

// The page's resource `rid` when it is a T; `what` names a T in the error ("an image").
template <class T>
Result<std::shared_ptr<T>> page_resource(PageObjects& objects, std::string_view webview_label,
                                         std::uint32_t rid, std::string_view what) {
  auto found = objects.resources().get<T>(webview_label, rid);
  if (!found) {
    return Error{"resource id " + std::to_string(rid) + " is not " + std::string(what) +
                 " of this page"};
  }
  return found;
}

// How the page passes an image: the rid of an image it made, or {rgba, width, height}.
Result<Image> read_image_argument(PageObjects& objects, std::string_view webview_label,
                                  std::string_view command, const char* name,
                                  const nlohmann::json& value);
// An array of byte values (whole numbers from 0 to 255), at most `max_size` of them.
Result<std::vector<std::uint8_t>> read_byte_array(std::string_view command, const char* name,
                                                  const nlohmann::json& value,
                                                  std::size_t max_size);
// Straight RGBA pixels the page sent, checked against ImageLimits.
Result<Image> image_from_rgba(std::string_view command, const nlohmann::json& rgba,
                              const nlohmann::json& width, const nlohmann::json& height);
// An image a decoder made, checked against ImageLimits.
Status check_image(const Image& image);

}  // namespace shell
