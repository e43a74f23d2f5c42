// The strip above the page that names the site the window shows while it is not the
// application's own: the core decides whether there is one and what it says, a backend draws it
// outside the webview (no page can reach, hide or change it) and reports its two buttons.
#pragma once

#include <string>
#include <string_view>

#include "shell/backend/translations.hpp"

namespace shell {

struct SiteStrip {
  // The site as a person must read it: scheme, host in full (an IP address or a punycode name as
  // it is, never a title the page gave itself) and a port other than the scheme's own; for a
  // document without an origin, what its address starts with ("about:blank", "data:").
  std::string origin;
  // The part of `origin` to emphasise (the host), as an offset and a length into it; a backend
  // that knows registrable domains may narrow it to that.
  std::size_t host_begin = 0;
  std::size_t host_length = 0;
  // Shown as "Not secure": the site came over plain http.
  bool not_secure = false;
  // The address "Open in browser" opens; empty when it is not an http or https address, and the
  // button is then not offered.
  std::string open_address;

  friend bool operator==(const SiteStrip&, const SiteStrip&) = default;
};

// The strip's buttons.
enum class SiteStripButton { back_to_app, open_in_browser };

// The strip's texts in the user's language, the same on every backend.
struct SiteStripTexts {
  std::string back;        // "Back to Corvel": the program's name, as its record gives it
  std::string open;        // "Open in browser"
  std::string not_secure;  // beside a site that came over plain http
  std::string name;        // what assistive technologies call the strip, "{site}" for its origin

  // The strip's name for assistive technologies while it shows `strip`.
  std::string name_of(const SiteStrip& strip) const;
};

// For the program named `product` (empty: no name was given).
SiteStripTexts site_strip_texts(const Translator& translator, std::string_view product);

}  // namespace shell
