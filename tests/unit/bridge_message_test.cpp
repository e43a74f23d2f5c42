#include "bridge_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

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
      {"args nested too deep",
       R"({"key":"k","origin":"o","url":"u","document":"d","command":"c","args":{"a":)" +
           nested_64 + "}}"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(shell::decode_call(c.text)) << c.what;
  }
}

TEST(BridgeMessage, CountsNestingOutsideStringsOnly) {
  // 62 levels inside args (64 with the call and args objects) is the most there may be;
  // brackets and escaped quotes within strings count for nothing.
  const std::string deepest = std::string(62, '[') + std::string(62, ']');
  const std::string text =
      R"({"key":"k\"[[[[","origin":"o","url":"u","document":"d","command":"c{{{{",)"
      R"("args":{"a":)" +
      deepest + "}}";
  auto call = shell::decode_call(text);
  ASSERT_TRUE(call) << call.error_text();
  EXPECT_EQ(call->key, "k\"[[[[");
  EXPECT_EQ(call->command, "c{{{{");
}

TEST(BridgeMessage, WritesAnswersAndEvents) {
  EXPECT_EQ(shell::encode_success(nlohmann::json({{"width", 1280}})),
            R"({"ok":true,"value":{"width":1280}})");
  EXPECT_EQ(shell::encode_success(nlohmann::json()), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell::encode_failure("Command x not allowed by ACL"),
            R"({"error":"Command x not allowed by ACL","ok":false})");
  // Text that is not UTF-8 cannot make an answer fail.
  EXPECT_EQ(shell::encode_failure("Command \xff\"x not found"),
            "{\"error\":\"Command \xEF\xBF\xBD\\\"x not found\",\"ok\":false}");
  const nlohmann::json payload = {{"paths", {"/tmp/a"}}};
  EXPECT_EQ(shell::encode_event({"d1", 3, "shell://drag-drop", 9, &payload}),
            R"({"document":"d1","event":"shell://drag-drop","handler":3,"id":9,)"
            R"("payload":{"paths":["/tmp/a"]}})");
  EXPECT_EQ(shell::encode_event({"d1", 3, "e", 9, nullptr}),
            R"({"document":"d1","event":"e","handler":3,"id":9,"payload":null})");
}

}  // namespace
