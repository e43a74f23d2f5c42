// The strip that names another site, as the core shows, hides and answers it for every backend:
// through the whole application over the headless backend, which records what it is told.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_run.hpp"

namespace {

using shell::SiteStrip;
using shell::SiteStripButton;
using shell::headless::HeadlessPlatform;
using Step = HeadlessPlatform::Action;

class StripRun : public AppRun {
 public:
  // Notes the strip the window shows at this point of the run.
  Step look() {
    return
        [this](shell::headless::HeadlessEvents&) { seen.push_back(record->site_strips["main"]); };
  }

  int run() {
    platform->then(HeadlessPlatform::close_window("main"));
    return AppRun::run();
  }

  std::vector<std::optional<SiteStrip>> seen;
};

// Shown from the commit of another site's document, changed with the address it would open, not
// drawn again for the same one, gone with the application's origin; the shell's own pages show
// none, even under the address of another site.
TEST(SiteStripWindow, NamesAnotherSiteFromItsCommitUntilTheApplicationIsBack) {
  StripRun run;
  ASSERT_TRUE(run.context);
  const std::string site = "https://supplier.example.net";
  const SiteStrip supplier{site, 8, 20, false, site + "/catalogue?item=4"};
  const struct {
    const char* what;
    std::string address;
    bool shell_page;
    std::optional<SiteStrip> strip;
  } steps[] = {
      {"the application", run.home, false, std::nullopt},
      {"another site", site + "/catalogue?item=4", false, supplier},
      {"another page of that site, the browser's address with it", site + "/contact", false,
       SiteStrip{site, 8, 20, false, site + "/contact"}},
      {"the same document again (restored from the page cache)", site + "/contact", false,
       SiteStrip{site, 8, 20, false, site + "/contact"}},
      {"the application again", run.app + "/projects", false, std::nullopt},
      {"plain http", "http://supplier.example.net/", false,
       SiteStrip{"http://supplier.example.net", 7, 20, true, "http://supplier.example.net/"}},
      {"the error page under the failed address", site + "/down", true, std::nullopt},
      {"a blank document", "about:blank", false, SiteStrip{"about:blank", 0, 0, false, ""}},
      {"the crash page", "about:blank", true, std::nullopt},
  };
  for (const auto& step : steps) {
    run.platform->then(run.platform->commit_document("main", step.address, step.shell_page))
        .then(run.look());
  }
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.seen.size(), std::size(steps));
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].what);
    EXPECT_EQ(run.seen[i], steps[i].strip);
  }
  // Shown, changed, hidden, shown (http), hidden, shown (blank), hidden: once per change.
  EXPECT_EQ(run.record->site_strip_changes["main"], 7);
  EXPECT_TRUE(run.record->shown.empty());
  EXPECT_TRUE(run.record->opened_in_browser.empty());
}

// "Back" loads the application; "Open in browser" hands the browser exactly the address shown,
// and only an http or https one; neither does anything once the strip is gone, and the page is
// told nothing of either.
TEST(SiteStripWindow, ItsButtonsGoBackOrHandTheShownAddressToTheBrowser) {
  const std::string page = "https://supplier.example.net/catalogue?item=4#top";
  const struct {
    const char* what;
    std::string address;  // shown when the button is used; empty: the application's
    SiteStripButton button;
    bool loads_home;
    std::vector<std::string> opened;
  } cases[] = {
      {"back from another site", page, SiteStripButton::back_to_app, true, {}},
      {"open another site", page, SiteStripButton::open_in_browser, false, {page}},
      {"open a plain http site",
       "http://203.0.113.7:8080/a",
       SiteStripButton::open_in_browser,
       false,
       {"http://203.0.113.7:8080/a"}},
      {"open a site of another scheme",
       "ftp://files.example/a",
       SiteStripButton::open_in_browser,
       false,
       {}},
      {"open a data document",
       "data:text/html,<a href=https://x.example>x</a>",
       SiteStripButton::open_in_browser,
       false,
       {}},
      {"back from a blank document", "about:blank", SiteStripButton::back_to_app, true, {}},
      {"back with no strip", "", SiteStripButton::back_to_app, false, {}},
      {"open with no strip", "", SiteStripButton::open_in_browser, false, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    StripRun run;
    ASSERT_TRUE(run.context);
    const std::string shown = test.address.empty() ? run.home : test.address;
    run.platform->then(run.platform->commit_document("main", shown))
        .then(HeadlessPlatform::use_site_strip("main", test.button));
    EXPECT_EQ(run.run(), 0);
    if (test.loads_home) {
      ASSERT_EQ(run.record->shown.size(), 1u);
      EXPECT_EQ(run.record->shown[0].address, run.home);
      EXPECT_EQ(run.record->shown[0].html, std::nullopt);
    } else {
      EXPECT_TRUE(run.record->shown.empty());
    }
    EXPECT_EQ(run.record->opened_in_browser, test.opened);
    EXPECT_TRUE(run.record->window("main")->scripts.empty());
    EXPECT_TRUE(run.record->commands.deliveries["main"].empty());
  }
}

// The strip's texts name the program and the site; without a program name, the application.
TEST(SiteStripWindow, TextsNameTheProgramAndTheSite) {
  const shell::Untranslated as_written;
  const shell::SiteStripTexts texts = shell::site_strip_texts(as_written, "Corvel");
  EXPECT_EQ(texts.back, "Back to Corvel");
  EXPECT_EQ(texts.open, "Open in browser");
  EXPECT_EQ(texts.name_of(SiteStrip{"http://203.0.113.7", 7, 11, true, "http://203.0.113.7/"}),
            "Another site: http://203.0.113.7 (Not secure)");
  EXPECT_EQ(texts.name_of(SiteStrip{"https://a.example", 8, 9, false, "https://a.example/"}),
            "Another site: https://a.example");
  EXPECT_EQ(shell::site_strip_texts(as_written, "").back, "Back to the application");
}

}  // namespace
