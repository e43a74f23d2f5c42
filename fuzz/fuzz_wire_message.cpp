// Fuzzes the bridge's message parser and everything behind it: a message as the page's keyed
// script would send it, read, judged against the program's page command table and run in its
// command group. Checks that a message without the run's key gets no reply, and that one with
// it gets exactly one answer of the bridge's form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge.hpp"
#include "page_commands.hpp"
#include "window_policy.hpp"
#include "wire_message.hpp"

namespace {

constexpr std::string_view kKey = "Hq7#kw:2^ZpL!x0=R$vb";

// Fixed facts for the groups that read the platform.
class FixedBackend final : public shell::CommandBackend {
 public:
  std::vector<shell::MonitorFacts> monitors() const override { return {shell::MonitorFacts{}}; }
  std::optional<shell::MonitorFacts> primary_monitor() const override {
    return shell::MonitorFacts{};
  }
  shell::Result<shell::PhysicalPosition> cursor_position() const override {
    return shell::PhysicalPosition{};
  }
  shell::Result<std::string> folder(shell::SystemFolder) const override {
    return std::string("/home/fuzz");
  }
};

class FixedWebview final : public shell::NativeWebview {
 public:
  shell::Status evaluate_script(std::string_view) override { return shell::Status::ok(); }
  std::string url() const override { return "https://app.corvel.test/"; }
  std::string document_address() const override { return url(); }
};

// The one window, "main", showing the application.
class FixedWindow final : public shell::NativeWindow {
 public:
  shell::NativeWebview& webview() override { return webview_; }
  shell::Status show_menu(const shell::Menu*) override { return shell::Status::ok(); }
  shell::Status deliver(std::string_view message) override {
    // What goes to a page is JSON text.
    if (nlohmann::json::parse(message, nullptr, false).is_discarded()) __builtin_trap();
    return shell::Status::ok();
  }
  shell::Status load(const shell::Url&) override { return shell::Status::ok(); }
  shell::Status show_html(std::string_view, std::string_view) override {
    return shell::Status::ok();
  }
  shell::WindowFacts facts() const override { return shell::WindowFacts{}; }
  shell::WebviewFacts webview_facts() const override { return shell::WebviewFacts{"main", {}, {}}; }
  shell::Status toggle_maximize() override { return shell::Status::ok(); }
  shell::Status toggle_devtools() override { return shell::Status::ok(); }
  shell::Status popup(const shell::Menu&, std::optional<shell::PhysicalPosition>) override {
    return shell::Status::ok();
  }
  void show_about(const shell::AboutMetadata&) override {}

 private:
  FixedWebview webview_;
};

class FixedWindows final : public shell::WindowDirectory {
 public:
  std::vector<std::string> labels() const override { return {"main"}; }
  shell::WindowPolicy* find_policy(std::string_view label) override {
    return label == "main" ? &policy_ : nullptr;
  }

 private:
  FixedWindow window_;
  shell::Untranslated as_written_;
  shell::WindowPolicy policy_{window_, *shell::Url::parse("https://app.corvel.test/"), "Corvel",
                              as_written_};
};

int replies_to(shell::Bridge& bridge, std::string_view text) {
  int replies = 0;
  bridge.handle("main", "main", shell::PageCall{text, std::nullopt}, [&](std::string_view reply) {
    ++replies;
    const auto whole = nlohmann::json::parse(reply, nullptr, false);
    if (!whole.is_object() || whole.value("kind", "") != "reply" || !whole.contains("answer"))
      __builtin_trap();
    const auto& read = whole["answer"];
    if (!read.is_object() || !read.contains("ok") || !read["ok"].is_boolean()) __builtin_trap();
    if (read["ok"] == false && !read["error"].is_string()) __builtin_trap();
  });
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FixedBackend backend;
  FixedWindows windows;
  shell::BridgeSetup setup;
  setup.key = std::string(kKey);
  setup.web_app_url = *shell::Url::parse("https://app.corvel.test/");
  setup.table = &corvel::page_command_table();
  setup.backend = &backend;
  setup.windows = &windows;
  setup.app = {"Corvel", "0.1.0", "com.corvelhq.corvel"};
  setup.working_directory = "/work";
  shell::Bridge bridge(std::move(setup));

  // Without byte arguments: the arguments are written back as they came.
  auto call = shell::decode_call(text, shell::NoByteArguments{});
  const int replies = replies_to(bridge, text);
  if (replies > 1 || (replies == 1 && (!call || call->key != kKey))) __builtin_trap();
  if (!call) return 0;

  // The same call with the run's key, as the keyed script would send it.
  nlohmann::json keyed = {{"key", kKey},       {"origin", call->origin},
                          {"url", call->url},  {"document", call->document},
                          {"id", call->id},    {"command", call->command},
                          {"args", call->args}};
  if (replies_to(bridge, shell::dump_json(keyed)) != 1) __builtin_trap();
  return 0;
}
