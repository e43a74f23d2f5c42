// The event group: pages listen to named events and emit them; the shell's own events (drag and
// drop, for one) reach the same listeners from the bridge.
//
// Who hears what: emit reaches every listener of the event; emit_to reaches the listeners in the
// webviews the target names (by webview or window label). A listener that gave a label as its own
// target hears only events aimed at that label.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basic_group.hpp"
#include "shell_event.hpp"
#include "window_policy.hpp"

namespace shell {

class EventGroup final : public BasicGroup {
 public:
  explicit EventGroup(WindowDirectory& windows);

  void document_gone(std::string_view webview_label, std::string_view document) override;

  // Delivers an event the shell raised: to one document's listeners when it names one, else to
  // the window's listeners when it names a window, else to every listener.
  void deliver_shell_event(const ShellEvent& event);

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    std::string window_label;
    std::string webview_label;
    std::string document;
    std::string origin;  // of the document, as the engine reported it; empty when it had none
    std::uint32_t handler;
    std::optional<std::string> target;  // none: hears every emission of the event
  };

  void deliver(std::string_view event, const std::optional<std::string>& target,
               const nlohmann::json& payload);
  // The one way an event leaves for a listener's document.
  void post(const Listener& listener, std::string_view event, const nlohmann::json& payload);

  WindowDirectory& windows_;
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

// Event names are made of ASCII letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace shell
