// The pages a window shows in place of the web application when it cannot: a document that could
// not be loaded (what failed, in the user's words, and a "Try again" button, which the page
// presses by itself once the connection is back), and a page whose content process keeps ending
// (a "Reload" button). Both load the web application again from their button, and both are
// self-contained: they need nothing from the network to be shown.
#pragma once

#include <string>
#include <string_view>

#include "shell/backend/translations.hpp"
#include "shell/url.hpp"

namespace shell {

enum class LoadFailureKind {
  unreachable,          // no connection to the server (offline, refused, timed out)
  host_not_found,       // the host name could not be resolved
  insecure_connection,  // TLS failed: the server's certificate is not trusted
  other,
};

struct LoadFailure {
  LoadFailureKind kind = LoadFailureKind::other;
  std::string address;  // what could not be loaded, as the engine reports it
  std::string detail;   // the engine's own words for the failure
};

// Whether the page of `failure` also loads `retry_address` by itself once its server can be
// reached again: only when the server could not be reached (or found) at all, and only for the
// web application's own server; a page of another site that failed keeps its button alone, so
// the window does not leave it for the application behind the user's back.
bool retries_by_itself(const LoadFailure& failure, const Url& retry_address);

// `retry_address` is what "Try again" loads; `product` names the program in the text. The page
// retries by itself when `retries_by_itself` says so. Its texts are the user's language's.
std::string load_error_page(const LoadFailure& failure, const Url& retry_address,
                            std::string_view product, const Translator& translator);

// What a window shows once its page's content process has ended twice in a short time;
// `reload_address` is what "Reload" loads.
std::string crash_page(const Url& reload_address, std::string_view product,
                       const Translator& translator);

// Text with &, <, >, " and ' replaced by character references.
std::string html_escape(std::string_view text);

}  // namespace shell
