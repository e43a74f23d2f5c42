// The core bridge: what a call from a page gets, from the key to the command group's answer.
#include "bridge.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "app_config.hpp"
#include "bridge_rig.hpp"
#include "headless_platform.hpp"
#include "page_call_text.hpp"

namespace {

using bridge_rig::failed;
using bridge_rig::From;
using bridge_rig::not_allowed;
using bridge_rig::ok;
using bridge_rig::Rig;

// Origin and address are set apart from each other so that a case can make them disagree. The key,
// window and document keep the values of a good call.
From from_origin(std::string origin, std::string url) {
  From from;
  from.origin = std::move(origin);
  from.url = std::move(url);
  return from;
}

// Sets window and webview alike. The rig's record holds just the window \"main\", so any other
// label names a window the record does not have.
From in_window(std::string label) {
  From from;
  from.window = label;
  from.webview = label;
  return from;
}

// An absent key and an empty one are different messages: with nullopt Rig::message leaves the
// member out, with \"\" it writes an empty text.
From with_key(std::optional<std::string> key) {
  From from;
  from.key = std::move(key);
  return from;
}

// Two kinds of refusal are told apart here. With the right key a refused call gets an error
// answer; with a wrong, short, empty or absent key there is no reply at all, even where the
// command would have been refused anyway.
TEST(Bridge, WhatACallGets) {
  const From site = from_origin("https://www.corvel.test", "https://www.corvel.test/");
  struct Case {
    const char* what;
    std::string command;
    From from;
    std::optional<nlohmann::json> expected;  // none: no reply
  };
  // The order of the checks shows in the texts. corvel_sync from the public site gets the ACL
  // text, but from the application it gets as far as \"not found\". The channel fetch is answered
  // even for the origin \"null\", and fails just because there is no data to fetch. Rows with `{}`
  // as their From send the default good call, so what they get depends on the command alone.
  const Case cases[] = {
      {"granted", "plugin:app|bundle_type", {}, ok(nullptr)},
      {"granted, the in-app About page", "plugin:app|name",
       from_origin("https://app.test", "https://app.test/app/about"), ok("Corvel")},
      {"granted, default port written out", "plugin:app|version",
       from_origin("https://app.test:443", "https://app.test:443/x?y#z"), ok("0.1.0")},
      {"the public site", "plugin:app|bundle_type", site, not_allowed("plugin:app|bundle_type")},
      {"an application command from the public site", "corvel_sync", site,
       not_allowed("corvel_sync")},
      {"http on the application's host", "plugin:app|name",
       from_origin("http://app.test", "http://app.test/"), not_allowed("plugin:app|name")},
      {"another port", "plugin:app|name",
       from_origin("https://app.test:8443", "https://app.test:8443/"),
       not_allowed("plugin:app|name")},
      {"an opaque origin", "plugin:app|name", from_origin("null", "https://app.test/"),
       not_allowed("plugin:app|name")},
      {"an origin its address does not lie on", "plugin:app|name",
       from_origin("https://app.test", "https://www.corvel.test/"), not_allowed("plugin:app|name")},
      {"an address on the application with a foreign origin", "plugin:app|name",
       from_origin("https://www.corvel.test", "https://app.test/"), not_allowed("plugin:app|name")},
      {"an origin with a path", "plugin:app|name",
       from_origin("https://app.test/", "https://app.test/"), not_allowed("plugin:app|name")},
      {"window Main", "plugin:app|name", in_window("Main"), not_allowed("plugin:app|name")},
      {"window 'main '", "plugin:app|name", in_window("main "), not_allowed("plugin:app|name")},
      {"outside the default set",
       "plugin:window|set_title",
       {},
       not_allowed("plugin:window|set_title")},
      {"an application command", "corvel_sync", {}, failed("Command corvel_sync not found")},
      {"no group", "plugin:ledger|read", {}, not_allowed("plugin:ledger|read")},
      {"no command part", "plugin:window", {}, not_allowed("plugin:window")},
      {"an extra part", "plugin:app|name|extra", {}, not_allowed("plugin:app|name|extra")},
      {"unicode",
       "plugin:app|n\xC3\xA4me \xF0\x9F\x9B\xA0",
       {},
       not_allowed("plugin:app|n\xC3\xA4me \xF0\x9F\x9B\xA0")},
      {"a very long name",
       "plugin:app|" + std::string(100000, 'n'),
       {},
       not_allowed("plugin:app|" + std::string(100000, 'n'))},
      {"the channel fetch, even from an opaque origin", "plugin:__shell|fetch_channel_data",
       from_origin("null", "about:blank"), failed("channel null holds no data")},
      {"a wrong key", "plugin:app|name", with_key("Hq7#kw:2^ZpL!x0=R$vc"), std::nullopt},
      {"a key one character short", "plugin:app|name", with_key("Hq7#kw:2^ZpL!x0=R$v"),
       std::nullopt},
      {"an empty key", "plugin:app|name", with_key(""), std::nullopt},
      {"no key", "plugin:app|name", with_key(std::nullopt), std::nullopt},
      {"a wrong key on a refused call", "plugin:window|set_title", with_key("x"), std::nullopt},
  };
  // One rig serves all rows, so a refused or unanswered call must leave the bridge able to answer
  // the next one.
  Rig rig;
  for (const Case& c : cases) {
    EXPECT_EQ(rig.call(c.command, nlohmann::json::object(), c.from), c.expected) << c.what;
  }
}

TEST(Bridge, MessagesNotOfTheBridgesFormGetNoReply) {
  Rig rig;
  const std::string key(bridge_rig::kKey);
  // The texts that are objects carry the right key, so their silence comes from their form and not
  // from the key check: args as a list, a command that is a number, an id that is missing or is
  // text.
  for (const std::string& text :
       {std::string(""), std::string("not json"), std::string("[\"") + key + "\"]",
        R"({"key":")" + key +
            R"(","origin":"https://app.test","url":"https://app.test/",)"
            R"("document":"d","command":"plugin:app|name","args":[]})",
        R"({"key":")" + key +
            R"(","origin":"https://app.test","url":"https://app.test/",)"
            R"("document":"d","id":1,"command":7,"args":{}})",
        // Without the page's number for the call, there is nothing to reply to.
        R"({"key":")" + key +
            R"(","origin":"https://app.test","url":"https://app.test/",)"
            R"("document":"d","command":"plugin:app|name","args":{}})",
        R"({"key":")" + key +
            R"(","origin":"https://app.test","url":"https://app.test/",)"
            R"("document":"d","id":"1","command":"plugin:app|name","args":{}})"}) {
    // No id is passed, so Rig::send would look for one in the text, but it does that inside the
    // reply callback. A text that is not JSON is therefore parsed by the test only if the bridge
    // wrongly replies to it.
    EXPECT_EQ(rig.send(text), std::nullopt) << text;
  }
  // And the bridge still answers the next call.
  EXPECT_EQ(rig.call("plugin:app|identifier"), ok("com.corvelhq.corvel"));
}

// A menu made in place with `depth` submenus, each inside the one before.
nlohmann::json nested_menu(int depth) {
  // Built from the inside out: the leaf comes first and each turn wraps what is there so far.
  // Inside args this nests 3 + 2 * depth levels: the options, their list and the leaf, plus two
  // for each submenu. Depth 29 gives 61, which fits in 62; depth 30 would give 63.
  nlohmann::json item = {{"kind", "MenuItem"}, {"text", "Leaf"}};
  for (int level = 0; level < depth; ++level) {
    // json::array makes the single item a list for certain; plain braces around one json value can
    // also be read as a copy of that value.
    item = {{"kind", "Submenu"}, {"text", "Level"}, {"items", nlohmann::json::array({item})}};
  }
  return {{"kind", "Menu"}, {"options", {{"items", nlohmann::json::array({item})}}}};
}

TEST(Bridge, EveryCallWithTheKeySettlesHoweverDeepItsArgumentsNest) {
  Rig rig;
  // Depth 40 nests 3 + 80 = 83 levels inside args. The text has to name the command, which works
  // because Rig::message writes the command before the arguments.
  const auto refused = failed(
      "the arguments of command plugin:menu|new nest deeper than the bridge allows (62 "
      "levels)");
  // Each submenu is two levels (the item and its list of items).
  EXPECT_EQ(rig.call("plugin:menu|new", nested_menu(40)), refused);
  // Refused whatever the table says of the command: the call cannot be read.
  EXPECT_EQ(rig.call("plugin:ledger|read", nested_menu(40)),
            failed("the arguments of command plugin:ledger|read nest deeper than the bridge "
                   "allows (62 levels)"));
  // The key still comes first: a call too deep to read gets the explaining answer only if its key
  // is right, and otherwise no reply.
  EXPECT_EQ(rig.call("plugin:menu|new", nested_menu(40), with_key("wrong")), std::nullopt);
  EXPECT_EQ(rig.call("plugin:menu|new", nested_menu(40), with_key(std::nullopt)), std::nullopt);
  // Within the limit the menu is made.
  const auto made = rig.call("plugin:menu|new", nested_menu(29));
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)["ok"], true) << made->dump();
}

// The keyed script writes the arguments last, which lets the reader keep the arguments of bytes
// as bytes; a message with its members in another order is read as plain JSON.
TEST(Bridge, ACallGetsTheSameAnswerWhateverTheOrderOfItsMembers) {
  const From site = from_origin("https://www.corvel.test", "https://www.corvel.test/");
  // The elements of a braced list must all have one type, so each tuple spells out nlohmann::json
  // and From in full. The rows cover good calls, refused ones, one without a reply, and lists that
  // are not bytes: 256, -4, 4.5, a nested list, a text.
  for (const auto& [command, args, from] :
       {std::tuple{"plugin:app|identifier", nlohmann::json::object(), From{}},
        std::tuple{"plugin:path|join", nlohmann::json{{"paths", {"/a", "b"}}}, From{}},
        std::tuple{"plugin:path|join", nlohmann::json{{"paths", 7}}, From{}},
        std::tuple{"plugin:app|identifier", nlohmann::json::object(), site},
        std::tuple{"plugin:ledger|read", nlohmann::json::object(), From{}},
        std::tuple{"plugin:app|identifier", nlohmann::json::object(), with_key("wrong")},
        // Arguments of bytes, which the bridge keeps as bytes when they come after the command,
        // and every way they can be wrong.
        std::tuple{"plugin:image|new",
                   nlohmann::json{{"rgba", {1, 2, 3, 255}}, {"width", 1}, {"height", 1}}, From{}},
        std::tuple{"plugin:image|new",
                   nlohmann::json{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}, From{}},
        std::tuple{"plugin:image|new",
                   nlohmann::json{{"rgba", {1, 2, 3, -4}}, {"width", 1}, {"height", 1}}, From{}},
        std::tuple{"plugin:image|new",
                   nlohmann::json{{"rgba", {1, 2, 3, 4.5}}, {"width", 1}, {"height", 1}}, From{}},
        std::tuple{"plugin:image|new",
                   nlohmann::json{{"rgba", {1, 2, {3}, 4}}, {"width", 1}, {"height", 1}}, From{}},
        std::tuple{"plugin:image|new",
                   nlohmann::json{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}, From{}},
        std::tuple{"plugin:image|new",
                   nlohmann::json{{"rgba", nlohmann::json::array()}, {"width", 1}, {"height", 1}},
                   From{}},
        std::tuple{"plugin:image|from_bytes", nlohmann::json{{"bytes", {137, 80, 78, 71}}}, From{}},
        std::tuple{"plugin:image|from_bytes", nlohmann::json{{"bytes", {137, "P"}}}, From{}},
        std::tuple{"plugin:image|from_bytes", nlohmann::json{{"bytes", nlohmann::json::array()}},
                   From{}}}) {
    // Each form gets a rig of its own, so that whatever the first call leaves in its bridge cannot
    // change the answer to the second.
    Rig in_order;
    Rig reordered;
    // Parsing and dumping again keeps the content and sorts the members: args, command, document,
    // id, key, origin, url. The key, too, now comes after the arguments.
    nlohmann::json message = nlohmann::json::parse(Rig::message(command, args, from));
    // A JSON object writes its members sorted: the arguments before the command.
    ASSERT_LT(message.dump().find(R"("args")"), message.dump().find(R"("command")"));
    // The two answers are compared with each other and not with a fixed text, so a row passes also
    // when both forms are refused alike or both get no reply. The id the reply must carry is read
    // back from the reordered text.
    EXPECT_EQ(in_order.call(command, args, from), reordered.send(message.dump(), from)) << command;
  }
}

TEST(Bridge, ABigArgumentGetsItsExactAnswer) {
  Rig rig;
  // 40 MiB of text with multi-byte characters, quotes, backslashes and control characters.
  std::string path;
  // The piece is 11 bytes long, so the loop ends at 41943044 bytes, the first multiple of 11 not
  // below 40 MiB. It has no slash, and the rig uses posix paths, where a backslash separates
  // nothing; the basename is therefore the whole path.
  const std::string piece = "a\xc3\xa9\"\\\n\xf0\x9f\x98\x80z";
  while (path.size() < (40u << 20)) path += piece;
  const auto answer = rig.call("plugin:path|basename", {{"path", path}});
  ASSERT_TRUE(answer);
  ASSERT_EQ((*answer)["ok"], true);
  // A plain comparison, because EXPECT_EQ would print both texts of 40 MiB if they differed.
  EXPECT_TRUE((*answer)["value"] == path);
}

// A table that grants a group the shell does not have and a command its group does not have.
class DispatchTable {
 public:
  static constexpr std::string_view main_window[] = {"main"};
  // Lets local callers in the window \"main\" through, which is what the rig's default call is.
  // Both keys share this entry, so a failure that follows comes from dispatch and not from the
  // grant.
  static constexpr shell::CommandEntry entry[] = {
      {shell::CommandContext::local, {}, main_window, {}, std::nullopt}};
  static constexpr shell::CommandKey keys[] = {{"plugin:ledger|read", entry},
                                               {"plugin:app|nope", entry}};
  DispatchTable() {
    // One bucket; the first seed that gives each key a slot of its own.
    for (std::uint16_t seed = 1; seed != 0; ++seed) {
      // The mask 3 matches the four slots. The loop ends at the first seed that parts the two
      // names, or when the 16-bit seed wraps round to 0 after 65535.
      const auto first = shell::command_name_hash(seed, keys[0].name) & 3u;
      const auto second = shell::command_name_hash(seed, keys[1].name) & 3u;
      if (first == second) continue;
      seeds_[0] = seed;
      // Slots hold the key's index plus one, which leaves 0 for an empty slot. With first = 2 and
      // second = 0 the slots become {2, 0, 1, 0}.
      slots_[first] = 1;
      slots_[second] = 2;
      break;
    }
    // Set last, once the seed and the slots have their final values.
    table.allowed = {keys, seeds_, slots_};
  }
  shell::PageCommandTable table;

 private:
  std::uint16_t seeds_[1] = {0};
  std::uint16_t slots_[4] = {0, 0, 0, 0};
};

TEST(Bridge, ACallTheTableLetsThroughCanStillMissItsGroupOrCommand) {
  // Declared before the rig, which is given the table's address, so that the table is destroyed
  // after the bridge that uses it.
  DispatchTable dispatch;
  Rig rig(&dispatch.table);
  // The group is looked up before the command: a missing group is named by itself, while a missing
  // command is named without its group.
  EXPECT_EQ(rig.call("plugin:ledger|read"), failed("plugin ledger not found"));
  EXPECT_EQ(rig.call("plugin:app|nope"), failed("Command nope not found"));
  // The program's own table grants this command; here it is refused, which shows that the bridge
  // goes by the table it was given.
  EXPECT_EQ(rig.call("plugin:app|name"), not_allowed("plugin:app|name"));
}

TEST(Bridge, WithoutATableNothingIsGranted) {
  // Without a table the plugin command is refused, but the application's own command still gets
  // \"not found\": that answer does not depend on the table.
  Rig rig(nullptr);
  EXPECT_EQ(rig.call("plugin:app|name"), not_allowed("plugin:app|name"));
  EXPECT_EQ(rig.call("corvel_sync"), failed("Command corvel_sync not found"));
}

// The whole road through the application the program builds: backend event, core, answer.
TEST(Bridge, TheApplicationAnswersThePagesCallsThroughItsBackend) {
  using shell::headless::HeadlessPlatform;
  // Shared with the platform, so the record can still be read after the platform has been moved
  // into the builder and the run is over.
  auto record = std::make_shared<shell::headless::Record>();
  auto platform = std::make_unique<HeadlessPlatform>(record);
  std::vector<std::optional<nlohmann::json>> answers;
  auto page_call = [&](std::string origin, std::string command, nlohmann::json args,
                       bool right_key = true) {
    // The parameters are copied because page_call has returned long before the step runs; the
    // record and the answers are locals of the test and outlive the run. The key is read from the
    // record when the step runs, not when it is queued, since the test does not set it itself.
    return [&, origin, command, args, right_key](shell::headless::HeadlessEvents& events) {
      const std::string text =
          page_call_text(right_key ? record->bridge_key : "wrong", origin, command, args);
      // The empty answer is added before the call is made, so a call without a reply still takes
      // its place and the later indexes do not shift.
      answers.emplace_back();
      auto& answer = answers.back();
      events.window("main").page_call(
          shell::PageCall{text, std::nullopt},
          [&answer](std::string_view reply) { answer = answer_of(reply); });
    };
  };
  auto context = corvel::make_context();
  ASSERT_TRUE(context) << context.error_text();
  // Taken as a copy now, because the context is moved into build further down.
  const std::string app = context->config.web_app_url->origin();
  // Each reply callback keeps a reference to its element. Room for 8 covers the 5 calls, so the
  // vector does not reallocate and the references stay valid.
  answers.reserve(8);
  // The steps are only queued here and happen in this order during run. The page must listen
  // before the drop for the event to reach it, and closing the window comes last because it ends
  // the run.
  platform->then(page_call(app, "plugin:app|name", nlohmann::json::object()))
      .then(page_call(app, "plugin:app|name", nlohmann::json::object(), false))
      .then(page_call("https://elsewhere.test", "plugin:app|name", nlohmann::json::object()))
      .then(page_call(app, "plugin:event|listen", {{"event", "shell://drag-drop"}, {"handler", 4}}))
      .then([](shell::headless::HeadlessEvents& events) {
        events.window("main").drag_drop({shell::DragDropPhase::drop, {"/tmp/a.pdf"}, {5, 6}});
      })
      .then(page_call(app, "plugin:window|inner_size", nlohmann::json::object()))
      .then(HeadlessPlatform::close_window("main"));
  auto built = shell::Builder::create(std::move(platform)).build(std::move(*context));
  ASSERT_TRUE(built) << built.error_text();
  EXPECT_EQ((*built)->run([](shell::App&, shell::RunEvent) {}).exit_code, 0);

  // Seven steps, five of them calls. The assertion also guards the indexing below.
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], ok("Corvel"));
  EXPECT_EQ(answers[1], std::nullopt);
  EXPECT_EQ(answers[2], not_allowed("plugin:app|name"));
  // The listener's number, 1, is the id the delivered event carries below; the handler 4 is the
  // page's own number and comes back unchanged.
  EXPECT_EQ(answers[3], ok(1));
  EXPECT_EQ(answers[4], ok({{"width", 1280}, {"height", 820}}));
  // Holds events only: replies go to the callback given with each call, so the single entry is the
  // drop.
  const auto& delivered = record->commands.deliveries["main"];
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(delivered[0]),
            nlohmann::json(
                {{"kind", "event"},
                 {"document", "doc-1"},
                 {"handler", 4},
                 {"event", "shell://drag-drop"},
                 {"id", 1},
                 {"payload", {{"paths", {"/tmp/a.pdf"}}, {"position", {{"x", 5}, {"y", 6}}}}}}));
}

}  // namespace

namespace {

// The judge reads a caller's address in place; it classes every address as the URL parser would.
TEST(Bridge, TheJudgeClassesAddressesAsTheUrlParserReadsThem) {
  // `local` is the class expected from both readers. Some near misses: port 0443 is 443 and an
  // empty port is the default, but 65536 is out of range; corvel.localhost is local on any port,
  // though over http or https only; [0::1] is not taken for [::1].
  const struct {
    const char* app;
    const char* address;
    bool local;
  } cases[] = {
      {"https://app.test/", "https://app.test", true},
      {"https://app.test/", "https://app.test?q", true},
      {"https://app.test/", "HtTpS://App.TEST/x", true},
      {"https://app.test/", "https://app.test:443/", true},
      {"https://app.test/", "https://app.test:0443/", true},
      {"https://app.test/", "https://app.test:/", true},
      {"https://app.test/", "https://app.test/?q= spaced#and so", true},
      {"https://app.test/", "https://corvel.localhost/", true},
      {"https://app.test/", "http://CORVEL.localhost:9/", true},
      {"https://app.test/", "https://app.test:444/", false},
      {"https://app.test/", "https://app.test.example/", false},
      {"https://app.test/", "https://app.test:65536/", false},
      {"https://app.test/", "https://app.test:44x/", false},
      {"https://app.test/", "https://user@app.test/", false},
      {"https://app.test/", "https://app.test/pa th", false},
      {"https://app.test/", "https://app.test/pa\tth?x", false},
      {"https://app.test/", "https://app.test\\x/", false},
      {"https://app.test/", "https:app.test", false},
      {"https://app.test/", "https://", false},
      {"https://app.test/", "//app.test/", false},
      {"https://app.test/", "1https://app.test/", false},
      {"https://app.test/", "https://[::1]:443/", false},
      {"https://app.test/", "https://[::1/", false},
      {"https://app.test/", "ftp://corvel.localhost/", false},
      {"https://app.test/", "", false},
      {"https://127.0.0.1:47743/", "https://127.0.0.1:47743/x", true},
      {"https://127.0.0.1:47743/", "https://127.0.0.1:047743/", true},
      {"https://127.0.0.1:47743/", "https://127.0.0.1:477430/", false},
      {"https://127.0.0.1:47743/", "https://127.0.0.1/", false},
      {"https://[::1]:8443/", "https://[::1]:8443/", true},
      {"https://[::1]:8443/", "https://[0::1]:8443/", false},
      // Letter case is ASCII's only: no other letter folds onto an ASCII one.
      {"https://app.test/", "https://app.te\xc5\xbft/", false},  // long s
      {"https://app.test/",
       "https://\xc4\xb0"
       "app.test/",
       false},                                                        // dotted capital I
      {"https://app.test/", "https://app.test\xe2\x80\x8b/", false},  // zero-width space
  };
  for (const auto& c : cases) {
    // Dereferenced unchecked, so each `app` in the table has to be an address that parses. The
    // config keeps a pointer to it, which is why it is a named local.
    const shell::Url app = *shell::Url::parse(c.app);
    const shell::JudgeConfig config{bridge_rig::kKey, &app, {}, nullptr};
    const auto parsed = shell::Url::parse(c.address);
    // An address that does not parse counts as not local; the test for `parsed` comes first so
    // that nothing is read from a failed result.
    const bool by_parser =
        parsed &&
        (parsed->same_origin(app) || ((parsed->scheme() == "http" || parsed->scheme() == "https") &&
                                      parsed->host() == "corvel.localhost"));
    // The table is checked against the parser before the judge is, so a failure tells whether the
    // row's expectation or the judge is off.
    EXPECT_EQ(by_parser, c.local) << c.address;
    EXPECT_EQ(shell::classify_caller(c.address, config).local, c.local) << c.address;
  }
}

}  // namespace

// Where the engine reports the caller's address itself, that address alone decides: what the
// message says of its origin and address cannot lift a call into the web application's class, nor
// push one out of it.
TEST(Bridge, AnAddressTheEngineReportsOutweighsWhatTheMessageSays) {
  using namespace bridge_rig;
  const std::string site = "https://corvelhq.example";
  struct Case {
    const char* name;
    std::string claimed_origin;
    std::string claimed_url;
    std::string source;
    bool granted;
  };
  // In the second row the message's claims alone would be granted, and in the third and fourth
  // they would be refused; the reported address turns each of them round.
  const Case cases[] = {
      {"the app, claiming to be the app", std::string(kApp), std::string(kApp) + "/a",
       std::string(kApp) + "/projects/7", true},
      {"another site, claiming to be the app", std::string(kApp), std::string(kApp) + "/a",
       site + "/", false},
      {"the app, claiming another site", site, site + "/", std::string(kApp) + "/x", true},
      {"the app, with a report that does not hold together", "null", "about:blank",
       std::string(kApp) + "/x", true},
      {"an opaque document", std::string(kApp), std::string(kApp) + "/a", "about:blank", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    From from;
    from.origin = test.claimed_origin;
    from.url = test.claimed_url;
    from.source = test.source;
    auto answer = rig.call("plugin:app|name", nlohmann::json::object(), from);
    // The key is right in every row, so a refused call is answered too, and a missing answer is a
    // failure of its own.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, test.granted ? ok("Corvel") : not_allowed("plugin:app|name"));
  }
}
