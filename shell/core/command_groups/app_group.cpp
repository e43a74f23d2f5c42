// The app group: what the application is, and its listeners.
#include <algorithm>
#include <tuple>
#include <vector>

#include "basic_group.hpp"
#include "builtin_groups.hpp"

namespace shell {
namespace {

constexpr std::string_view apple_only[] = {"app_hide", "app_show", "set_dock_visibility",
                                           "fetch_data_store_identifiers", "remove_data_store"};
constexpr std::string_view theme_commands[] = {"set_app_theme"};
constexpr std::string_view icon_commands[] = {"default_window_icon"};

class AppGroup final : public BasicGroup {
 public:
  explicit AppGroup(AppFacts facts) : BasicGroup("app"), facts_(std::move(facts)) {
    on("name", [this](const CommandCall&) -> CommandResult { return nlohmann::json(facts_.name); });
    on("version",
       [this](const CommandCall&) -> CommandResult { return nlohmann::json(facts_.version); });
    on("identifier",
       [this](const CommandCall&) -> CommandResult { return nlohmann::json(facts_.identifier); });
    on("shell_version",
       [](const CommandCall&) -> CommandResult { return nlohmann::json(SHELL_VERSION); });
    // Which package the program came from; null for a program that was built but not packaged.
    on("bundle_type", [this](const CommandCall&) -> CommandResult {
      return facts_.bundle_type ? nlohmann::json(*facts_.bundle_type) : nlohmann::json();
    });
    on("supports_multiple_windows",
       [](const CommandCall&) -> CommandResult { return nlohmann::json(true); });
    on("register_listener", [this](const CommandCall& call) { return register_listener(call); });
    on("remove_listener", [this](const CommandCall& call) { return remove_listener(call); });
    unavailable(apple_only, "it exists only on Apple platforms");
    unavailable(theme_commands, "the application theme follows the desktop's");
    unavailable(icon_commands, "pages get no copy of the window icon");
  }

  void document_gone(std::string_view webview_label, std::string_view document) override {
    std::erase_if(listeners_, [&](const Listener& listener) {
      return listener.webview_label == webview_label &&
             (document.empty() || listener.document == document);
    });
  }

 private:
  // A listener of an application event (none is raised on this platform).
  struct Listener {
    std::string event;
    std::uint32_t handler;
    std::string webview_label;
    std::string document;
    bool operator==(const Listener&) const = default;
  };

  Result<Listener> read_listener(const CommandCall& call) const {
    const Arguments args(call.command, call.args);
    auto event = args.string("event");
    if (!event) return event.error();
    auto handler = args.uint32("handler");
    if (!handler) return handler.error();
    return Listener{std::move(*event), *handler, std::string(call.caller.webview_label),
                    std::string(call.caller.document)};
  }

  CommandResult register_listener(const CommandCall& call) {
    auto listener = read_listener(call);
    if (!listener) return listener.error();
    if (std::find(listeners_.begin(), listeners_.end(), *listener) == listeners_.end()) {
      listeners_.push_back(std::move(*listener));
    }
    return nlohmann::json();
  }

  CommandResult remove_listener(const CommandCall& call) {
    auto listener = read_listener(call);
    if (!listener) return listener.error();
    std::erase(listeners_, *listener);
    return nlohmann::json();
  }

  AppFacts facts_;
  std::vector<Listener> listeners_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_app_group(AppFacts facts) {
  return std::make_unique<AppGroup>(std::move(facts));
}

}  // namespace shell
