/*
 * Pins the values built into the program's configuration, package record and default icon, then
 * the address a window entry leads to and the text forms accepted for identifiers and URLs. The
 * tests share no state: those that need the real configuration build their own with
 * make_app_config and check the result before reading through it. The address tests take their
 * base from that same configuration, so they follow a changed URL, while the first three tests
 * repeat the values literally and must be edited together with the product.
 */
#include <gtest/gtest.h>

#include "app_config.hpp"
#include "forms.hpp"
#include "product.hpp"

namespace {

TEST(ConfigurationRecord, HoldsTheProgramsValues) {
  auto config = corvel::make_app_config();
  // An ASSERT ends the test here when building failed, because the lines below read through
  // config; the EXPECT checks let the test go on and report several differences in one run.
  ASSERT_TRUE(config) << config.error_text();
  EXPECT_EQ(config->product_name, "Corvel");
  EXPECT_EQ(config->version, "0.1.0");
  EXPECT_TRUE(corvel::forms::is_application_identifier(config->identifier));
  ASSERT_TRUE(config->web_app_url);
  EXPECT_EQ(config->web_app_url->scheme(), "https");
  EXPECT_EQ(config->web_app_url->path(), "/");
  // With path "/" and neither query nor fragment, the URL's text ends in its slash, which is what
  // lets the address tests append a relative path directly to it.
  EXPECT_FALSE(config->web_app_url->has_query() || config->web_app_url->has_fragment());
  ASSERT_TRUE(config->dev_server_url);
  EXPECT_EQ(config->dev_server_url->scheme(), "http");
  EXPECT_EQ(config->dev_server_url->port(), 5173);

  // The count is asserted first because front() on an empty vector is undefined behaviour.
  ASSERT_EQ(config->windows.size(), 1u);
  const shell::WindowEntry& main = config->windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.title, "Corvel");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 820);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  // No upper size limit and no fixed position are set; the next check expects the window to be
  // centred instead.
  EXPECT_FALSE(main.max_width || main.max_height || main.x || main.y);
  EXPECT_TRUE(main.center && main.resizable && main.maximizable && main.minimizable &&
              main.closable && main.focus && main.visible && main.decorations && main.shadow &&
              main.drag_drop_enabled && main.general_autofill_enabled);
  // A combined check fails if a single flag is on, but its message shows the whole expression, so
  // print the fields one by one to find which flag changed.
  EXPECT_FALSE(main.fullscreen || main.maximized || main.transparent || main.always_on_top ||
               main.always_on_bottom || main.skip_taskbar || main.content_protected ||
               main.incognito || main.zoom_hotkeys_enabled || main.javascript_disabled ||
               main.browser_extensions_enabled || main.use_https_scheme);
  EXPECT_FALSE(main.theme || main.user_agent || main.additional_browser_args || main.proxy_url ||
               main.data_directory || main.devtools || main.background_color);
  // The entry names a path inside the application, not a full URL; the WindowAddress tests show
  // that "index.html" leads to the bare application URL.
  EXPECT_EQ(main.url, shell::WindowUrl(shell::AppPath{"index.html"}));

  // Vector equality also compares length and order, so reordering the icon list fails this check
  // even with the same files.
  EXPECT_EQ(config->packaging.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_FALSE(config->security.csp || config->security.freeze_prototype ||
               config->security.asset_protocol_enabled || config->switches.tray_icon ||
               config->switches.global_script);
  EXPECT_EQ(config->security.pattern, shell::Pattern::brownfield);
  EXPECT_TRUE(config->plugin_settings.empty());
}

TEST(ConfigurationRecord, PackageInformation) {
  auto info = corvel::make_package_info();
  EXPECT_EQ(info.name, "Corvel");
  // The package record holds the version as separate numbers while the configuration holds the
  // text "0.1.0", so a version change has to be made in both expectations.
  EXPECT_EQ(info.version, (shell::SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(info.authors, "");
  EXPECT_EQ(info.description, "Corvel desktop shell");
  EXPECT_EQ(info.package_name, "corvel-desktop");
}

TEST(ConfigurationRecord, DefaultWindowIconIsTheBlueSquare) {
  auto config = corvel::make_app_config();
  ASSERT_TRUE(config);
  // A reference into config, valid only while config lives; 1024 bytes are 16 x 16 pixels of four
  // bytes each, with alpha last. Index 3 is therefore the alpha of the first pixel.
  const auto& rgba = config->default_window_icon.rgba;
  EXPECT_EQ(rgba.size(), 1024u);
  EXPECT_EQ(rgba[3], 0) << "top-left corner is transparent";
  // A pixel's offset is (row * 16 + column) * 4. Row 8, column 0 gives 512, so bytes 512 to 514
  // hold red, green and blue, and byte 515 holds the alpha, fully opaque here in contrast to the
  // corner.
  const std::size_t edge_middle = (8 * 16 + 0) * 4;  // left edge, half way down
  EXPECT_EQ(rgba[edge_middle + 0], 36);
  EXPECT_EQ(rgba[edge_middle + 1], 86);
  EXPECT_EQ(rgba[edge_middle + 2], 230);
  EXPECT_EQ(rgba[edge_middle + 3], 255);
}

// The window loads the web application URL itself, with its trailing slash and nothing added.
TEST(WindowAddress, ChoosesTheAddressOfAnEntry) {
  auto config = corvel::make_app_config();
  ASSERT_TRUE(config);
  const std::string base = config->web_app_url->to_string();
  struct Case {
    shell::WindowUrl url;
    std::string expected;
  };
  // Exactly "index.html" collapses to the base, and the match is case-sensitive, so "Index.html"
  // is appended like another path. A leading slash is dropped, since base already ends in one:
  // "/app/about?x=1" becomes base + "app/about?x=1", query kept. A full URL replaces the base
  // altogether.
  const Case cases[] = {
      {shell::AppPath{"index.html"}, base},
      {shell::AppPath{"app/about"}, base + "app/about"},
      {shell::AppPath{"/app/about?x=1"}, base + "app/about?x=1"},
      {shell::AppPath{"Index.html"}, base + "Index.html"},
      {*shell::Url::parse("https://elsewhere.example/page"), "https://elsewhere.example/page"},
  };
  for (const auto& c : cases) {
    // A fresh default entry for each case leaves the url as the only input that varies.
    shell::WindowEntry entry;
    entry.url = c.url;
    auto address = shell::window_address(entry, *config);
    ASSERT_TRUE(address) << address.error_text();
    EXPECT_EQ(address->to_string(), c.expected);
  }
  // Ties the table to the real window: its configured "index.html" must give the same address as
  // the first case.
  EXPECT_EQ(shell::window_address(config->windows.front(), *config)->to_string(), base);
}

// A default AppConfig has no web application URL, and a default entry leads to the root of the
// local origin. Turning on use_https_scheme changes the scheme but not the host, and the path is
// appended as in the test above.
TEST(WindowAddress, WithoutAWebApplicationUrlTheLocalOriginIsTheBase) {
  shell::AppConfig config;
  shell::WindowEntry entry;
  EXPECT_EQ(shell::window_address(entry, config)->to_string(), "http://corvel.localhost/");
  entry.use_https_scheme = true;
  entry.url = shell::AppPath{"app/about"};
  EXPECT_EQ(shell::window_address(entry, config)->to_string(),
            "https://corvel.localhost/app/about");
}

TEST(ProductForms, IdentifierPublicSiteAndAddresses) {
  using namespace corvel::forms;
  // Both tables below use this type; in the second one the flag means "is a public site URL",
  // which is why the loops bind it as ok.
  struct Case {
    const char* text;
    bool identifier;
  };
  // An accepted identifier has three non-empty parts separated by dots, the last being exactly
  // "corvel". Digits are fine, as in "io.x9.corvel", while capitals, underscores and a trailing
  // dot are refused.
  for (const auto& [text, ok] : std::initializer_list<Case>{{"com.corvelhq.corvel", true},
                                                            {"io.x9.corvel", true},
                                                            {"com.corvelhq.Corvel", false},
                                                            {"Com.corvelhq.corvel", false},
                                                            {"corvelhq.corvel", false},
                                                            {"a.b.c.corvel", false},
                                                            {"com..corvel", false},
                                                            {"com.corvelhq.corvel.", false},
                                                            {"com.corvel_hq.corvel", false},
                                                            {"com.corvelhq.corvels", false}}) {
    EXPECT_EQ(is_application_identifier(text), ok) << text;
  }
  // A public site is https plus a host and nothing after it: even a lone trailing slash fails.
  // Quotes, a backslash and a line break are refused too, and so is a port unless the caller
  // allows one.
  for (const auto& [text, ok] :
       std::initializer_list<Case>{{"https://www.corvelhq.com", true},
                                   {"http://www.corvelhq.com", false},
                                   {"https://www.corvelhq.com/", false},
                                   {"https://www.corvelhq.com/about", false},
                                   {"https://www.corvelhq.com'", false},
                                   {"https://www.corvel'hq.com", false},
                                   {"https://www.corvelhq.com\\", false},
                                   {"https://www.corvelhq.com\n", false},
                                   {"https://www.corvelhq.com:8443", false},
                                   {"https://", false},
                                   {"https://www.corvelhq.com?x", false}}) {
    EXPECT_EQ(is_public_site_url(text), ok) << text;
  }
  // allow_port relaxes the port rule alone: port 0 is still refused, and so is a quote in the
  // host.
  EXPECT_TRUE(is_public_site_url("https://localhost:47444", /*allow_port=*/true));
  EXPECT_FALSE(is_public_site_url("https://localhost:0", /*allow_port=*/true));
  EXPECT_FALSE(is_public_site_url("https://local'host:1", /*allow_port=*/true));

  // Here the trailing slash is required, the reverse of the public site rule, because window paths
  // are appended to this URL. A port needs no extra argument.
  EXPECT_TRUE(is_web_app_url("https://app.corvelhq.com/"));
  EXPECT_TRUE(is_web_app_url("https://127.0.0.1:47443/"));
  EXPECT_FALSE(is_web_app_url("https://app.corvelhq.com"));
  EXPECT_FALSE(is_web_app_url("http://app.corvelhq.com/"));
  EXPECT_FALSE(is_web_app_url("https://app.corvelhq.com/index.html"));
  // The development server must use plain http and port 5173, the same port the configuration test
  // expects; 5174 is refused.
  EXPECT_TRUE(is_dev_server_url("http://localhost:5173/"));
  EXPECT_FALSE(is_dev_server_url("https://localhost:5173/"));
  EXPECT_FALSE(is_dev_server_url("http://localhost:5174/"));
}

}  // namespace
