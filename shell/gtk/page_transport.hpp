// The page transport of a WebKitGTK webview, its end of the call bridge: the page script and the
// keyed script (shell/backend/keyed_script.hpp, with transport_script.hpp's transport) in the top
// frame, and the shell's message handler, which exists in the keyed script's isolated world only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gobject_ptr.hpp"
#include "shell/backend/platform.hpp"

namespace shell::gtk {

class PendingReplies;

// Where the handler sends each message of the keyed script, and the way to answer it.
using TransportSink = std::function<void(std::string_view message, const PageReply& reply)>;

class PageTransport {
 public:
  // Adds the scripts and the handler to the view's user content manager.
  static Result<std::unique_ptr<PageTransport>> create(WebKitWebView* view, std::string_view key,
                                                       TransportSink sink);
  ~PageTransport();
  PageTransport(const PageTransport&) = delete;
  PageTransport& operator=(const PageTransport&) = delete;

  // Sends, ahead of a message of the shell's own, the replies held for the calls being handled:
  // the page hears every message in the order the shell gave it.
  void send_held_replies();

 private:
  PageTransport(WebKitWebView* view, WebKitUserContentManager* manager, TransportSink sink);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data);
  // The calls of one message that holds several (transport_script.hpp).
  void take_calls(std::string_view calls, WebKitScriptMessageReply* reply, JSCContext* context);

  WebKitWebView* view_;                 // the view that owns this transport
  PendingReplies* handling_ = nullptr;  // the replies of the calls being handled
  GObjectPtr<WebKitUserContentManager> manager_;
  TransportSink sink_;
  gulong handler_id_ = 0;
};

// Installs a transport that hands the calls of the webview to `sink`. The transport lives as long
// as the view.
Status install_page_transport(WebKitWebView* view, std::string_view key, TransportSink sink);

// Hands `message` (the core's text) to the keyed script of the view's current document.
void deliver_to_transport(WebKitWebView* view, std::string_view message);

}  // namespace shell::gtk
