// The keyed half of the call bridge, the same on every platform: added at document start to the
// top-level document beside the page script (page_script.hpp), it holds the run's key, gives the
// document a token of its own, and carries calls to the shell and the shell's messages back to
// the page. A backend only fills the transport slot with how its engine moves text.
//
// A call: the page script's text {"id":<n>,"cmd":"...","args":{...}} is checked at its front and
// goes to the shell as one message, written by hand around the page's own text (never read and
// written again, and no function of the page ever sees anything that holds the key):
//   {"key":<key>,"origin":<origin>,"url":<url>,"document":"<token>","id":<n>,"command":...,"args":...}
// where origin and url are the document's report of itself, or "" where the engine tells the
// shell where a message comes from.
//
// The shell's messages, written whole by the core (wire_message.hpp), are for one document:
//   {"kind":"reply","document":"<token>","id":<n>,"answer":{"ok":true,"value":...}}
//   {"kind":"event","document":"<token>","handler":<n>,"event":"...","id":<n>,"payload":...}
// Any other document, and any other text, drops them. A reply reaches the page as a
// "__corvelShell:reply" window event, an event as a "__corvelShell:event" window event.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// @TRANSPORT@ is the backend's code, run first inside the script's function. It returns from it
// where the document has no bridge, and defines:
//   post(text)       sends one message to the shell;
//   reportsDocument  whether messages carry the document's own origin and address;
// and hands every message of the shell to receive(text), which ignores anything else. A test
// program's transport may add senders of its own that call send(text, sentKey) (see below).
// @KEY_TEXT@ becomes a string literal holding the key as JSON text.
inline constexpr std::string_view keyed_script_template = R"JS(
(function () {
  'use strict';
  @TRANSPORT@
  var keyText = @KEY_TEXT@;
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var location = window.location;
  var PageEvent = CustomEvent;
  var dispatch = window.dispatchEvent.bind(window);
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var documentToken = '';
  for (var i = 0; i < bytes.length; i++) {
    documentToken += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
  }
  function toPage(type, detail) {
    dispatch(new PageEvent(type, {detail: detail}));
  }
  // The page script writes every call as {"id":<n>,"cmd":"...","args":{...}}: the id is read from
  // the front of the text, and the rest goes to the shell as it is, which reads (and checks) it.
  // Text of any other form is not a call and goes nowhere.
  var callFront = /^\{"id":(0|[1-9][0-9]{0,15}),"cmd":"/;
  // Sends the call `text` carrying `sentKey`, the key as JSON text; a test program's own sender
  // may give none, which leaves the key out.
  function send(text, sentKey) {
    if (typeof text !== 'string') return;
    var front = callFront.exec(text.slice(0, 40));
    if (front === null) return;
    var about = '"origin":"","url":""';
    if (reportsDocument) {
      // The document's own origin ("null" when it is opaque, a sandboxed document's for one),
      // and its address.
      var origin = typeof window.origin === 'string' ? window.origin : 'null';
      about = '"origin":' + stringify(origin) + ',"url":' + stringify(String(location.href));
    }
    post('{' + (sentKey === undefined ? '' : '"key":' + sentKey + ',') + about +
         ',"document":"' + documentToken + '","id":' + front[1] + ',"command":"' +
         text.slice(front[0].length));
  }
  window.addEventListener('__corvelShell:call', function (event) { send(event.detail, keyText); });
  // A reply the shell wrote, with a successful answer: it reaches the page with the call's id
  // put in front, without being read and written again.
  var replyFront =
      /^(\{"kind":"reply","document":"([0-9a-f]{32})","id":(0|[1-9][0-9]{0,15}),"answer":)\{"ok":true[,}]/;
  function receive(text) {
    if (typeof text !== 'string') return;
    var front = replyFront.exec(text.slice(0, 120));
    if (front !== null) {
      if (front[2] !== documentToken || text.slice(-2) !== '}}') return;
      toPage('__corvelShell:reply',
             '{"id":' + front[3] + ',' + text.slice(front[1].length + 1, -1));
      return;
    }
    var message;
    try { message = parse(text); } catch (e) { return; }
    if (message === null || typeof message !== 'object' || message.document !== documentToken) {
      return;
    }
    if (message.kind === 'reply') {
      var answer = message.answer;
      if (answer === null || typeof answer !== 'object') return;
      if (answer.ok === true) {
        toPage('__corvelShell:reply', stringify({id: message.id, ok: true, value: answer.value}));
      } else if (answer.ok === false) {
        toPage('__corvelShell:reply',
               stringify({id: message.id, ok: false, error: String(answer.error)}));
      }
    } else if (message.kind === 'event') {
      toPage('__corvelShell:event', stringify({handler: message.handler, event: message.event,
                                               id: message.id, payload: message.payload}));
    }
  }
})();
)JS";

// The keyed script of this run: the template with `transport` in its slot and `key` in place.
std::string keyed_script(std::string_view key, std::string_view transport);

}  // namespace shell
