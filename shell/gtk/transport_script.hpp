// The GTK transport of the keyed script (shell/backend/keyed_script.hpp), which is added
// at document start to the top frame only, beside the page script in the page's own world.
//
// The keyed script runs in an isolated script world of its own, the only world in which the
// shell's message handler exists (iframes and the page's world have no window.webkit at all), so
// its objects and built-ins are its own, out of reach of the page's scripts. A call goes to the
// handler, whose promise the shell settles with its reply (with undefined when it gives none);
// the shell's events come through window.__corvelTransport.deliver, which exists in this world
// alone.
//
// The calls the page makes in one turn of its script go to the handler as one message (a lone
// call, and one over 64 Ki characters, as its own text, after those before it): each call after a
// record separator, U+001E, which JSON text never holds raw. The shell answers it with the replies
// given while it handled the calls, each after a separator too, and sends any reply given later
// through deliver. Before a message of its own (an event) it sends the replies it holds through
// deliverReplies, so that the page hears everything in the order it was given.
#pragma once

#include <string_view>

namespace shell::gtk {

inline constexpr std::string_view keyed_world = "corvel-keyed";
inline constexpr std::string_view transport_handler = "corvel";
// What stands before each call of a message that holds several, and before each reply to them.
inline constexpr char call_separator = '\x1e';

// The transport; @TEST_HOOK@ is where a test program adds senders of its own.
inline constexpr std::string_view transport_script_template = R"JS(
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.corvel;
  if (!handler) return;
  var postMessage = handler.postMessage.bind(handler);
  var afterThisTurn = window.queueMicrotask.bind(window);
  var reportsDocument = true;
  var separator = '\u001e';
  var unsafeInBatch = /[\u0000\u001e]/;
  var waiting = [];
  function receiveAll(answer) {
    if (typeof answer !== 'string') return;
    var replies = answer.split(separator);
    for (var i = 1; i < replies.length; i++) receive(replies[i]);
  }
  function flush() {
    if (waiting.length === 0) return;
    var calls = waiting;
    waiting = [];
    if (calls.length === 1) {
      postMessage(calls[0]).then(receive, function () {});
    } else {
      postMessage(separator + calls.join(separator)).then(receiveAll, function () {});
    }
  }
  function post(text) {
    // Text with the separator in it is no JSON text: it goes alone, and the shell drops it; text
    // with U+0000 in it goes alone, read (as ever) up to there.
    if (text.length > 65536 || unsafeInBatch.test(text)) {
      flush();
      postMessage(text).then(receive, function () {});
      return;
    }
    if (waiting.length === 0) afterThisTurn(flush);
    waiting.push(text);
  }
  // Replies the shell held for the calls of one message and sends ahead of a message of its own
  // settle a step later, as the replies to the message itself do.
  var settled = Promise.resolve();
  function receiveLater(answer) {
    settled.then(function () { receiveAll(answer); });
  }
  window.__corvelTransport = Object.freeze({deliver: receive, deliverReplies: receiveLater});
  @TEST_HOOK@
)JS";

}  // namespace shell::gtk
