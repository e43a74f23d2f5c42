// The webview group: reads of the shell's webviews and the developer-tools toggle. Creating,
// changing or closing a webview is not offered to pages by this shell.
#include "basic_group.hpp"
#include "builtin_groups.hpp"
#include "json_facts.hpp"

namespace shell {
namespace {

// The group's commands that make, change or close a webview.
constexpr std::string_view webview_changes[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_show",
};

class WebviewGroup final : public BasicGroup {
 public:
  explicit WebviewGroup(CommandBackend& backend) : BasicGroup("webview"), backend_(backend) {
    on("get_all_webviews", [this] {
      nlohmann::json webviews = nlohmann::json::array();
      for (const std::string& label : backend_.webview_labels()) {
        auto facts = backend_.webview(label);
        if (!facts) continue;
        webviews.push_back({{"label", label}, {"windowLabel", facts->window_label}});
      }
      return webviews;
    });
    on(
        "webview_position",
        [this](const Caller& caller, std::optional<std::string> label) -> CommandResult {
          auto facts = backend_.webview(label.value_or(std::string(caller.webview_label)));
          if (!facts) return facts.error();
          return to_json(facts->position);
        },
        "label");
    on(
        "webview_size",
        [this](const Caller& caller, std::optional<std::string> label) -> CommandResult {
          auto facts = backend_.webview(label.value_or(std::string(caller.webview_label)));
          if (!facts) return facts.error();
          return to_json(facts->size);
        },
        "label");
    on(
        "internal_toggle_devtools",
        [this](const Caller& caller, std::optional<std::string> label) {
          return backend_.toggle_devtools(label.value_or(std::string(caller.webview_label)));
        },
        "label");
    unavailable(webview_changes, "pages do not change webviews");
  }

 private:
  CommandBackend& backend_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_webview_group(CommandBackend& backend) {
  return std::make_unique<WebviewGroup>(backend);
}

}  // namespace shell
