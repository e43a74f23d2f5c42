// The menu group: a page builds menus (submenus, text, check and icon items, separators), changes
// them, installs one as a window's menu or shows one as a context menu. Every menu and item is a
// resource of its document; a change to an item of a shown menu shows the menu again.
#include <algorithm>
#include <span>

#include "basic_group.hpp"
#include "builtin_groups.hpp"
#include "page_objects.hpp"
#include "shell/accelerator.hpp"

namespace shell {
namespace {

using NodePtr = std::shared_ptr<MenuNode>;

// Commands that exist for macOS's application menu alone: elsewhere they do nothing.
constexpr std::string_view macos_only[] = {"set_as_help_menu_for_nsapp",
                                           "set_as_windows_menu_for_nsapp"};

bool has_text(const MenuNode& node) {
  return node.kind != NodeKind::menu && node.kind != NodeKind::separator;
}
bool has_accelerator(const MenuNode& node) {
  return node.kind == NodeKind::text || node.kind == NodeKind::check || node.kind == NodeKind::icon;
}
bool is_menu(const MenuNode& node) {
  return node.kind == NodeKind::menu || node.kind == NodeKind::submenu;
}

Result<NodeKind> read_kind(const std::string& kind) {
  if (kind == "Menu") return NodeKind::menu;
  if (kind == "Submenu") return NodeKind::submenu;
  if (kind == "MenuItem") return NodeKind::text;
  if (kind == "Check") return NodeKind::check;
  if (kind == "Icon") return NodeKind::icon;
  if (kind == "Predefined") return NodeKind::separator;
  return Error{"unknown menu kind \"" + kind +
               "\": expected Menu, Submenu, MenuItem, Check, Icon or Predefined"};
}

Status check_accelerator(const std::optional<std::string>& accelerator) {
  if (!accelerator) return Status::ok();
  if (auto parsed = parse_accelerator(*accelerator); !parsed) {
    return Error{"invalid accelerator \"" + *accelerator + "\": " + parsed.error_text()};
  }
  return Status::ok();
}

class MenuGroup final : public BasicGroup {
 public:
  explicit MenuGroup(PageObjects& objects) : BasicGroup("menu"), objects_(objects) {
    on("new", [this](const CommandCall& call) -> CommandResult {
      const Arguments args(call.command, call.args);
      auto kind = args.string("kind");
      if (!kind) return kind.error();
      auto node = create(call, *kind, args.value("options"));
      if (!node) return node.error();
      return nlohmann::json{{"rid", (*node)->rid}, {"id", (*node)->id}};
    });
    on("create_default", [this](const CommandCall& call) { return create_default(call); });

    on("append", [this](const CommandCall& call) { return add_items(call, Where::end); });
    on("prepend", [this](const CommandCall& call) { return add_items(call, Where::start); });
    on("insert", [this](const CommandCall& call) { return add_items(call, Where::position); });
    on("remove", [this](const CommandCall& call) -> CommandResult {
      auto menu = find_menu(call);
      if (!menu) return menu.error();
      auto item_rid = Arguments(call.command, call.args).uint32("item");
      if (!item_rid) return item_rid.error();
      auto item = find(call, *item_rid);
      if (!item) return item.error();
      auto& items = (*menu)->items;
      auto found = std::find(items.begin(), items.end(), *item);
      if (found == items.end()) {
        return Error{"resource id " + std::to_string(*item_rid) + " is not an item of menu " +
                     std::to_string((*menu)->rid)};
      }
      items.erase(found);
      return shown_again(**menu);
    });
    on("remove_at", [this](const CommandCall& call) -> CommandResult {
      auto menu = find_menu(call);
      if (!menu) return menu.error();
      auto position = Arguments(call.command, call.args).uint32("position");
      if (!position) return position.error();
      auto& items = (*menu)->items;
      if (*position >= items.size()) return nlohmann::json();
      NodePtr removed = items[*position];
      items.erase(items.begin() + *position);
      if (auto shown = shown_again(**menu); !shown) return shown;
      return objects_.describe(removed);
    });
    on("items", [this](const CommandCall& call) -> CommandResult {
      auto menu = find_menu(call);
      if (!menu) return menu.error();
      nlohmann::json items = nlohmann::json::array();
      for (const NodePtr& item : (*menu)->items) items.push_back(objects_.describe(item));
      return items;
    });
    on("get", [this](const CommandCall& call) -> CommandResult {
      auto menu = find_menu(call);
      if (!menu) return menu.error();
      auto id = Arguments(call.command, call.args).string("id");
      if (!id) return id.error();
      NodePtr found = find_by_id(**menu, *id);
      return found ? objects_.describe(found) : nlohmann::json();
    });

    on("text", [this](const CommandCall& call) -> CommandResult {
      auto node = find_item(call, has_text, "no text");
      if (!node) return node.error();
      return nlohmann::json((*node)->text);
    });
    on("set_text", [this](const CommandCall& call) -> CommandResult {
      auto node = find_item(call, has_text, "no text");
      if (!node) return node.error();
      auto text = Arguments(call.command, call.args).string("text");
      if (!text) return text.error();
      (*node)->text = std::move(*text);
      return shown_again(**node);
    });
    on("is_enabled", [this](const CommandCall& call) -> CommandResult {
      auto node = find_item(call, has_text, "no enabled state");
      if (!node) return node.error();
      return nlohmann::json((*node)->enabled);
    });
    on("set_enabled", [this](const CommandCall& call) -> CommandResult {
      auto node = find_item(call, has_text, "no enabled state");
      if (!node) return node.error();
      auto enabled = Arguments(call.command, call.args).boolean("enabled");
      if (!enabled) return enabled.error();
      (*node)->enabled = *enabled;
      return shown_again(**node);
    });
    on("is_checked", [this](const CommandCall& call) -> CommandResult {
      auto node = find_item(call, is_check, "no check mark");
      if (!node) return node.error();
      return nlohmann::json((*node)->checked);
    });
    on("set_checked", [this](const CommandCall& call) -> CommandResult {
      auto node = find_item(call, is_check, "no check mark");
      if (!node) return node.error();
      auto checked = Arguments(call.command, call.args).boolean("checked");
      if (!checked) return checked.error();
      (*node)->checked = *checked;
      return shown_again(**node);
    });
    on("set_accelerator", [this](const CommandCall& call) -> CommandResult {
      auto node = find_item(call, has_accelerator, "no shortcut");
      if (!node) return node.error();
      auto accelerator = Arguments(call.command, call.args).optional_string("accelerator");
      if (!accelerator) return accelerator.error();
      if (Status valid = check_accelerator(*accelerator); !valid) return valid.error();
      (*node)->accelerator = std::move(*accelerator);
      return shown_again(**node);
    });
    on("set_icon", [this](const CommandCall& call) -> CommandResult {
      auto node = find_item(call, is_icon, "no icon");
      if (!node) return node.error();
      const nlohmann::json& icon = Arguments(call.command, call.args).value("icon");
      if (icon.is_null()) {
        (*node)->icon.reset();
      } else {
        auto image =
            read_image_argument(objects_, call.caller.webview_label, call.command, "icon", icon);
        if (!image) return image.error();
        (*node)->icon = std::move(*image);
      }
      return shown_again(**node);
    });

    on("popup", [this](const CommandCall& call) { return popup(call); });
    on("set_as_window_menu", [this](const CommandCall& call) -> CommandResult {
      auto menu = find_root(call);
      if (!menu) return menu.error();
      auto label = Arguments(call.command, call.args).optional_string("window");
      if (!label) return label.error();
      auto previous =
          objects_.install(label->value_or(std::string(call.caller.window_label)), *menu);
      if (!previous) return previous.error();
      return *previous ? objects_.describe(*previous) : nlohmann::json();
    });
    on("set_as_app_menu", [this](const CommandCall& call) -> CommandResult {
      auto menu = find_root(call);
      if (!menu) return menu.error();
      if (objects_.backend() == nullptr) return Error{"this shell cannot show a page's menu"};
      // Linux and Windows have no menu of the application apart from its windows' menus.
      nlohmann::json answer;
      for (const std::string& label : objects_.backend()->window_labels()) {
        auto previous = objects_.install(label, *menu);
        if (!previous) return previous.error();
        if (label == call.caller.window_label && *previous) {
          answer = objects_.describe(*previous);
        }
      }
      return answer;
    });
    for (std::string_view command : macos_only) {
      on(command, [](const CommandCall&) -> CommandResult { return nlohmann::json(); });
    }
  }

 private:
  enum class Where { start, end, position };

  static bool is_check(const MenuNode& node) { return node.kind == NodeKind::check; }
  static bool is_icon(const MenuNode& node) { return node.kind == NodeKind::icon; }

  static Owner owner_of(const CommandCall& call) {
    return Owner{std::string(call.caller.window_label), std::string(call.caller.webview_label),
                 std::string(call.caller.document)};
  }

  // A new menu or item of `kind` from `options` (null for none).
  Result<NodePtr> create(const CommandCall& call, const std::string& kind_text,
                         const nlohmann::json& options) {
    auto kind = read_kind(kind_text);
    if (!kind) return kind.error();
    if (!options.is_null() && !options.is_object()) {
      return Error{"invalid argument options of command " + std::string(call.command) +
                   ": expected an object"};
    }
    const nlohmann::json none = nlohmann::json::object();
    const Arguments read(call.command, options.is_null() ? none : options);
    auto node = std::make_shared<MenuNode>(objects_, *kind);
    node->owner = owner_of(call);
    auto id = read.optional_string("id");
    if (!id) return id.error();
    if (*kind == NodeKind::separator) {
      auto item = read.string("item");
      if (!item) return item.error();
      if (*item != "Separator") {
        return Error{"the predefined item \"" + *item +
                     "\" is not offered by this shell; it offers Separator"};
      }
    }
    if (has_text(*node)) {
      auto text = read.optional_string("text");
      if (!text) return text.error();
      node->text = text->value_or("");
      auto enabled = read.boolean_or("enabled", true);
      if (!enabled) return enabled.error();
      node->enabled = *enabled;
    }
    if (has_accelerator(*node)) {
      auto accelerator = read.optional_string("accelerator");
      if (!accelerator) return accelerator.error();
      if (Status valid = check_accelerator(*accelerator); !valid) return valid.error();
      node->accelerator = std::move(*accelerator);
    }
    if (*kind == NodeKind::check) {
      auto checked = read.boolean_or("checked", false);
      if (!checked) return checked.error();
      node->checked = *checked;
    }
    if (*kind == NodeKind::icon && !read.value("icon").is_null()) {
      auto image = read_image_argument(objects_, call.caller.webview_label, call.command, "icon",
                                       read.value("icon"));
      if (!image) return image.error();
      node->icon = std::move(*image);
    }
    if (is_menu(*node) && !read.value("items").is_null()) {
      auto items = read_items(call, read.value("items"));
      if (!items) return items.error();
      node->items = std::move(*items);
    }
    objects_.add_node(node, std::move(*id));
    return node;
  }

  // Item references: a rid, an inline {kind, ...options} or an array of either.
  Result<std::vector<NodePtr>> read_items(const CommandCall& call, const nlohmann::json& value) {
    std::vector<NodePtr> items;
    // One reference is a list of one; the page's list is read where it is, not copied.
    const std::span<const nlohmann::json> list =
        value.is_array()
            ? std::span<const nlohmann::json>(value.get_ref<const nlohmann::json::array_t&>())
            : std::span<const nlohmann::json>(&value, 1);
    items.reserve(list.size());
    for (const nlohmann::json& entry : list) {
      NodePtr item;
      if (entry.is_object()) {
        auto kind = entry.find("kind");
        if (kind == entry.end() || !kind->is_string()) {
          return Error{"an item made in place needs its kind"};
        }
        auto made = create(call, kind->get<std::string>(), entry);
        if (!made) return made.error();
        item = std::move(*made);
      } else {
        nlohmann::json args = {{"items", entry}};
        auto rid = Arguments(call.command, args).uint32("items");
        if (!rid) {
          return Error{"invalid argument items of command " + std::string(call.command) +
                       ": expected rids of items or items made in place ({kind, ...})"};
        }
        auto found = find(call, *rid);
        if (!found) return found.error();
        item = std::move(*found);
      }
      if (item->kind == NodeKind::menu) {
        return Error{"a Menu cannot be an item of another menu: make it a Submenu"};
      }
      items.push_back(std::move(item));
    }
    return items;
  }

  CommandResult add_items(const CommandCall& call, Where where) {
    auto menu = find_menu(call);
    if (!menu) return menu.error();
    const Arguments args(call.command, call.args);
    std::size_t at = where == Where::start ? 0 : (*menu)->items.size();
    if (where == Where::position) {
      auto position = args.uint32("position");
      if (!position) return position.error();
      if (*position > (*menu)->items.size()) {
        return Error{"position " + std::to_string(*position) + " is past the end of menu " +
                     std::to_string((*menu)->rid) + ", which holds " +
                     std::to_string((*menu)->items.size()) + " items"};
      }
      at = *position;
    }
    if (args.value("items").is_null()) {
      return Error{"command " + std::string(call.command) + " needs the argument items"};
    }
    auto items = read_items(call, args.value("items"));
    if (!items) return items.error();
    for (const NodePtr& item : *items) {
      if (PageObjects::holds(*item, **menu)) {
        return Error{"a menu cannot hold itself"};
      }
    }
    auto& held = (*menu)->items;
    held.insert(held.begin() + static_cast<std::ptrdiff_t>(at), items->begin(), items->end());
    return shown_again(**menu);
  }

  CommandResult create_default(const CommandCall& call) {
    auto menu = std::make_shared<MenuNode>(objects_, NodeKind::menu);
    menu->owner = owner_of(call);
    if (const auto& program = objects_.program_menu()) {
      for (const MenuItem& item : program->items) menu->items.push_back(copy(call, item));
    }
    objects_.add_node(menu, std::nullopt);
    return nlohmann::json{{"rid", menu->rid}, {"id", menu->id}};
  }

  // A page's copy of an item of the program's menu.
  NodePtr copy(const CommandCall& call, const MenuItem& item) {
    NodeKind kind = NodeKind::text;
    if (item.kind == MenuItemKind::submenu) kind = NodeKind::submenu;
    if (item.kind == MenuItemKind::separator) kind = NodeKind::separator;
    if (item.kind == MenuItemKind::check) kind = NodeKind::check;
    auto node = std::make_shared<MenuNode>(objects_, kind);
    node->owner = owner_of(call);
    node->text = item.label;
    node->enabled = item.enabled;
    node->accelerator = item.accelerator;
    node->checked = item.checked;
    if (kind == NodeKind::submenu) {
      for (const MenuItem& child : item.items) node->items.push_back(copy(call, child));
    } else {
      node->program_item = item;
      node->program_item->items.clear();
    }
    objects_.add_node(node, item.kind == MenuItemKind::submenu
                                ? std::nullopt
                                : std::optional<std::string>(item.id));
    return node;
  }

  CommandResult popup(const CommandCall& call) {
    auto menu = find_menu(call);
    if (!menu) return menu.error();
    if (objects_.backend() == nullptr) return Error{"this shell cannot show a context menu"};
    const Arguments args(call.command, call.args);
    auto label = args.optional_string("window");
    if (!label) return label.error();
    std::optional<PhysicalPosition> position;
    if (const nlohmann::json& at = args.value("at"); !at.is_null()) {
      const Error invalid{"invalid argument at of command popup: expected {x, y}"};
      if (!at.is_object() || !at.contains("x") || !at.contains("y") || !at["x"].is_number() ||
          !at["y"].is_number()) {
        return invalid;
      }
      const double x = at["x"].get<double>();
      const double y = at["y"].get<double>();
      if (x < -1e9 || x > 1e9 || y < -1e9 || y > 1e9) return invalid;
      position = PhysicalPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }
    const Menu shown = objects_.snapshot(**menu);
    if (Status done = objects_.backend()->popup_menu(
            label->value_or(std::string(call.caller.window_label)), shown, position);
        !done) {
      return done.error();
    }
    return nlohmann::json();
  }

  CommandResult shown_again(const MenuNode& node) {
    if (Status shown = objects_.changed(node); !shown) return shown.error();
    return nlohmann::json();
  }

  static NodePtr find_by_id(const MenuNode& menu, const std::string& id) {
    for (const NodePtr& item : menu.items) {
      if (item->id == id) return item;
    }
    for (const NodePtr& item : menu.items) {
      if (NodePtr found = find_by_id(*item, id)) return found;
    }
    return nullptr;
  }

  Result<NodePtr> find(const CommandCall& call, std::uint32_t rid) {
    NodePtr node = objects_.resources().get<MenuNode>(call.caller.webview_label, rid);
    if (!node) {
      return Error{"resource id " + std::to_string(rid) +
                   " is not a menu or menu item of this page"};
    }
    return node;
  }

  Result<NodePtr> find_rid(const CommandCall& call) {
    auto rid = Arguments(call.command, call.args).uint32("rid");
    if (!rid) return rid.error();
    return find(call, *rid);
  }

  Result<NodePtr> find_item(const CommandCall& call, bool (*has)(const MenuNode&),
                            const char* lacks) {
    auto node = find_rid(call);
    if (!node) return node;
    if (!has(**node)) {
      return Error{"resource id " + std::to_string((*node)->rid) + " is a " +
                   kind_name((*node)->kind) + ", which has " + lacks};
    }
    return node;
  }

  // A Menu or a Submenu.
  Result<NodePtr> find_menu(const CommandCall& call) {
    auto node = find_rid(call);
    if (!node) return node;
    if (!is_menu(**node)) {
      return Error{"resource id " + std::to_string((*node)->rid) + " is a " +
                   kind_name((*node)->kind) + ", not a Menu or Submenu"};
    }
    return node;
  }

  // A Menu, not a Submenu.
  Result<NodePtr> find_root(const CommandCall& call) {
    auto node = find_rid(call);
    if (!node) return node;
    if ((*node)->kind != NodeKind::menu) {
      return Error{"resource id " + std::to_string((*node)->rid) + " is a " +
                   kind_name((*node)->kind) + ", not a Menu"};
    }
    return node;
  }

  PageObjects& objects_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_menu_group(PageObjects& objects) {
  return std::make_unique<MenuGroup>(objects);
}

}  // namespace shell
