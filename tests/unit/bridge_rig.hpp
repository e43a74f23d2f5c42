// A core bridge over the headless backend with the program's page command table, and a way to
// send it calls as the page's keyed script would and read the answers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge.hpp"
#include "headless_platform.hpp"
#include "page_commands.hpp"
#include "window_policy.hpp"

namespace bridge_rig {

inline constexpr std::string_view kKey = "Hq7#kw:2^ZpL!x0=R$vb";
inline constexpr std::string_view kApp = "https://app.test";

// The windows of the record as the core keeps them: one headless window with its policy for each
// window the record holds, made when first asked for (a test may add windows to the record).
class RecordWindows final : public shell::WindowDirectory {
 public:
  explicit RecordWindows(std::shared_ptr<shell::headless::Record> record)
      : record_(std::move(record)) {}

  std::vector<std::string> labels() const override {
    std::vector<std::string> labels;
    for (const auto& window : record_->windows) labels.push_back(window.label);
    return labels;
  }

  shell::WindowPolicy* find_policy(std::string_view label) override {
    if (record_->window(label) == nullptr) return nullptr;
    auto found = windows_.find(label);
    if (found == windows_.end()) {
      Window made;
      made.native = shell::headless::HeadlessPlatform::window_of(record_, std::string(label));
      made.policy = std::make_unique<shell::WindowPolicy>(
          *made.native, *shell::Url::parse(std::string(kApp) + "/"), "Corvel", as_written_);
      found = windows_.emplace(std::string(label), std::move(made)).first;
    }
    return found->second.policy.get();
  }

 private:
  shell::Untranslated as_written_;
  struct Window {
    std::unique_ptr<shell::NativeWindow> native;
    std::unique_ptr<shell::WindowPolicy> policy;
  };
  std::shared_ptr<shell::headless::Record> record_;
  std::map<std::string, Window, std::less<>> windows_;
};

// Where a call comes from and what it carries; every field as the keyed script would send it.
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
      : record(std::make_shared<shell::headless::Record>()), backend(record), windows(record) {
    record->windows.push_back(
        {"main", "Corvel", std::string(kApp) + "/", 1280, 820, std::nullopt, {}});
    shell::BridgeSetup setup;
    setup.key = std::string(kKey);
    setup.web_app_url = *shell::Url::parse(std::string(kApp) + "/");
    setup.table = table;
    setup.backend = &backend;
    setup.windows = &windows;
    setup.app = {"Corvel", "0.1.0", "com.corvelhq.corvel"};
    setup.working_directory = "/work";
    setup.path_style = shell::paths::Style::posix;  // the same answers on every platform
    bridge = std::make_unique<shell::Bridge>(std::move(setup));
  }

  // The message the keyed script sends for the page's call `id`, written as the script writes
  // it: around the page's own text, the arguments last.
  static std::string message(const std::string& command, const nlohmann::json& args,
                             const From& from, int id = 1) {
    std::string text = "{";
    if (from.key) text += R"("key":)" + nlohmann::json(*from.key).dump() + ",";
    text += R"("origin":)" + nlohmann::json(from.origin).dump() + R"(,"url":)" +
            nlohmann::json(from.url).dump() + R"(,"document":)" +
            nlohmann::json(from.document).dump() + R"(,"id":)" + std::to_string(id) +
            R"(,"command":)" + nlohmann::json(command).dump() + R"(,"args":)" + args.dump() + "}";
    return text;
  }

  // The answer to the call, or nothing when it got no reply.
  std::optional<nlohmann::json> call(const std::string& command,
                                     nlohmann::json args = nlohmann::json::object(),
                                     const From& from = {}) {
    return send(message(command, args, from), from, 1);
  }

  // The answer in the reply to the message `text`, which must be addressed to the calling
  // document and to the call `id` (read from `text` when not given); nothing when there is no
  // reply.
  std::optional<nlohmann::json> send(const std::string& text, const From& from = {},
                                     std::optional<int> id = std::nullopt) {
    std::optional<nlohmann::json> answer;
    int replies = 0;
    std::optional<std::string_view> source;
    if (from.source) source = *from.source;
    bridge->handle(from.window, from.webview, shell::PageCall{text, source},
                   [&](std::string_view reply) {
                     ++replies;
                     nlohmann::json whole = nlohmann::json::parse(reply);
                     EXPECT_EQ(whole["kind"], "reply");
                     EXPECT_EQ(whole["document"], from.document);
                     EXPECT_EQ(whole["id"], id ? *id : nlohmann::json::parse(text).value("id", -1));
                     answer = std::move(whole["answer"]);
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
  RecordWindows windows;
  std::unique_ptr<shell::Bridge> bridge;
};

}  // namespace bridge_rig
