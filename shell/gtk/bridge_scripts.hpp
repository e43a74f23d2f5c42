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

#include "shell/backend/page_script.hpp"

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
  // The page script writes every call as {"id":<n>,"cmd":...,"args":...}: the id is read from the
  // front of the text, and the text goes to the shell as it is, which reads (and checks) the
  // rest. Text of any other form is not a call and goes nowhere.
  var callFront = /^\{"id":(0|[1-9][0-9]{0,15}),"cmd":"/;
  // Sends one call; an answer that is not the shell's (none at all) leaves the call pending.
  // The shell's answer, {"ok":true,"value":...} or {"error":"...","ok":false}, reaches the page
  // with the call's id put in front, without being read and written again.
  function send(id, text, carried) {
    // The document's own origin ("null" when it is opaque, a sandboxed document's for one), and
    // its address.
    var origin = typeof window.origin === 'string' ? window.origin : 'null';
    var about = carried !== undefined
        ? {key: carried, origin: origin, url: location.href, document: documentToken}
        : {origin: origin, url: location.href, document: documentToken};
    var header;
    try { header = stringify(about); } catch (e) { return; }
    post([header, text]).then(function (reply) {
      if (typeof reply !== 'string' || reply.charAt(0) !== '{') return;
      window.dispatchEvent(new CustomEvent('__corvelShell:reply',
                                           {detail: '{"id":' + id + ',' + reply.slice(1)}));
    }, function () {});
  }
  function received(event, carried) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    var front = callFront.exec(text.slice(0, 40));
    if (front === null) return;
    var sent = key;
    if (carried !== undefined) {
      var call;
      try { call = parse(text); } catch (e) { return; }
      if (call === null || typeof call !== 'object') return;
      sent = carried(call);
    }
    send(front[1], text, sent);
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
