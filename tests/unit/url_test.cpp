#include "shell/url.hpp"

#include <gtest/gtest.h>

namespace {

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

TEST(Url, RejectsWhatIsNotAnAbsoluteUrl) {
  for (const char* text : {"", "app.example.com", "/app/about", "https:/x", "https://",
                           "https://:443/", "https://a:99999/", "https://a:8x/", "https://u@a/",
                           "1http://a/", "https://a b/", "https://a/ b", "https://[::1/"}) {
    EXPECT_FALSE(shell::Url::parse(text)) << text;
  }
}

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
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->same_origin(*b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(Url, ResolvesRelativeReferences) {
  auto base = shell::Url::parse("https://app.example.com/dir/page?x=1#top");
  ASSERT_TRUE(base);
  struct Case {
    const char* reference;
    const char* expected;
  };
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
