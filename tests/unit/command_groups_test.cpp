// The built-in command groups behind the bridge, over the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "bridge_rig.hpp"
#include "command_groups/basic_group.hpp"
#include "command_groups/builtin_groups.hpp"
#include "command_groups/event_group.hpp"
#include "command_groups/resource_table.hpp"
#include "page_commands.hpp"

namespace {

using bridge_rig::failed;
using bridge_rig::From;
using bridge_rig::ok;
using bridge_rig::Rig;
using nlohmann::json;

// Each granted command is called without arguments. Many then fail, which is fine here: the test
// only tells a failure inside a handler from the three answers that mean no handler was reached.
TEST(CommandGroups, EveryGrantedCommandReachesAHandlerOfItsGroup) {
  Rig rig;
  for (const shell::CommandKey& key : corvel::page_command_table().allowed.keys) {
    const std::string name(key.name);
    const shell::CommandName parsed = shell::parse_command_name(name);
    auto answer = rig.call(name);
    ASSERT_TRUE(answer) << name;
    // A command that succeeds has plainly reached its handler, and its answer has no error to read
    // below.
    if ((*answer)["ok"] == true) continue;
    const std::string error = (*answer)["error"];
    // The text names the bare command and the next check the bare group: for plugin:app|name these
    // are "name" and "app", which is why the full name is parsed first.
    EXPECT_NE(error, "Command " + std::string(parsed.command) + " not found") << name;
    EXPECT_NE(error, "plugin " + std::string(parsed.group) + " not found") << name;
    EXPECT_EQ(error.find("not allowed"), std::string::npos) << name;
  }
}

// A handler names its arguments in its parameters' types: a parameter without a name is refused
// where the handler is written, and the names are read wherever the page puts them, in the order
// of the parameters.
static_assert(shell::TypedHandler<decltype([](const shell::Caller&, shell::Arg<"a", std::string>,
                                              shell::Arg<"b", std::uint32_t>) {})>);
// Without this refusal a handler with plain parameters would compile and have no names to look up
// in the page's arguments. One unnamed parameter among named ones is enough, as the next line
// shows.
static_assert(!shell::TypedHandler<decltype([](std::string, std::uint32_t) {})>);
static_assert(!shell::TypedHandler<decltype([](shell::Arg<"a", std::string>, bool) {})>);

class PairGroup final : public shell::BasicGroup {
 public:
  // A small group with one command that echoes its arguments as an array, so a test can see which
  // value reached which parameter.
  PairGroup() : BasicGroup("pair") {
    // A parameter of type const json& accepts whatever the page sends and becomes null when the
    // argument is absent. The string and the number are required.
    on("pair", [](shell::Arg<"first", std::string> first, shell::Arg<"second", std::uint32_t> second,
                  shell::Arg<"rest", const json&> rest) {
      return json::array({std::string(first), std::uint32_t{second}, rest});
    });
  }
};

TEST(CommandGroups, ArgumentsAreReadByTheNamesOfTheirParameters) {
  PairGroup group;
  const shell::Caller caller{"main", "main", "d1", "https://app.corvel.test/"};
  struct Case {
    json args;
    std::optional<json> value;  // else the error
    std::string error;
  };
  // The keys are given out of order on purpose, and the result still follows the parameters. A
  // number such as 2.0 counts as whole and is read as 2. When several arguments are absent or
  // wrong, the error names the first in parameter order: with first = 3 and second = "y" only
  // first is reported.
  const Case cases[] = {
      {{{"second", 2}, {"first", "x"}}, json::array({"x", 2, nullptr}), ""},
      {{{"rest", {1}}, {"second", 2.0}, {"first", ""}}, json::array({"", 2, {1}}), ""},
      {json::object(), std::nullopt, "command pair needs the argument first"},
      {{{"first", "x"}}, std::nullopt, "command pair needs the argument second"},
      {{{"first", 3}, {"second", "y"}}, std::nullopt,
       "invalid argument first of command pair: expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The group is invoked directly, with the bare command name and no bridge in between, so
    // neither the grant nor the parsing of names plays a part.
    const shell::CommandResult result = group.invoke(shell::CommandCall{"pair", c.args, caller, {}});
    if (c.value) {
      ASSERT_TRUE(result) << result.error_text();
      EXPECT_EQ(*result, *c.value);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error_text(), c.error);
    }
  }
}

// The bridge reads a call's byte arguments as its command's registration declares them: the
// registry of the groups that make page objects, as the bridge registers them, answers for each.
TEST(CommandGroups, CommandsDeclareTheirByteArguments) {
  // Only the rig's backend and windows are used here. The groups go into a registry of the test's
  // own, so the answers come from these three registrations alone.
  Rig rig;
  shell::ResourceTable resources;
  // The page objects take the resource table, the backend and the windows, so those are declared
  // first and outlive them.
  shell::PageObjects objects(resources, rig.backend, rig.windows);
  shell::GroupRegistry groups;
  groups.add(shell::make_image_group(objects));
  groups.add(shell::make_menu_group(objects));
  groups.add(shell::make_tray_group(objects));
  struct Case {
    const char* command;
    const char* argument;
    bool bytes;
  };
  // The answer depends on the command and the argument together: "bytes" holds bytes for
  // from_bytes of the image group but not for new of the menu group. An unknown group or a command
  // without its plugin prefix answers false instead of failing.
  const Case cases[] = {
      {"plugin:image|from_bytes", "bytes", true}, {"plugin:image|new", "rgba", true},
      {"plugin:image|new", "width", false},       {"plugin:image|from_path", "path", false},
      {"plugin:image|from_bytes", "rgba", false}, {"plugin:menu|new", "bytes", false},
      {"plugin:nothing|new", "rgba", false},      {"from_bytes", "bytes", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(groups.takes_bytes(c.command, c.argument), c.bytes) << c.command << " " << c.argument;
  }
}

// What each command does with its arguments is in page_objects_test.cpp; here, that every granted
// command of these groups reaches its group and asks for what it needs before doing anything.
TEST(CommandGroups, GrantedImageMenuAndTrayCommandsAskForTheirArgumentsFirst) {
  Rig rig;
  // Collects the groups that the loop really met. Without the comparison at the end, a grant that
  // lost one of them would let this test pass with nothing checked.
  std::set<std::string, std::less<>> groups_seen;
  for (const shell::CommandKey& key : corvel::page_command_table().allowed.keys) {
    const std::string name(key.name);
    const auto command = shell::parse_command_name(name);
    if (command.group != "image" && command.group != "menu" && command.group != "tray") continue;
    groups_seen.emplace(command.group);
    // Without arguments every one fails for want of them, save those that need none.
    auto answer = rig.call(name);
    ASSERT_TRUE(answer) << name;
    // These commands answer null even with no arguments, so they must be let through before the
    // check for a refusal.
    if (command.command.ends_with("_for_nsapp")) {
      EXPECT_EQ(answer, ok(nullptr)) << name;
      continue;
    }
    // Both can make their object from nothing, and the page gets its resource id back as rid.
    if (name == "plugin:menu|create_default" || name == "plugin:tray|new") {
      EXPECT_EQ((*answer)["ok"], true) << name;
      EXPECT_TRUE((*answer)["value"].contains("rid")) << name;
      continue;
    }
    ASSERT_EQ((*answer)["ok"], false) << name;
    const std::string error = (*answer)["error"];
    // Only the beginning is compared, because the argument named after it differs from command to
    // command.
    EXPECT_TRUE(
        error.starts_with("command " + std::string(command.command) + " needs the argument"))
        << name << ": " << error;
  }
  EXPECT_EQ(groups_seen, (std::set<std::string, std::less<>>{"image", "menu", "tray"}));
}

TEST(CommandGroups, AppGroupListenersAndCommandsOutsideTheGrant) {
  Rig rig;
  EXPECT_EQ(rig.call("plugin:app|register_listener", {{"event", "back"}, {"handler", 3}}),
            ok(nullptr));
  EXPECT_EQ(rig.call("plugin:app|remove_listener", {{"event", "back"}, {"handler", 3}}),
            ok(nullptr));
  // Handler ids are unsigned 32-bit numbers. A negative one is refused with the allowed range and
  // is not wrapped round to a large id.
  EXPECT_EQ(rig.call("plugin:app|register_listener", {{"event", "back"}, {"handler", -1}}),
            failed("invalid argument handler of command register_listener: expected a whole "
                   "number from 0 to 4294967295"));
  EXPECT_EQ(rig.call("plugin:app|register_listener", {{"handler", 1}}),
            failed("command register_listener needs the argument event"));

  // The group is made directly, since the bridge would turn away commands outside the grant before
  // the group could give its own answer.
  auto group = shell::make_app_group({"Corvel", "0.1.0", "com.corvelhq.corvel"});
  const json args = json::object();
  const shell::Caller caller{"main", "main", "doc", "https://app.test/"};
  for (const char* command : {"app_hide", "set_app_theme", "default_window_icon"}) {
    // The group claims these commands although it refuses them, so the caller gets a refusal with
    // a reason instead of "not found". A command of another group, such as set_title below, is not
    // claimed.
    ASSERT_TRUE(group->handles(command)) << command;
    auto result = group->invoke({command, args, caller, {}});
    ASSERT_FALSE(result) << command;
    EXPECT_TRUE(result.error_text().starts_with("app." + std::string(command) +
                                                " is not available in this shell: "))
        << result.error_text();
  }
  EXPECT_FALSE(group->handles("set_title"));
}

// Every refusal of a group has its kind beside its text; a shell without a backend of its own
// refuses what needs one in the words the groups always used.
TEST(CommandGroups, RefusalsCarryTheirKind) {
  // This backend and NoWindows below stand for a platform that offers nothing, so each answer
  // shows what the groups decide for themselves.
  shell::RefusingBackend backend;
  shell::NoWindows windows;
  shell::ResourceTable resources;
  // The path style and the working directory are passed in, which keeps the results the same on
  // any system that runs the test.
  auto path = shell::make_path_group(backend, "com.corvelhq.corvel", shell::paths::Style::posix,
                                     "/work");
  auto window = shell::make_window_group(windows, backend);
  auto webview = shell::make_webview_group(windows);
  auto closer = shell::make_resources_group(resources);
  const shell::Caller caller{"main", "main", "doc", "https://app.test/"};
  using Kind = shell::ErrorKind;
  // The group is held by reference, so the groups made above must outlive the table of cases.
  struct Case {
    shell::CommandGroup& group;
    const char* command;
    json args;
    Kind kind;
    std::string text;
  };
  // The two resolve_directory cases show the order of the checks: an unknown name is not_found,
  // while the known name app_data gets as far as the platform and is unsupported. Likewise
  // set_title is not_allowed, not unsupported, because no platform is asked for it.
  const Case cases[] = {
      {*path, "basename", json::object(), Kind::missing_argument,
       "command basename needs the argument path"},
      {*path, "basename", {{"path", "/a"}, {"ext", 3}}, Kind::invalid_argument,
       "invalid argument ext of command basename: expected a string"},
      {*path, "resolve_directory", {{"directory", "nowhere"}}, Kind::not_found,
       "unknown directory nowhere"},
      {*path, "resolve_directory", {{"directory", "app_data"}}, Kind::unsupported,
       "this platform tells no folders"},
      {*window, "title", json::object(), Kind::unsupported,
       "this platform tells nothing of its windows"},
      {*window, "set_title", json::object(), Kind::not_allowed,
       "window.set_title is not available in this shell: pages do not change windows"},
      {*webview, "webview_size", {{"label", "main"}}, Kind::unsupported,
       "this platform tells nothing of its webviews"},
      {*closer, "close", {{"rid", 7}}, Kind::not_found,
       "resource id 7 is not held for this webview"},
  };
  for (const Case& c : cases) {
    auto result = c.group.invoke({c.command, c.args, caller, {}});
    ASSERT_FALSE(result) << c.command << " " << c.args;
    EXPECT_EQ(result.error_text(), c.text);
    // The kind is checked apart from the text, so a refusal with the right words but the wrong
    // kind still fails.
    EXPECT_EQ(result.error().kind, c.kind) << c.text;
  }
  // What needs no platform works without one.
  EXPECT_EQ(path->invoke({"join", {{"paths", {"/a", "b"}}}, caller, {}}).value(), "/a/b");
  // Listing windows where there are none gives an empty array, unlike title above, which is
  // refused.
  EXPECT_EQ(window->invoke({"get_all_windows", json::object(), caller, {}}).value(),
            json::array());
}

TEST(CommandGroups, WindowReadsAndTheMaximizeToggle) {
  Rig rig;
  // The one monitor of the headless platform, as the page sees it. Its work area is 40 pixels
  // shorter than its size, 1040 against 1080, so an answer that mixed up the two would be noticed.
  const json monitor = {
      {"name", "Headless 1"},
      {"position", {{"x", 0}, {"y", 0}}},
      {"size", {{"width", 1920}, {"height", 1080}}},
      {"workArea",
       {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
      {"scaleFactor", 1.0}};
  // Set before the calls so that cursor_position has a value to return that is not the origin.
  rig.record->commands.cursor = {300, 200};
  struct Case {
    const char* command;
    json args;
    json expected;
  };
  // Without a label a command is about the caller's own window, so title gives the same answer
  // with and without "main". A monitor covers its left edge but not its right: with a width of
  // 1920, x = 1919 is on it and x = 1920 is on none, which answers null and is no error.
  const Case cases[] = {
      {"title", json::object(), ok("Corvel")},
      {"title", {{"label", "main"}}, ok("Corvel")},
      {"title", {{"label", "side"}}, failed("window not found")},
      {"title",
       {{"label", 3}},
       failed("invalid argument label of command title: expected a string")},
      {"inner_size", json::object(), ok({{"width", 1280}, {"height", 820}})},
      {"is_maximized", json::object(), ok(false)},
      {"scale_factor", json::object(), ok(1.0)},
      {"theme", json::object(), ok("light")},
      {"activity_name", json::object(), ok(nullptr)},
      {"get_all_windows", json::object(), ok({"main"})},
      {"available_monitors", json::object(), ok(json::array({monitor}))},
      {"primary_monitor", json::object(), ok(monitor)},
      {"current_monitor", json::object(), ok(monitor)},
      {"monitor_from_point", {{"x", 1919}, {"y", 0}}, ok(monitor)},
      {"monitor_from_point", {{"x", 1920}, {"y", 0}}, ok(nullptr)},
      {"monitor_from_point", {{"x", 1}}, failed("command monitor_from_point needs the argument y")},
      {"cursor_position", json::object(), ok({{"x", 300}, {"y", 200}})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.call(std::string("plugin:window|") + c.command, c.args), c.expected)
        << c.command << " " << c.args;
  }

  // The command answers null and does not tell the new state, so each toggle is followed by a read
  // of is_maximized. Two toggles must lead back to the start.
  EXPECT_EQ(rig.call("plugin:window|internal_toggle_maximize"), ok(nullptr));
  EXPECT_EQ(rig.call("plugin:window|is_maximized"), ok(true));
  EXPECT_EQ(rig.call("plugin:window|internal_toggle_maximize"), ok(nullptr));
  EXPECT_EQ(rig.call("plugin:window|is_maximized"), ok(false));
  // A window that cannot be resized keeps its size.
  rig.record->commands.fixed_size.insert("main");
  // The toggle still answers null: a page is not told of an error when its window cannot be
  // maximized.
  EXPECT_EQ(rig.call("plugin:window|internal_toggle_maximize"), ok(nullptr));
  EXPECT_EQ(rig.call("plugin:window|is_maximized"), ok(false));
}

TEST(CommandGroups, WebviewReadsAndTheDeveloperTools) {
  Rig rig;
  // Each webview is listed with the label of the window that holds it. Here both are "main".
  EXPECT_EQ(rig.call("plugin:webview|get_all_webviews"),
            ok(json::array({{{"label", "main"}, {"windowLabel", "main"}}})));
  EXPECT_EQ(rig.call("plugin:webview|webview_size"), ok({{"width", 1280}, {"height", 820}}));
  EXPECT_EQ(rig.call("plugin:webview|webview_position"), ok({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(rig.call("plugin:webview|webview_size", {{"label", "side"}}),
            failed("webview not found"));
  // Developer tools are off until the record says otherwise. The count of 1 at the end shows that
  // this refused call toggled nothing and only the later one did.
  EXPECT_EQ(rig.call("plugin:webview|internal_toggle_devtools"),
            failed("developer tools are off in this webview"));
  rig.record->commands.devtools_enabled = true;
  EXPECT_EQ(rig.call("plugin:webview|internal_toggle_devtools"), ok(nullptr));
  EXPECT_EQ(rig.record->commands.devtools_toggles, 1);
}

// A label that names no window is refused by the core, in the same words on every backend, and
// nothing is asked of any window. Labels are matched whole and case-sensitively.
TEST(CommandGroups, LabelsThatNameNothingAreRefusedBeforeAnyWindowIsAsked) {
  Rig rig;
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // An empty label is a label that matches nothing. It is not taken as absent, which would have
  // meant the caller's own window.
  const Case cases[] = {
      {"plugin:window|title", {{"label", "other"}}, "window not found"},
      {"plugin:window|title", {{"label", "Main"}}, "window not found"},
      {"plugin:window|title", {{"label", ""}}, "window not found"},
      {"plugin:window|internal_toggle_maximize", {{"label", "other"}}, "window not found"},
      {"plugin:webview|webview_position", {{"label", "other"}}, "webview not found"},
      {"plugin:webview|internal_toggle_devtools", {{"label", "other"}}, "webview not found"},
  };
  // Switched on so that the label is the only possible reason for a refusal. With the tools off,
  // the toggle count would stay 0 whatever became of the label.
  rig.record->commands.devtools_enabled = true;
  for (const Case& c : cases) {
    EXPECT_EQ(rig.call(c.command, c.args), failed(c.error)) << c.command << " " << c.args;
  }
  // The errors alone would not show that the toggles were held back, so the record is checked for
  // any trace of them.
  EXPECT_TRUE(rig.record->commands.maximized.empty());
  EXPECT_EQ(rig.record->commands.devtools_toggles, 0);
}

TEST(CommandGroups, PathUtilitiesAndFolders) {
  Rig rig;
  struct Case {
    const char* command;
    json args;
    json expected;
  };
  // A path is normalized after it is joined: app_log with today/../run.log ends in logs/run.log.
  // Relative parts are resolved against /work, so a and ./b give /work/a/b. Going above the root
  // stays at the root and a trailing slash is dropped, so /a/../../b/ becomes /b. Joining nothing
  // gives a dot. A known folder that the system lacks, audio, has another error than an unknown
  // name.
  const Case cases[] = {
      {"resolve_directory",
       {{"directory", "app_data"}},
       ok("/home/tester/.local/share/com.corvelhq.corvel")},
      {"resolve_directory",
       {{"directory", "app_log"}, {"path", "today/../run.log"}},
       ok("/home/tester/.local/share/com.corvelhq.corvel/logs/run.log")},
      {"resolve_directory", {{"directory", "home"}}, ok("/home/tester")},
      {"resolve_directory", {{"directory", "audio"}}, failed("this system has no such folder")},
      {"resolve_directory", {{"directory", "nowhere"}}, failed("unknown directory nowhere")},
      {"resolve", {{"paths", {"a", "./b"}}}, ok("/work/a/b")},
      {"join", {{"paths", json::array()}}, ok(".")},
      {"normalize", {{"path", "/a/../../b/"}}, ok("/b")},
      {"basename", {{"path", "/a/report.pdf"}, {"ext", ".pdf"}}, ok("report")},
      {"extname", {{"path", "/a/report.pdf"}}, ok(".pdf")},
      {"dirname", {{"path", "/a/report.pdf"}}, ok("/a")},
      {"is_absolute", {{"path", "a/b"}}, ok(false)},
      {"dirname", json::object(), failed("command dirname needs the argument path")},
      {"join",
       {{"paths", {"a", 1}}},
       failed("invalid argument paths of command join: expected an array of strings")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.call(std::string("plugin:path|") + c.command, c.args), c.expected)
        << c.command << " " << c.args;
  }
}

// Counts its living instances in a number owned by the test, which makes the moment of destruction
// visible. That number must outlive each instance.
class Held final : public shell::Resource {
 public:
  explicit Held(int& alive) : alive_(alive) { ++alive_; }
  ~Held() override { --alive_; }

 private:
  int& alive_;
};

TEST(CommandGroups, ResourcesCloseOnlyTheCallersOwn) {
  Rig rig;
  int alive = 0;
  // The table gets the only reference to each object, so closing the id must destroy the object at
  // once and lower the count.
  const auto mine = rig.bridge->resources().add("main", std::make_shared<Held>(alive));
  const auto theirs = rig.bridge->resources().add("side", std::make_shared<Held>(alive));
  ASSERT_EQ(alive, 2);
  // The refusal for another webview's resource has the same words as the one for an id already
  // closed, so the caller does not learn that it exists.
  EXPECT_EQ(rig.call("plugin:resources|close", {{"rid", theirs}}),
            failed("resource id " + std::to_string(theirs) + " is not held for this webview"));
  EXPECT_EQ(rig.call("plugin:resources|close", {{"rid", mine}}), ok(nullptr));
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(rig.call("plugin:resources|close", {{"rid", mine}}),
            failed("resource id " + std::to_string(mine) + " is not held for this webview"));
  // When a webview goes, its resources go with it, with no close from the page. The count falls
  // from 1 to 0.
  rig.bridge->webview_gone("side");
  EXPECT_EQ(alive, 0);
}

// A resource is found as the kind it was added as, by its own webview, until it is closed: asked
// for as another kind it is not there.
TEST(CommandGroups, ResourcesAreFoundOnlyAsTheirOwnKind) {
  // A second kind of resource with nothing in it: only its type matters to the lookups below.
  struct Other final : shell::Resource {};
  shell::ResourceTable resources;
  int alive = 0;
  const auto held = std::make_shared<Held>(alive);
  const auto other = std::make_shared<Other>();
  // This resource is added for a document of the webview and the next for the webview alone. Both
  // are then looked up by webview and id, without the document.
  const auto held_id = resources.add("main", "doc-1", held);
  const auto other_id = resources.add("main", other);
  EXPECT_EQ(resources.get<Held>("main", held_id), held);
  EXPECT_EQ(resources.get<Other>("main", other_id), other);
  // The id exists and belongs to this webview, but the kind differs, so the lookup gives null
  // instead of a pointer of the wrong type.
  EXPECT_EQ(resources.get<Other>("main", held_id), nullptr);
  EXPECT_EQ(resources.get<Held>("main", other_id), nullptr);
  EXPECT_EQ(resources.get<Held>("side", held_id), nullptr);
  // Closing takes the resource out of the table even though the test still holds a reference to
  // it. The other resource keeps its id.
  EXPECT_TRUE(resources.close("main", held_id));
  EXPECT_EQ(resources.get<Held>("main", held_id), nullptr);
  EXPECT_EQ(resources.get<Other>("main", other_id), other);
}

// The event group on its own, with callers in several webviews and windows.
class Events : public ::testing::Test {
 protected:
  // Puts two windows in the record, main and side, so that the group has somewhere to deliver to.
  // The record is made first because the window list is built on it and the group on that.
  Events() : record(std::make_shared<shell::headless::Record>()), windows(record), group(windows) {
    for (const char* label : {"main", "side"}) {
      record->windows.push_back({label, "", "https://app.test/", 800, 600, std::nullopt, {}});
    }
  }

  // Invokes a command as a page would, without the bridge. One label serves as both the webview
  // and the window of the caller, and the document can be changed to play another page in the same
  // webview.
  shell::CommandResult call(const char* command, json args, const char* webview = "main",
                            const char* document = "doc-1") {
    const shell::Caller caller{webview, webview, document, "https://app.test/"};
    return group.invoke({command, args, caller, {}});
  }

  // Registers a handler and returns the event id that unlisten needs, or 0 with a test failure
  // when the group refuses.
  std::uint32_t listen(const char* event, std::uint32_t handler, json target = nullptr,
                       const char* webview = "main", const char* document = "doc-1") {
    json args = {{"event", event}, {"handler", handler}};
    // A null target means that the argument is left out altogether, so the listener is registered
    // without a label.
    if (!target.is_null()) args["target"] = target;
    auto id = call("listen", args, webview, document);
    EXPECT_TRUE(id) << id.error_text();
    return id ? id->get<std::uint32_t>() : 0;
  }

  // (webview, handler, payload) of every delivery, in order; clears them.
  std::vector<std::tuple<std::string, std::uint32_t, json>> heard() {
    std::vector<std::tuple<std::string, std::uint32_t, json>> seen;
    // Deliveries are kept by webview, so the result is grouped that way: the order of messages
    // holds within one webview, not across two.
    for (auto& [webview, messages] : record->commands.deliveries) {
      for (const std::string& text : messages) {
        const json message = json::parse(text);
        seen.emplace_back(webview, message["handler"], message["payload"]);
      }
    }
    // Clearing here lets each check see only what was delivered since the one before.
    record->commands.deliveries.clear();
    return seen;
  }

  // The handlers that hear an emission of `event` to everyone; clears the deliveries.
  std::vector<std::uint32_t> hearers(const char* event = "saved") {
    // Emits without a payload and then reads the deliveries through heard, which also empties them
    // for the next check.
    EXPECT_TRUE(call("emit", {{"event", event}}));
    std::vector<std::uint32_t> handlers;
    for (const auto& [webview, handler, payload] : heard()) handlers.push_back(handler);
    // Sorted so that the expected lists do not depend on which webview comes first or who
    // registered earlier.
    std::sort(handlers.begin(), handlers.end());
    return handlers;
  }

  // The order of these members matters: they are initialized from top to bottom, and each of the
  // later two is built from the one before it.
  std::shared_ptr<shell::headless::Record> record;
  bridge_rig::RecordWindows windows;
  shell::EventGroup group;
};

TEST_F(Events, EmitReachesEveryListenerOfTheEventButLabelledOnes) {
  listen("saved", 1);
  listen("saved", 2, nullptr, "side");
  // Lives in the same webview as handler 2 but is registered for the label side, so a plain emit
  // passes it by and only an emission to that label reaches it.
  listen("saved", 3, {{"kind", "Window"}, {"label", "side"}}, "side");
  listen("other", 4);
  ASSERT_TRUE(call("emit", {{"event", "saved"}, {"payload", {{"n", 1}}}}));
  using Heard = std::vector<std::tuple<std::string, std::uint32_t, json>>;
  EXPECT_EQ(heard(), (Heard{{"main", 1, {{"n", 1}}}, {"side", 2, {{"n", 1}}}}));

  // Sent to side, the event reaches both handlers there, the labelled one and the one without a
  // target, but not handler 1 in main.
  ASSERT_TRUE(call("emit_to", {{"event", "saved"}, {"target", "side"}, {"payload", 2}}));
  EXPECT_EQ(heard(), (Heard{{"side", 2, 2}, {"side", 3, 2}}));
  // The kind Any works like a plain emit: handlers 1 and 2 hear it and the labelled handler 3 does
  // not. A payload that is left out arrives as null.
  ASSERT_TRUE(call("emit_to", {{"event", "saved"}, {"target", {{"kind", "Any"}}}}));
  EXPECT_EQ(heard(), (Heard{{"main", 1, nullptr}, {"side", 2, nullptr}}));
  // A label that nobody listens under is no error: the call succeeds and nothing is delivered.
  ASSERT_TRUE(call("emit_to", {{"event", "saved"}, {"target", "nowhere"}}));
  EXPECT_EQ(heard(), Heard{});
}

TEST_F(Events, UnlistenAndGoneDocumentsAndWebviews) {
  // Three listeners of one event: two documents in main and one in side, so that removing by id,
  // by document and by webview can be told apart.
  const auto first = listen("saved", 1);
  listen("saved", 2, nullptr, "main", "doc-2");
  listen("saved", 3, nullptr, "side");
  // Another document cannot take a listener away; the listener's own can, twice over.
  ASSERT_TRUE(call("unlisten", {{"event", "saved"}, {"eventId", first}}, "main", "doc-2"));
  // The call from doc-2 succeeded, yet handler 1 still hears the event: a listener id that is not
  // the caller's own is ignored without an error.
  EXPECT_EQ(hearers(), (std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_TRUE(call("unlisten", {{"event", "saved"}, {"eventId", first}}));
  ASSERT_TRUE(call("unlisten", {{"event", "saved"}, {"eventId", first}}));
  EXPECT_EQ(hearers(), (std::vector<std::uint32_t>{2, 3}));
  // Takes only what doc-2 registered. Handler 3 belongs to another webview and stays.
  group.document_gone("main", "doc-2");
  EXPECT_EQ(hearers(), (std::vector<std::uint32_t>{3}));
  group.document_gone("side", "");
  EXPECT_EQ(hearers(), std::vector<std::uint32_t>{});
}

TEST_F(Events, ShellEventsReachTheirWindowsListeners) {
  listen("shell://drag-drop", 1);
  listen("shell://drag-drop", 2, nullptr, "side");
  // An event of the shell that names a window goes to the listeners of that window only, so
  // handler 2 in side hears nothing.
  group.deliver_shell_event({"shell://drag-drop", {{"paths", {"/a"}}}, "main"});
  using Heard = std::vector<std::tuple<std::string, std::uint32_t, json>>;
  EXPECT_EQ(heard(), (Heard{{"main", 1, {{"paths", {"/a"}}}}}));
  // Without a window the event goes to everyone, and its null payload is delivered as null.
  group.deliver_shell_event({"shell://drag-drop", nullptr, std::nullopt});
  EXPECT_EQ(heard(), (Heard{{"main", 1, nullptr}, {"side", 2, nullptr}}));
}

TEST_F(Events, ArgumentsAreChecked) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  const std::string bad_name =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  // The third name is a word with accented letters in UTF-8: alphanumeric here means ASCII letters
  // and digits only. A target given as an object with the kind Window needs a label too, so the
  // kind alone is refused in the same words as a number.
  const Case cases[] = {
      {"listen", {{"event", ""}, {"handler", 1}}, bad_name},
      {"listen", {{"event", "a b"}, {"handler", 1}}, bad_name},
      {"listen", {{"event", "\xC3\xA9t\xC3\xA9"}, {"handler", 1}}, bad_name},
      {"listen", {{"event", "ok"}}, "command listen needs the argument handler"},
      {"listen",
       {{"event", "ok"}, {"handler", 1.5}},
       "invalid argument handler of command listen: expected a whole number from 0 to "
       "4294967295"},
      {"listen",
       {{"event", "ok"}, {"handler", 1}, {"target", 5}},
       "invalid argument target of command listen: expected a label or {kind, label}"},
      {"emit", {{"event", 5}}, "invalid argument event of command emit: expected a string"},
      {"emit_to",
       {{"event", "ok"}, {"target", {{"kind", "Window"}}}},
       "invalid argument target of command emit_to: expected a label or {kind, label}"},
      {"unlisten", {{"event", "ok"}}, "command unlisten needs the argument eventId"},
  };
  for (const Case& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args;
    EXPECT_EQ(result.error_text(), c.error) << c.command << " " << c.args;
  }
  // None of the refused calls may leave a listener behind, so an emission of "ok" is heard by
  // nobody.
  EXPECT_EQ(hearers("ok"), std::vector<std::uint32_t>{});
  // The accepted limits: a name with each of the four allowed marks, and the largest 32-bit
  // handler id, written as 4294967295.0 to show that a whole number in floating form passes.
  EXPECT_TRUE(call("listen", {{"event", "a-Z_0/9:x"}, {"handler", 4294967295.0}}));
}

}  // namespace

namespace {

// What a webview's documents registered lasts while they may still come back from the page
// cache: the four latest documents keep their listeners.
TEST(CommandGroups, ListenersOfDocumentsLongGoneAreDropped) {
  Rig rig;
  // A caller like the rig's usual one, except for the document.
  auto from = [](const char* document) {
    From caller;
    caller.document = document;
    return caller;
  };
  // The documents whose listeners hear "saved" emitted by `document` (the latest already).
  auto listening = [&](const char* document) {
    // Deliveries of earlier emissions would be counted again, so they are cleared before each one.
    rig.record->commands.deliveries.clear();
    // This emission is itself a call from the document and makes it the latest. Passing a document
    // that is not already the latest would change the order under test.
    EXPECT_TRUE(rig.call("plugin:event|emit", {{"event", "saved"}}, from(document)));
    std::vector<std::string> documents;
    for (const json& delivery : rig.deliveries("main")) documents.push_back(delivery["document"]);
    std::sort(documents.begin(), documents.end());
    return documents;
  };
  using Documents = std::vector<std::string>;
  const json args = {{"event", "saved"}, {"handler", 1}};
  // The ids count up from 1 for the whole group, not for each document.
  ASSERT_EQ(rig.call("plugin:event|listen", args, from("doc-1")), ok(1));
  ASSERT_EQ(rig.call("plugin:event|listen", args, from("doc-2")), ok(2));
  // A call of any command marks its document as the latest one of the webview. The ASSERT inside
  // leaves only this lambda, not the test.
  auto visit = [&](const char* document) {
    ASSERT_TRUE(rig.call("plugin:app|name", json::object(), from(document)));
  };
  visit("doc-3");
  visit("doc-1");  // back from the page cache
  visit("doc-4");
  // From latest to oldest the order is now 4, 1, 3, 2. The return to doc-1 moved it up instead of
  // adding it twice, so doc-2 is fourth and keeps its listener.
  EXPECT_EQ(listening("doc-4"), (Documents{"doc-1", "doc-2"}));
  visit("doc-5");  // doc-2 is the fifth latest now
  // The order is 5, 4, 1, 3, so doc-2 has fallen out. Had the return to doc-1 not counted, doc-1
  // would have gone as well.
  EXPECT_EQ(listening("doc-5"), Documents{"doc-1"});
  // The order is 6, 5, 4, 1, which leaves doc-1 just inside the four. The next visit pushes it
  // out.
  visit("doc-6");
  visit("doc-7");  // and now doc-1
  EXPECT_EQ(listening("doc-7"), Documents{});
  // The id is 3 although both earlier listeners are gone: ids are not used again, so an old id
  // cannot come to mean a new listener.
  ASSERT_EQ(rig.call("plugin:event|listen", args, from("doc-7")), ok(3));
  EXPECT_EQ(listening("doc-7"), Documents{"doc-7"});
  // Drops even the listeners of the latest document, which the limit of four would have kept.
  rig.bridge->webview_gone("main");
  EXPECT_EQ(listening("doc-7"), Documents{});
}

}  // namespace
