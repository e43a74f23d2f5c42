#include "load_errors.hpp"

#include <memory>
#include <optional>

#include "gobject_ptr.hpp"
#include "shell/backend/crash_recovery.hpp"
#include "shell/backend/load_error_page.hpp"
#include "test_hooks.hpp"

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
    test_hooks::load_failed(view, *kind, uri);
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
    test_hooks::web_process_ended(view, action);
  }

 private:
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

}  // namespace

void show_load_errors(WebKitWebView* view, Url retry_address, std::string product) {
  auto owned = std::make_unique<LoadErrors>(std::move(retry_address), std::move(product));
  LoadErrors* errors = owned.get();
  g_object_set_data_full(G_OBJECT(view), "shell-load-errors", owned.release(), [](gpointer data) {
    std::unique_ptr<LoadErrors> dropped(static_cast<LoadErrors*>(data));
  });
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), errors);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), errors);
  test_hooks::watch_error_pages(view);
}

}  // namespace shell::gtk
