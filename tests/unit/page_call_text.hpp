// A page's call as the keyed script writes it, for the tests that drive a whole
// application through the headless backend: from the document "doc-1" of `origin`.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

inline std::string page_call_text(std::string_view key, const std::string& origin,
                                  std::string_view command, const nlohmann::json& args,
                                  std::uint32_t id = 1) {
  return nlohmann::json{{"key", key},          {"origin", origin}, {"url", origin + "/page"},
                        {"document", "doc-1"}, {"id", id},         {"command", command},
                        {"args", args}}
      .dump();
}

// What a reply of the bridge answers.
inline nlohmann::json answer_of(std::string_view reply) {
  return nlohmann::json::parse(reply).at("answer");
}
