// The GTK transport of the keyed bridge script (shell/backend/bridge_script.hpp), which is added
// at document start to the top frame only, beside the page script in the page's own world.
//
// The bridge script runs in an isolated script world of its own, the only world in which the
// shell's message handler exists (iframes and the page's world have no window.webkit at all), so
// its objects and built-ins are its own, out of reach of the page's scripts. A call goes to the
// handler, whose promise the shell settles with its reply (with undefined when it gives none);
// the shell's events come through window.__corvelBridge.deliver, which exists in this world alone.
#pragma once

#include <string_view>

namespace shell::gtk {

inline constexpr std::string_view bridge_world = "corvel-bridge";
inline constexpr std::string_view bridge_handler = "corvel";

// The transport; @TEST_HOOK@ is where a test program adds senders of its own.
inline constexpr std::string_view bridge_transport_template = R"JS(
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.corvel;
  if (!handler) return;
  var postMessage = handler.postMessage.bind(handler);
  var reportsDocument = true;
  function post(text) { postMessage(text).then(receive, function () {}); }
  window.__corvelBridge = Object.freeze({deliver: receive});
  @TEST_HOOK@
)JS";

}  // namespace shell::gtk
