// The menu group: a page builds menus (submenus, text, check and icon items, separators), changes
// them, installs one as a window's menu or shows one as a context menu. Every menu and item is a
// resource of its document; a change to an item of a shown menu shows the menu again.
#include <algorithm>
#include <span>

#include "basic_group.hpp"
#include "builtin_groups.hpp"
#include "image_arguments.hpp"
#include "page_objects.hpp"
#include "shell/accelerator.hpp"

namespace shell {
namespace {

using NodePtr = std::shared_ptr<MenuNode>;

// What a node argument must be, and how a node of another kind is refused.
struct NodeRule {
  // A plain function pointer, not a capturing callable, so that a rule can be a constexpr object
  // and be named as a template argument of NodeOf.
  bool (*accepts)(const MenuNode&);
  std::string_view refusal;  // after "resource id <rid> is a <kind>"
};

bool is_check(const MenuNode& node) { return node.kind == NodeKind::check; }
bool is_icon(const MenuNode& node) { return node.kind == NodeKind::icon; }
bool is_root(const MenuNode& node) { return node.kind == NodeKind::menu; }

// with_text and with_enabled_state ask the same question, has_text: the kinds that carry a label
// are also the ones that can be disabled. They are two rules only so that a refusal names what the
// command was after.
constexpr NodeRule with_text{has_text, ", which has no text"};
constexpr NodeRule with_enabled_state{has_text, ", which has no enabled state"};
constexpr NodeRule check_item{is_check, ", which has no check mark"};
constexpr NodeRule with_shortcut{has_accelerator, ", which has no shortcut"};
constexpr NodeRule icon_item{is_icon, ", which has no icon"};
constexpr NodeRule any_menu{is_menu, ", not a Menu or Submenu"};  // a Menu or a Submenu
constexpr NodeRule root_menu{is_root, ", not a Menu"};            // a Menu, not a Submenu

// A node argument that follows `rule`.
template <const NodeRule& rule>
struct NodeOf {
  // Shared ownership: the node stays alive while a handler works on it, even when the handler
  // takes it out of the last menu that held it.
  NodePtr node;
  MenuNode* operator->() const { return node.get(); }
  MenuNode& operator*() const { return *node; }
};

}  // namespace

// A specialization has to be declared in a namespace that encloses the primary template, so the
// unnamed namespace is closed before this one and opened again after it.
template <const NodeRule& rule>
struct ArgumentReader<NodeOf<rule>> : PlainReader<NodeOf<rule>> {
  // Turns a rid into a node in two steps: the rid must name a menu node, then the node must pass
  // the rule. Handlers that take a NodeOf can therefore use the node without checking its kind. A
  // separator with rid 7 passed to "text" is refused with "resource id 7 is a Predefined, which
  // has no text".
  static Result<NodeOf<rule>> read(const ArgumentSource& from, const char* name) {
    auto node = read_resource<MenuNode>(from, name);
    if (!node) return node.error();
    if (!rule.accepts(**node)) {
      return Error{ErrorKind::invalid_argument,
                   "resource id " + std::to_string((*node)->rid) + " is a " +
                       std::string(kind_name((*node)->kind)) + std::string(rule.refusal)};
    }
    return NodeOf<rule>{std::move(*node)};
  }
};

namespace {

// Commands that exist for macOS's application menu alone: elsewhere they do nothing.
constexpr std::string_view macos_only[] = {"set_as_help_menu_for_nsapp",
                                           "set_as_windows_menu_for_nsapp"};

// Parses the text only to learn whether it is valid; the parsed form is dropped and nodes keep the
// text itself. No accelerator is valid and stands for an item without a shortcut.
Status check_accelerator(const std::optional<std::string>& accelerator) {
  if (!accelerator) return Status::ok();
  if (auto parsed = parse_accelerator(*accelerator); !parsed) {
    return Error{ErrorKind::invalid_argument,
                 "invalid accelerator \"" + *accelerator + "\": " + parsed.error_text()};
  }
  return Status::ok();
}

class MenuGroup final : public BasicGroup {
 public:
  // The handlers registered here capture `this` and work through `objects`, which is held by
  // reference and must outlive the group.
  explicit MenuGroup(PageObjects& objects)
      : BasicGroup("menu", &objects.resources()), objects_(objects) {
    on("new",
       [this](const CommandCall& call, Arg<"kind", std::string> kind,
              Arg<"options", const nlohmann::json&> options) -> CommandResult {
         // The rid and id are there to be read because create adds the node to the store before it
         // returns it.
         auto node = create(call, kind, options);
         if (!node) return node.error();
         return nlohmann::json{{"rid", (*node)->rid}, {"id", (*node)->id}};
       });
    on("create_default", [this](const Caller& caller) { return create_default(caller); });

    on("append", [this](const CommandCall& call, Arg<"rid", NodeOf<any_menu>> menu,
                        Arg<"items", const nlohmann::json&> items) {
      // The size is taken before the items are read. Reading them leaves this menu's list alone,
      // so the position is still its end when add_items inserts.
      return add_items(call, menu.node, menu->items.size(), items);
    });
    on("prepend", [this](const CommandCall& call, Arg<"rid", NodeOf<any_menu>> menu,
                         Arg<"items", const nlohmann::json&> items) {
      return add_items(call, menu.node, 0, items);
    });
    on("insert",
       [this](const CommandCall& call, Arg<"rid", NodeOf<any_menu>> menu,
              Arg<"position", std::uint32_t> position,
              Arg<"items", const nlohmann::json&> items) -> CommandResult {
         // A position equal to the size is accepted and appends: in a menu of 3 items, 3 is valid
         // and 4 is refused. add_items does not check the position itself and relies on this.
         if (position > menu->items.size()) {
           return Error{ErrorKind::invalid_argument,
                        "position " + std::to_string(position) + " is past the end of menu " +
                            std::to_string(menu->rid) + ", which holds " +
                            std::to_string(menu->items.size()) + " items"};
         }
         return add_items(call, menu.node, position, items);
       });
    on("remove",
       [this](Arg<"rid", NodeOf<any_menu>> menu, Arg<"item", NodePtr> item) -> CommandResult {
         auto& items = menu->items;
         // Compares pointers, so it looks for this very node, not one with the same text or id.
         // Only the menu's direct items are searched, not those of its submenus, and when the node
         // sits in the menu twice only the first place is given up.
         auto found = std::find(items.begin(), items.end(), item);
         if (found == items.end()) {
           return Error{ErrorKind::not_found, "resource id " + std::to_string(item->rid) +
                                                  " is not an item of menu " +
                                                  std::to_string(menu->rid)};
         }
         items.erase(found);
         return typed::to_result(objects_.changed(*menu));
       });
    on("remove_at",
       [this](Arg<"rid", NodeOf<any_menu>> menu,
              Arg<"position", std::uint32_t> position) -> CommandResult {
         auto& items = menu->items;
         // Unlike insert, a position past the end is no error here: the page gets null, the sign
         // that nothing was removed.
         if (position >= items.size()) return nlohmann::json();
         // Copied out before the erase, because the menu's pointer may be the last one to the node
         // and the answer still has to describe it.
         NodePtr removed = items[position];
         items.erase(items.begin() + position);
         if (Status shown = objects_.changed(*menu); !shown) return shown.error();
         return objects_.nodes().describe(removed);
       });
    on("items", [this](Arg<"rid", NodeOf<any_menu>> menu) {
      nlohmann::json items = nlohmann::json::array();
      for (const NodePtr& item : menu->items) items.push_back(objects_.nodes().describe(item));
      return items;
    });
    on("get", [this](Arg<"rid", NodeOf<any_menu>> menu, Arg<"id", std::string> id) {
      // The search goes into submenus, so the item found need not be one that "items" lists for
      // this menu. No match gives null, not an error.
      NodePtr found = find_by_id(*menu, id);
      return found ? objects_.nodes().describe(found) : nlohmann::json();
    });

    on("text", [](Arg<"rid", NodeOf<with_text>> node) { return nlohmann::json(node->text); });
    on("set_text", [this](Arg<"rid", NodeOf<with_text>> node, Arg<"text", std::string> text) {
      // The setters all follow this order: the node takes its new value first, then changed()
      // shows the menus and tray icons that hold it again, so that they show the new value.
      node->text = std::move(text);
      return objects_.changed(*node);
    });
    on("is_enabled",
       [](Arg<"rid", NodeOf<with_enabled_state>> node) { return nlohmann::json(node->enabled); });
    on("set_enabled",
       [this](Arg<"rid", NodeOf<with_enabled_state>> node, Arg<"enabled", bool> enabled) {
         node->enabled = enabled;
         return objects_.changed(*node);
       });
    on("is_checked",
       [](Arg<"rid", NodeOf<check_item>> node) { return nlohmann::json(node->checked); });
    on("set_checked", [this](Arg<"rid", NodeOf<check_item>> node, Arg<"checked", bool> checked) {
      node->checked = checked;
      return objects_.changed(*node);
    });
    on("set_accelerator", [this](Arg<"rid", NodeOf<with_shortcut>> node,
                                 Arg<"accelerator", std::optional<std::string>> accelerator) {
      // Checked before the node is touched, so a bad shortcut leaves both the node and the menus
      // that show it as they were. Null passes the check and takes the shortcut away.
      if (Status valid = check_accelerator(accelerator); !valid) return valid;
      node->accelerator = std::move(accelerator);
      return objects_.changed(*node);
    });
    on("set_icon",
       [this](Arg<"rid", NodeOf<icon_item>> node, Arg<"icon", std::optional<Image>> icon) {
         // Null clears the icon.
         node->icon = std::move(icon);
         return objects_.changed(*node);
       });

    on("popup",
       [this](const Caller& caller, Arg<"rid", NodeOf<any_menu>> menu,
              Arg<"window", std::optional<std::string>> window,
              Arg<"at", const nlohmann::json&> at) -> CommandResult {
         // The position is read before the window is looked up, so a malformed `at` is reported
         // even when the window does not exist either.
         auto position = read_position(at);
         if (!position) return position.error();
         // Without a window label the menu shows in the window the call came from.
         auto shown_in =
             objects_.windows().window(window.value_or(std::string(caller.window_label)));
         if (!shown_in) return shown_in.error();
         // The backend gets a snapshot, a separate value built from the nodes at this moment,
         // rather than the nodes themselves. The any_menu rule lets a Submenu be shown this way as
         // well as a Menu.
         return typed::to_result((*shown_in)->popup(snapshot(*menu), *position));
       });
    on("set_as_window_menu",
       [this](const Caller& caller, Arg<"rid", NodeOf<root_menu>> menu,
              Arg<"window", std::optional<std::string>> window) -> CommandResult {
         // The installed menus share ownership of the node, so the menu lives on in the window
         // after this call's argument is gone.
         auto previous =
             objects_.menus().install(window.value_or(std::string(caller.window_label)), menu.node);
         if (!previous) return previous.error();
         // The pointer inside the result may be null even though the install succeeded: the window
         // had no page menu before, and the page gets null.
         return *previous ? objects_.nodes().describe(*previous) : nlohmann::json();
       });
    on("set_as_app_menu",
       [this](const Caller& caller, Arg<"rid", NodeOf<root_menu>> menu) -> CommandResult {
         // Linux and Windows have no menu of the application apart from its windows' menus.
         nlohmann::json answer;
         // One and the same node is installed in every window, so a later change to it concerns
         // all of them. The loop ends at the first window that fails; the ones before it have had
         // their install by then.
         for (const std::string& label : objects_.windows().labels()) {
           auto previous = objects_.menus().install(label, menu.node);
           if (!previous) return previous.error();
           // Each window may have had a different menu, but the page gets only the one its own
           // window showed. With windows "main" and "tools", a call from "main" is answered with
           // the menu that "main" had, or null if it had none.
           if (label == caller.window_label && *previous) {
             answer = objects_.nodes().describe(*previous);
           }
         }
         return answer;
       });
    for (std::string_view command : macos_only) {
      // The names are registered all the same, so a page that calls them on any platform is
      // answered with null. The handler takes no arguments, so none are checked.
      on(command, [] { return nlohmann::json(); });
    }
  }

 private:
  // Where a context menu shows: {x, y} in the window, or the pointer (null).
  static Result<std::optional<PhysicalPosition>> read_position(const nlohmann::json& at) {
    // An empty optional inside a successful result means "at the pointer"; it is a different
    // outcome from the error returned for a malformed position.
    if (at.is_null()) return std::optional<PhysicalPosition>{};
    const Error invalid = errors::invalid_argument("popup", "at", "{x, y}");
    // The order of the tests matters: indexing a const JSON object with a key it lacks is
    // undefined behaviour, so contains() has to come before at["x"] and at["y"].
    if (!at.is_object() || !at.contains("x") || !at.contains("y") || !at["x"].is_number() ||
        !at["y"].is_number()) {
      return invalid;
    }
    const double x = at["x"].get<double>();
    const double y = at["y"].get<double>();
    // Converting a double that does not fit into an int32 is undefined behaviour, and 1e9 lies
    // well inside that range (about 2.147e9). The cast then drops the fraction: 12.9 becomes 12
    // and -0.5 becomes 0.
    if (x < -1e9 || x > 1e9 || y < -1e9 || y > 1e9) return invalid;
    return std::optional<PhysicalPosition>{
        PhysicalPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}};
  }

  // A new menu or item of `kind` from `options` (null for none).
  Result<NodePtr> create(const CommandCall& call, std::string_view kind_text,
                         const nlohmann::json& options) {
    // Builds a node in full before anyone can find it: the kind is settled, the options that this
    // kind has are read, then its items, and only at the end is the node added to the store.
    // Options that the kind does not use are not read, such as "checked" for a text item.
    auto kind = kind_of(kind_text);
    if (!kind) return kind.error();
    if (!options.is_null() && !options.is_object()) {
      return errors::invalid_argument(call.command, "options", "an object");
    }
    const ArgumentSource from = source(call, options);
    // Not yet in the store and without a rid, so each early return below simply lets this node go.
    NodePtr node = objects_.make_node(*kind, document_of(call.caller));
    auto id = read_argument<Arg<"id", std::optional<std::string>>>(from);
    if (!id) return id.error();
    // The page's name for this kind is "Predefined", and its "item" option says which predefined
    // item is wanted. The comparison is exact, so "separator" in lower case is refused too.
    if (*kind == NodeKind::separator) {
      auto item = read_argument<Arg<"item", std::string>>(from);
      if (!item) return item.error();
      if (*item != "Separator") {
        return Error{ErrorKind::unsupported, "the predefined item \"" + *item +
                                                 "\" is not offered by this shell; it offers "
                                                 "Separator"};
      }
    }
    // Carries the outcome through the steps below. Each later step runs only while it is still ok,
    // so the first error is the one returned. For a check item with a bad accelerator, the text is
    // read, the accelerator fails, and "checked" is never looked at.
    Status read;
    if (has_text(*node)) {
      read = read_into(from, [&](Arg<"text", std::optional<std::string>> text,
                                 Arg<"enabled", std::optional<bool>> enabled) {
        // Without options of its own an item has an empty label and is enabled.
        node->text = text.value_or("");
        node->enabled = enabled.value_or(true);
      });
    }
    if (read && has_accelerator(*node)) {
      read = read_into(from,
                       [&](Arg<"accelerator", std::optional<std::string>> accelerator) -> Status {
                         // The same check as in set_accelerator, made before the node takes the
                         // text.
                         if (Status valid = check_accelerator(accelerator); !valid) return valid;
                         node->accelerator = std::move(accelerator);
                         return Status::ok();
                       });
    }
    if (read && *kind == NodeKind::check) {
      read = read_into(from, [&](Arg<"checked", std::optional<bool>> checked) {
        node->checked = checked.value_or(false);
      });
    }
    if (read && *kind == NodeKind::icon) {
      read = read_into(
          from, [&](Arg<"icon", std::optional<Image>> icon) { node->icon = std::move(icon); });
    }
    if (!read) return read.error();
    if (is_menu(*node)) {
      // For a menu made without items, null or absent is fine and leaves it empty; add_items, by
      // contrast, refuses null.
      const nlohmann::json& items = from.arguments().value("items");
      if (!items.is_null()) {
        // read_items calls create again for items made in place, so a whole tree can come in one
        // call. It is built from the inside out: the items are in the store with their rids before
        // the menu that holds them.
        auto held = read_items(call, items);
        if (!held) return held.error();
        // No test for a menu that holds itself is needed, as there is in add_items: this node has
        // no rid yet, so none of the items can refer to it.
        node->items = std::move(*held);
      }
    }
    // Gives the node its rid and ids. The caller answers the page with them, so this must come
    // before the return.
    objects_.nodes().add(node, std::move(*id));
    return node;
  }

  // Item references: a rid, an inline {kind, ...options} or an array of either.
  Result<std::vector<NodePtr>> read_items(const CommandCall& call, const nlohmann::json& value) {
    // Callers deal with null first; here it would count as a list of one bad entry. The result
    // keeps the order of the page's list, and a rid given twice puts the same node in two places.
    // Nothing is attached to a menu here: the caller does that once the whole list has been read.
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
          return Error{ErrorKind::missing_argument, "an item made in place needs its kind"};
        }
        // The entry itself serves as the options, with the kind beside them: {"kind": "MenuItem",
        // "text": "Open"} makes a text item labelled "Open".
        auto made = create(call, kind->get_ref<const std::string&>(), entry);
        if (!made) return made.error();
        item = std::move(*made);
      } else {
        const std::optional<std::uint32_t> rid = whole_number(entry);
        if (!rid) {
          return errors::invalid_argument(call.command, "items",
                                          "rids of items or items made in place ({kind, ...})");
        }
        auto found = find_resource<MenuNode>(source(call), *rid);
        if (!found) return found.error();
        item = std::move(*found);
      }
      // Tested after both branches, so it holds for a Menu given by rid as well as for one made in
      // place.
      if (item->kind == NodeKind::menu) {
        return Error{ErrorKind::invalid_argument,
                     "a Menu cannot be an item of another menu: make it a Submenu"};
      }
      items.push_back(std::move(item));
    }
    return items;
  }

  // The shared end of append, prepend and insert, which differ only in `at`. It must not exceed
  // the number of items the menu holds.
  CommandResult add_items(const CommandCall& call, const NodePtr& menu, std::size_t at,
                          const nlohmann::json& value) {
    if (value.is_null()) return errors::missing_argument(call.command, "items");
    auto items = read_items(call, value);
    if (!items) return items.error();
    for (const NodePtr& item : *items) {
      // True when the item is the menu or already contains it. If submenu A holds submenu B,
      // appending A to B is refused. Otherwise walks down the tree would never end, and the shared
      // pointers would keep each other alive for good. All items are tested before the first is
      // inserted, so a refusal leaves the menu unchanged.
      if (holds(*item, *menu)) {
        return Error{ErrorKind::invalid_argument, "a menu cannot hold itself"};
      }
    }
    auto& held = menu->items;
    // Inserted as a block that keeps its order: [a, b] at 1 in [x, y] gives [x, a, b, y].
    held.insert(held.begin() + static_cast<std::ptrdiff_t>(at), items->begin(), items->end());
    return typed::to_result(objects_.changed(*menu));
  }

  // Each call makes new nodes, so a page can change its default menu without touching the
  // program's menu or an earlier copy. When the program has no menu, the page gets an empty Menu,
  // not an error.
  CommandResult create_default(const Caller& caller) {
    NodePtr menu = objects_.make_node(NodeKind::menu, document_of(caller));
    if (const auto& program = objects_.program_menu()) {
      for (const MenuItem& item : program->items) menu->items.push_back(copy(caller, item));
    }
    objects_.nodes().add(menu, std::nullopt);
    return nlohmann::json{{"rid", menu->rid}, {"id", menu->id}};
  }

  // A page's copy of an item of the program's menu.
  NodePtr copy(const Caller& caller, const MenuItem& item) {
    // Text is the fallback: a program item that is not a submenu, separator or check item becomes
    // a plain text item.
    NodeKind kind = NodeKind::text;
    if (item.kind == MenuItemKind::submenu) kind = NodeKind::submenu;
    if (item.kind == MenuItemKind::separator) kind = NodeKind::separator;
    if (item.kind == MenuItemKind::check) kind = NodeKind::check;
    NodePtr node = objects_.make_node(kind, document_of(caller));
    node->text = item.label;
    node->enabled = item.enabled;
    node->accelerator = item.accelerator;
    node->checked = item.checked;
    if (kind == NodeKind::submenu) {
      // Children are copied first, each with a store entry and a rid of its own, so the page can
      // address them one by one.
      for (const MenuItem& child : item.items) node->items.push_back(copy(caller, child));
    } else {
      // Only items that are not submenus remember the program's item. A submenu is made of the
      // copied nodes instead, so that what the page adds or removes there counts.
      node->program_item = item;
      node->program_item->items.clear();
    }
    // An item keeps the program's id, so a page can find it with "get" under the id the program
    // uses, say "quit". A submenu is given none, and its rid as text becomes its id.
    objects_.nodes().add(node, item.kind == MenuItemKind::submenu
                                   ? std::nullopt
                                   : std::optional<std::string>(item.id));
    return node;
  }

  // Shared with the other groups that work on pages' objects, not owned.
  PageObjects& objects_;
};

}  // namespace

// The group keeps a reference to `objects`, so the caller must keep them alive for as long as the
// group exists.
std::unique_ptr<CommandGroup> make_menu_group(PageObjects& objects) {
  return std::make_unique<MenuGroup>(objects);
}

}  // namespace shell
