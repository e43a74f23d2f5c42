/*
 * Keeps the pages' event listeners and sends events to those that match. listen adds to the shared
 * list; unlisten and document_gone take entries out. Page emissions and shell events walk the list
 * in registration order, and each match goes through post, which encodes the message and hands it
 * to the webview's window policy.
 */
#include "event_group.hpp"

#include <algorithm>

#include "bridge_message.hpp"
#include "shell/url.hpp"

namespace shell {
namespace {

// Must name the same commands as the branches in invoke: handles() answers from this list, and
// check_dispatch turns away a command that it leaves out.
constexpr std::string_view commands[] = {"emit", "emit_to", "listen", "unlisten"};

// A target: a label, {"kind":"Any"}, or {"kind":..., "label":...}. None means any.
Result<std::optional<std::string>> read_target(const nlohmann::json& target,
                                               std::string_view command) {
  const Error invalid = errors::invalid_argument(command, "target", "a label or {kind, label}");
  if (target.is_null()) return std::optional<std::string>{};
  if (target.is_string()) return std::optional<std::string>{target.get<std::string>()};
  if (!target.is_object()) return invalid;
  auto kind = target.find("kind");
  if (kind == target.end() || !kind->is_string()) return invalid;
  // "Any" is settled before the label is looked at, so it needs none. Other kinds are not told
  // apart: {"kind":"Window","label":"main"} and plain "main" both give "main", which later matches
  // a window or a webview label.
  if (kind->get<std::string>() == "Any") return std::optional<std::string>{};
  auto label = target.find("label");
  if (label == target.end() || !label->is_string()) return invalid;
  return std::optional<std::string>{label->get<std::string>()};
}

Result<std::string> read_event_name(const Arguments& args) {
  auto event = args.string("event");
  if (!event) return event.error();
  if (!is_valid_event_name(*event)) {
    return Error{"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
  }
  return event;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  // The test for empty is needed because all_of is true for an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

bool EventGroup::handles(std::string_view command) const {
  return std::find(std::begin(commands), std::end(commands), command) != std::end(commands);
}

CommandResult EventGroup::invoke(const CommandCall& call) {
  if (call.command == "listen") return listen(call);
  if (call.command == "unlisten") return unlisten(call);
  if (call.command == "emit") return emit(call, false);
  if (call.command == "emit_to") return emit(call, true);
  return Error{command_not_found_text(call.command)};
}

CommandResult EventGroup::listen(const CommandCall& call) {
  const Arguments args(call.command, call.args);
  auto event = read_event_name(args);
  if (!event) return event.error();
  auto handler = args.uint32("handler");
  if (!handler) return handler.error();
  auto target = read_target(args.value("target"), call.command);
  if (!target) return target.error();
  // Taken after every argument has been read, so a refused call uses up no id. One counter serves
  // all documents.
  const std::uint32_t id = next_id_++;
  // An address that does not parse does not fail the call; the listener is kept with an empty
  // origin.
  const Result<Url> address = Url::parse(call.caller.url);
  listeners_.push_back(
      Listener{id, std::move(*event), std::string(call.caller.window_label),
               std::string(call.caller.webview_label), std::string(call.caller.document),
               address ? address->origin() : std::string(), *handler, std::move(*target)});
  return nlohmann::json(id);
}

CommandResult EventGroup::unlisten(const CommandCall& call) {
  const Arguments args(call.command, call.args);
  auto event = read_event_name(args);
  if (!event) return event.error();
  // This is the id that listen returned, not the page's handler number.
  auto id = args.uint32("eventId");
  if (!id) return id.error();
  // Only the calling document's own listeners; one that is already gone stays gone.
  std::erase_if(listeners_, [&](const Listener& listener) {
    // The event must match as well as the id: the right id with another event's name removes
    // nothing, and the page still gets null.
    return listener.id == *id && listener.event == *event &&
           listener.webview_label == call.caller.webview_label &&
           listener.document == call.caller.document;
  });
  return nlohmann::json();
}

CommandResult EventGroup::emit(const CommandCall& call, bool targeted) {
  const Arguments args(call.command, call.args);
  auto event = read_event_name(args);
  if (!event) return event.error();
  std::optional<std::string> target;
  // A plain emit ignores any target argument. An emit_to whose target is missing, null or "Any"
  // ends up with no target and is delivered like a plain emit.
  if (targeted) {
    auto read = read_target(args.value("target"), call.command);
    if (!read) return read.error();
    target = std::move(*read);
  }
  deliver(*event, target, args.value("payload"));
  return nlohmann::json();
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
