#include "shell/backend/load_error_page.hpp"

namespace shell {
namespace {

// "host[:port]" of an address the shell can read; the address itself otherwise.
std::string server_of(const std::string& address) {
  auto url = Url::parse(address);
  if (!url) return address;
  std::string server = url->host();
  if (url->port()) server += ":" + std::to_string(*url->port());
  return server;
}

struct Wording {
  std::string heading;
  std::string explanation;  // HTML
};

// `text` translated, escaped for HTML, with "{server}" or "{address}" as strong text.
std::string explained(const Translator& t, std::string_view text, std::string_view name,
                      const std::string& value) {
  return fill(html_escape(t.translate(text)), {{name, "<strong>" + html_escape(value) + "</strong>"}});
}

Wording wording(const LoadFailure& failure, std::string_view product, const Translator& t) {
  const std::string who(product.empty() ? t.translate("The application") : std::string(product));
  auto heading = [&](std::string_view text) { return fill(t.translate(text), {{"product", who}}); };
  const std::string server = server_of(failure.address);
  const std::string check = " " + html_escape(t.translate("Check your internet connection, then try again."));
  switch (failure.kind) {
    case LoadFailureKind::unreachable:
      return {heading("{product} cannot connect"),
              explained(t, "The server at {server} could not be reached.", "server", server) +
                  check};
    case LoadFailureKind::host_not_found:
      return {heading("{product} cannot find the server"),
              explained(t, "The server {server} could not be found.", "server", server) + check};
    case LoadFailureKind::insecure_connection:
      return {heading("{product} cannot connect securely"),
              explained(t,
                        "The server at {server} presented a certificate that is not trusted, so "
                        "the connection was stopped to protect your data. Nothing was sent to it.",
                        "server", server)};
    case LoadFailureKind::other:
      break;
  }
  return {heading("{product} cannot open the page"),
          explained(t, "The page {address} could not be loaded.", "address", failure.address)};
}

// Light or dark as the desktop's theme is (the engine tells the page through
// prefers-color-scheme); in both every text has a contrast of at least 4.5:1 with its background.
constexpr std::string_view style = R"CSS(
html { color-scheme: light dark; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Cantarell, "Noto Sans", sans-serif;
  color: #1f2933; background: #f4f5f7; }
main { max-width: 34em; margin: 2em; padding: 2em 2.5em; background: #fff; border-radius: 8px;
  box-shadow: 0 1px 4px rgba(0, 0, 0, .12); }
h1 { margin: 0 0 .6em; font-size: 1.45em; font-weight: 600; }
p { margin: 0 0 1em; }
.detail { color: #616e7c; font-size: .9em; overflow-wrap: anywhere; }
button { margin-top: .5em; padding: .55em 1.6em; font: inherit; font-weight: 600; color: #fff;
  background: #2563eb; border: 0; border-radius: 5px; cursor: pointer; }
button:hover, button:focus-visible { background: #1d4ed8; }
@media (prefers-color-scheme: dark) {
  body { color: #e4e7eb; background: #18191b; }
  main { background: #26282b; box-shadow: 0 1px 4px rgba(0, 0, 0, .5); }
  .detail { color: #a8b1bb; }
  button { color: #0b1220; background: #8ab4f8; }
  button:hover, button:focus-visible { background: #aecbfa; }
}
)CSS";

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// Once the connection is back the page does what its button does, by itself: when the page is
// told it is online again, and every 15 seconds in case nobody tells it. It first asks the
// button's address for its headers (an answer of any kind, opaque across origins, means the
// server is reachable), so that it leaves only for a load that can succeed.
constexpr std::string_view retry_when_reachable =
    "<script>(function () {"
    " var address = document.getElementById('retry').dataset.address, asking = false;"
    " function ask() {"
    "  if (asking) return;"
    "  asking = true;"
    "  fetch(address, {method: 'HEAD', mode: 'no-cors', cache: 'no-store', credentials: 'omit'})"
    "   .then(function () { window.location.replace(address); },"
    " function () { asking = false; });"
    " }"
    " window.addEventListener('online', ask);"
    " window.setInterval(ask, 15000);"
    " })();</script>";

// A page of the shell: a heading, what happened (HTML), an optional detail and one button that
// loads `address`, replacing this page in the history so that failing again leaves one entry.
// With `retry_by_itself` the page also does so once the server can be reached again.
std::string shell_page(const std::string& heading, const std::string& explanation,
                       const std::string& detail, const std::string& button, const Url& address,
                       bool retry_by_itself, const Translator& t) {
  std::string page = "<!doctype html><html lang=\"" + html_escape(t.language()) +
                     "\"><head><meta charset=\"utf-8\">";
  page += "<title>" + html_escape(heading) + "</title><style>";
  page += style;
  page += "</style></head><body><main><h1>" + html_escape(heading) + "</h1>";
  page += "<p>" + explanation + "</p>";
  if (!detail.empty()) page += "<p class=\"detail\">" + html_escape(detail) + "</p>";
  page += "<button id=\"retry\" type=\"button\" autofocus data-address=\"" +
          html_escape(address.to_string()) + "\">" + html_escape(button) + "</button>";
  page +=
      "<script>document.getElementById('retry').addEventListener('click', function () {"
      " window.location.replace(this.dataset.address); });</script>";
  if (retry_by_itself) page += retry_when_reachable;
  page += "</main></body></html>";
  return page;
}

}  // namespace

bool retries_by_itself(const LoadFailure& failure, const Url& retry_address) {
  if (failure.kind != LoadFailureKind::unreachable &&
      failure.kind != LoadFailureKind::host_not_found) {
    return false;
  }
  auto failed = Url::parse(failure.address);
  return failed && failed->same_origin(retry_address);
}

std::string load_error_page(const LoadFailure& failure, const Url& retry_address,
                            std::string_view product, const Translator& translator) {
  const Wording words = wording(failure, product, translator);
  return shell_page(words.heading, words.explanation, failure.detail,
                    translator.translate("Try again"), retry_address,
                    retries_by_itself(failure, retry_address), translator);
}

std::string crash_page(const Url& reload_address, std::string_view product,
                       const Translator& translator) {
  const std::string who(product.empty() ? translator.translate("The application")
                                        : std::string(product));
  return shell_page(fill(translator.translate("{product} stopped unexpectedly"), {{"product", who}}),
                    html_escape(translator.translate(
                        "The page stopped working twice within a short time, so it was not "
                        "loaded again by itself. Reload it when you are ready.")),
                    "", translator.translate("Reload"), reload_address, false, translator);
}

}  // namespace shell
