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
  explicit WebviewGroup(WindowDirectory& windows) : BasicGroup("webview"), windows_(windows) {
    on("get_all_webviews", [this] {
      nlohmann::json webviews = nlohmann::json::array();
      for (const std::string& label : windows_.labels()) {
        auto window = windows_.webview(label);
        if (!window) continue;
        const WebviewFacts facts = (*window)->webview_facts();
        webviews.push_back({{"label", label}, {"windowLabel", facts.window_label}});
      }
      return webviews;
    });
    read("webview_position", [](const WebviewFacts& facts) { return to_json(facts.position); });
    read("webview_size", [](const WebviewFacts& facts) { return to_json(facts.size); });
    on("internal_toggle_devtools",
       [this](const Caller& caller, Arg<"label", std::optional<std::string>> label) -> Status {
         auto window = windows_.webview(label.value_or(std::string(caller.webview_label)));
         if (!window) return window.error();
         return (*window)->toggle_devtools();
       });
    unavailable(webview_changes, "pages do not change webviews");
  }

 private:
  // A command that reads one fact of the webview named by the label argument (the caller's own
  // webview when there is none).
  template <typename Fact>
  void read(std::string_view command, Fact fact) {
    on(command,
       [this, fact](const Caller& caller,
                    Arg<"label", std::optional<std::string>> label) -> CommandResult {
         auto window = windows_.webview(label.value_or(std::string(caller.webview_label)));
         if (!window) return window.error();
         return fact((*window)->webview_facts());
       });
  }

  WindowDirectory& windows_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_webview_group(WindowDirectory& windows) {
  return std::make_unique<WebviewGroup>(windows);
}

}  // namespace shell
