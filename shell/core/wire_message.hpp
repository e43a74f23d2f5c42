// The bridge's messages as JSON text, all four shapes here (the keyed script, keyed_script.hpp,
// writes the call and reads the rest; a backend only carries them):
//   call    {"key":"...","origin":"...","url":"...","document":"...","id":<n>,
//            "command":"...","args":{...}}                          page -> shell
//   answer  {"ok":true,"value":...} or {"ok":false,"error":"..."}    the outcome of a call
//   reply   {"kind":"reply","document":"...","id":<n>,"answer":<answer>}      shell -> page
//   event   {"kind":"event","document":"...","handler":<n>,"event":"...","id":<n>,
//            "payload":...}                                          shell -> page
// A call is read, and a value written, by the fast JSON path (fast_json.hpp).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fast_json.hpp"
#include "shell/result.hpp"

namespace shell {

// One call as the keyed script sends it. The origin and URL are what the calling document
// reports of itself; the document token tells its documents apart within one webview.
struct BridgeCall {
  std::string key;
  std::string origin;
  std::string url;
  std::string document;
  nlohmann::json id;  // the page's number for the call, a JSON number
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  // The arguments nest deeper than the bridge allows (and `args` is empty): the call must be
  // refused, but everything before the arguments was read.
  bool too_deep = false;
};

// Arrays and objects may nest this deep in a call's text, counting the call's own object and its
// arguments' object: neither reading nor writing an answer recurses without bound.
inline constexpr int max_call_nesting = 64;

// Reads a call. Fails on anything that is not a JSON object with string members key, origin,
// url, document and command, a number member id and an object member args; never throws.
// Arguments nested deeper than max_call_nesting give a call marked too_deep when the members
// before them were all read. The arguments `bytes` names are kept as bytes.
Result<BridgeCall> decode_call(std::string_view text, const ByteArguments& bytes);

// The refusal of a call marked too_deep.
std::string too_deep_text(std::string_view command);

// The answer to a call: {"ok":true,"value":...} or {"ok":false,"error":"..."}. Text that is not
// valid UTF-8 is written with replacement characters.
std::string encode_success(const nlohmann::json& value);
std::string encode_failure(std::string_view text);

// The reply that carries `answer` (encode_success's or encode_failure's text, written in as it
// is) to the call `id` of `document`:
// {"kind":"reply","document":"...","id":<id>,"answer":<answer>}.
std::string encode_reply(std::string_view document, const nlohmann::json& id,
                         std::string_view answer);

// encode_reply of encode_success(value), written in one pass: a big answer is not copied again.
std::string encode_success_reply(std::string_view document, const nlohmann::json& id,
                                 const nlohmann::json& value);

// An event for the listener `handler` of one document:
// {"kind":"event","document":"...","handler":<n>,"event":"...","id":<n>,"payload":...}.
struct EventDelivery {
  std::string_view document;
  std::uint32_t handler = 0;
  std::string_view event;
  std::uint32_t id = 0;  // the listener's id
  const nlohmann::json* payload = nullptr;
};

std::string encode_event(const EventDelivery& delivery);

// JSON text the same way every encoder here writes it.
std::string dump_json(const nlohmann::json& value);

}  // namespace shell
