// The tray group: a page shows icons in the desktop's tray (notification area) with a tooltip, a
// title and a menu. The state of each icon lives here; every change hands the backend the whole
// state again, and an icon the page lets go of is taken away.
#include "basic_group.hpp"
#include "builtin_groups.hpp"
#include "page_objects.hpp"

namespace shell {
namespace {

class TrayGroup final : public BasicGroup {
 public:
  explicit TrayGroup(PageObjects& objects) : BasicGroup("tray"), objects_(objects) {
    on("new", [this](const CommandCall& call) { return create(call); });
    on("get_by_id", [this](const CommandCall& call) -> CommandResult {
      auto id = Arguments(call.command, call.args).string("id");
      if (!id) return id.error();
      TrayResource* tray = objects_.find_tray(call.caller.webview_label, *id);
      if (tray == nullptr) return nlohmann::json();
      return nlohmann::json{{"rid", tray->rid}, {"id", tray->id}};
    });
    on("remove_by_id", [this](const CommandCall& call) -> CommandResult {
      auto id = Arguments(call.command, call.args).string("id");
      if (!id) return id.error();
      if (TrayResource* tray = objects_.find_tray(call.caller.webview_label, *id)) {
        (void)objects_.resources().close(call.caller.webview_label, tray->rid);
      }
      return nlohmann::json();
    });
    change("set_icon", [this](const CommandCall& call, TrayResource& tray) -> Status {
      return read_icon(call, tray, Arguments(call.command, call.args).value("icon"));
    });
    change("set_icon_as_template", [](const CommandCall& call, TrayResource& tray) -> Status {
      auto as_template = Arguments(call.command, call.args).boolean("asTemplate");
      if (!as_template) return as_template.error();
      tray.state.icon_as_template = *as_template;
      return Status::ok();
    });
    change("set_icon_with_as_template", [this](const CommandCall& call, TrayResource& tray) {
      const Arguments args(call.command, call.args);
      auto as_template = args.boolean("asTemplate");
      if (!as_template) return Status(as_template.error());
      if (Status icon = read_icon(call, tray, args.value("icon")); !icon) return icon;
      tray.state.icon_as_template = *as_template;
      return Status::ok();
    });
    change("set_menu", [this](const CommandCall& call, TrayResource& tray) {
      return read_menu(call, tray, Arguments(call.command, call.args).value("menu"));
    });
    change("set_show_menu_on_left_click", [](const CommandCall& call, TrayResource& tray) {
      auto on_left = Arguments(call.command, call.args).boolean("onLeft");
      if (!on_left) return Status(on_left.error());
      tray.state.show_menu_on_left_click = *on_left;
      return Status::ok();
    });
    change("set_title", [](const CommandCall& call, TrayResource& tray) {
      auto title = Arguments(call.command, call.args).optional_string("title");
      if (!title) return Status(title.error());
      tray.state.title = std::move(*title);
      return Status::ok();
    });
    change("set_tooltip", [](const CommandCall& call, TrayResource& tray) {
      auto tooltip = Arguments(call.command, call.args).optional_string("tooltip");
      if (!tooltip) return Status(tooltip.error());
      tray.state.tooltip = std::move(*tooltip);
      return Status::ok();
    });
    change("set_visible", [](const CommandCall& call, TrayResource& tray) {
      auto visible = Arguments(call.command, call.args).boolean("visible");
      if (!visible) return Status(visible.error());
      tray.state.visible = *visible;
      return Status::ok();
    });
    // Icons reach the backend as pixels on Linux and Windows: no file is written, so the folder
    // for such files is kept and used by nothing.
    on("set_temp_dir_path", [this](const CommandCall& call) -> CommandResult {
      auto tray = find(call);
      if (!tray) return tray.error();
      auto path = Arguments(call.command, call.args).optional_string("path");
      if (!path) return path.error();
      (*tray)->temp_dir_path = std::move(*path);
      return nlohmann::json();
    });
  }

 private:
  using Change = std::function<Status(const CommandCall&, TrayResource&)>;

  // A command that changes one icon and shows it again.
  void change(std::string_view command, Change apply) {
    on(command, [this, apply = std::move(apply)](const CommandCall& call) -> CommandResult {
      auto tray = find(call);
      if (!tray) return tray.error();
      if (Status applied = apply(call, **tray); !applied) return applied.error();
      if (Status shown = objects_.show(**tray); !shown) return shown.error();
      return nlohmann::json();
    });
  }

  CommandResult create(const CommandCall& call) {
    const nlohmann::json& options = Arguments(call.command, call.args).value("options");
    if (!options.is_null() && !options.is_object()) {
      return Error{"invalid argument options of command new: expected an object"};
    }
    if (objects_.backend() == nullptr) return Error{"this shell cannot show tray icons"};
    const nlohmann::json none = nlohmann::json::object();
    const Arguments read(call.command, options.is_null() ? none : options);
    auto tray = std::make_shared<TrayResource>(objects_);
    tray->owner = Owner{std::string(call.caller.window_label),
                        std::string(call.caller.webview_label), std::string(call.caller.document)};
    auto id = read.optional_string("id");
    if (!id) return id.error();
    if (*id && objects_.find_tray(call.caller.webview_label, **id) != nullptr) {
      return Error{"this page already has a tray icon with the id \"" + **id + "\""};
    }
    if (Status icon = read_icon(call, *tray, read.value("icon")); !icon) return icon.error();
    if (Status menu = read_menu(call, *tray, read.value("menu")); !menu) return menu.error();
    auto tooltip = read.optional_string("tooltip");
    if (!tooltip) return tooltip.error();
    tray->state.tooltip = std::move(*tooltip);
    auto title = read.optional_string("title");
    if (!title) return title.error();
    tray->state.title = std::move(*title);
    auto as_template = read.boolean_or("iconAsTemplate", false);
    if (!as_template) return as_template.error();
    tray->state.icon_as_template = *as_template;
    auto on_left = read.boolean_or("showMenuOnLeftClick", true);
    if (!on_left) return on_left.error();
    tray->state.show_menu_on_left_click = *on_left;
    auto path = read.optional_string("tempDirPath");
    if (!path) return path.error();
    tray->temp_dir_path = std::move(*path);

    tray->rid = objects_.resources().add(call.caller.webview_label, call.caller.document, tray);
    tray->id = id->value_or(std::to_string(tray->rid));
    objects_.add_tray(*tray);
    if (Status shown = objects_.show(*tray); !shown) {
      (void)objects_.resources().close(call.caller.webview_label, tray->rid);
      return shown.error();
    }
    return nlohmann::json{{"rid", tray->rid}, {"id", tray->id}};
  }

  Status read_icon(const CommandCall& call, TrayResource& tray, const nlohmann::json& value) {
    if (value.is_null()) {
      tray.state.icon.reset();
      return Status::ok();
    }
    auto image =
        read_image_argument(objects_, call.caller.webview_label, call.command, "icon", value);
    if (!image) return image.error();
    tray.state.icon = std::move(*image);
    return Status::ok();
  }

  Status read_menu(const CommandCall& call, TrayResource& tray, const nlohmann::json& value) {
    if (value.is_null()) {
      tray.menu.reset();
      return Status::ok();
    }
    nlohmann::json args = {{"menu", value}};
    auto rid = Arguments(call.command, args).uint32("menu");
    if (!rid) return rid.error();
    auto menu = objects_.resources().get<MenuNode>(call.caller.webview_label, *rid);
    if (!menu || (menu->kind != NodeKind::menu && menu->kind != NodeKind::submenu)) {
      return Error{"resource id " + std::to_string(*rid) + " is not a menu of this page"};
    }
    tray.menu = std::move(menu);
    return Status::ok();
  }

  Result<std::shared_ptr<TrayResource>> find(const CommandCall& call) {
    auto rid = Arguments(call.command, call.args).uint32("rid");
    if (!rid) return rid.error();
    return page_resource<TrayResource>(objects_, call.caller.webview_label, *rid, "a tray icon");
  }

  PageObjects& objects_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_tray_group(PageObjects& objects) {
  return std::make_unique<TrayGroup>(objects);
}

}  // namespace shell
