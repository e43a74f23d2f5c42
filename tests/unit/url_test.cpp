/*
 * Checks how absolute URLs are split, normalised, compared and resolved. The tests go through two
 * layers: shell::read_url hands back the parts as they stand in the text, while shell::Url::parse
 * lower-cases scheme and host, drops a port that is the scheme's default and removes dot segments
 * from the path. Origin comparison and relative resolution start from URLs that were parsed, so
 * they work on the normalised form. The table tests put the input text in their messages, so a
 * failing row can be told from its neighbours.
 */
#include "shell/url.hpp"

#include <gtest/gtest.h>

#include "url_parts.hpp"

namespace {

// Scheme and host are lower-cased, and port 8443 survives in to_string because it is not the
// default for https.
TEST(Url, ParsesTheParts) {
  auto url = shell::Url::parse("HTTPS://App.Example.com:8443/a/b?q=1#frag");
  ASSERT_TRUE(url) << url.error_text();
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "app.example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "frag");
  EXPECT_EQ(url->to_string(), "https://app.example.com:8443/a/b?q=1#frag");
}

TEST(Url, KeepsTheTrailingSlashAndAddsOneToAnEmptyPath) {
  EXPECT_EQ(shell::Url::parse("https://app.example.com/")->to_string(), "https://app.example.com/");
  EXPECT_EQ(shell::Url::parse("https://app.example.com")->to_string(), "https://app.example.com/");
}

// Each text breaks a different rule: 99999 does not fit a 16-bit port, 8x is not a number, u@
// carries user information, and [::1 never closes its bracket.
TEST(Url, RejectsWhatIsNotAnAbsoluteUrl) {
  for (const char* text : {"", "app.example.com", "/app/about", "https:/x", "https://",
                           "https://:443/", "https://a:99999/", "https://a:8x/", "https://u@a/",
                           "1http://a/", "https://a b/", "https://a/ b", "https://[::1/"}) {
    EXPECT_FALSE(shell::Url::parse(text)) << text;
  }
}

// An explicit default port equals none at all: https with :443 matches https without a port, and
// http with :80 likewise.
TEST(Url, OriginsCompareSchemeHostAndPortOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://app.example.com/", "https://app.example.com/app/about?x#y", true},
      {"https://app.example.com/", "https://APP.example.com:443/", true},
      {"https://app.example.com/", "http://app.example.com/", false},
      {"https://app.example.com/", "https://app.example.com:8443/", false},
      {"https://app.example.com/", "https://www.example.com/", false},
      {"http://127.0.0.1:80/", "http://127.0.0.1/", true},
  };
  for (const auto& c : cases) {
    auto a = shell::Url::parse(c.a);
    auto b = shell::Url::parse(c.b);
    // Both must have parsed before the next line dereferences them.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->same_origin(*b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(Url, ResolvesRelativeReferences) {
  // The base has a query and a fragment of its own so that the rows show which parts a reference
  // inherits.
  auto base = shell::Url::parse("https://app.example.com/dir/page?x=1#top");
  ASSERT_TRUE(base);
  struct Case {
    const char* reference;
    const char* expected;
  };
  // A relative path replaces the last segment, so app/about lands beside page in /dir/. Surplus
  // ../ steps stop at the root. A lone query keeps the path but drops the base's fragment, and a
  // lone fragment keeps path and query.
  const Case cases[] = {
      {"app/about", "https://app.example.com/dir/app/about"},
      {"/app/about", "https://app.example.com/app/about"},
      {"../up", "https://app.example.com/up"},
      {"../../../up", "https://app.example.com/up"},
      {"./", "https://app.example.com/dir/"},
      {"?y=2", "https://app.example.com/dir/page?y=2"},
      {"#frag", "https://app.example.com/dir/page?x=1#frag"},
      {"//other.example.com/p", "https://other.example.com/p"},
      {"http://elsewhere.example/", "http://elsewhere.example/"},
  };
  for (const auto& c : cases) {
    auto resolved = base->resolve(c.reference);
    ASSERT_TRUE(resolved) << c.reference;
    EXPECT_EQ(resolved->to_string(), c.expected) << c.reference;
  }
}

}  // namespace

// An absent part differs from an empty one: "/?" has an empty query and keeps its question mark in
// to_string, whereas no question mark gives nullopt. A colon without digits counts as no port.
TEST(Url, TheReaderGivesThePartsAsWrittenAndParseNormalisesThem) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
    const char* parsed;  // what Url::parse makes of it
  };
  const Case cases[] = {
      {"HTTPS://App.Test:443/a/../b?Q#F", "HTTPS", "App.Test", 443, "/a/../b", "Q", "F",
       "https://app.test/b?Q#F"},
      {"https://app.test", "https", "app.test", std::nullopt, "", std::nullopt, std::nullopt,
       "https://app.test/"},
      {"https://app.test:/?", "https", "app.test", std::nullopt, "/", "", std::nullopt,
       "https://app.test/?"},
      {"http://[::1]:8080#", "http", "[::1]", 8080, "", std::nullopt, "", "http://[::1]:8080/#"},
      {"HTTP://Example.TEST:80/x/./y/../z", "HTTP", "Example.TEST", 80, "/x/./y/../z", std::nullopt,
       std::nullopt, "http://example.test/x/z"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    auto parts = shell::read_url(test.text);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, test.scheme);
    EXPECT_EQ(parts->host, test.host);
    EXPECT_EQ(parts->port, test.port);
    EXPECT_EQ(parts->path, test.path);
    EXPECT_EQ(parts->query, test.query);
    EXPECT_EQ(parts->fragment, test.fragment);
    auto url = shell::Url::parse(test.text);
    ASSERT_TRUE(url.is_ok());
    EXPECT_EQ(url->to_string(), test.parsed);
  }
  std::string_view why;
  EXPECT_FALSE(shell::read_url("https://a b/", &why).has_value());
  EXPECT_EQ(why, "forbidden character in host");
}

TEST(Url, LetterCaseFollowsAsciiOnly) {
  EXPECT_TRUE(shell::equal_ignoring_ascii_case("HTTPS", "https"));
  // The two letters differ only in 0x89 against 0xA9, the same 0x20 that separates ASCII cases, so
  // folding that bit without checking for A to Z would wrongly make them equal.
  EXPECT_FALSE(shell::equal_ignoring_ascii_case("\xc3\x89", "\xc3\xa9"));  // E and e acute
  auto url = shell::Url::parse(
      "https://\xc3\x89"
      "XAMPLE.test/");
  ASSERT_TRUE(url.is_ok());
  EXPECT_EQ(url->host(),
            "\xc3\x89"
            "xample.test");
  EXPECT_EQ(shell::default_port("HTTPS"), 443);
  // An unknown scheme yields no port instead of a made-up number.
  EXPECT_EQ(shell::default_port("ftp"), std::nullopt);
}
