// A core bridge over the headless backend with the program's page command table, and a way to
// send it calls as the page's bridge script would and read the answers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge.hpp"
#include "headless_platform.hpp"
#include "page_commands.hpp"

namespace bridge_rig {

inline constexpr std::string_view kKey = "Hq7#kw:2^ZpL!x0=R$vb";
inline constexpr std::string_view kApp = "https://app.test";

// Where a call comes from and what it carries; every field as the bridge script would send it.
struct From {
  std::string origin = std::string(kApp);
  std::string url = std::string(kApp) + "/projects/7";
  std::string document = "doc-1";
  std::optional<std::string> key = std::string(kKey);
  std::string window = "main";
  std::string webview = "main";
  // The caller's address as the engine reports it, for backends that have it.
  std::optional<std::string> source;
};

inline nlohmann::json ok(nlohmann::json value) { return {{"ok", true}, {"value", value}}; }
inline nlohmann::json failed(std::string text) { return {{"ok", false}, {"error", text}}; }
inline nlohmann::json not_allowed(const std::string& command) {
  return failed("Command " + command + " not allowed by ACL");
}

class Rig {
 public:
  explicit Rig(const shell::PageCommandTable* table = &corvel::page_command_table())
      : record(std::make_shared<shell::headless::Record>()), backend(record) {
    record->windows.push_back(
        {"main", "Corvel", std::string(kApp) + "/", 1280, 820, std::nullopt, {}});
    shell::BridgeSetup setup;
    setup.key = std::string(kKey);
    setup.web_app_url = *shell::Url::parse(std::string(kApp) + "/");
    setup.table = table;
    setup.backend = &backend;
    setup.app = {"Corvel", "0.1.0", "com.corvelhq.corvel"};
    setup.working_directory = "/work";
    setup.path_style = shell::paths::Style::posix;  // the same answers on every platform
    bridge = std::make_unique<shell::Bridge>(std::move(setup));
  }

  // The answer to the call, or nothing when it got no reply.
  std::optional<nlohmann::json> call(const std::string& command,
                                     nlohmann::json args = nlohmann::json::object(),
                                     const From& from = {}) {
    nlohmann::json message = {{"origin", from.origin},
                              {"url", from.url},
                              {"document", from.document},
                              {"command", command},
                              {"args", std::move(args)}};
    if (from.key) message["key"] = *from.key;
    return send(message.dump(), from);
  }

  // The call as a script that sends the page's own text apart sends it: what it says of the
  // document as `header`, and the page's {"id", "cmd", "args"}.
  std::optional<nlohmann::json> call_apart(const std::string& command,
                                           nlohmann::json args = nlohmann::json::object(),
                                           const From& from = {}) {
    nlohmann::json header = {
        {"origin", from.origin}, {"url", from.url}, {"document", from.document}};
    if (from.key) header["key"] = *from.key;
    // In the page script's order (a JSON object here would sort its members).
    const std::string page =
        R"({"id":1,"cmd":)" + nlohmann::json(command).dump() + R"(,"args":)" + args.dump() + "}";
    return send(header.dump(), from, page);
  }

  std::optional<nlohmann::json> send(const std::string& text, const From& from = {},
                                     std::optional<std::string> call_text = std::nullopt) {
    std::optional<nlohmann::json> answer;
    int replies = 0;
    std::optional<std::string_view> source;
    if (from.source) source = *from.source;
    std::optional<std::string_view> call_view;
    if (call_text) call_view = *call_text;
    bridge->handle(shell::PageCall{from.window, from.webview, text, source, call_view},
                   [&](std::string_view reply) {
                     ++replies;
                     answer = nlohmann::json::parse(reply);
                   });
    EXPECT_LE(replies, 1);
    return answer;
  }

  // The events delivered to the webview's page so far, read back.
  std::vector<nlohmann::json> deliveries(const std::string& webview = "main") const {
    std::vector<nlohmann::json> read;
    for (const auto& text : record->commands.deliveries[webview]) {
      read.push_back(nlohmann::json::parse(text));
    }
    return read;
  }

  std::shared_ptr<shell::headless::Record> record;
  shell::headless::HeadlessCommandBackend backend;
  std::unique_ptr<shell::Bridge> bridge;
};

}  // namespace bridge_rig
