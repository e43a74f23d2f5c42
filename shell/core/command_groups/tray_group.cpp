// The tray group: a page shows icons in the desktop's tray (notification area) with a tooltip, a
// title and a menu. The state of each icon lives here; every change hands the backend the whole
// state again, and an icon the page lets go of is taken away.
#include "basic_group.hpp"
#include "builtin_groups.hpp"
#include "image_arguments.hpp"
#include "page_objects.hpp"

namespace shell {
namespace {

// The menu argument of an icon: the rid of a Menu or Submenu of the page, or null for none.
struct TrayMenu {
  // Null means no menu. `set_menu` stores it as it stands, so a null argument takes the icon's
  // menu away.
  std::shared_ptr<MenuNode> menu;
};

}  // namespace

// A specialisation cannot stand in the unnamed namespace when its template is declared in `shell`,
// so that namespace is closed here and opened again below.
template <>
struct ArgumentReader<TrayMenu> : PlainReader<TrayMenu> {
  static Result<TrayMenu> read(const ArgumentSource& from, const char* name) {
    // A missing menu and an explicit null read alike. This comes before the rid is read, since
    // null is not a number and would be refused there.
    if (from.arguments().value(name).is_null()) return TrayMenu{};
    auto rid = from.arguments().uint32(name);
    if (!rid) return rid.error();
    // The table is used without a null check, so this reader serves only groups that hand theirs
    // to `BasicGroup`, as this one does. A rid of another webview, or of an object that is no
    // `MenuNode`, comes back null. `is_menu` is still needed, because being a `MenuNode` does not
    // by itself make a node a menu.
    auto menu = from.resources->get<MenuNode>(from.call.caller.webview_label, *rid);
    if (!menu || !is_menu(*menu)) return errors::not_found(*rid, "a menu");
    return TrayMenu{std::move(menu)};
  }
};

namespace {

class TrayGroup final : public BasicGroup {
 public:
  // `BasicGroup` is given the resource table so that handlers can take `Arg<"rid",
  // TrayResource&>`: a group without one would answer every rid with not found. The handlers
  // capture `this`, and `objects` is kept by reference, so it must outlive the group.
  explicit TrayGroup(PageObjects& objects)
      : BasicGroup("tray", &objects.resources()), objects_(objects), trays_(objects.trays()) {
    on("new", [this](const CommandCall& call, Arg<"options", const nlohmann::json&> options) {
      return create(call, options);
    });
    // An id the webview does not have is answered with null, not an error. Otherwise the page gets
    // the rid, which the set commands need.
    on("get_by_id", [this](const Caller& caller, Arg<"id", std::string> id) {
      TrayResource* tray = trays_.find(caller.webview_label, id);
      if (tray == nullptr) return nlohmann::json();
      return nlohmann::json{{"rid", tray->rid}, {"id", tray->id}};
    });
    // Removing an unknown id succeeds quietly. The icon goes through the resource table, which
    // erases its entry and then calls `released()`; `tray` may be destroyed by that and must not
    // be used afterwards.
    on("remove_by_id", [this](const Caller& caller, Arg<"id", std::string> id) {
      if (TrayResource* tray = trays_.find(caller.webview_label, id)) {
        (void)objects_.resources().close(caller.webview_label, tray->rid);
      }
      return nlohmann::json();
    });
    // Every change shows the icon again.
    on("set_icon", [this](Arg<"rid", TrayResource&> tray, Arg<"icon", std::optional<Image>> icon) {
      // The state is changed before it is shown, here and in the handlers below. If `show` fails,
      // the page gets the error but the new value stays and goes out with the next change.
      tray->state.icon = std::move(icon);
      return trays_.show(tray);
    });
    on("set_icon_as_template",
       [this](Arg<"rid", TrayResource&> tray, Arg<"asTemplate", bool> as_template) {
         tray->state.icon_as_template = as_template;
         return trays_.show(tray);
       });
    // Both fields are set before the single `show`, so the backend is never handed the new icon
    // with the old template flag.
    on("set_icon_with_as_template",
       [this](Arg<"rid", TrayResource&> tray, Arg<"asTemplate", bool> as_template,
              Arg<"icon", std::optional<Image>> icon) {
         tray->state.icon = std::move(icon);
         tray->state.icon_as_template = as_template;
         return trays_.show(tray);
       });
    on("set_menu", [this](Arg<"rid", TrayResource&> tray, Arg<"menu", TrayMenu> menu) {
      // The icon shares ownership of the node, so the node object outlives its entry in the
      // resource table if the page closes the menu's rid.
      tray->menu = std::move(menu.menu);
      return trays_.show(tray);
    });
    on("set_show_menu_on_left_click",
       [this](Arg<"rid", TrayResource&> tray, Arg<"onLeft", bool> on_left) {
         tray->state.show_menu_on_left_click = on_left;
         return trays_.show(tray);
       });
    on("set_title",
       [this](Arg<"rid", TrayResource&> tray, Arg<"title", std::optional<std::string>> title) {
         tray->state.title = std::move(title);
         return trays_.show(tray);
       });
    on("set_tooltip",
       [this](Arg<"rid", TrayResource&> tray, Arg<"tooltip", std::optional<std::string>> tooltip) {
         tray->state.tooltip = std::move(tooltip);
         return trays_.show(tray);
       });
    on("set_visible", [this](Arg<"rid", TrayResource&> tray, Arg<"visible", bool> visible) {
      tray->state.visible = visible;
      return trays_.show(tray);
    });
    // Icons reach the backend as pixels on Linux and Windows: no file is written, so the folder
    // for such files is kept and used by nothing.
    on("set_temp_dir_path",
       [](Arg<"rid", TrayResource&> tray, Arg<"path", std::optional<std::string>> path) {
         tray->temp_dir_path = std::move(path);
       });
  }

 private:
  // Everything that can be refused is read first. Until the icon is added to the table, an early
  // return simply drops it, with nothing to undo.
  CommandResult create(const CommandCall& call, const nlohmann::json& options) {
    if (!options.is_null() && !options.is_object()) {
      return errors::invalid_argument("new", "options", "an object");
    }
    const ArgumentSource from = source(call, options);
    auto tray = std::make_shared<TrayResource>(trays_, document_of(call.caller));
    // Read ahead of the other options, so that a taken id is refused before they are read. `id`
    // tells whether reading worked, `*id` whether the page gave one.
    auto id = read_argument<Arg<"id", std::optional<std::string>>>(from);
    if (!id) return id.error();
    if (*id && trays_.find(call.caller.webview_label, **id) != nullptr) {
      return Error{ErrorKind::invalid_argument,
                   "this page already has a tray icon with the id \"" + **id + "\""};
    }
    TrayState& state = tray->state;
    // `read_into` runs the lambda only once every argument has been read, so an error leaves the
    // icon's fields untouched.
    if (Status read =
            read_into(from,
                      [&](Arg<"icon", std::optional<Image>> icon, Arg<"menu", TrayMenu> menu,
                          Arg<"tooltip", std::optional<std::string>> tooltip,
                          Arg<"title", std::optional<std::string>> title,
                          Arg<"iconAsTemplate", std::optional<bool>> as_template,
                          Arg<"showMenuOnLeftClick", std::optional<bool>> on_left,
                          Arg<"tempDirPath", std::optional<std::string>> temp_dir_path) {
                        state.icon = std::move(icon);
                        tray->menu = std::move(menu.menu);
                        state.tooltip = std::move(tooltip);
                        state.title = std::move(title);
                        state.icon_as_template = as_template.value_or(false);
                        // Left out, this option is true, while `iconAsTemplate` above defaults to
                        // false.
                        state.show_menu_on_left_click = on_left.value_or(true);
                        tray->temp_dir_path = std::move(temp_dir_path);
                      });
        !read) {
      return read.error();
    }

    // The order matters: the table gives the rid, the default id is made from it (rid 7 gives
    // "7"), and `trays_.add` expects the rid to be set.
    tray->rid = objects_.resources().add(call.caller.webview_label, call.caller.document, tray);
    tray->id = id->value_or(std::to_string(tray->rid));
    trays_.add(*tray);
    // An icon that cannot be shown is taken out of the table again, so the page is left with no
    // rid for it. The local `tray` keeps the object alive, so it can still be read here.
    if (Status shown = trays_.show(*tray); !shown) {
      (void)objects_.resources().close(call.caller.webview_label, tray->rid);
      return shown.error();
    }
    return nlohmann::json{{"rid", tray->rid}, {"id", tray->id}};
  }

  PageObjects& objects_;
  Trays& trays_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_tray_group(PageObjects& objects) {
  return std::make_unique<TrayGroup>(objects);
}

}  // namespace shell
