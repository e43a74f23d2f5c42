#include "load_errors.hpp"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "crash_recovery.hpp"
#include "gobject_ptr.hpp"
#include "load_error_page.hpp"

namespace shell::gtk {
namespace {

// What the user is told about a failure; none for loads that were stopped on purpose (another
// navigation, a response that is not shown), which WebKit ends without an error page too.
std::optional<LoadFailureKind> failure_kind(const GError* error) {
  if (error->domain == G_TLS_ERROR) return LoadFailureKind::insecure_connection;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::host_not_found;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailureKind::host_not_found;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_PROXY_FAILED:
        return LoadFailureKind::unreachable;
      default:
        return LoadFailureKind::other;
    }
  }
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return std::nullopt;
  }
  return LoadFailureKind::other;
}

#if defined(SHELL_TEST_HOOKS)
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
#endif

class LoadErrors {
 public:
  LoadErrors(Url retry_address, std::string product)
      : retry_address_(std::move(retry_address)), product_(std::move(product)) {}

  gboolean failed(WebKitWebView* view, const gchar* uri, const GError* error) {
    std::optional<LoadFailureKind> kind = failure_kind(error);
    if (!kind) return FALSE;
    std::string page = load_error_page(LoadFailure{*kind, uri ? uri : "", error->message},
                                       retry_address_, product_);
    // Shown in place of the failed document, under its address, as WebKit's own page would be.
    webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
#if defined(SHELL_TEST_HOOKS)
    std::printf("shell-test: load-failed %s %s\n", kind_name(*kind), uri ? uri : "");
    std::fflush(stdout);
    showing_ = Showing::loading;
#endif
    return TRUE;
  }

  void process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
    // Ended on the program's own request: nothing to recover from.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const auto action = recovery_.process_ended(CrashRecovery::Clock::now());
    const std::string address = retry_address_.to_string();
    if (action == CrashRecovery::Action::reload) {
      webkit_web_view_load_uri(view, address.c_str());
    } else {
      const std::string page = crash_page(retry_address_, product_);
      webkit_web_view_load_alternate_html(view, page.c_str(), "about:blank", nullptr);
    }
#if defined(SHELL_TEST_HOOKS)
    std::printf("shell-test: web-process-ended %s\n",
                action == CrashRecovery::Action::reload ? "reload" : "crash-page");
    std::fflush(stdout);
    if (action != CrashRecovery::Action::reload) showing_ = Showing::loading;
#endif
  }

#if defined(SHELL_TEST_HOOKS)
  // Test builds print the text of each error page once it is on screen.
  void load_changed(WebKitWebView* view, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED && showing_ == Showing::loading) {
      showing_ = Showing::committed;
    } else if (event == WEBKIT_LOAD_FINISHED && showing_ == Showing::committed) {
      showing_ = Showing::nothing;
      webkit_web_view_evaluate_javascript(view, "document.body.innerText", -1, nullptr, nullptr,
                                          nullptr, print_page_text, nullptr);
    }
  }
#endif

 private:
#if defined(SHELL_TEST_HOOKS)
  static void print_page_text(GObject* view, GAsyncResult* result, gpointer) {
    auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
    if (!value) return;
    GCharPtr text(jsc_value_to_string(value.get()));
    std::printf("shell-test: error-page %s\n", nlohmann::json(text.get()).dump().c_str());
    std::fflush(stdout);
  }

  enum class Showing { nothing, loading, committed };
  Showing showing_ = Showing::nothing;
#endif
  Url retry_address_;
  std::string product_;
  CrashRecovery recovery_;
};

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                        gpointer data) {
  return static_cast<LoadErrors*>(data)->failed(view, uri, error);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  static_cast<LoadErrors*>(data)->process_ended(view, reason);
}

#if defined(SHELL_TEST_HOOKS)
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  static_cast<LoadErrors*>(data)->load_changed(view, event);
}
#endif

}  // namespace

void show_load_errors(WebKitWebView* view, Url retry_address, std::string product) {
  auto owned = std::make_unique<LoadErrors>(std::move(retry_address), std::move(product));
  LoadErrors* errors = owned.get();
  g_object_set_data_full(G_OBJECT(view), "shell-load-errors", owned.release(), [](gpointer data) {
    std::unique_ptr<LoadErrors> dropped(static_cast<LoadErrors*>(data));
  });
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), errors);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), errors);
#if defined(SHELL_TEST_HOOKS)
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), errors);
#endif
}

}  // namespace shell::gtk
