// Fuzzes the judge: a call's key, origin, labels and command, one per line of the input, judged
// against the program's page command table and dispatched to the shell's groups. Checks the
// verdict against what the table says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "command_groups/builtin_groups.hpp"
#include "command_groups/page_objects.hpp"
#include "judge.hpp"
#include "local_content.hpp"
#include "page_commands.hpp"
#include "shell/url.hpp"

namespace {

constexpr std::string_view kKey = "Hq7#kw:2^ZpL!x0=R$vb";

// The next line of `rest` (all of it when there is no line break).
std::string_view take_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

// The class of a caller as the URL parser sees its address (no content schemes registered).
bool local_by_url_parser(std::string_view origin, const shell::Url& web_app) {
  const auto url = shell::Url::parse(origin);
  if (!url) return false;
  const bool web = url->scheme() == "http" || url->scheme() == "https";
  return (web && url->host() == shell::local_content_host) || url->same_origin(web_app);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // A first line of "=" stands for the run's key.
  std::string_view key = take_line(rest);
  if (key == "=") key = kKey;
  const std::string_view origin = take_line(rest);
  const std::string_view window = take_line(rest);
  const std::string_view webview = take_line(rest);
  const std::string_view command = rest;

  const shell::Url web_app = *shell::Url::parse("https://app.corvel.test/");
  const shell::PageCommandTable& table = corvel::page_command_table();
  const shell::JudgeConfig config{kKey, &web_app, {}, &table};
  const shell::Verdict verdict = shell::judge_call(config, {key, origin, window, webview, command});
  // The judge reads addresses in place; it must class them as the URL parser would.
  if (shell::classify_caller(origin, config).local != local_by_url_parser(origin, web_app)) {
    __builtin_trap();
  }

  if (key != kKey) {
    if (!std::holds_alternative<shell::Drop>(verdict)) __builtin_trap();
    return 0;
  }
  if (const auto* refused = std::get_if<shell::Refuse>(&verdict)) {
    if (refused->text != shell::not_allowed_text(command)) __builtin_trap();
    return 0;
  }
  const auto* proceed = std::get_if<shell::Proceed>(&verdict);
  if (proceed == nullptr) __builtin_trap();
  const bool local = shell::classify_caller(origin, config).local;
  if (proceed->name.kind == shell::CommandKind::group) {
    // A group command goes on only when granted to this window from local content, or when it
    // is the bridge's own fetch.
    if (command != shell::channel_fetch_command &&
        (!local || window != "main" || table.allowed.find(command) == nullptr ||
         proceed->entries.empty())) {
      __builtin_trap();
    }
  } else if (!local) {
    __builtin_trap();
  }

  shell::GroupRegistry groups;
  shell::ResourceTable resources;
  shell::RefusingBackend backend;
  shell::NoWindows windows;
  shell::PageObjects objects(resources, backend, windows);
  groups.add(shell::make_app_group({"Corvel", "0.1.0", "com.corvelhq.corvel"}));
  groups.add(std::make_unique<shell::EventGroup>(windows));
  groups.add(
      shell::make_path_group(backend, "com.corvelhq.corvel", shell::paths::Style::posix, "/work"));
  groups.add(shell::make_window_group(windows, backend));
  groups.add(shell::make_webview_group(windows));
  groups.add(shell::make_resources_group(resources));
  groups.add(shell::make_image_group(objects));
  groups.add(shell::make_menu_group(objects));
  groups.add(shell::make_tray_group(objects));
  groups.add(shell::make_bridge_group());
  const shell::Status dispatched = shell::check_dispatch(*proceed, groups);
  // Every command the table grants has a handler in its group.
  if (!dispatched && proceed->name.kind == shell::CommandKind::group &&
      command != shell::channel_fetch_command) {
    __builtin_trap();
  }
  return 0;
}
