#include "page_transport.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "gtk_platform.hpp"
#include "shell/backend/keyed_script.hpp"
#include "shell/backend/page_script.hpp"
#include "test_hooks.hpp"
#include "transport_script.hpp"
#include "webkit_handles.hpp"

namespace shell::gtk {
namespace {

constexpr char transport_data_key[] = "corvel-page-transport";

// The keyed script for this run: the core's, with this transport (and a test program's
// addition).
std::string keyed_script(std::string_view key) {
  std::string transport(transport_script_template);
  transport.replace(transport.find("@TEST_HOOK@"), 11, test_hooks::keyed_script_addition());
  return shell::keyed_script(key, transport);
}

void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
  const std::string text(source);
  const UserScriptPtr script(
      world == nullptr
          ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// Hands `message` to the function `receiver` of the keyed script of the view's current
// document.
void evaluate_in_keyed_world(WebKitWebView* view, std::string_view receiver,
                             std::string_view message) {
  const std::string script = "window.__corvelTransport && window.__corvelTransport." +
                             std::string(receiver) + "(" +
                             nlohmann::json(std::string(message))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             ")";
  const std::string world(keyed_world);
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      world.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// One reference to a pending answer, with the JavaScript context its value is made in.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectPtr<JSCContext>::share(context)) {}

  void answer(std::string_view text) {
    // The string is made from the text where it is, at once: no copy of it is needed.
    const GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
    auto value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  ScriptMessageReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

}  // namespace

// The answers to the calls of one message that holds several: those given while the calls are
// handled go back together as the message's reply; any given later goes to the view's document as
// the shell's other messages do (nowhere once the view is gone).
class PendingReplies {
 public:
  PendingReplies(WebKitScriptMessageReply* reply, JSCContext* context, WebKitWebView* view)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectPtr<JSCContext>::share(context)) {
    g_weak_ref_init(&view_, view);
  }
  ~PendingReplies() { g_weak_ref_clear(&view_); }
  PendingReplies(const PendingReplies&) = delete;
  PendingReplies& operator=(const PendingReplies&) = delete;

  void answer(std::string_view text) {
    if (reply_) {
      given_.emplace_back(text);
      return;
    }
    auto view =
        GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view_)));
    if (view) deliver_to_transport(view.get(), text);
  }

  // The answers given so far go to the document now, ahead of a message of the shell's own.
  void deliver_given(WebKitWebView* view) {
    if (!given_.empty()) evaluate_in_keyed_world(view, "deliverReplies", take_given());
  }

  // The answers given so far as the message's reply.
  void send() {
    PendingReply(reply_.get(), context_.get()).answer(take_given());
    reply_.reset();
    context_.reset();
  }

 private:
  // The answers given so far, each after a separator.
  std::string take_given() {
    std::size_t size = 0;
    for (const std::string& text : given_) size += text.size() + 1;
    std::string replies;
    replies.reserve(size);
    for (const std::string& text : given_) replies.append(1, call_separator).append(text);
    given_.clear();
    return replies;
  }

  ScriptMessageReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
  GWeakRef view_;
  std::vector<std::string> given_;
};

PageTransport::PageTransport(WebKitWebView* view, WebKitUserContentManager* manager,
                             TransportSink sink)
    : view_(view),
      manager_(GObjectPtr<WebKitUserContentManager>::share(manager)),
      sink_(std::move(sink)) {}

PageTransport::~PageTransport() {
  if (handler_id_ != 0) g_signal_handler_disconnect(manager_.get(), handler_id_);
}

Result<std::unique_ptr<PageTransport>> PageTransport::create(WebKitWebView* view,
                                                             std::string_view key,
                                                             TransportSink sink) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  std::unique_ptr<PageTransport> transport(new PageTransport(view, manager, std::move(sink)));
  const std::string handler(transport_handler);
  const std::string world(keyed_world);
  // Connected before the handler exists, so that no message can come unheard.
  const std::string signal = "script-message-with-reply-received::" + handler;
  transport->handler_id_ =
      g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), transport.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          manager, handler.c_str(), world.c_str())) {
    return errors::platform("cannot register the bridge's message handler");
  }
  add_script(manager, page_script, nullptr);
  add_script(manager, keyed_script(key), world.c_str());
  return transport;
}

gboolean PageTransport::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  // A message that is not text is not the keyed script's: it gets no answer. (WebKit settles
  // the sender's promise with undefined once the reply is released, which the keyed script
  // treats as no answer.)
  if (!jsc_value_is_string(value)) return TRUE;
  try {
    GCharPtr text(jsc_value_to_string(value));
    if (text.get()[0] == call_separator) {
      static_cast<PageTransport*>(data)->take_calls(text.get() + 1, reply,
                                                    jsc_value_get_context(value));
      return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    static_cast<PageTransport*>(data)->sink_(
        text.get(), [pending](std::string_view answer) { pending->answer(answer); });
  } catch (...) {
    // Nothing may unwind into WebKit; the call stays unanswered.
  }
  return TRUE;
}

void PageTransport::take_calls(std::string_view calls, WebKitScriptMessageReply* reply,
                               JSCContext* context) {
  auto replies = std::make_shared<PendingReplies>(reply, context, view_);
  handling_ = replies.get();
  try {
    for (;;) {
      const std::size_t end = calls.find(call_separator);
      sink_(calls.substr(0, end), [replies](std::string_view answer) { replies->answer(answer); });
      if (end == std::string_view::npos) break;
      calls.remove_prefix(end + 1);
    }
  } catch (...) {
    handling_ = nullptr;
    throw;
  }
  handling_ = nullptr;
  replies->send();
}

void PageTransport::send_held_replies() {
  if (handling_ != nullptr) handling_->deliver_given(view_);
}

Status install_page_transport(WebKitWebView* view, std::string_view key, TransportSink sink) {
  auto transport = PageTransport::create(view, key, std::move(sink));
  if (!transport) return transport.error();
  g_object_set_data_full(G_OBJECT(view), transport_data_key, transport->release(),
                         [](gpointer owned) { delete static_cast<PageTransport*>(owned); });
  return Status::ok();
}

void deliver_to_transport(WebKitWebView* view, std::string_view message) {
  if (auto* transport = attached<PageTransport>(view, transport_data_key))
    transport->send_held_replies();
  evaluate_in_keyed_world(view, "deliver", message);
}

}  // namespace shell::gtk
