// The permission answers file of the GTK backend's profile, read and written as text.
#include "permission_answers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace shell::gtk {
namespace {

// What a JSON document of the text holds as answers: the reading the file's format defines.
PermissionAnswers from_document(const std::string& text) {
  PermissionAnswers found;
  const nlohmann::json kept = nlohmann::json::parse(text, nullptr, false);
  if (!kept.is_object()) return found;
  for (const auto& [origin, kinds] : kept.items()) {
    if (!kinds.is_object()) continue;
    for (const auto& [kind, answer] : kinds.items()) {
      if (answer == "allow" || answer == "block") found[origin][kind] = answer == "allow";
    }
  }
  return found;
}

TEST(PermissionAnswers, TextIsReadAsAJsonDocumentOfAnswers) {
  struct Case {
    std::string text;
    PermissionAnswers answers;
  };
  const Case cases[] = {
      {R"({"https://a": {"camera": "allow", "microphone": "block"}, "https://b": {}})",
       {{"https://a", {{"camera", true}, {"microphone", false}}}}},
      // Not JSON, not an object, or more than one value: nothing.
      {"", {}},
      {R"({"https://a": {"camera": "allow"})", {}},
      {R"({"https://a": {"camera": "allow"}} {})", {}},
      {R"([{"https://a": {"camera": "allow"}}])", {}},
      {R"("allow")", {}},
      // Whatever is not "allow" or "block" two objects deep is passed over.
      {R"({"https://a": {"camera": "yes", "microphone": true, "screen": ["allow"],
           "clipboard": {"x": "allow"}, "geolocation": null},
          "https://b": "allow", "https://c": ["allow", {"camera": "allow"}],
          "https://d": {"geolocation": "block", "n": 1.5, "m": -2, "k": 3}})",
       {{"https://d", {{"geolocation", false}}}}},
      // A key twice: the last one counts, whatever it is.
      {R"({"https://a": {"camera": "allow"}, "https://a": {"microphone": "block"}})",
       {{"https://a", {{"microphone", false}}}}},
      {R"({"https://a": {"camera": "allow"}, "https://a": 5})", {}},
      {R"({"https://a": {"camera": "allow", "camera": "block"}})",
       {{"https://a", {{"camera", false}}}}},
      {R"({"https://a": {"camera": "allow", "camera": 1, "screen": "allow"}})",
       {{"https://a", {{"screen", true}}}}},
      // Escapes in keys and values.
      {R"({"https:\/\/caf\u00e9.example": {"website-data \u0062": "\u0061llow"}})",
       {{"https://caf\xc3\xa9.example", {{"website-data b", true}}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_permission_answers(c.text), c.answers) << c.text;
    EXPECT_EQ(from_document(c.text), c.answers) << c.text;
  }
}

TEST(PermissionAnswers, WrittenAnswersReadBackTheSame) {
  const PermissionAnswers answers = {
      {"https://a.example", {{"camera", true}, {"microphone", false}}},
      {"https://b\"\\.example", {{"notifications", true}}},
  };
  const std::string text = write_permission_answers(answers);
  EXPECT_EQ(text,
            "{\n"
            "  \"https://a.example\": {\n"
            "    \"camera\": \"allow\",\n"
            "    \"microphone\": \"block\"\n"
            "  },\n"
            "  \"https://b\\\"\\\\.example\": {\n"
            "    \"notifications\": \"allow\"\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(read_permission_answers(text), answers);
  EXPECT_EQ(write_permission_answers({}), "{}\n");
}

}  // namespace
}  // namespace shell::gtk
