/*
 * Builds one string of browser switches for a window: the entry's own text if it has any, else the
 * built-in defaults followed by a checked proxy switch.
 */
#include "shell/backend/browser_arguments.hpp"

namespace shell {

Result<std::string> browser_arguments(const WindowEntry& entry) {
  // This text replaces the defaults, and proxy_url is then neither used nor checked.
  if (entry.additional_browser_args) return *entry.additional_browser_args;

  std::string arguments(disabled_runtime_features);
  arguments += autoplay_argument;
  if (entry.proxy_url) {
    const Url& proxy = *entry.proxy_url;
    if (proxy.scheme() != "http" && proxy.scheme() != "socks5") {
      return Error{ErrorKind::invalid_argument,
                   "unsupported proxy scheme \"" + proxy.scheme() +
                       "\" (only http and socks5 proxies are supported)"};
    }
    auto port = proxy.effective_port();
    if (!port) {
      return Error{ErrorKind::invalid_argument,
                   "the proxy address " + proxy.to_string() + " names no port"};
    }
    arguments +=
        " --proxy-server=" + proxy.scheme() + "://" + proxy.host() + ":" + std::to_string(*port);
  }
  return arguments;
}

}  // namespace shell
