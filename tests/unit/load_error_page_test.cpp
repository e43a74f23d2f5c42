// The pages shown in place of the web application when it cannot be shown, and when.
#include "shell/backend/load_error_page.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "shell/backend/crash_recovery.hpp"

namespace {

// Dereferencing the parse result is right because the literal is a valid address. The tests pass
// this URL as the application's own, so a failing address counts as the application's or a
// stranger's by comparison with https on app.example.com and the default port.
shell::Url app() { return *shell::Url::parse("https://app.example.com/"); }
// Passed wherever a page needs its wording, so the English sentences expected below match the page
// letter for letter.
const shell::Untranslated kAsWritten;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(LoadErrorPage, SaysWhatFailedForEachKind) {
  using Kind = shell::LoadFailureKind;
  struct Case {
    Kind kind;
    const char* address;
    const char* heading;
    const char* says;
  };
  // The address is shown in a different form for each kind. An unreachable server keeps its port
  // (app.example.com:8443) but drops the path /x, a missing host or a bad certificate shows the
  // host alone, and the catch-all kind shows the whole address, since there the page rather than
  // the server is at fault.
  const Case cases[] = {
      {Kind::unreachable, "https://app.example.com:8443/x", "<h1>Corvel cannot connect</h1>",
       "The server at <strong>app.example.com:8443</strong> could not be reached. Check your "
       "internet connection"},
      {Kind::host_not_found, "https://nowhere.example/", "<h1>Corvel cannot find the server</h1>",
       "The server <strong>nowhere.example</strong> could not be found."},
      {Kind::insecure_connection, "https://app.example.com/", "<h1>Corvel cannot connect securely",
       "<strong>app.example.com</strong> presented a certificate that is not trusted"},
      {Kind::other, "https://app.example.com/report.bin", "<h1>Corvel cannot open the page</h1>",
       "The page <strong>https://app.example.com/report.bin</strong> could not be loaded."},
  };
  for (const auto& c : cases) {
    std::string page = shell::load_error_page({c.kind, c.address, "engine words"}, app(), "Corvel", kAsWritten);
    EXPECT_TRUE(contains(page, c.heading)) << page;
    EXPECT_TRUE(contains(page, c.says)) << page;
    EXPECT_TRUE(contains(page, "<p class=\"detail\">engine words</p>")) << page;
  }
  // Two empty inputs at once: without a product name the heading falls back to "The application",
  // and without an engine detail the paragraph is left out instead of standing empty.
  std::string page = shell::load_error_page(
      {shell::LoadFailureKind::unreachable, "https://a.example/", ""}, app(), "", kAsWritten);
  EXPECT_TRUE(contains(page, "<h1>The application cannot connect</h1>")) << page;
  EXPECT_FALSE(contains(page, "class=\"detail\"")) << "no detail, no paragraph for it";
}

TEST(LoadErrorPage, TryAgainLoadsTheRetryAddressInPlaceOfThePage) {
  // The failed address and the retry address differ on purpose. The button must carry the second
  // one, with its port and query intact, even though the text speaks of site.example.
  std::string page = shell::load_error_page(
      {shell::LoadFailureKind::unreachable, "https://site.example/", "refused"},
      *shell::Url::parse("https://app.example.com:8443/start?from=error"), "Corvel", kAsWritten);
  EXPECT_TRUE(contains(page,
                       "<button id=\"retry\" type=\"button\" autofocus "
                       "data-address=\"https://app.example.com:8443/start?from=error\">"
                       "Try again</button>"))
      << page;
  EXPECT_TRUE(contains(page, "window.location.replace(this.dataset.address)")) << page;
}

// The page presses "Try again" by itself when the connection returns (its online event, and a
// slow timer), after asking the retry address whether it answers; only for the web application's
// own server when it could not be reached. The crash page never reloads by itself.
TEST(LoadErrorPage, RetriesByItselfOnlyWhenTheApplicationsServerWasUnreachable) {
  using Kind = shell::LoadFailureKind;
  struct Case {
    Kind kind;
    const char* address;
    bool retries;
  };
  // The failing address is compared with the application's by scheme, host and port.
  // APP.example.com:443 still matches, because host case is ignored and 443 is the default port of
  // https, while http or port 8443 makes it another server. An address that does not parse gives
  // false.
  const Case cases[] = {
      {Kind::unreachable, "https://app.example.com/", true},
      {Kind::unreachable, "https://APP.example.com:443/projects/5?x=1", true},
      {Kind::host_not_found, "https://app.example.com/start", true},
      {Kind::insecure_connection, "https://app.example.com/", false},
      {Kind::other, "https://app.example.com/report.bin", false},
      {Kind::unreachable, "https://site.example/", false},
      {Kind::unreachable, "http://app.example.com/", false},
      {Kind::unreachable, "https://app.example.com:8443/", false},
      {Kind::unreachable, "not an address", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const shell::LoadFailure failure{c.kind, c.address, "words"};
    // The predicate and the script in the page are checked against the same flag, so the two
    // cannot drift apart without a failure here.
    EXPECT_EQ(shell::retries_by_itself(failure, app()), c.retries);
    const std::string page = shell::load_error_page(failure, app(), "Corvel", kAsWritten);
    EXPECT_EQ(contains(page, "addEventListener('online', ask)"), c.retries) << page;
    EXPECT_EQ(contains(page, "setInterval(ask, 15000)"), c.retries) << page;
    EXPECT_EQ(contains(page, "fetch(address, {method: 'HEAD', mode: 'no-cors'"), c.retries);
    // The button stays either way.
    EXPECT_TRUE(contains(page, "Try again</button>")) << page;
  }
  EXPECT_FALSE(contains(shell::crash_page(app(), "Corvel", kAsWritten), "online"));
  EXPECT_FALSE(contains(shell::crash_page(app(), "Corvel", kAsWritten), "setInterval"));
}

TEST(LoadErrorPage, EscapesWhatTheEngineReports) {
  std::string page = shell::load_error_page(
      {shell::LoadFailureKind::other, "https://a.example/\"><img src=x onerror=alert(1)>",
       "<script>alert('x')</script> & more"},
      app(), "Corvel", kAsWritten);
  // The search is for "<script>alert" and not for "<script>" alone, because the page has a script
  // of its own behind the retry button.
  EXPECT_FALSE(contains(page, "<img")) << page;
  EXPECT_FALSE(contains(page, "<script>alert")) << page;
  EXPECT_TRUE(contains(page, "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; more"));
  EXPECT_TRUE(contains(page, "https://a.example/&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"));
}

TEST(LoadErrorPage, IsSelfContained) {
  std::string page = shell::load_error_page(
      {shell::LoadFailureKind::insecure_connection, "https://app.example.com/", "untrusted"}, app(),
      "Corvel", kAsWritten);
  // Each entry is a way for HTML or CSS to pull in something else. The page is shown when the
  // network or the server has failed, so anything it had to fetch could be missing too.
  for (const char* reference : {"src=", "href=", "url(", "@import", "<link", "<iframe"}) {
    EXPECT_FALSE(contains(page, reference)) << reference;
  }
}

TEST(HtmlEscape, ReplacesTheFiveSpecialCharacters) {
  // The expected text also fixes the order of replacement: if & were replaced after <, the result
  // would hold &amp;lt; in place of &lt;. The second check shows that a slash and a character of
  // several bytes pass through unchanged.
  EXPECT_EQ(shell::html_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  EXPECT_EQ(shell::html_escape("plain text/ü"), "plain text/ü");
}

}  // namespace

namespace {

TEST(CrashPage, SaysWhatHappenedAndReloadsTheAppInPlace) {
  const auto app = *shell::Url::parse("https://app.example/");
  const std::string page = shell::crash_page(app, "Corvel", kAsWritten);
  EXPECT_NE(page.find("<h1>Corvel stopped unexpectedly</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find(">Reload</button>"), std::string::npos);
  EXPECT_NE(page.find("data-address=\"https://app.example/\""), std::string::npos);
  EXPECT_NE(page.find("window.location.replace(this.dataset.address)"), std::string::npos);
  // Self-contained: nothing is fetched from anywhere.
  EXPECT_EQ(page.find(" src="), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
}

TEST(CrashRecovery, ReloadsByItselfUnlessTheLastEndWasShortlyBefore) {
  using namespace std::chrono_literals;
  using Action = shell::CrashRecovery::Action;
  struct Case {
    const char* name;
    std::vector<std::chrono::seconds> ends;  // since the start
    std::vector<Action> actions;
  };
  // The gap to the previous end decides, and 30 seconds is already outside the window: 29 s gives
  // the crash page, 30 s a reload. In the loop, the ends at 5 s and 10 s each follow another by 5
  // s and show the page, and the one at 100 s comes 90 s later and reloads again.
  const Case cases[] = {
      {"one end", {5s}, {Action::reload}},
      {"two ends far apart", {5s, 60s}, {Action::reload, Action::reload}},
      {"two ends close together", {5s, 10s}, {Action::reload, Action::show_crash_page}},
      {"just inside the window", {0s, 29s}, {Action::reload, Action::show_crash_page}},
      {"just outside the window", {0s, 30s}, {Action::reload, Action::reload}},
      // After the crash page, the user's reload that crashes again soon shows it again.
      {"a loop",
       {0s, 5s, 10s, 100s},
       {Action::reload, Action::show_crash_page, Action::show_crash_page, Action::reload}},
  };
  // Starting 1000 seconds after the clock's epoch keeps the first end, at offset 0, well away from
  // a default time point.
  const auto start = shell::CrashRecovery::Clock::time_point{} + 1000s;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new object for each case, because it remembers the previous end from one call to the next.
    shell::CrashRecovery recovery;
    std::vector<Action> actions;
    for (auto end : test.ends) actions.push_back(recovery.process_ended(start + end));
    EXPECT_EQ(actions, test.actions);
  }
}

}  // namespace
