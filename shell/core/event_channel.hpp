// The shell's event channel: events raised by the shell (drag and drop, window changes) on their
// way to listeners in the page. Until a sink is attached, events wait in order.
#pragma once

#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace shell {

// One document of a webview.
struct DocumentTarget {
  std::string webview_label;
  std::string document;
};

struct ShellEvent {
  std::string name;  // e.g. "shell://drag-drop"
  nlohmann::json payload;
  std::optional<std::string> window_label;  // the window it concerns; none for app-wide events
  // For the listeners of this document alone (a page's own menu or tray icon was used).
  std::optional<DocumentTarget> document = std::nullopt;
};

class EventChannel {
 public:
  using Sink = std::function<void(const ShellEvent&)>;

  void emit(ShellEvent event) {
    if (sink_) {
      sink_(event);
    } else {
      pending_.push_back(std::move(event));
    }
  }

  // Delivers what is waiting, then every later event as it is raised.
  void attach(Sink sink) {
    sink_ = std::move(sink);
    while (sink_ && !pending_.empty()) {
      ShellEvent event = std::move(pending_.front());
      pending_.pop_front();
      sink_(event);
    }
  }

  std::size_t pending() const { return pending_.size(); }

 private:
  std::deque<ShellEvent> pending_;
  Sink sink_;
};

class App;

// The event channel of an application built by the shell's builder.
EventChannel& event_channel(App& app);

}  // namespace shell
