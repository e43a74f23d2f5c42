/*
 * Checks the text form of the bridge's messages: which calls decode_call reads, from one text or
 * from a header beside the page's own text, and what the encoders write for answers and events.
 * Texts to be refused stand in tables, and a row's name is printed when its text is accepted.
 * Arguments that nest deeply have three outcomes: the call is read, read but marked too_deep, or
 * refused. The tests share no changing state, so their order does not matter.
 */
#include "bridge_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// There is no `id` here and the call is still read, so decode_call does not ask for one in a
// single text; the two-text form does.
constexpr const char* kCall =
    R"({"key":"k","origin":"https://a.test","url":"https://a.test/x","document":"d1",)"
    R"("command":"plugin:app|name","args":{"n":[1,2]}})";

TEST(BridgeMessage, ReadsACallOfTheBridgesForm) {
  auto call = shell::decode_call(kCall);
  ASSERT_TRUE(call) << call.error_text();
  EXPECT_EQ(call->key, "k");
  EXPECT_EQ(call->origin, "https://a.test");
  EXPECT_EQ(call->url, "https://a.test/x");
  EXPECT_EQ(call->document, "d1");
  EXPECT_EQ(call->command, "plugin:app|name");
  EXPECT_EQ(call->args, nlohmann::json({{"n", {1, 2}}}));
}

TEST(BridgeMessage, RefusesEverythingElse) {
  // 63 levels, with the call object and args around them, make 65, one over the limit of 64. In
  // the row that uses this, `command` comes after args, so the limit is hit before the name is
  // known and the call is refused instead of marked.
  const std::string nested_64 = std::string(63, '[') + std::string(63, ']');
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not JSON", "{key:1}"},
      {"trailing garbage", std::string(kCall) + "x"},
      {"an array", "[1]"},
      {"a string", R"("call")"},
      {"no key", R"({"origin":"o","url":"u","document":"d","command":"c","args":{}})"},
      {"a number as key",
       R"({"key":1,"origin":"o","url":"u","document":"d","command":"c","args":{}})"},
      {"null origin",
       R"({"key":"k","origin":null,"url":"u","document":"d","command":"c","args":{}})"},
      {"no url", R"({"key":"k","origin":"o","document":"d","command":"c","args":{}})"},
      {"no document", R"({"key":"k","origin":"o","url":"u","command":"c","args":{}})"},
      {"command as array",
       R"({"key":"k","origin":"o","url":"u","document":"d","command":["c"],"args":{}})"},
      {"no args", R"({"key":"k","origin":"o","url":"u","document":"d","command":"c"})"},
      {"args as array",
       R"({"key":"k","origin":"o","url":"u","document":"d","command":"c","args":[]})"},
      {"nested too deep before its command",
       R"({"key":"k","origin":"o","url":"u","document":"d","args":{"a":)" + nested_64 +
           R"(},"command":"c"})"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(shell::decode_call(c.text)) << c.what;
  }
}

TEST(BridgeMessage, CountsNestingOutsideStringsOnly) {
  // 62 levels inside args (64 with the call and args objects) is the most there may be;
  // brackets and escaped quotes within strings count for nothing.
  const std::string deepest = std::string(62, '[') + std::string(62, ']');
  // The key holds an escaped quote followed by four brackets. A reader that took that quote for
  // the end of the string would count the brackets too and pass 64, since the arguments alone
  // already reach it: 2 + 62.
  const std::string text =
      R"({"key":"k\"[[[[","origin":"o","url":"u","document":"d","command":"c{{{{",)"
      R"("args":{"a":)" +
      deepest + "}}";
  auto call = shell::decode_call(text);
  ASSERT_TRUE(call) << call.error_text();
  EXPECT_EQ(call->key, "k\"[[[[");
  EXPECT_EQ(call->command, "c{{{{");
}

TEST(BridgeMessage, ACallNestedTooDeepIsMarkedWithWhatWasReadBeforeIt) {
  const std::string deep = std::string(63, '[') + std::string(63, ']');
  const std::string single =
      R"({"key":"k","origin":"o","url":"u","document":"d","command":"c","args":{"a":)" + deep +
      "}}";
  const std::string header = R"({"key":"k","origin":"o","url":"u","document":"d"})";
  const std::string apart = R"({"id":4,"cmd":"c","args":{"a":)" + deep + "}}";
  // Both forms must end alike: one level for the text's object, one for args and 63 arrays make
  // 65. What was read before that point is kept, so an answer can still name the command, while
  // args is an empty object and not a half-read tree.
  for (const auto& call : {shell::decode_call(single), shell::decode_call(header, apart)}) {
    ASSERT_TRUE(call) << call.error_text();
    EXPECT_TRUE(call->too_deep);
    EXPECT_EQ(call->key, "k");
    EXPECT_EQ(call->document, "d");
    EXPECT_EQ(call->command, "c");
    EXPECT_EQ(call->args, nlohmann::json::object());
  }
  // One level less is a call like any other.
  const std::string deepest = std::string(62, '[') + std::string(62, ']');
  auto within = shell::decode_call(header, R"({"id":4,"cmd":"c","args":{"a":)" + deepest + "}}");
  ASSERT_TRUE(within) << within.error_text();
  EXPECT_FALSE(within->too_deep);
  EXPECT_EQ(within->args["a"].dump(), deepest);
  // The 62 counts levels inside args: 64 less the call object and args itself.
  EXPECT_EQ(shell::too_deep_text("plugin:menu|new"),
            "the arguments of command plugin:menu|new nest deeper than the bridge allows (62 "
            "levels)");
}

TEST(BridgeMessage, ReadsACallSentAsTwoTexts) {
  const std::string header =
      R"({"key":"k","origin":"https://a.test","url":"https://a.test/x","document":"d1"})";
  auto call = shell::decode_call(header, R"({"id":7,"cmd":"plugin:app|name","args":{"n":[1]}})");
  ASSERT_TRUE(call) << call.error_text();
  EXPECT_EQ(call->key, "k");
  EXPECT_EQ(call->origin, "https://a.test");
  EXPECT_EQ(call->url, "https://a.test/x");
  EXPECT_EQ(call->document, "d1");
  EXPECT_EQ(call->command, "plugin:app|name");
  EXPECT_EQ(call->args, nlohmann::json({{"n", {1}}}));
  EXPECT_FALSE(call->too_deep);

  // What the page's text says of the key or the document counts for nothing.
  auto spoofed = shell::decode_call(
      header, R"({"id":7,"cmd":"c","args":{},"key":"x","document":"d2","origin":"o"})");
  ASSERT_TRUE(spoofed) << spoofed.error_text();
  EXPECT_EQ(spoofed->key, "k");
  EXPECT_EQ(spoofed->document, "d1");
  EXPECT_EQ(spoofed->origin, "https://a.test");

  // 70 levels are over the limit in the header as well. Neither text has given a command by then,
  // so both rows that use this are refused outright.
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  struct Case {
    const char* what;
    std::string header;
    std::string call;
  };
  // Rows that pass `header` have a good header, so the second text alone is at fault: id must be a
  // number, cmd a text and args an object.
  const Case refused[] = {
      {"header not JSON", "{", R"({"id":1,"cmd":"c","args":{}})"},
      {"header an array", "[]", R"({"id":1,"cmd":"c","args":{}})"},
      {"header without key", R"({"origin":"o","url":"u","document":"d"})",
       R"({"id":1,"cmd":"c","args":{}})"},
      {"header nested too deep",
       R"({"key":"k","origin":"o","url":"u","document":"d","x":)" + deep + "}",
       R"({"id":1,"cmd":"c","args":{}})"},
      {"call not JSON", header, "{id:1}"},
      {"call with trailing text", header, R"({"id":1,"cmd":"c","args":{}}x)"},
      {"call without id", header, R"({"cmd":"c","args":{}})"},
      {"id as text", header, R"({"id":"1","cmd":"c","args":{}})"},
      {"cmd not text", header, R"({"id":1,"cmd":["c"],"args":{}})"},
      {"no args", header, R"({"id":1,"cmd":"c"})"},
      {"args as array", header, R"({"id":1,"cmd":"c","args":[]})"},
      {"too deep before cmd", header, R"({"id":1,"args":{"a":)" + deep + R"(},"cmd":"c"})"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(shell::decode_call(c.header, c.call)) << c.what;
  }
}

TEST(BridgeMessage, WritesAnswersAndEvents) {
  // The texts are compared byte for byte. nlohmann::json writes members sorted by name, so `ok`
  // stands before `value` but after `error`.
  EXPECT_EQ(shell::encode_success(nlohmann::json({{"width", 1280}})),
            R"({"ok":true,"value":{"width":1280}})");
  EXPECT_EQ(shell::encode_success(nlohmann::json()), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell::encode_failure("Command x not allowed by ACL"),
            R"({"error":"Command x not allowed by ACL","ok":false})");
  // Text that is not UTF-8 cannot make an answer fail.
  EXPECT_EQ(shell::encode_failure("Command \xff\"x not found"),
            "{\"error\":\"Command \xEF\xBF\xBD\\\"x not found\",\"ok\":false}");
  // The event takes its payload by address, so the value must outlive the call; a null pointer is
  // written as a null payload.
  const nlohmann::json payload = {{"paths", {"/tmp/a"}}};
  EXPECT_EQ(shell::encode_event({"d1", 3, "shell://drag-drop", 9, &payload}),
            R"({"document":"d1","event":"shell://drag-drop","handler":3,"id":9,)"
            R"("payload":{"paths":["/tmp/a"]}})");
  EXPECT_EQ(shell::encode_event({"d1", 3, "e", 9, nullptr}),
            R"({"document":"d1","event":"e","handler":3,"id":9,"payload":null})");
}

}  // namespace
