#include "event_group.hpp"

#include <algorithm>

#include "shell/url.hpp"
#include "wire_message.hpp"

namespace shell {
namespace {

// An event's name, checked.
struct EventName : std::string {};

// Whom an emission is for: a label, or none for any.
struct Target : std::optional<std::string> {};

}  // namespace

template <>
struct ArgumentReader<EventName> : PlainReader<EventName> {
  static Result<EventName> read(const ArgumentSource& from, const char* name) {
    auto event = from.arguments().string(name);
    if (!event) return event.error();
    if (!is_valid_event_name(*event)) {
      return Error{ErrorKind::invalid_argument,
                   "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
    }
    return EventName{std::move(*event)};
  }
};

// A label, {"kind":"Any"} or {"kind":..., "label":...}; none (null) means any.
template <>
struct ArgumentReader<Target> : PlainReader<Target> {
  static Result<Target> read(const ArgumentSource& from, const char* name) {
    const nlohmann::json& target = from.arguments().value(name);
    const Error invalid =
        errors::invalid_argument(from.call.command, name, "a label or {kind, label}");
    if (target.is_null()) return Target{};
    if (target.is_string()) return Target{target.get<std::string>()};
    if (!target.is_object()) return invalid;
    auto kind = target.find("kind");
    if (kind == target.end() || !kind->is_string()) return invalid;
    if (kind->get<std::string>() == "Any") return Target{};
    auto label = target.find("label");
    if (label == target.end() || !label->is_string()) return invalid;
    return Target{label->get<std::string>()};
  }
};

bool is_valid_event_name(std::string_view name) {
  // The test for empty is needed because all_of is true for an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

EventGroup::EventGroup(WindowDirectory& windows) : BasicGroup("event"), windows_(windows) {
  on("listen", [this](const Caller& caller, Arg<"event", EventName> event,
                      Arg<"handler", std::uint32_t> handler, Arg<"target", Target> target) {
    const std::uint32_t id = next_id_++;
    const Result<Url> address = Url::parse(caller.url);
    listeners_.push_back(Listener{id, std::move(event), std::string(caller.window_label),
                                  std::string(caller.webview_label), std::string(caller.document),
                                  address ? address->origin() : std::string(), handler,
                                  std::move(target)});
    return nlohmann::json(id);
  });
  on("unlisten", [this](const Caller& caller, Arg<"event", EventName> event,
                        Arg<"eventId", std::uint32_t> id) {
    // Only the calling document's own listeners; one that is already gone stays gone.
    std::erase_if(listeners_, [&](const Listener& listener) {
      return listener.id == id && listener.event == event &&
             listener.webview_label == caller.webview_label && listener.document == caller.document;
    });
  });
  on("emit", [this](Arg<"event", EventName> event, Arg<"payload", const nlohmann::json&> payload) {
    deliver(event, std::nullopt, payload);
  });
  on("emit_to",
     [this](Arg<"event", EventName> event, Arg<"target", Target> target,
            Arg<"payload", const nlohmann::json&> payload) { deliver(event, target, payload); });
}

void EventGroup::deliver_shell_event(const ShellEvent& event) {
  // A named document takes precedence; the event's window label is then not consulted.
  if (!event.document) {
    deliver(event.name, event.window_label, event.payload);
    return;
  }
  const DocumentTarget& to = *event.document;
  for (const Listener& listener : listeners_) {
    if (listener.event != event.name || listener.webview_label != to.webview_label ||
        listener.document != to.document) {
      continue;
    }
    // A listener that named a target of its own hears only what is aimed at it.
    if (listener.target && listener.target != listener.webview_label &&
        listener.target != listener.window_label) {
      continue;
    }
    post(listener, event.name, event.payload);
  }
}

void EventGroup::deliver(std::string_view event, const std::optional<std::string>& target,
                         const nlohmann::json& payload) {
  for (const Listener& listener : listeners_) {
    if (listener.event != event) continue;
    if (target) {
      const bool in_target = listener.webview_label == *target || listener.window_label == *target;
      // Take webview "side" in window "main" and an event aimed at "main". A listener there
      // without a target hears it, as does one that named "main"; one that named "side" does not,
      // because its own target must equal the event's.
      if (!in_target || (listener.target && listener.target != target)) continue;
    } else if (listener.target) {
      // An emission without a target skips listeners that named one.
      continue;
    }
    post(listener, event, payload);
  }
}

// Encodes per listener, since the document token, handler and id differ each time. When no policy
// is found for the webview the event is dropped, and the outcome of a delivery is ignored so that
// one failure does not stop the rest.
void EventGroup::post(const Listener& listener, std::string_view event,
                      const nlohmann::json& payload) {
  const std::string message = encode_event(
      EventDelivery{listener.document, listener.handler, event, listener.id, &payload});
  // Only while the webview shows a document of the listener's origin (WindowPolicy::deliver).
  if (WindowPolicy* window = windows_.find_policy(listener.webview_label)) {
    (void)window->deliver(listener.origin, message);
  }
}

void EventGroup::document_gone(std::string_view webview_label, std::string_view document) {
  std::erase_if(listeners_, [&](const Listener& listener) {
    // Tokens are unique just within a webview, so the webview label has to match too.
    return listener.webview_label == webview_label &&
           (document.empty() || listener.document == document);
  });
}

}  // namespace shell
