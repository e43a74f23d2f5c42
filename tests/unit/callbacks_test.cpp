// The program's setup hook, menu command handler and page-load hook over the headless platform.
#include "callbacks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app_config.hpp"
#include "headless_platform.hpp"
#include "product.hpp"
#include "scripts.hpp"
#include "startup.hpp"

namespace {

using shell::MenuItemKind;
using shell::headless::Faults;
using shell::headless::HeadlessPlatform;
using shell::headless::Record;

// Runs the whole program through corvel::start with the actions as its script and returns what the
// platform recorded. The exit code is written only when the caller passes a place for it.
std::shared_ptr<Record> run_with(std::vector<HeadlessPlatform::Action> actions, Faults faults = {},
                                 int* exit_code = nullptr) {
  // The record is shared with the platform, which is moved into the builder below, so the test can
  // still read it after the run has ended.
  auto record = std::make_shared<Record>();
  auto platform = std::make_unique<HeadlessPlatform>(record, std::move(faults));
  // The actions are queued in the given order, and before the platform is handed over, since this
  // function cannot reach it afterwards.
  for (auto& action : actions) platform->then(std::move(action));
  auto outcome = corvel::start(shell::Builder::create(std::move(platform)));
  if (exit_code) *exit_code = outcome.exit_code;
  return record;
}

const std::string site(corvel::product::public_site_url);

TEST(HelpMenu, TreeLabelsIdsAndNoShortcuts) {
  auto record = run_with({});
  // Both the window and its menu may be absent, so this check must stop the test before the
  // dereference on the next line.
  ASSERT_TRUE(record->window("main") && record->window("main")->menu);
  const shell::Menu& menu = *record->window("main")->menu;
  ASSERT_EQ(menu.items.size(), 1u);
  const shell::MenuItem& help = menu.items[0];
  EXPECT_EQ(help.kind, MenuItemKind::submenu);
  EXPECT_EQ(help.label, "Help");
  EXPECT_TRUE(help.enabled);
  ASSERT_EQ(help.items.size(), 4u);

  struct Expected {
    MenuItemKind kind;
    std::string label;
    std::string id;  // empty: drawn by the shell
  };
  const Expected expected[] = {
      {MenuItemKind::about, "About Corvel", ""},
      {MenuItemKind::text, "About Corvel (full page)", "about_page"},
      {MenuItemKind::separator, "", ""},
      {MenuItemKind::text, "Corvel Website", "website"},
  };
  // Seeded with the ids of the menu bar and the submenu. The loop adds four more, so a size of 6
  // proves that none coincide: a duplicate would collapse in the set and leave 5 or fewer.
  std::set<std::string> ids = {menu.id, help.id};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& item = help.items[i];
    EXPECT_EQ(item.kind, expected[i].kind) << i;
    EXPECT_EQ(item.label, expected[i].label) << i;
    EXPECT_TRUE(item.enabled) << i;
    EXPECT_FALSE(item.accelerator) << i;
    // Windows takes an ampersand in a menu label, and GTK an underscore, as the mark of a mnemonic
    // key. A label with neither reads the same on both.
    EXPECT_EQ(item.label.find('&'), std::string::npos) << i;
    EXPECT_EQ(item.label.find('_'), std::string::npos) << i;
    // An item without an id of its own gets one made of digits only, so it can never equal a word
    // such as website that the command handler looks for.
    if (expected[i].id.empty()) {
      EXPECT_FALSE(item.id.empty());
      EXPECT_EQ(item.id.find_first_not_of("0123456789"), std::string::npos) << item.id;
    } else {
      EXPECT_EQ(item.id, expected[i].id);
    }
    ids.insert(item.id);
  }
  EXPECT_EQ(ids.size(), 6u) << "every id is distinct";
  EXPECT_EQ(help.items[0].about->name, "Corvel");
}

TEST(HelpMenu, EveryFailingStepLeavesNoMenuAndNoHandler) {
  using shell::MenuRequest;
  // The steps cover each kind of request made while the menu is built and installed. A failure at
  // the last one, install, must leave the window as bare as a failure at the first.
  for (MenuRequest step : {MenuRequest::about_item, MenuRequest::text_item, MenuRequest::separator,
                           MenuRequest::submenu, MenuRequest::menu, MenuRequest::install}) {
    Faults faults;
    faults.menu_request = step;
    int exit_code = 0;
    // The script also tries to use about_page, so an empty list of scripts means something: had
    // the handler been in place, the use would have left a script.
    auto record = run_with({HeadlessPlatform::use_menu("main", "about_page")}, faults, &exit_code);
    // A setup hook that fails ends the run with exit code 101 instead of going on without a menu.
    EXPECT_EQ(exit_code, 101);
    ASSERT_TRUE(record->window("main")) << "the window exists before the hook runs";
    EXPECT_FALSE(record->window("main")->menu) << static_cast<int>(step);
    EXPECT_TRUE(record->window("main")->scripts.empty()) << "no handler ran";
    EXPECT_EQ(record->menu_requests.back(), step) << "nothing was asked after the failure";
  }
}

TEST(AboutBox, TextOfTheProgramsMetadata) {
  const std::string host = site.substr(8);
  EXPECT_EQ(shell::about_text(corvel::about_metadata()),
            "Name: Corvel\n"
            "Version: 0.1.0\n"
            "Authors: " +
                std::string(corvel::product::about_author) +
                "\n"
                "Website: " +
                host + " " + site +
                "\n"
                "\n" +
                std::string(corvel::product::about_comments) +
                "\n"
                "\n" +
                std::string(corvel::product::about_copyright) + "\n");
}

TEST(AboutBox, TextFollowsTheFieldsThatAreSet) {
  struct Case {
    shell::AboutMetadata metadata;
    std::string text;
  };
  shell::AboutMetadata everything;
  everything.name = "N";
  everything.version = "1.2";
  everything.short_version = "1";
  everything.authors = std::vector<std::string>{"A", "B", "C"};
  everything.license = "MIT";
  everything.website = "https://w.example";
  everything.website_label = "w";
  everything.comments = "c";
  everything.copyright = "(c)";
  shell::AboutMetadata only_label;
  only_label.website_label = "w";
  shell::AboutMetadata only_url;
  only_url.website = "https://w.example";
  shell::AboutMetadata only_copyright;
  only_copyright.copyright = "(c)";
  // An empty list of authors is still a set field: it prints the line "Authors: " with nothing
  // after it, whereas an unset list prints no line.
  shell::AboutMetadata no_authors;
  no_authors.authors = std::vector<std::string>{};
  const Case cases[] = {
      {everything,
       "Name: N\nVersion: 1.2 (1)\nAuthors: A, B, C\nLicense: MIT\nWebsite: w https://w.example\n"
       "\nc\n\n(c)\n"},
      {only_label, "Website: w\n"},
      {only_url, "Website: https://w.example\n"},
      {only_copyright, "\n(c)\n"},
      {no_authors, "Authors: \n"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::about_text(c.metadata), c.text);
}

TEST(AboutBox, TheAboutItemOpensTheBoxOwnedByTheWindowItWasUsedIn) {
  // The about item's id is generated, so a first run is needed to learn it. The later runs build
  // the same menu and must give the item the same id for this to work.
  auto probe = run_with({});
  const std::string about_id = probe->window("main")->menu->items[0].items[0].id;
  struct Case {
    const char* name;
    HeadlessPlatform::Action use;
    std::optional<std::string> owner;
  };
  const Case cases[] = {
      {"the window's menu bar", HeadlessPlatform::use_menu("main", about_id), "main"},
      {"a menu of no window (a tray icon's)", HeadlessPlatform::use_tray_menu(about_id),
       std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto record = run_with({test.use});
    ASSERT_EQ(record->about_boxes.size(), 1u);
    EXPECT_EQ(record->about_boxes[0].first, test.owner);
    EXPECT_EQ(shell::about_text(record->about_boxes[0].second),
              shell::about_text(corvel::about_metadata()));
    // The shell handles this item itself by opening the box, so the page is not navigated.
    EXPECT_TRUE(record->window("main")->scripts.empty());
  }
}

TEST(MenuCommands, ExactIdsOnly) {
  struct Case {
    const char* id;
    std::vector<std::string> scripts;
  };
  const std::string website = "window.location.href='" + site + "'";
  // Two ids match and the rest are near misses in case, punctuation, spaces or length. The id "1"
  // has the form of a generated one, which the handler must ignore as well.
  const Case cases[] = {
      {"about_page", {"window.location.href='/app/about'"}},
      {"website", {website}},
      {"About_page", {}},
      {"about-page", {}},
      {"about_page ", {}},
      {" website", {}},
      {"Website", {}},
      {"websit", {}},
      {"websitee", {}},
      {"", {}},
      {"1", {}},
  };
  for (const auto& c : cases) {
    // Each case gets a run of its own, so scripts from an earlier case cannot show up in this one.
    auto record = run_with({HeadlessPlatform::use_menu("main", c.id)});
    EXPECT_EQ(record->window("main")->scripts, c.scripts) << '"' << c.id << '"';
  }
}

// Going to the same page twice is not folded into one: three uses give three scripts, in the order
// of use.
TEST(MenuCommands, RepeatedUseEvaluatesEveryTime) {
  auto record = run_with({HeadlessPlatform::use_menu("main", "about_page"),
                          HeadlessPlatform::use_menu("main", "website"),
                          HeadlessPlatform::use_menu("main", "about_page")});
  EXPECT_EQ(record->window("main")->scripts,
            (std::vector<std::string>{"window.location.href='/app/about'",
                                      "window.location.href='" + site + "'",
                                      "window.location.href='/app/about'"}));
}

TEST(MenuCommands, NoWindowMainAndFailedEvaluationAreDropped) {
  // Once the window is gone the handler finds nothing; it must neither crash nor report.
  auto record = std::make_shared<Record>();
  // Built by hand instead of with run_with, because the application must exist without being run:
  // no window has been opened when the handler is called directly.
  auto platform = std::make_unique<HeadlessPlatform>(record);
  auto builder = shell::Builder::create(std::move(platform));
  builder.setup(corvel::setup_hook);
  auto app = std::move(builder).build(*corvel::make_context());
  ASSERT_TRUE(app);
  corvel::menu_command_handler(**app, shell::MenuEvent{"website"});  // before any window exists
  EXPECT_TRUE(record->windows.empty());

  Faults failing;
  failing.evaluate = true;
  // Starts at -1 so that the expected 0 can only come from the run itself.
  int exit_code = -1;
  auto failed = run_with(
      {HeadlessPlatform::use_menu("main", "website"), HeadlessPlatform::close_window("main")},
      failing, &exit_code);
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(failed->window("main")->scripts.empty());
}

// What the patch does in a page, and that a second evaluation changes nothing, is tested in the
// real engine (tests/engine/test_navigation_patch.py).
TEST(NavigationPatch, EvaluatedOnFinishedLoadsOnly) {
  const std::string patch(corvel::navigation_patch);
  // Three of the five actions finish a load, so the patch is expected three times. The two starts
  // add nothing, and about:blank counts like any other page.
  auto record = run_with({HeadlessPlatform::start_load("main", "https://a.example/"),
                          HeadlessPlatform::finish_load("main", "https://a.example/"),
                          HeadlessPlatform::start_load("main", "https://b.example/"),
                          HeadlessPlatform::finish_load("main", "https://b.example/"),
                          HeadlessPlatform::finish_load("main", "about:blank")});
  EXPECT_EQ(record->window("main")->scripts, (std::vector<std::string>{patch, patch, patch}));
}

}  // namespace
