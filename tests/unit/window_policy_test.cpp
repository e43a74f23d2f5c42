// What a window shows, as the core decides it for every backend: what reaches a page goes only to
// a document of the origin it is meant for, a page's menu stays in front of the program's, and the
// labels of windows are the core's, in creation order. Through the whole application over the
// headless backend, which carries out what it is told and records it.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app_run.hpp"
#include "page_call_text.hpp"
#include "shell/backend/load_error_page.hpp"

namespace {

using json = nlohmann::json;
using shell::headless::HeadlessPlatform;

json ok(json value) { return {{"ok", true}, {"value", value}}; }

// The application's run, with the page's calls as its keyed script would send them.
class PageRun : public AppRun {
 public:
  // A call from the document "doc-1" of `origin`; `source` is the caller's address as an engine
  // that names it reports it. The answer, if any, lands in `answers` under `slot`.
  HeadlessPlatform::Action call(std::string command, json args, std::size_t slot,
                                std::optional<std::string> source = std::nullopt,
                                std::string window = "main") {
    return [this, command, args, slot, source, window](shell::headless::HeadlessEvents& events) {
      const std::string text = page_call_text(record->bridge_key, app, command, args);
      std::optional<std::string_view> engine_source;
      if (source) engine_source = *source;
      if (answers.size() <= slot) answers.resize(slot + 1);
      events.window(window).page_call(
          shell::PageCall{text, engine_source},
          [this, slot](std::string_view reply) { answers[slot] = answer_of(reply); });
    };
  }

  static HeadlessPlatform::Action drop(std::string window, std::string path) {
    return [window, path](shell::headless::HeadlessEvents& events) {
      events.window(window).drag_drop({shell::DragDropPhase::drop, {path}, {1, 2}});
    };
  }

  // The paths of the drops the page of `window` was given, in order.
  std::vector<std::string> dropped(const std::string& window = "main") const {
    std::vector<std::string> paths;
    for (const std::string& text : record->commands.deliveries[window]) {
      paths.push_back(json::parse(text)["payload"]["paths"][0]);
    }
    return paths;
  }

  std::vector<std::optional<json>> answers;
};

const json listen_to_drops = {{"event", "shell://drag-drop"}, {"handler", 4}};

// The engine may show another document before it reports the load: whatever the core sends in
// between is dropped, on every backend, and reaches the application's document again once it is
// back.
TEST(WindowPolicy, NothingReachesADocumentOfAnotherOriginShownInTheApplicationsPlace) {
  PageRun run;
  ASSERT_TRUE(run.context);
  run.platform->then(run.call("plugin:event|listen", listen_to_drops, 0))
      .then(PageRun::drop("main", "/tmp/first.pdf"))
      .then(run.platform->show_document("main", "https://elsewhere.test/"))
      .then(PageRun::drop("main", "/tmp/elsewhere.pdf"))
      // Another document of the application's own origin is its own.
      .then(run.platform->show_document("main", run.app + "/other"))
      .then(PageRun::drop("main", "/tmp/back.pdf"))
      .then(HeadlessPlatform::close_window("main"));
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.answers.at(0), ok(1));
  EXPECT_EQ(run.dropped(), (std::vector<std::string>{"/tmp/first.pdf", "/tmp/back.pdf"}));
}

// When the engine names the calling document, its answer goes back only while a document of its
// origin is shown; without a name, the engine ties the answer to its caller by itself.
TEST(WindowPolicy, AnAnswerGoesOnlyToADocumentOfTheCallersOrigin) {
  PageRun run;
  ASSERT_TRUE(run.context);
  const std::string elsewhere = "https://elsewhere.test/page";
  run.platform->then(run.call("plugin:app|name", json::object(), 0, run.app + "/page"))
      .then(run.platform->show_document("main", elsewhere))
      .then(run.call("plugin:app|name", json::object(), 1, run.app + "/page"))
      .then(run.call("plugin:app|name", json::object(), 2))
      // A document without an origin of its own is nobody's: a caller without one is answered
      // by no document, not even by another document without one.
      .then(run.platform->show_document("main", "about:blank"))
      .then(run.call("plugin:app|name", json::object(), 3, "data:text/html,<p>x"))
      .then(run.call("plugin:app|name", json::object(), 4, "about:blank"))
      .then(HeadlessPlatform::close_window("main"));
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.answers.size(), 5u);
  EXPECT_EQ(run.answers[0], ok("Corvel"));
  EXPECT_EQ(run.answers[1], std::nullopt);
  EXPECT_EQ(run.answers[2], ok("Corvel"));
  EXPECT_EQ(run.answers[3], std::nullopt);
  EXPECT_EQ(run.answers[4], std::nullopt);
}

// A page's menu stays in front of the program's while the program changes its own, and the
// program's menu as it is now comes back when the page's document goes.
TEST(WindowPolicy, APagesMenuStaysInFrontOfTheProgramsUntilItGivesTheBarBack) {
  PageRun run;
  ASSERT_TRUE(run.context);
  shell::App* application = nullptr;
  const auto program_menu = [&](const std::string& id) -> shell::Menu {
    auto item = application->create_text_item(id, "Help", true, std::nullopt);
    EXPECT_TRUE(item) << item.error_text();
    auto menu = application->create_menu({*item});
    EXPECT_TRUE(menu) << menu.error_text();
    return *menu;
  };
  const auto shown_ids = [&] {
    std::vector<std::string> ids;
    const auto& menu = run.record->window("main")->menu;
    if (menu) {
      for (const shell::MenuItem& item : menu->items) ids.push_back(item.id);
    }
    return ids;
  };
  std::vector<std::vector<std::string>> seen;
  const auto look = [&](shell::headless::HeadlessEvents&) { seen.push_back(shown_ids()); };
  const json items = {{{"kind", "MenuItem"}, {"id", "bold"}, {"text", "Bold"}}};
  run.platform
      ->then(run.call("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", items}}}}, 0))
      .then([&](shell::headless::HeadlessEvents& events) {
        run.call("plugin:menu|set_as_window_menu", {{"rid", (*run.answers[0])["value"]["rid"]}},
                 1)(events);
      })
      .then(look)
      .then([&](shell::headless::HeadlessEvents&) {
        ASSERT_TRUE(application->set_app_menu(program_menu("second_help")));
      })
      .then(look)
      // The document goes, and its menu with it.
      .then(HeadlessPlatform::start_load("main", run.app + "/other"))
      .then(look)
      .then(HeadlessPlatform::close_window("main"));
  EXPECT_EQ(run.run([&](shell::App& app) -> shell::Status {
    application = &app;
    if (auto set = app.set_app_menu(program_menu("first_help")); !set) return set.error();
    return shell::Status::ok();
  }),
            0);
  ASSERT_EQ(run.answers.size(), 2u);
  EXPECT_EQ(run.answers[1], ok(nullptr));
  ASSERT_EQ(seen.size(), 3u);
  ASSERT_EQ(seen[0].size(), 1u);
  EXPECT_TRUE(seen[0][0].starts_with("page:")) << seen[0][0];
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], std::vector<std::string>{"second_help"});
}

// The labels the page is told are the core's: the windows it made, in creation order, without
// those that have closed.
TEST(WindowPolicy, LabelsAreTheWindowsInCreationOrder) {
  PageRun run;
  ASSERT_TRUE(run.context);
  shell::WindowEntry second = run.context->config.windows.at(0);
  second.label = "second";
  shell::WindowEntry third = second;
  third.label = "third";
  run.context->config.windows.push_back(second);
  run.context->config.windows.push_back(third);
  run.platform->then(run.call("plugin:window|get_all_windows", json::object(), 0))
      .then(HeadlessPlatform::close_window("second"))
      .then(run.call("plugin:window|get_all_windows", json::object(), 1))
      .then(run.call("plugin:webview|get_all_webviews", json::object(), 2))
      .then(HeadlessPlatform::close_window("main"))
      .then(HeadlessPlatform::close_window("third"));
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.answers.size(), 3u);
  EXPECT_EQ(run.answers[0], ok({"main", "second", "third"}));
  EXPECT_EQ(run.answers[1], ok({"main", "third"}));
  EXPECT_EQ(run.answers[2], ok(json::array({{{"label", "main"}, {"windowLabel", "main"}},
                                            {{"label", "third"}, {"windowLabel", "third"}}})));
}

// A document that cannot be loaded gives way to the shell's error page, under its address; the
// content behind the page going loads the application again, unless that happened only a short
// while ago, when the crash page is shown instead. A page that stops answering is given a few
// reports (a new document between them shows it answered), and a frame's process counts only
// when it showed a frame of the application.
TEST(WindowPolicy, AFailedLoadOrLostContentShowsWhatTheCoreDecides) {
  using shell::ContentEnd;
  using shell::ContentProcessEnd;
  using Step = HeadlessPlatform::Action;
  AppRun probe;
  ASSERT_TRUE(probe.context);
  const shell::Url home =
      *shell::window_address(probe.context->config.windows.at(0), probe.context->config);
  const std::string product = probe.context->config.product_name.value_or("");
  const shell::LoadFailure offline{shell::LoadFailureKind::unreachable, home.to_string() + "x",
                                   "Could not connect"};
  const auto end = [](ContentEnd how, std::vector<std::string> frames = {}) {
    return HeadlessPlatform::end_content("main", ContentProcessEnd{how, std::move(frames)});
  };
  const shell::headless::HeadlessShown reload{"main", home.to_string(), std::nullopt};
  const shell::headless::HeadlessShown crash{
      "main", "about:blank", shell::crash_page(home, product, shell::Untranslated{})};
  const struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<shell::headless::HeadlessShown> shown;
  } cases[] = {
      {"a failed load",
       {HeadlessPlatform::fail_load("main", offline)},
       {{"main", offline.address,
         shell::load_error_page(offline, home, product, shell::Untranslated{})}}},
      {"the content ends", {end(ContentEnd::ended)}, {reload}},
      {"the content ends twice soon",
       {end(ContentEnd::ended), end(ContentEnd::ended)},
       {reload, crash}},
      {"a page stops answering",
       {end(ContentEnd::unresponsive), end(ContentEnd::unresponsive),
        end(ContentEnd::unresponsive)},
       {reload}},
      {"a page answered between reports",
       {end(ContentEnd::unresponsive), end(ContentEnd::unresponsive),
        HeadlessPlatform::start_load("main", home.to_string()), end(ContentEnd::unresponsive)},
       {}},
      {"a frame of another site", {end(ContentEnd::frame, {"https://maps.example/embed"})}, {}},
      {"a frame of the application",
       {end(ContentEnd::frame, {"https://maps.example/embed", home.origin() + "/frame"})},
       {reload}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PageRun run;
    ASSERT_TRUE(run.context);
    for (const Step& step : test.steps) run.platform->then(step);
    run.platform->then(HeadlessPlatform::close_window("main"));
    EXPECT_EQ(run.run(), 0);
    ASSERT_EQ(run.record->shown.size(), test.shown.size());
    for (std::size_t i = 0; i < test.shown.size(); ++i) {
      EXPECT_EQ(run.record->shown[i].label, test.shown[i].label);
      EXPECT_EQ(run.record->shown[i].address, test.shown[i].address);
      EXPECT_EQ(run.record->shown[i].html, test.shown[i].html);
    }
  }
}

}  // namespace
