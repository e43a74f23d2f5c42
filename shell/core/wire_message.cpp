// The bridge's four messages (wire_message.hpp): a call read through the fast JSON path, and
// answers, replies and events written whole.
#include "wire_message.hpp"

#include "fast_json.hpp"

namespace shell {
namespace {

// The string members `names` of `object` moved into `targets`; the name of the first that is
// missing.
template <std::size_t N>
const char* read_strings(nlohmann::json& object, const char* const (&names)[N],
                         std::string* const (&targets)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    auto found = object.find(names[i]);
    if (found == object.end() || !found->is_string()) return names[i];
    *targets[i] = std::move(found->template get_ref<std::string&>());
  }
  return nullptr;
}

// A call that is not of the bridge's shape.
Error malformed(std::string why) { return {ErrorKind::invalid_argument, std::move(why)}; }

Error needs_member(const char* name) {
  return malformed(std::string("a call needs the string member ") + name);
}

}  // namespace

Result<BridgeCall> decode_call(std::string_view text, const ByteArguments& bytes) {
  nlohmann::json message;
  const CallRead read = read_call_json(text, bytes, max_call_nesting, message);
  if (read == CallRead::invalid) return malformed("a call is not JSON text");
  if (read == CallRead::twice) return malformed("a call names one of its members twice");
  if (!message.is_object()) return malformed("a call is not a JSON object");
  BridgeCall call;
  if (const char* missing =
          read_strings(message, {"key", "origin", "url", "document", "command"},
                       {&call.key, &call.origin, &call.url, &call.document, &call.command})) {
    return read == CallRead::too_deep ? malformed("a call nests deeper than the bridge allows")
                                      : needs_member(missing);
  }
  auto id = message.find("id");
  if (id == message.end() || !id->is_number()) {
    return malformed("a call needs the number member id");
  }
  call.id = std::move(*id);
  if (read == CallRead::too_deep) {
    call.too_deep = true;
    return call;
  }
  auto args = message.find("args");
  if (args == message.end() || !args->is_object()) {
    return malformed("a call needs the object member args");
  }
  call.args = std::move(*args);
  return call;
}

std::string too_deep_text(std::string_view command) {
  return "the arguments of command " + std::string(command) +
         " nest deeper than the bridge allows (" + std::to_string(max_call_nesting - 2) +
         " levels)";
}

std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

void write_reply_front(std::string& reply, std::string_view document, const nlohmann::json& id) {
  reply.append(R"({"kind":"reply","document":)").append(dump_json(std::string(document)));
  reply.append(R"(,"id":)").append(dump_json(id)).append(R"(,"answer":)");
}

}  // namespace

std::string encode_success(const nlohmann::json& value) {
  // Written around the value where it is: a copy of the value in an answer object would cost a
  // pass over a big value.
  std::string answer = R"({"ok":true,"value":)";
  append_json(answer, value);
  answer += '}';
  return answer;
}

std::string encode_success_reply(std::string_view document, const nlohmann::json& id,
                                 const nlohmann::json& value) {
  std::string reply;
  write_reply_front(reply, document, id);
  reply.append(R"({"ok":true,"value":)");
  // Room for a string value and the reply's end at once: growing a big reply by its last two
  // bytes would copy it whole.
  if (value.is_string())
    reply.reserve(reply.size() + value.get_ref<const std::string&>().size() + 4);
  append_json(reply, value);
  return reply.append("}}");
}

std::string encode_failure(std::string_view text) {
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = false;
  answer["error"] = std::string(text);
  return dump_json(answer);
}

std::string encode_reply(std::string_view document, const nlohmann::json& id,
                         std::string_view answer) {
  std::string reply;
  write_reply_front(reply, document, id);
  return reply.append(answer).append("}");
}

std::string encode_event(const EventDelivery& delivery) {
  std::string event = R"({"kind":"event","document":)";
  event.append(dump_json(std::string(delivery.document)));
  event.append(R"(,"handler":)").append(std::to_string(delivery.handler));
  event.append(R"(,"event":)").append(dump_json(std::string(delivery.event)));
  event.append(R"(,"id":)").append(std::to_string(delivery.id));
  event.append(R"(,"payload":)")
      .append(delivery.payload != nullptr ? dump_json(*delivery.payload) : "null");
  return event.append("}");
}

}  // namespace shell
