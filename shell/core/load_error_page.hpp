// The page a window shows instead of a document that could not be loaded: what failed, in the
// user's words, and a "Try again" button that loads the web application again. Self-contained:
// it needs nothing from the network.
#pragma once

#include <string>
#include <string_view>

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

// `retry_address` is what "Try again" loads; `product` names the program in the text.
std::string load_error_page(const LoadFailure& failure, const Url& retry_address,
                            std::string_view product);

// Text with &, <, >, " and ' replaced by character references.
std::string html_escape(std::string_view text);

}  // namespace shell
