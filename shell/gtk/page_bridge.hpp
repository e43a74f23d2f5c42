// The page-to-host call bridge of a WebKitGTK webview: the page script and the keyed bridge
// script (shell/backend/bridge_script.hpp, with bridge_transport.hpp's transport) in the top frame,
// and the shell's message handler, which exists in the bridge script's isolated world only.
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

// Where the handler sends each message of the bridge script, and the way to answer it.
using BridgeSink = std::function<void(std::string_view message, const PageReply& reply)>;

class PageBridge {
 public:
  // Adds the scripts and the handler to the view's user content manager.
  static Result<std::unique_ptr<PageBridge>> create(WebKitWebView* view, std::string_view key,
                                                    BridgeSink sink);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Sends, ahead of a message of the shell's own, the replies held for the calls being handled:
  // the page hears every message in the order the shell gave it.
  void send_held_replies();

 private:
  PageBridge(WebKitWebView* view, WebKitUserContentManager* manager, BridgeSink sink);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data);
  // The calls of one message that holds several (bridge_transport.hpp).
  void take_calls(std::string_view calls, WebKitScriptMessageReply* reply, JSCContext* context);

  WebKitWebView* view_;                 // the view that owns this bridge
  PendingReplies* handling_ = nullptr;  // the replies of the calls being handled
  GObjectPtr<WebKitUserContentManager> manager_;
  BridgeSink sink_;
  gulong handler_id_ = 0;
};

// Installs a bridge that hands the calls of the webview to `sink`. The bridge lives as long as
// the view.
Status install_page_bridge(WebKitWebView* view, std::string_view key, BridgeSink sink);

// Hands `message` (the core's text) to the bridge script of the view's current document.
void deliver_to_bridge(WebKitWebView* view, std::string_view message);

}  // namespace shell::gtk
