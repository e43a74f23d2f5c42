/*
 * Makes the script that links a top-level document with the host, and the messages the host sends
 * back. The script takes calls from the page as DOM events, checks their shape and posts them with
 * the key and a random token made for that document. A reply copies the token and call id out of
 * the original call message, and the script drops messages whose token is not its own. Answers and
 * events are spliced in as finished JSON text rather than parsed and written again.
 */
#include "page_bridge.hpp"

#include <nlohmann/json.hpp>

namespace shell::win32 {
namespace {

// @KEY_TEXT@ becomes a string literal holding the key as JSON text ("\"...\"").
constexpr std::string_view bridge_script_template = R"JS(
(function () {
  'use strict';
  if (window !== window.top) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var keyText = @KEY_TEXT@;
  var post = webview.postMessage.bind(webview);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var isFiniteNumber = Number.isFinite;
  var PageEvent = CustomEvent;
  var dispatch = window.dispatchEvent.bind(window);
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var documentToken = '';
  for (var i = 0; i < bytes.length; i++) {
    documentToken += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
  }
  function toPage(type, value) {
    dispatch(new PageEvent(type, {detail: stringify(value)}));
  }
  function isCall(call) {
    return call !== null && typeof call === 'object' && typeof call.id === 'number' &&
        isFiniteNumber(call.id) && typeof call.cmd === 'string' && call.args !== null &&
        typeof call.args === 'object' && !Array.isArray(call.args);
  }
  // Written out by hand: JSON.stringify would offer an object holding the key to a toJSON of the
  // page's. The shell learns where the call comes from from the runtime, not from here.
  function send(call) {
    var command = stringify(call.cmd);
    var args = stringify(call.args);
    if (typeof command !== 'string' || typeof args !== 'string') return;
    post('{"key":' + keyText + ',"origin":"","url":"","document":"' + documentToken +
         '","id":' + call.id + ',"command":' + command + ',"args":' + args + '}');
  }
  window.addEventListener('__corvelShell:call', function (event) {
    if (typeof event.detail !== 'string') return;
    var call;
    try { call = parse(event.detail); } catch (e) { return; }
    if (isCall(call)) send(call);
  });
  webview.addEventListener('message', function (event) {
    if (typeof event.data !== 'string') return;
    var message;
    try { message = parse(event.data); } catch (e) { return; }
    if (message === null || typeof message !== 'object' || message.document !== documentToken) {
      return;
    }
    if (message.kind === 'reply') {
      var answer = message.answer;
      if (answer === null || typeof answer !== 'object') return;
      if (answer.ok === true) {
        toPage('__corvelShell:reply', {id: message.id, ok: true, value: answer.value});
      } else if (answer.ok === false) {
        toPage('__corvelShell:reply', {id: message.id, ok: false, error: String(answer.error)});
      }
    } else if (message.kind === 'event') {
      toPage('__corvelShell:event', {handler: message.handler, event: message.event,
                                     id: message.id, payload: message.payload});
    }
  });
})();
)JS";

// Writes compact JSON. Invalid UTF-8 is replaced with U+FFFD, where the library's default handler
// would throw.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string bridge_script(std::string_view key) {
  std::string script(bridge_script_template);
  // Dumped twice: abc first becomes the JSON text "abc", then the literal "\"abc\"". The script's
  // keyText thus holds the key with its quotes and escapes, ready to be joined into the posted
  // JSON.
  const std::string key_text = dump(nlohmann::json(dump(nlohmann::json(std::string(key)))));
  // 10 is the length of the placeholder, which stands once in the template; change both together.
  script.replace(script.find("@KEY_TEXT@"), 10, key_text);
  return script;
}

std::optional<std::string> reply_message(std::string_view call_message, std::string_view answer) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // ends in the return below.
  const auto call = nlohmann::json::parse(call_message, nullptr, false);
  if (!call.is_object()) return std::nullopt;
  const auto document = call.find("document");
  const auto id = call.find("id");
  if (document == call.end() || !document->is_string() || id == call.end() || !id->is_number()) {
    return std::nullopt;
  }
  // The answer is the core's JSON text already: it goes in as it is.
  std::string message = dump({{"kind", "reply"}, {"document", *document}, {"id", *id}});
  // Reopens the object by dropping its closing brace: {"document":"ab","id":7,"kind":"reply" is
  // then followed by the answer and a new brace. The answer must be valid JSON, or the script
  // cannot parse the message and ignores it.
  message.pop_back();
  return message.append(",\"answer\":").append(answer).append("}");
}

std::optional<std::string> event_message(std::string_view event) {
  // The core's event is a JSON object with members; "kind" joins them.
  if (event.size() < 3 || event.front() != '{' || event.back() != '}') return std::nullopt;
  // Drops the event's opening brace: {"id":3} becomes {"kind":"event","id":3}. An empty object is
  // refused above because it would leave a comma before the closing brace. The event must bring no
  // "kind" of its own, since JSON.parse keeps the last of two equal names.
  return std::string("{\"kind\":\"event\",").append(event.substr(1));
}

}  // namespace shell::win32
