// The strip that names another site shown in the application's window, as the core decides it.
#include "site_strip.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using shell::SiteStrip;

// Runs site_strip_for on one address at a time, with the application's URL and a flag for the
// shell's own pages, and compares the whole answer. An empty optional stands for no strip.
TEST(SiteStrip, NamesEverySiteButTheApplicationsOwn) {
  const shell::Url app = *shell::Url::parse("https://app.example.com/");
  struct Case {
    const char* what;
    const char* address;
    bool shell_page;
    std::optional<SiteStrip> strip;
  };
  const Case cases[] = {
      {"the application's own page", "https://app.example.com/app/about?x#y", false, {}},
      {"its default port written out", "https://APP.example.com:443/", false, {}},
      {"no document yet", "", false, {}},
      {"the shell's own page under a failed address", "https://other.example/", true, {}},
      {"another port", "https://app.example.com:8443/x", false,
       SiteStrip{"https://app.example.com:8443", 8, 15, false, "https://app.example.com:8443/x"}},
      {"plain http of the same host", "http://app.example.com/", false,
       SiteStrip{"http://app.example.com", 7, 15, true, "http://app.example.com/"}},
      {"another site, its path and query kept for the browser",
       "https://supplier.example.net/catalogue?item=4#top", false,
       SiteStrip{"https://supplier.example.net", 8, 20, false,
                 "https://supplier.example.net/catalogue?item=4#top"}},
      {"a look-alike name, its punycode as it is", "https://xn--pple-43d.com/login", false,
       SiteStrip{"https://xn--pple-43d.com", 8, 16, false, "https://xn--pple-43d.com/login"}},
      {"an IP address", "http://203.0.113.7:8080/", false,
       SiteStrip{"http://203.0.113.7:8080", 7, 11, true, "http://203.0.113.7:8080/"}},
      {"an IPv6 address", "https://[2001:db8::1]/", false,
       SiteStrip{"https://[2001:db8::1]", 8, 13, false, "https://[2001:db8::1]/"}},
      {"a blank document", "about:blank", false, SiteStrip{"about:blank", 0, 0, false, ""}},
      {"a data document, named by its scheme only", "data:text/html,<h1>Corvel sign-in</h1>", false,
       SiteStrip{"data:", 0, 0, false, ""}},
      {"a blob of the application's origin", "blob:https://app.example.com/5f1c", false, {}},
      {"a blob of another site", "blob:https://evil.example/5f1c", false,
       SiteStrip{"https://evil.example", 8, 12, false, "https://evil.example/5f1c"}},
      {"another scheme is never offered to the browser", "ftp://files.example/a", false,
       SiteStrip{"ftp://files.example", 6, 13, false, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto strip = shell::site_strip_for(c.address, app, c.shell_page);
    // Stops the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(strip.has_value(), c.strip.has_value());
    if (!strip) continue;
    EXPECT_EQ(strip->origin, c.strip->origin);
    // Compares the host text the offsets cut out. An IPv6 host keeps its brackets: 8 and 13 give
    // [2001:db8::1]. With 0 and 0, as for about:blank, the host is empty.
    EXPECT_EQ(strip->origin.substr(strip->host_begin, strip->host_length),
              c.strip->origin.substr(c.strip->host_begin, c.strip->host_length));
    EXPECT_EQ(strip->not_secure, c.strip->not_secure);
    // Empty when the browser is offered nothing, as for the about:, data: and ftp: addresses; a
    // blob gives the address inside it.
    EXPECT_EQ(strip->open_address, c.strip->open_address);
  }
}

}  // namespace
