/*
 * Turns a page's call text into a checked BridgeCall, and turns results, errors and events into
 * JSON text. Reading runs from a nesting scan through the parser to the member checks, and the
 * first failure ends it with an Error naming the cause. The writers each build a JSON object and
 * pass it through dump_json, so escaping is the same for all of them.
 */
#include "bridge_message.hpp"

namespace shell {
namespace {

// The member `name` of `object` as a string, or nothing.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Arrays and objects may nest this deep in a call; deeper text is refused before it is parsed,
// so that neither parsing nor writing an answer recurses without bound.
constexpr int max_nesting = 64;

// Counts open brackets without parsing, skipping those inside strings: {"a":"[["} reaches depth 1.
// Sixty-four nested arrays pass, and the 65th opening bracket fails. Syntax is not judged here: a
// stray closing bracket takes the depth below zero, and the parser then refuses the text.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        // The next character belongs to the string, so an escaped quote does not end it.
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_nesting) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

Result<BridgeCall> decode_call(std::string_view text) {
  if (!nesting_within_limit(text)) return Error{"a call nests deeper than the bridge allows"};
  // With exceptions turned off, bad text yields a discarded value instead of a throw.
  nlohmann::json message = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded()) return Error{"a call is not JSON text"};
  if (!message.is_object()) return Error{"a call is not a JSON object"};
  BridgeCall call;
  struct Field {
    const char* name;
    std::string* target;
  };
  for (const Field& field :
       {Field{"key", &call.key}, Field{"origin", &call.origin}, Field{"url", &call.url},
        Field{"document", &call.document}, Field{"command", &call.command}}) {
    auto value = string_member(message, field.name);
    if (!value) return Error{std::string("a call needs the string member ") + field.name};
    *field.target = std::move(*value);
  }
  auto args = message.find("args");
  if (args == message.end() || !args->is_object()) {
    return Error{"a call needs the object member args"};
  }
  call.args = std::move(*args);
  return call;
}

std::string dump_json(const nlohmann::json& value) {
  // The strict default handler would throw on invalid UTF-8; the indent of -1 keeps the text on
  // one line.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encode_success(const nlohmann::json& value) {
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["value"] = value;
  return dump_json(answer);
}

std::string encode_failure(std::string_view text) {
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = false;
  answer["error"] = std::string(text);
  return dump_json(answer);
}

std::string encode_event(const EventDelivery& delivery) {
  nlohmann::json message = nlohmann::json::object();
  message["document"] = std::string(delivery.document);
  message["handler"] = delivery.handler;
  message["event"] = std::string(delivery.event);
  message["id"] = delivery.id;
  // An event without a payload still carries the member, as JSON null.
  message["payload"] = delivery.payload != nullptr ? *delivery.payload : nlohmann::json();
  return dump_json(message);
}

}  // namespace shell
