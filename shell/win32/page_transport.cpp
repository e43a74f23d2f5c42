#include "page_transport.hpp"

#include "shell/backend/keyed_script.hpp"

namespace shell::win32 {
namespace {

// The transport of the core's keyed script: WebView2's web messages, in the top-level document
// only. The shell learns where a call comes from from the runtime, not from the document.
constexpr std::string_view transport_script = R"JS(
  if (window !== window.top) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var postMessage = webview.postMessage.bind(webview);
  var reportsDocument = false;
  function post(text) { postMessage(text); }
  webview.addEventListener('message', function (event) { receive(event.data); });
)JS";

}  // namespace

std::string keyed_script(std::string_view key) {
  return shell::keyed_script(key, transport_script);
}

}  // namespace shell::win32
