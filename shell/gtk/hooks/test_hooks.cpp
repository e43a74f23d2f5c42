// The hooks of a test program: it trusts the loopback fixture's certificate, hands the bridge key
// to the test that started it, lets pages send calls with a key of their choosing, and prints
// what tests cannot see otherwise (error pages, navigations asked for, drag-and-drop events) as
// "shell-test:" lines.
#include "test_hooks.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "drag_drop_event.hpp"
#include "gobject_ptr.hpp"

namespace shell::gtk::test_hooks {
namespace {

// A "__corvelShell:test-raw" call carries the key the page names in its "key" member (none when
// it names none), so that tests can show what a wrong key gets. It runs in the keyed script's
// world, whose JSON is its own.
constexpr std::string_view test_raw_calls = R"JS(
  window.addEventListener('__corvelShell:test-raw', function (event) {
    if (typeof event.detail !== 'string') return;
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (call === null || typeof call !== 'object') return;
    send(JSON.stringify({id: call.id, cmd: call.cmd, args: call.args}),
         typeof call.key === 'string' ? JSON.stringify(call.key) : undefined);
  });
)JS";

void print_line(const std::string& line) {
  std::printf("shell-test: %s\n", line.c_str());
  std::fflush(stdout);
}

const char* kind_name(LoadFailureKind kind) {
  switch (kind) {
    case LoadFailureKind::unreachable:
      return "unreachable";
    case LoadFailureKind::host_not_found:
      return "host-not-found";
    case LoadFailureKind::insecure_connection:
      return "insecure-connection";
    case LoadFailureKind::other:
      break;
  }
  return "other";
}

// The text of each error page is printed once it is on screen: the page's own load is followed
// from its commit to its end.
class ErrorPages {
 public:
  enum class Showing { nothing, loading, committed };

  void loading() { showing_ = Showing::loading; }

  void load_changed(WebKitWebView* view, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED && showing_ == Showing::loading) {
      showing_ = Showing::committed;
    } else if (event == WEBKIT_LOAD_FINISHED && showing_ == Showing::committed) {
      showing_ = Showing::nothing;
      webkit_web_view_evaluate_javascript(view, "document.body.innerText", -1, nullptr, nullptr,
                                          nullptr, print_page_text, nullptr);
    }
  }

 private:
  static void print_page_text(GObject* view, GAsyncResult* result, gpointer) {
    auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
    if (!value) return;
    GCharPtr text(jsc_value_to_string(value.get()));
    print_line("error-page " + nlohmann::json(text.get()).dump());
  }

  Showing showing_ = Showing::nothing;
};

const char* navigation_type_name(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return "link";
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return "form";
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return "back-forward";
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return "reload";
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return "form-resubmitted";
    case WEBKIT_NAVIGATION_TYPE_OTHER:
      break;
  }
  return "other";
}

constexpr char error_pages_key[] = "shell-test-error-pages";

ErrorPages* error_pages(WebKitWebView* view) {
  return static_cast<ErrorPages*>(g_object_get_data(G_OBJECT(view), error_pages_key));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  static_cast<ErrorPages*>(data)->load_changed(view, event);
}

}  // namespace

std::string_view keyed_script_addition() { return test_raw_calls; }

// The key goes to the test that started the program, through the pipe it names in
// CORVEL_TEST_KEY_FD, and nowhere else (no output stream, no file).
void opened(std::string_view bridge_key) {
  const char* named = std::getenv("CORVEL_TEST_KEY_FD");
  if (named == nullptr) return;
  const int fd = std::atoi(named);
  if (fd <= 2) return;
  const std::string line = std::string(bridge_key) + "\n";
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

// The fixture's certificate is trusted for the fixture's hosts only.
void web_context_made(WebKitWebContext* context) {
  GError* raw_error = nullptr;
  GTlsCertificate* certificate =
      g_tls_certificate_new_from_file(SHELL_TEST_CERTIFICATE, &raw_error);
  GErrorPtr error(raw_error);
  if (!certificate) return;
  auto owned = GObjectPtr<GTlsCertificate>::adopt(certificate);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    webkit_web_context_allow_tls_certificate_for_host(context, owned.get(), host);
  }
}

void spell_checking_set(WebKitWebContext* context) {
  nlohmann::json languages = nlohmann::json::array();
  if (const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context)) {
    for (; *loaded != nullptr; ++loaded) languages.push_back(*loaded);
  }
  print_line(std::string("spell-checking ") +
             (webkit_web_context_get_spell_checking_enabled(context) ? "on " : "off ") +
             languages.dump());
}

void watch_error_pages(WebKitWebView* view) {
  ErrorPages* pages = attach(view, error_pages_key, std::make_unique<ErrorPages>());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), pages);
}

void load_failed(WebKitWebView* view, LoadFailureKind kind, const char* uri) {
  print_line(std::string("load-failed ") + kind_name(kind) + " " + (uri ? uri : ""));
  if (ErrorPages* pages = error_pages(view)) pages->loading();
}

void web_process_ended(WebKitWebView* view, CrashRecovery::Action action) {
  const bool reload = action == CrashRecovery::Action::reload;
  print_line(std::string("web-process-ended ") + (reload ? "reload" : "crash-page"));
  if (ErrorPages* pages = error_pages(view); pages && !reload) pages->loading();
}

// Every navigation the view is asked about, in the order the engine asks: a page's navigations are
// asked for in the order the page started them, so a test can tell that one did not happen by a
// later one that did.
void navigation_asked(WebKitPolicyDecisionType type, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* target = webkit_navigation_action_get_frame_name(action);
  const nlohmann::json asked = {
      {"window", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new" : "this"},
      {"type", navigation_type_name(webkit_navigation_action_get_navigation_type(action))},
      {"user", webkit_navigation_action_is_user_gesture(action) != FALSE},
      {"target", target ? target : ""},
      {"uri", uri ? uri : ""}};
  print_line("navigation " + asked.dump());
}

void drag_drop_reported(std::string_view window_label, const DragDropEvent& event) {
  ShellEvent shown = drag_drop_event(window_label, event);
  print_line("event " + shown.name + " " + shown.payload.dump());
}

}  // namespace shell::gtk::test_hooks
