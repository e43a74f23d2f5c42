#include "site_strip.hpp"

#include <string>

namespace shell {

std::optional<SiteStrip> site_strip_for(std::string_view address, const Url& app, bool shell_page) {
  if (shell_page || address.empty()) return std::nullopt;
  // A blob: document is of the origin of the address inside it.
  if (address.starts_with("blob:")) return site_strip_for(address.substr(5), app, false);
  const Result<Url> url = Url::parse(address);
  if (!url) {
    // A document without an origin of its own (about:blank, data:): named by what its address
    // starts with, never by what follows, which the page wrote.
    const std::size_t colon = address.find(':');
    SiteStrip strip;
    if (colon == std::string_view::npos) {
      strip.origin = "about:blank";
    } else if (address.starts_with("about:")) {
      strip.origin = std::string(address.substr(0, address.find_first_of("?#")));
    } else {
      strip.origin = std::string(address.substr(0, colon + 1));
    }
    return strip;
  }
  if (url->same_origin(app)) return std::nullopt;
  SiteStrip strip;
  strip.origin = url->origin();
  strip.host_begin = url->scheme().size() + 3;
  strip.host_length = url->host().size();
  strip.not_secure = url->scheme() == "http";
  if (url->scheme() == "https" || url->scheme() == "http") strip.open_address = url->to_string();
  return strip;
}

SiteStripTexts site_strip_texts(const Translator& translator, std::string_view product) {
  SiteStripTexts texts;
  texts.back = product.empty()
                   ? translator.translate("Back to the application")
                   : fill(translator.translate("Back to {product}"), {{"product", product}});
  texts.open = translator.translate("Open in browser");
  texts.not_secure = translator.translate("Not secure");
  texts.name = translator.translate("Another site: {site}");
  return texts;
}

std::string SiteStripTexts::name_of(const SiteStrip& strip) const {
  std::string named = fill(name, {{"site", strip.origin}});
  if (strip.not_secure) named += " (" + not_secure + ")";
  return named;
}

}  // namespace shell
