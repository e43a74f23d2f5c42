/*
 * Turns a window entry into the address to load: a full Url passes through as it is, an AppPath is
 * resolved against the configured web app or the local content host.
 */
#include "local_content.hpp"
#include "shell/config.hpp"

namespace shell {

Result<Url> window_address(const WindowEntry& entry, const AppConfig& config) {
  if (const auto* absolute = std::get_if<Url>(&entry.url)) return *absolute;
  const std::string& path = std::get<AppPath>(entry.url).path;
  Url base;
  if (config.web_app_url) {
    base = *config.web_app_url;
  } else {
    auto local = Url::parse(std::string(entry.use_https_scheme ? "https://" : "http://") +
                            std::string(local_content_host) + "/");
    if (!local) return local.error();
    base = *local;
  }
  // The start page keeps the bare base address, without "index.html" in its path.
  if (path == "index.html") return base;
  return base.resolve(path);
}

}  // namespace shell
