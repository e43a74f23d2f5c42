/*
 * Sorts a GError by its domain first and then, for GIO and WebKit errors, by its code; codes not
 * named here become `other`, so a real failure still gets a page.
 */
#include "load_errors.hpp"

namespace shell::gtk {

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
  // WebKit reports stopped loads in its own domains as well as through GIO's cancelled code, so
  // both places must give nullopt.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return std::nullopt;
  }
  return LoadFailureKind::other;
}

}  // namespace shell::gtk
