// The groups this version of the shell has but does not carry out yet (images, menus and tray
// icons made by the page), and the bridge's own group. Each command answers with an error that
// says so; none pretends to succeed.
#include "basic_group.hpp"
#include "builtin_groups.hpp"

namespace shell {
namespace {

// The command arrays have static storage, so the spans and views taken of them stay valid for the
// whole life of the groups built from them.
constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Reads such as is_checked and text are refused along with the changes: new is refused too, so a
// page gets no menu from this group to ask about.
constexpr std::string_view menu_commands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};
constexpr std::string_view tray_commands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_icon_with_as_template",
                                              "set_menu",
                                              "set_show_menu_on_left_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible"};

// The constructor sets the whole behaviour: one reason answers every command in the list, and the
// class adds no state of its own.
class UnavailableGroup final : public BasicGroup {
 public:
  // `why` may be bound to a temporary made from a literal, as in the make functions below, and
  // that is gone once construction ends. Whatever answers later calls needs its own copy of the
  // text.
  UnavailableGroup(std::string name, std::span<const std::string_view> commands,
                   const std::string& why)
      : BasicGroup(std::move(name)) {
    unavailable(commands, why);
  }
};

class BridgeGroup final : public BasicGroup {
 public:
  BridgeGroup() : BasicGroup(std::string(bridge_group_name)) {
    // Every answer of this bridge travels inline with its call; no channel ever holds data.
    on("fetch_channel_data", [](const CommandCall& call) -> CommandResult {
      // The Arguments object dies at the end of this statement, so the reference has to lead into
      // call.args or something else that outlives it, not into the temporary.
      const nlohmann::json& id = Arguments(call.command, call.args).value("id");
      // The id is echoed as JSON, whatever its type: the number 7 gives "channel 7 holds no data",
      // a string appears in its quotes, and a missing id, read as null, gives "channel null holds
      // no data".
      return Error{"channel " + dump(id) + " holds no data"};
    });
  }

 private:
  // Gives compact output on one line. The replace handler puts U+FFFD in place of invalid UTF-8,
  // where the default one would throw and the error above would not be built.
  static std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_image_group() {
  return std::make_unique<UnavailableGroup>("image", image_commands,
                                            "images made by the page are not supported yet");
}

std::unique_ptr<CommandGroup> make_menu_group() {
  return std::make_unique<UnavailableGroup>("menu", menu_commands,
                                            "menus made by the page are not supported yet");
}

std::unique_ptr<CommandGroup> make_tray_group() {
  return std::make_unique<UnavailableGroup>("tray", tray_commands,
                                            "tray icons are not supported yet");
}

std::unique_ptr<CommandGroup> make_bridge_group() { return std::make_unique<BridgeGroup>(); }

}  // namespace shell
