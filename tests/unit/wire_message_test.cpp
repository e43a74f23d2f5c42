/*
 * Checks the text format between the page's script and the native side: calls are decoded from
 * JSON, and answers, replies and events are encoded to it. Decoding is tested for the exact error
 * of each malformed call, for the nesting limit, and for byte arguments, which a ByteArguments
 * object picks out by command and argument name. Long strings and byte arrays take quicker routes
 * than the JSON library, so those tests use nlohmann's own parser and writer as the reference and
 * demand the same result. Encoding is compared as exact text, because member order is part of the
 * format.
 */
#include "wire_message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The image group's byte arguments, as its registration declares them.
class ImageBytes final : public shell::ByteArguments {
 public:
  // Command and argument must match together: an array called bytes under another command stays an
  // ordinary JSON array.
  bool takes_bytes(std::string_view command, std::string_view argument) const override {
    return (command == "plugin:image|from_bytes" && argument == "bytes") ||
           (command == "plugin:image|new" && argument == "rgba");
  }
};
const ImageBytes kImageBytes;

// The text ends with the closing brace of the call object, so other tests can cut off one
// character and append further members. The command stands before args, which matters once the
// arguments nest too deep.
constexpr const char* kCall =
    R"({"key":"k","origin":"https://a.test","url":"https://a.test/x","document":"d1","id":7,)"
    R"("command":"plugin:app|name","args":{"n":[1,2]}})";

TEST(WireMessage, ReadsACallOfTheBridgesForm) {
  auto call = shell::decode_call(kCall, kImageBytes);
  ASSERT_TRUE(call) << call.error_text();
  EXPECT_EQ(call->key, "k");
  EXPECT_EQ(call->origin, "https://a.test");
  EXPECT_EQ(call->url, "https://a.test/x");
  EXPECT_EQ(call->document, "d1");
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->command, "plugin:app|name");
  EXPECT_EQ(call->args, nlohmann::json({{"n", {1, 2}}}));
  EXPECT_FALSE(call->too_deep);
}

// Each text breaks one rule, and the error must name the member at fault, so a missing member and
// one of the wrong type give the same message.
TEST(WireMessage, RefusesEverythingElse) {
  // With the call and args objects around them, 63 brackets make 65 levels, one more than the 64
  // allowed. In the case that uses this, the command comes after args, so the limit is met before
  // the command is known and the call is refused outright instead of being marked.
  const std::string nested_64 = std::string(63, '[') + std::string(63, ']');
  const std::string kNotJson = "a call is not JSON text";
  const std::string kNotObject = "a call is not a JSON object";
  const std::string kTwice = "a call names one of its members twice";
  struct Case {
    const char* what;
    std::string error;
    std::string text;
  };
  const Case cases[] = {
      {"empty", kNotJson, ""},
      {"not JSON", kNotJson, "{key:1}"},
      {"trailing garbage", kNotJson, std::string(kCall) + "x"},
      {"an array", kNotObject, "[1]"},
      {"a string", kNotObject, R"("call")"},
      {"no key", "a call needs the string member key",
       R"({"origin":"o","url":"u","document":"d","id":1,"command":"c","args":{}})"},
      {"a number as key", "a call needs the string member key",
       R"({"key":1,"origin":"o","url":"u","document":"d","id":1,"command":"c","args":{}})"},
      {"null origin", "a call needs the string member origin",
       R"({"key":"k","origin":null,"url":"u","document":"d","id":1,"command":"c","args":{}})"},
      {"no url", "a call needs the string member url",
       R"({"key":"k","origin":"o","document":"d","id":1,"command":"c","args":{}})"},
      {"no document", "a call needs the string member document",
       R"({"key":"k","origin":"o","url":"u","id":1,"command":"c","args":{}})"},
      {"no id", "a call needs the number member id",
       R"({"key":"k","origin":"o","url":"u","document":"d","command":"c","args":{}})"},
      {"id as text", "a call needs the number member id",
       R"({"key":"k","origin":"o","url":"u","document":"d","id":"1","command":"c","args":{}})"},
      {"command as array", "a call needs the string member command",
       R"({"key":"k","origin":"o","url":"u","document":"d","id":1,"command":["c"],"args":{}})"},
      {"no args", "a call needs the object member args",
       R"({"key":"k","origin":"o","url":"u","document":"d","id":1,"command":"c"})"},
      {"args as array", "a call needs the object member args",
       R"({"key":"k","origin":"o","url":"u","document":"d","id":1,"command":"c","args":[]})"},
      {"nested too deep before its command", "a call nests deeper than the bridge allows",
       R"({"key":"k","origin":"o","url":"u","document":"d","id":1,"args":{"a":)" + nested_64 +
           R"(},"command":"c"})"},
      // What the page's own text (after the keyed script's members) says of the key, the
      // document or where it comes from does not replace what the script wrote.
      {"a second key", kTwice,
       std::string(kCall).substr(0, std::string(kCall).size() - 1) + R"(,"key":"x"})"},
      {"a second document", kTwice,
       std::string(kCall).substr(0, std::string(kCall).size() - 1) + R"(,"document":"d2"})"},
      {"a second origin", kTwice,
       std::string(kCall).substr(0, std::string(kCall).size() - 1) +
           R"(,"origin":"https://b.test","url":"https://b.test/"})"},
  };
  for (const Case& c : cases) {
    auto call = shell::decode_call(c.text, kImageBytes);
    // Only a failed result has an error text to compare, so this has to stop the test first.
    ASSERT_FALSE(call) << c.what;
    EXPECT_EQ(call.error_text(), c.error) << c.what;
  }
}

TEST(WireMessage, CountsNestingOutsideStringsOnly) {
  // 62 levels inside args (64 with the call and args objects) is the most there may be;
  // brackets and escaped quotes within strings count for nothing.
  const std::string deepest = std::string(62, '[') + std::string(62, ']');
  // The key holds an escaped quote followed by four brackets. A counter that took that quote for
  // the end of the string would start four levels too high and find 68 instead of 64.
  const std::string text =
      R"({"key":"k\"[[[[","origin":"o","url":"u","document":"d","id":1,"command":"c{{{{",)"
      R"("args":{"a":)" +
      deepest + "}}";
  auto call = shell::decode_call(text, kImageBytes);
  ASSERT_TRUE(call) << call.error_text();
  EXPECT_FALSE(call->too_deep) << "brackets within strings were counted";
  EXPECT_EQ(call->key, "k\"[[[[");
  EXPECT_EQ(call->command, "c{{{{");
  // A compact dump writes no spaces, so the brackets must come back exactly as they went in.
  EXPECT_EQ(call->args["a"].dump(), deepest);
}

// Here the command precedes args, so everything needed to answer the caller has been read when the
// limit is passed. The call then decodes successfully with too_deep set and args left as an empty
// object, so a caller must look at too_deep before using args.
TEST(WireMessage, ACallNestedTooDeepIsMarkedWithWhatWasReadBeforeIt) {
  const std::string front = R"({"key":"k","origin":"o","url":"u","document":"d","id":4,)";
  const std::string deep = std::string(63, '[') + std::string(63, ']');
  // What comes after arguments nested too deep is never read: it cannot speak for the script.
  for (const std::string& after : {std::string(), std::string(R"(,"key":"x","document":"e")")}) {
    // In the second round the appended key and document would be refused as repeated members if
    // they were read. Success with the first values shows that reading stopped inside args.
    auto call = shell::decode_call(
        front + R"("command":"c","args":{"a":)" + deep + "}" + after + "}", kImageBytes);
    ASSERT_TRUE(call) << call.error_text();
    EXPECT_TRUE(call->too_deep);
    EXPECT_EQ(call->key, "k");
    EXPECT_EQ(call->document, "d");
    EXPECT_EQ(call->id, 4);
    EXPECT_EQ(call->command, "c");
    EXPECT_EQ(call->args, nlohmann::json::object());
  }
  // One level less is a call like any other.
  const std::string deepest = std::string(62, '[') + std::string(62, ']');
  auto within =
      shell::decode_call(front + R"("command":"c","args":{"a":)" + deepest + "}}", kImageBytes);
  ASSERT_TRUE(within) << within.error_text();
  EXPECT_FALSE(within->too_deep);
  EXPECT_EQ(within->args["a"].dump(), deepest);
  EXPECT_EQ(shell::too_deep_text("plugin:menu|new"),
            "the arguments of command plugin:menu|new nest deeper than the bridge allows (62 "
            "levels)");
}

// Long strings of plain ASCII and long arrays of bytes skip the JSON reader's byte-at-a-time
// pass; every call must read as the JSON reader alone reads it, whatever they hold and wherever
// they stand.
TEST(WireMessage, CallsWithLongPartsReadAsTheJsonReaderReadsThem) {
  const std::string big(70000, 'x');
  // The last element is pasted in as raw text, so a case can end a long valid array with something
  // malformed or out of range. The others step by 7 modulo 256 (0, 7, 14, up to 252, then 3),
  // which reaches all 256 byte values and mixes numbers of one, two and three digits.
  auto byte_list = [](std::size_t count, const std::string& last) {
    std::string list = "[";
    for (std::size_t i = 0; i < count; ++i) list += std::to_string((i * 7) % 256) + ",";
    return list + last + "]";
  };
  const std::string bytes = byte_list(5000, "255");
  const std::string front =
      R"({"key":"k","origin":"https://a.test","url":"https://a.test/x","document":"d1","id":7,)";
  // The arguments are inserted unchecked, so they may be left open on purpose. In the unclosed
  // string case the brace added here becomes part of the string.
  auto call = [&](const std::string& command, const std::string& args) {
    return front + R"("command":")" + command + R"(","args":)" + args + "}";
  };
  const std::string q = "\"";
  struct Case {
    const char* what;
    std::string text;
  };
  // The near misses matter most: 256 and -1 are valid JSON but no bytes, a space before a number
  // is valid, and a leading zero is not. Each has to be noticed at the very end of an array that
  // looked like plain bytes until then.
  const Case cases[] = {
      {"a long value",
       call("plugin:path|basename", "{" + q + "path" + q + ":" + q + big + q + "}")},
      {"long values among short ones, nested",
       call("c", R"({"a":["s",")" + big + R"(",{"b":")" + big + "y" + R"("}],"z":"t"})")},
      {"a long key", call("c", "{" + q + big + q + ":1," + q + "k" + q + ":" + q + big + q + "}")},
      {"escapes in a long string", call("c", R"({"a":")" + big + R"(\n\"\u00e9\ud83d\ude00"})")},
      {"UTF-8 in a long string", call("c", R"({"a":")" + big + "\xC3\xA9" + R"("})")},
      {"a long member of the call's own",
       R"({"key":"k","origin":"https://a.test","url":"https://a.test/)" + big +
           R"(","document":"d1","id":7,"command":"c","args":{}})"},
      {"a long string beside a byte argument",
       call("plugin:image|from_bytes", R"({"name":")" + big + R"(","bytes":[1,2,255]})")},
      {"a control byte in a long string", call("c", R"({"a":")" + big + "\x01" + R"("})")},
      {"a long string left open", call("c", R"({"a":")" + big)},
      {"a long string before garbage", call("c", R"({"a":")" + big + R"("x})")},
      {"a long string where a key must be", call("c", R"({")" + big + R"("})")},
      {"long byte arrays beside other arrays",
       call("c", R"({"a":[[1,2],)" + bytes + R"(,[]],"b":)" + bytes + R"(,"c":[3]})")},
      {"a long byte array as the byte argument",
       call("plugin:image|from_bytes", R"({"bytes":)" + bytes + "}")},
      {"a long array with a number above 255",
       call("c", R"({"a":)" + byte_list(5000, "256") + "}")},
      {"a long array with spaces", call("c", R"({"a":)" + byte_list(5000, " 1") + "}")},
      {"a long array with a leading zero", call("c", R"({"a":)" + byte_list(5000, "01") + "}")},
      {"a long array left open", call("c", R"({"a":)" + bytes.substr(0, bytes.size() - 1))},
      {"a long array with a negative number", call("c", R"({"a":)" + byte_list(5000, "-1") + "}")},
      {"a member named twice after a long string",
       R"({"key":"k","origin":"https://a.test","url":")" + big +
           R"(","document":"d1","id":7,"command":"c","args":{},"key":"k"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = shell::decode_call(c.text, kImageBytes);
    // With exceptions turned off, nlohmann returns a discarded value for malformed text, which the
    // test reads as "must be refused".
    const nlohmann::json reference = nlohmann::json::parse(c.text, nullptr, false);
    // nlohmann accepts a repeated member, so the reference cannot predict this refusal and the
    // case is recognised by the start of its description. Rewording that description would break
    // the test. The repeated key has the same value as the first, so repetition alone is enough to
    // refuse a call.
    if (reference.is_discarded() || std::string_view(c.what).starts_with("a member named twice")) {
      EXPECT_FALSE(read);
      continue;
    }
    ASSERT_TRUE(read) << read.error_text();
    EXPECT_EQ(read->url, reference["url"]);
    EXPECT_EQ(read->command, reference["command"]);
    if (read->command == "plugin:image|from_bytes") {
      // The byte argument is kept as bytes; its neighbours as they are.
      const nlohmann::json& expected = reference["args"];
      if (expected.contains("name")) {
        EXPECT_EQ(read->args["name"], expected["name"]);
      }
      // get_binary throws unless the value is stored as binary, so this also proves the conversion
      // took place, for the three-element array as well as the long one.
      const std::vector<std::uint8_t>& kept = read->args["bytes"].get_binary();
      EXPECT_EQ(kept, expected["bytes"].get<std::vector<std::uint8_t>>());
    } else {
      // A binary value never equals an array in nlohmann's comparison, so this also catches a long
      // byte array being turned into bytes under a command that did not ask for it.
      EXPECT_EQ(read->args, reference["args"]);
    }
  }
}

// Long strings are read and written eight plain bytes at a time: a byte that ends a plain run
// counts wherever it stands in its eight, and a byte that ends none does not.
TEST(WireMessage, EveryByteThatEndsAPlainRunCountsWhereverItStands) {
  // The text stops inside an open string, so whatever is appended becomes the string's content
  // until a quote closes it.
  const std::string front =
      R"({"key":"k","origin":"https://a.test","url":"https://a.test/x","document":"d1","id":7,)"
      R"("command":"c","args":{"a":")";
  // The raw strings are escapes as JSON spells them, while the others are single raw bytes or
  // UTF-8 sequences. The control bytes, the lone 0xff and the bare quote make the call invalid.
  // The space, 0x7f and the accented letter are ordinary content.
  const std::string bytes[] = {R"(\")", R"(\\)", R"(\n)",    R"(\u00e9)", "\x01", "\x1f",
                               " ",     "\x7f",  "\xC3\xA9", "\xff",      "\""};
  for (const std::string& byte : bytes) {
    // Twenty consecutive positions cover each of the eight offsets at least twice, wherever the
    // string itself begins.
    for (std::size_t at = 4090; at < 4110; ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(byte[0]) << " at " << at);
      // The tail length runs through 0 to 12, so the special byte is followed by nothing, by less
      // than one group of eight and by more than one.
      const std::string text = std::string(at, 'x') + byte + std::string(at % 13, 'y');
      const std::string call = front + text + R"("}})";
      const nlohmann::json reference = nlohmann::json::parse(call, nullptr, false);
      const auto read = shell::decode_call(call, shell::NoByteArguments{});
      // Refusal has to agree too: a fast route that let a control byte through would succeed where
      // nlohmann fails.
      ASSERT_EQ(static_cast<bool>(read), !reference.is_discarded());
      if (read) {
        EXPECT_EQ(read->args, reference["args"]);
      }
      // For writing, the same characters are taken literally: a backslash and a quote are two
      // characters that both need escaping. Text that was refused as part of a call is therefore
      // still a valid test of the writer.
      const nlohmann::json value = text;
      // The reference dump is compact, leaves UTF-8 unescaped and replaces invalid bytes. Without
      // the replace handler, dump would throw on the 0xff case.
      EXPECT_EQ(shell::encode_success(value),
                R"({"ok":true,"value":)" +
                    value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}");
    }
  }
}

// A string answer is written a run at a time; it must come out as nlohmann's writer writes it,
// and a reply written in one pass as the reply around the answer.
TEST(WireMessage, StringAnswersAreWrittenAsTheJsonWriterWritesThem) {
  // This includes the zero byte, so a writer that treated the text as zero-terminated would lose
  // everything from the first character on.
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  const std::string cases[] = {
      "",
      "report.pdf",
      "a \"quoted\" \\ path\\",
      every_control,
      "\x7f delete stays as it is",
      "caf\xC3\xA9 \xE2\x82\xAC",  // UTF-8 beyond ASCII
      "bad \xff byte",             // not UTF-8: replaced
      std::string(100000, 'x') + "\n" + std::string(3, '"'),
  };
  for (const std::string& text : cases) {
    const nlohmann::json value = text;
    const std::string expected =
        R"({"ok":true,"value":)" +
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
    EXPECT_EQ(shell::encode_success(value), expected) << text.substr(0, 40);
    // There are two ways to the same reply: writing it in one pass, or encoding the answer first
    // and wrapping it. Their output must match byte for byte, so a change to one has to be made in
    // the other.
    EXPECT_EQ(shell::encode_success_reply("d1", nlohmann::json(4), value),
              shell::encode_reply("d1", nlohmann::json(4), expected))
        << text.substr(0, 40);
  }
  // An answer that is not a string must come out the same way, with its own strings still escaped,
  // such as the tab in the path.
  const nlohmann::json object = {{"path", "a\tb"}, {"size", 3}};
  EXPECT_EQ(shell::encode_success_reply("d1", nlohmann::json(5), object),
            R"({"kind":"reply","document":"d1","id":5,"answer":{"ok":true,"value":)"
            R"({"path":"a\tb","size":3}}})");
}

TEST(WireMessage, WritesAnswersAndEvents) {
  EXPECT_EQ(shell::encode_success(nlohmann::json({{"width", 1280}})),
            R"({"ok":true,"value":{"width":1280}})");
  EXPECT_EQ(shell::encode_success(nlohmann::json()), R"({"ok":true,"value":null})");
  // The error comes before ok because nlohmann's default objects sort their keys. Replies and
  // events below start with kind and are not sorted, so building them as such an object and
  // dumping it would change their text.
  EXPECT_EQ(shell::encode_failure("Command x not allowed by ACL"),
            R"({"error":"Command x not allowed by ACL","ok":false})");
  // Text that is not UTF-8 cannot make an answer fail.
  EXPECT_EQ(shell::encode_failure("Command \xff\"x not found"),
            "{\"error\":\"Command \xEF\xBF\xBD\\\"x not found\",\"ok\":false}");
  // A reply carries the answer's text as it is, for the call's document and id; the keyed
  // script reads a successful answer at this front without reading it again.
  EXPECT_EQ(shell::encode_reply("d\"1", nlohmann::json(7), R"({"ok":true,"value":[1]})"),
            R"({"kind":"reply","document":"d\"1","id":7,"answer":{"ok":true,"value":[1]}})");
  // The id goes back as the JSON number it came as, so a fraction such as 2.5 is neither rounded
  // nor cut.
  EXPECT_EQ(shell::encode_reply("d1", nlohmann::json(2.5), R"({"error":"x","ok":false})"),
            R"({"kind":"reply","document":"d1","id":2.5,"answer":{"error":"x","ok":false}})");
  // The event takes its payload by pointer, so the value is kept in a named variable that outlives
  // the call.
  const nlohmann::json payload = {{"paths", {"/tmp/a"}}};
  EXPECT_EQ(shell::encode_event({"d1", 3, "shell://drag-drop", 9, &payload}),
            R"({"kind":"event","document":"d1","handler":3,"event":"shell://drag-drop","id":9,)"
            R"("payload":{"paths":["/tmp/a"]}})");
  // A null payload pointer is written as JSON null, so the member is present either way. The
  // document name gets the same replacement of invalid bytes as an error text.
  EXPECT_EQ(shell::encode_event({"d\xff", 3, "e", 9, nullptr}),
            "{\"kind\":\"event\",\"document\":\"d\xEF\xBF\xBD\",\"handler\":3,\"event\":\"e\","
            "\"id\":9,\"payload\":null}");
}

}  // namespace
