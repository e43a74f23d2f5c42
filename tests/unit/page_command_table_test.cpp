/*
 * Checks the program's table of commands that a page may call against a hand-written list of
 * names. expected_keys() turns that grouped list into full keys of the form plugin:group|command,
 * which two tests share: one compares the whole sequence, order included, and the other looks each
 * key up. Further tests check the shape of each entry, that nothing is denied or scoped, and that
 * near misses of real names are not found. The last test leaves the table aside and builds small
 * indexes by hand to see how a lookup treats empty or out-of-range data.
 */
#include "shell/page_command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page_commands.hpp"

namespace {

// The granted commands, grouped, in table order.
constexpr std::pair<std::string_view, std::string_view> kGranted[] = {
    {"app",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
     "shell_version version"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
     "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
     "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
     "outer_size primary_monitor scale_factor scene_identifier theme title"},
};

std::vector<std::string> expected_keys() {
  std::vector<std::string> keys;
  for (auto [group, commands] : kGranted) {
    while (!commands.empty()) {
      // find gives npos for the last word of a group, so the length stands in as its end. For
      // "close" that makes end 5 and the key "plugin:resources|close".
      const std::size_t end = std::min(commands.find(' '), commands.size());
      keys.push_back("plugin:" + std::string(group) + "|" + std::string(commands.substr(0, end)));
      // Stepping over a space that is not there would pass the end, which is undefined for
      // remove_prefix. The clamp leaves an empty view after the last word, and that ends the loop.
      commands.remove_prefix(std::min(end + 1, commands.size()));
    }
  }
  return keys;
}

TEST(PageCommandTable, HoldsExactlyTheDefaultSetsInTableOrder) {
  const shell::PageCommandTable& table = corvel::page_command_table();
  std::vector<std::string> keys;
  for (const shell::CommandKey& key : table.allowed.keys) keys.emplace_back(key.name);
  // The groups hold 8, 4, 5, 22, 8, 1, 12, 4 and 28 commands, 92 in all. Granting or dropping a
  // command changes this number as well as the list.
  EXPECT_EQ(keys.size(), 92u);
  EXPECT_EQ(keys, expected_keys());
}

TEST(PageCommandTable, EveryKeyHasOneLocalEntryForTheMainWindow) {
  for (const shell::CommandKey& key : corvel::page_command_table().allowed.keys) {
    // An ASSERT, because front() below needs a non-empty list; the same holds for the windows.
    ASSERT_EQ(key.entries.size(), 1u) << key.name;
    const shell::CommandEntry& entry = key.entries.front();
    EXPECT_EQ(entry.context, shell::CommandContext::local) << key.name;
    EXPECT_TRUE(entry.remote_url.empty()) << key.name;
    ASSERT_EQ(entry.windows.size(), 1u) << key.name;
    EXPECT_EQ(entry.windows.front(), "main") << key.name;
    EXPECT_TRUE(entry.webviews.empty()) << key.name;
    EXPECT_FALSE(entry.scope.has_value()) << key.name;
  }
}

TEST(PageCommandTable, DeniesNothingAndHasNoScopes) {
  const shell::PageCommandTable& table = corvel::page_command_table();
  EXPECT_TRUE(table.denied.empty());
  // set_title is missing from the allowed keys too, so it is kept out by absence and not by a
  // denial.
  EXPECT_EQ(table.denied.find("plugin:window|set_title"), nullptr);
  EXPECT_TRUE(table.scopes.empty());
  EXPECT_FALSE(table.global_scope.has_value());
  EXPECT_FALSE(table.app_declares_command_permissions);
}

TEST(PageCommandTable, LookupFindsEveryKeyAtItsPlace) {
  const shell::CommandKeys& allowed = corvel::page_command_table().allowed;
  for (const std::string& name : expected_keys()) {
    const shell::CommandKey* key = allowed.find(name);
    ASSERT_NE(key, nullptr) << name;
    EXPECT_EQ(key->name, name);
  }
}

TEST(PageCommandTable, LookupFindsNothingElse) {
  const shell::CommandKeys& allowed = corvel::page_command_table().allowed;
  const std::string_view absent[] = {
      "",
      "plugin:",
      "plugin:app",
      "plugin:app|",
      "plugin:app|version|",
      "plugin:app|Version",
      "plugin:app|version ",
      " plugin:app|version",
      "plugin:APP|version",
      "plugin:window|set_title",  // the group has it, its default set does not
      "plugin:app|app_hide",
      "plugin:webview|create_webview",
      "plugin:nosuch|version",
      "app|version",
      "version",
      std::string_view("plugin:app|version\0", 19),
  };
  // The last name carries an explicit length, 18 characters and a NUL. Without it the literal
  // would end at the NUL and equal a granted key.
  for (std::string_view name : absent) EXPECT_EQ(allowed.find(name), nullptr) << name;
}

// A hand-made index: the lookup must not trust the slot array blindly.
TEST(CommandKeys, ToleratesEmptyAndMalformedIndexes) {
  static constexpr shell::CommandKey keys[] = {{"a", {}}};
  static constexpr std::uint16_t one[] = {1};
  static constexpr std::uint16_t out_of_range[] = {7};
  // The extra parentheses keep the commas within the braces from splitting the macro's arguments.
  // A key without index arrays is not found, so the lookup does not fall back to scanning the
  // keys.
  EXPECT_EQ((shell::CommandKeys{keys, {}, {}}.find("a")), nullptr);
  EXPECT_NE((shell::CommandKeys{keys, one, one}.find("a")), nullptr);
  // There is one slot only, so a lookup that skipped the comparison of names would answer "a"
  // here.
  EXPECT_EQ((shell::CommandKeys{keys, one, one}.find("b")), nullptr);
  // The value 7 points past the single key and has to end in a miss, not in a read outside the
  // array.
  EXPECT_EQ((shell::CommandKeys{keys, one, out_of_range}.find("a")), nullptr);
  EXPECT_TRUE((shell::CommandKeys{{}, {}, {}}.index_is_consistent()));
  EXPECT_FALSE((shell::CommandKeys{keys, {}, {}}.index_is_consistent()));
  EXPECT_FALSE((shell::CommandKeys{keys, one, out_of_range}.index_is_consistent()));
}

}  // namespace
