// The page-facing half of the call bridge, the same on every platform: it gives the top-level
// document window.__corvelShell, whose invoke(command, args) answers with a promise and whose
// listen(event, handler) registers a listener. It knows no key: it hands each call as JSON text in
// a "__corvelShell:call" window event to the backend's keyed script, and takes answers and
// events back from it as "__corvelShell:reply" and "__corvelShell:event" window events.
#pragma once

#include <string_view>

namespace shell {

inline constexpr std::string_view page_script = R"JS(
(function () {
  'use strict';
  if (window.__corvelShell) return;
  var calls = new Map();
  var callbacks = new Map();
  var nextCall = 1;
  var nextCallback = 1;
  window.addEventListener('__corvelShell:reply', function (event) {
    if (typeof event.detail !== 'string') return;
    var answer;
    try { answer = JSON.parse(event.detail); } catch (e) { return; }
    var pending = answer && calls.get(answer.id);
    if (!pending) return;
    calls.delete(answer.id);
    if (answer.ok === true) pending.resolve(answer.value);
    else pending.reject(String(answer.error));
  });
  window.addEventListener('__corvelShell:event', function (event) {
    if (typeof event.detail !== 'string') return;
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    var handler = message && callbacks.get(message.handler);
    if (handler) handler({event: message.event, id: message.id, payload: message.payload});
  });
  // Text with a lone surrogate has no UTF-8 form for the shell to read: such a call fails here.
  // JSON writes a lone surrogate (and only that) as an escape from \ud800 to \udfff, which is
  // looked for in the text; a backslash before it that is itself escaped does not count.
  var loneSurrogate = /(?:^|[^\\])(?:\\\\)*\\ud[89a-f][0-9a-f]{2}/;
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      if (typeof command !== 'string') throw new TypeError('a command name is a string');
      if (args === undefined) args = {};
      if (args === null || typeof args !== 'object' || Array.isArray(args)) {
        throw new TypeError('the arguments of a command are an object');
      }
      var text = JSON.stringify({id: nextCall, cmd: command, args: args});
      if (text.indexOf('\\ud') !== -1 && loneSurrogate.test(text)) {
        throw new TypeError('a call holds text that is not well formed');
      }
      // What is sent is what JSON makes of the arguments (a Date becomes text): that must be an
      // object too, or the call would go nowhere and never settle. It begins right after the
      // call's front, {"id":<n>,"cmd":<command>,"args":.
      var front = JSON.stringify({id: nextCall, cmd: command});
      if (text.charAt(front.length + 7) !== '{') {
        throw new TypeError('the arguments of a command are an object');
      }
      var id = nextCall++;
      calls.set(id, {resolve: resolve, reject: reject});
      window.dispatchEvent(new CustomEvent('__corvelShell:call', {detail: text}));
    });
  }
  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return Promise.reject(new TypeError('a handler is a function'));
    }
    var id = nextCallback++;
    callbacks.set(id, handler);
    return invoke('plugin:event|listen', {event: event, target: {kind: 'Any'}, handler: id}).then(
      function (eventId) {
        return function unlisten() {
          callbacks.delete(id);
          return invoke('plugin:event|unlisten', {event: event, eventId: eventId});
        };
      },
      function (error) { callbacks.delete(id); throw error; });
  }
  Object.defineProperty(window, '__corvelShell', {
    value: Object.freeze({invoke: invoke, listen: listen}),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";

}  // namespace shell
