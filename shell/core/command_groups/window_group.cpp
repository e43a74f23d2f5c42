// The window group: reads of the shell's windows and monitors, and the maximize toggle. The
// commands that would create, move, resize, show, hide, focus or retitle a window are not
// offered to pages by this shell.
#include <functional>

#include "basic_group.hpp"
#include "builtin_groups.hpp"
#include "json_facts.hpp"

namespace shell {
namespace {

// The group's commands that change a window.
constexpr std::string_view window_changes[] = {
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};

// Holds no window state of its own: each call looks the window up by label or asks the backend
// again, so an answer is a snapshot that may be out of date once the page has it.
class WindowGroup final : public BasicGroup {
 public:
  // The handlers capture `this` and both arguments are kept by reference, so the directory and the
  // backend must outlive the group.
  WindowGroup(WindowDirectory& windows, const CommandBackend& backend)
      : BasicGroup("window"), windows_(windows), backend_(backend) {
    // Each of these lambdas only picks a field; `read` finds the window and answers when there is
    // none. The values are wrapped with parentheses because braces could make a one-element array
    // of them.
    read("title", [](const WindowFacts& w) { return nlohmann::json(w.title); });
    read("inner_position", [](const WindowFacts& w) { return to_json(w.inner_position); });
    read("outer_position", [](const WindowFacts& w) { return to_json(w.outer_position); });
    read("inner_size", [](const WindowFacts& w) { return to_json(w.inner_size); });
    read("outer_size", [](const WindowFacts& w) { return to_json(w.outer_size); });
    read("scale_factor", [](const WindowFacts& w) { return nlohmann::json(w.scale_factor); });
    read("is_maximized", [](const WindowFacts& w) { return nlohmann::json(w.maximized); });
    read("is_minimized", [](const WindowFacts& w) { return nlohmann::json(w.minimized); });
    read("is_fullscreen", [](const WindowFacts& w) { return nlohmann::json(w.fullscreen); });
    read("is_focused", [](const WindowFacts& w) { return nlohmann::json(w.focused); });
    read("is_visible", [](const WindowFacts& w) { return nlohmann::json(w.visible); });
    read("is_decorated", [](const WindowFacts& w) { return nlohmann::json(w.decorated); });
    read("is_resizable", [](const WindowFacts& w) { return nlohmann::json(w.resizable); });
    read("is_maximizable", [](const WindowFacts& w) { return nlohmann::json(w.maximizable); });
    read("is_minimizable", [](const WindowFacts& w) { return nlohmann::json(w.minimizable); });
    read("is_closable", [](const WindowFacts& w) { return nlohmann::json(w.closable); });
    read("is_always_on_top", [](const WindowFacts& w) { return nlohmann::json(w.always_on_top); });
    read("is_enabled", [](const WindowFacts& w) { return nlohmann::json(w.enabled); });
    read("current_monitor", [](const WindowFacts& w) { return to_json(w.monitor); });
    read("theme", [](const WindowFacts& w) {
      // A window that reports no theme gives null. Any theme other than dark is answered as
      // "light".
      if (!w.theme) return nlohmann::json();
      return nlohmann::json(*w.theme == Theme::dark ? "dark" : "light");
    });
    // Names of scenes and activities exist only on mobile platforms: a desktop window has none.
    read("activity_name", [](const WindowFacts&) { return nlohmann::json(); });
    read("scene_identifier", [](const WindowFacts&) { return nlohmann::json(); });

    // Gives labels only. A page passes one of them as the `label` argument of the reading commands
    // to ask about that window.
    on("get_all_windows", [this] { return nlohmann::json(windows_.labels()); });
    on("available_monitors", [this] {
      // Made an array from the start, so that a backend without monitors, such as
      // `RefusingBackend`, gives an empty list and not null.
      nlohmann::json monitors = nlohmann::json::array();
      for (const MonitorFacts& monitor : backend_.monitors()) monitors.push_back(to_json(monitor));
      return monitors;
    });
    on("primary_monitor", [this] { return to_json(backend_.primary_monitor()); });
    on("monitor_from_point", [this](Arg<"x", double> x, Arg<"y", double> y) {
      for (const MonitorFacts& monitor : backend_.monitors()) {
        // Held as doubles, like the point, so that adding the size below is done in floating
        // point.
        const double left = monitor.position.x;
        const double top = monitor.position.y;
        // The left and top edges belong to the monitor, the right and bottom ones do not, so
        // neighbours never both claim a point. With two monitors 1920 wide at 0 and 1920, x = 1920
        // fails `1920 < 0 + 1920` on the first and passes `1920 >= 1920` on the second. A monitor
        // left of the origin works too: at -1920 it covers -1920 up to, but not including, 0.
        if (x >= left && x < left + monitor.size.width && y >= top &&
            y < top + monitor.size.height) {
          // Where monitors overlap, the first in the backend's order is the answer.
          return to_json(monitor);
        }
      }
      // A point in a gap or beyond all monitors is answered with null, not an error.
      return nlohmann::json();
    });
    // The return type is written out because the two returns differ, an error and a JSON value.
    // Here a refusing backend's error reaches the page, unlike in `available_monitors`, where it
    // shows as an empty list.
    on("cursor_position", [this]() -> CommandResult {
      auto position = backend_.cursor_position();
      if (!position) return position.error();
      return to_json(*position);
    });
    on("internal_toggle_maximize",
       [this](const Caller& caller,
              Arg<"label", std::optional<std::string>> label) -> CommandResult {
         // The fallback is the caller's window label, not its webview label, since the lookup is
         // among windows.
         auto window = windows_.window(label.value_or(std::string(caller.window_label)));
         if (!window) return window.error();
         const WindowFacts facts = (*window)->facts();
         // Only a window that may be maximised and resized changes.
         if (facts.maximizable && facts.resizable) {
           // `to_result` turns what the toggle returns into the handler's `CommandResult`, so a
           // toggle that fails is answered with its error.
           return typed::to_result((*window)->toggle_maximize());
         }
         // Leaving the window as it is counts as success, so the page cannot tell from this null
         // that nothing changed.
         return nlohmann::json();
       });
    // The list holds the plain `toggle_maximize`, while `internal_toggle_maximize` above has a
    // handler of its own. No name in the list is registered above.
    unavailable(window_changes, "pages do not change windows");
  }

 private:
  // A command that reads one fact of the window named by the label argument (the caller's own
  // window when there is none).
  void read(std::string_view command, std::function<nlohmann::json(const WindowFacts&)> fact) {
    // `fact` is moved into the handler, which runs long after `read` has returned. An unknown
    // label is answered with the directory's error and `fact` is not called.
    on(command,
       [this, fact = std::move(fact)](
           const Caller& caller, Arg<"label", std::optional<std::string>> label) -> CommandResult {
         auto window = windows_.window(label.value_or(std::string(caller.window_label)));
         if (!window) return window.error();
         // The facts are fetched anew for each call and may be gone after this line, so a `fact`
         // must return a value and keep no reference into them.
         return fact((*window)->facts());
       });
  }

  WindowDirectory& windows_;
  // Being const, it lets the group call only the backend's const members, such as `monitors()` and
  // `cursor_position()`.
  const CommandBackend& backend_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_window_group(WindowDirectory& windows,
                                                const CommandBackend& backend) {
  return std::make_unique<WindowGroup>(windows, backend);
}

}  // namespace shell
