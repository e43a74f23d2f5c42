// The keyed bridge script of the GTK bridge, injected at document start into the top frame only,
// beside the page script (page_script.hpp) in the page's own world.
//
// The bridge script runs in an isolated script world of its own, the only world in which the
// shell's message handler exists (iframes and the page's world have no window.webkit at all). It
// holds the run's key, adds it and the document's own origin and address to each call, and sends
// the call to the shell; the answer returns to the page as a "__corvelShell:reply" event. Its
// objects and built-ins are its own, out of reach of the page's scripts.
#pragma once

#include <string_view>

#include "page_script.hpp"

namespace shell::gtk {

inline constexpr std::string_view bridge_world = "corvel-bridge";
inline constexpr std::string_view bridge_handler = "corvel";

// The bridge script is this text with @KEY@ replaced by the key as a JSON string.
inline constexpr std::string_view bridge_script_template = R"JS(
(function () {
  'use strict';
  var key = @KEY@;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.corvel;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var location = window.location;
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var documentToken = Array.prototype.map.call(bytes, function (b) {
    return (b < 16 ? '0' : '') + b.toString(16);
  }).join('');
  function toPage(type, value) {
    window.dispatchEvent(new CustomEvent(type, {detail: stringify(value)}));
  }
  function isCall(call) {
    return call !== null && typeof call === 'object' && typeof call.id === 'number' &&
        typeof call.cmd === 'string' && call.args !== null && typeof call.args === 'object' &&
        !Array.isArray(call.args);
  }
  // Sends one call; an answer that is not the shell's (none at all) leaves the call pending.
  function send(call, carried) {
    // The document's own origin ("null" when it is opaque, a sandboxed document's for one), and
    // its address.
    var origin = typeof window.origin === 'string' ? window.origin : 'null';
    var message = {origin: origin, url: location.href, document: documentToken,
                   command: call.cmd, args: call.args};
    if (carried !== undefined) message.key = carried;
    var text;
    try { text = stringify(message); } catch (e) { return; }
    post(text).then(function (reply) {
      if (typeof reply !== 'string') return;
      var answer;
      try { answer = parse(reply); } catch (e) { return; }
      if (answer === null || typeof answer !== 'object') return;
      if (answer.ok === true) {
        toPage('__corvelShell:reply', {id: call.id, ok: true, value: answer.value});
      } else if (answer.ok === false) {
        toPage('__corvelShell:reply', {id: call.id, ok: false, error: String(answer.error)});
      }
    }, function () {});
  }
  function received(event, carried) {
    if (typeof event.detail !== 'string') return;
    var call;
    try { call = parse(event.detail); } catch (e) { return; }
    if (isCall(call)) send(call, carried === undefined ? key : carried(call));
  }
  window.addEventListener('__corvelShell:call', function (event) { received(event); });
  @TEST_HOOK@
  window.__corvelBridge = Object.freeze({
    deliver: function (text) {
      var message = parse(text);
      if (message.document !== documentToken) return;
      toPage('__corvelShell:event', {handler: message.handler, event: message.event,
                                     id: message.id, payload: message.payload});
    }
  });
})();
)JS";

}  // namespace shell::gtk
