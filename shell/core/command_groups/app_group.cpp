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

// Answers questions about the application from the facts it was built with, and keeps a list of
// listeners that changes as pages register, remove or go away. Its handlers capture this, so they
// are valid only as long as the group that stores them.
class AppGroup final : public BasicGroup {
 public:
  explicit AppGroup(AppFacts facts) : BasicGroup("app"), facts_(std::move(facts)) {
    on("name", [this] { return nlohmann::json(facts_.name); });
    on("version", [this] { return nlohmann::json(facts_.version); });
    on("identifier", [this] { return nlohmann::json(facts_.identifier); });
    on("shell_version", [] { return nlohmann::json(SHELL_VERSION); });
    // Which package the program came from; null for a program that was built but not packaged.
    on("bundle_type", [this] {
      return facts_.bundle_type ? nlohmann::json(*facts_.bundle_type) : nlohmann::json();
    });
    on("supports_multiple_windows", [] { return nlohmann::json(true); });
    on("register_listener", [this](const Caller& caller, Arg<"event", std::string> event,
                                   Arg<"handler", std::uint32_t> handler) {
      // The calling document is part of the entry, so two documents may use the same event and
      // handler number without clashing.
      Listener listener{std::move(event), handler, document_of(caller)};
      // Registering the same listener again changes nothing and still succeeds, so one removal is
      // enough however often it was registered.
      if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(std::move(listener));
      }
    });
    on("remove_listener", [this](const Caller& caller, Arg<"event", std::string> event,
                                 Arg<"handler", std::uint32_t> handler) {
      // Only the caller's own entry can match; removing one that is not listed does nothing.
      std::erase(listeners_, Listener{std::move(event), handler, document_of(caller)});
    });
    // These commands stay registered, so a call to one gets a not-allowed error with this reason
    // rather than command-not-found.
    unavailable(apple_only, "it exists only on Apple platforms");
    unavailable(theme_commands, "the application theme follows the desktop's");
    unavailable(icon_commands, "pages get no copy of the window icon");
  }

  // The bridge passes a document token when it drops one old document, and an empty one when the
  // whole webview goes.
  void document_gone(std::string_view webview_label, std::string_view document) override {
    std::erase_if(listeners_, [&](const Listener& listener) {
      return listener.from.within(webview_label, document);
    });
  }

 private:
  // A listener of an application event (none is raised on this platform).
  struct Listener {
    std::string event;
    std::uint32_t handler;
    DocumentRef from;
    // Both the duplicate check and the removal rely on this comparison of event, handler and
    // document together.
    bool operator==(const Listener&) const = default;
  };

  AppFacts facts_;
  std::vector<Listener> listeners_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_app_group(AppFacts facts) {
  return std::make_unique<AppGroup>(std::move(facts));
}

}  // namespace shell
