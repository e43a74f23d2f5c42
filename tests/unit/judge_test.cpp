/*
 * Puts calls from a page through judge_call and check_dispatch and checks what the page would get
 * back: silence, an error text or a handler that runs. rows() lists the calls with their expected
 * outcomes, run_call turns each verdict into an Outcome, and the first test compares the two
 * against the program's own command table. HandMadeTable builds a small table of its own for the
 * rules on contexts, labels and denials, where the matching entries are compared by position. The
 * last two tests take the name parser and the glob matcher by themselves.
 */
#include "judge.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_groups/command_group.hpp"
#include "glob.hpp"
#include "page_commands.hpp"

namespace {

constexpr std::string_view kKey = "rq:rM>}U?@Lns47E1%kR";  // 20 characters, Z85
constexpr std::string_view kApp = "https://app.example.com/";
constexpr std::string_view kSite = "https://www.example.com/";
constexpr std::string_view kDevServer = "http://localhost:1420/";

// The shell's registered command groups, as a fixture: every group of the table with every
// granted command, except that the tray group is missing and the path group lacks
// resolve_directory; plus the bridge's own group.
class FixtureGroups : public shell::CommandGroups {
 public:
  FixtureGroups() {
    // The groups are filled from the table itself, so a command granted there later is handled
    // here without a change to the fixture.
    for (const shell::CommandKey& key : corvel::page_command_table().allowed.keys) {
      const shell::CommandName name = shell::parse_command_name(key.name);
      // Both gaps stay granted in the table, so judge_call lets such calls proceed and
      // check_dispatch is what fails them: "plugin:tray|new" for want of the group,
      // "plugin:path|resolve_directory" for want of the command in a group that is there.
      if (name.group == "tray" || name.command == "resolve_directory") continue;
      groups_[std::string(name.group)].insert(std::string(name.command));
    }
    // Added by hand because the fetch does not go by the table. Without this line the fetch rows
    // would fail at check_dispatch instead of being handled.
    groups_["__shell"].insert("fetch_channel_data");
  }
  bool has_group(std::string_view group) const override {
    return groups_.contains(std::string(group));
  }
  bool handles(std::string_view group, std::string_view command) const override {
    auto found = groups_.find(std::string(group));
    // An unknown group answers false here, and find() adds no empty group as operator[] would. An
    // added one would make has_group true for a group that was never registered.
    return found != groups_.end() && found->second.contains(std::string(command));
  }

 private:
  std::map<std::string, std::set<std::string>> groups_;
};

// What the page sees of a call: no reply, an error text, or a handler that runs.
struct Outcome {
  enum Kind { dropped, failed, handled } kind;
  std::string text;         // failed only
  std::size_t entries = 0;  // handled only
};

// Joins the two stages a call passes: the judge first, then the check that the shell has a
// handler. A failure in either becomes Outcome::failed, so only the text tells a refusal by the
// judge from a missing group or command.
Outcome run_call(const shell::JudgeConfig& config, const shell::CallSite& call) {
  shell::Verdict verdict = shell::judge_call(config, call);
  if (std::holds_alternative<shell::Drop>(verdict)) return {Outcome::dropped, {}, 0};
  if (auto* refused = std::get_if<shell::Refuse>(&verdict)) {
    return {Outcome::failed, refused->text, 0};
  }
  // Drop and Refuse have returned by now. std::get throws if the verdict holds anything else, so a
  // new kind of verdict would fail the test rather than pass as handled.
  const auto& proceed = std::get<shell::Proceed>(verdict);
  // Built once, on the first call that gets this far, and shared by the later ones. That works
  // because the fixture does not change after its constructor.
  static const FixtureGroups groups;
  if (shell::Status dispatched = shell::check_dispatch(proceed, groups); !dispatched) {
    return {Outcome::failed, dispatched.error_text(), 0};
  }
  return {Outcome::handled, {}, proceed.entries.size()};
}

// The defaults describe a call from the application's own page in the window main with the right
// key, so a row names only what differs. Designated initializers must follow the order of these
// members. Set expected in every row: left out, it would be value-initialized, and its kind would
// be the first enumerator, dropped.
struct Row {
  std::string what;
  std::string command;
  std::string origin = std::string(kApp);
  std::string window = "main";
  std::string webview = "main";
  std::string key = std::string(kKey);
  bool asset_scheme = false;  // a content scheme "asset" is registered with the shell
  Outcome expected;
};

// One entry, because each call expected to be allowed in rows() matches a single entry of the
// program's table. A second matching entry for one of these commands would make the count 2 and
// fail the row.
Outcome allowed() { return {Outcome::handled, {}, 1}; }
// Zero entries tells a call that went round the table from one the table granted; both are
// handled.
Outcome bridge_call() { return {Outcome::handled, {}, 0}; }
Outcome dropped() { return {Outcome::dropped, {}, 0}; }
Outcome fails(std::string text) { return {Outcome::failed, std::move(text), 0}; }
// The name is quoted back whole, exactly as the page sent it, even when it is malformed or very
// long.
Outcome not_allowed(std::string_view name) {
  return fails("Command " + std::string(name) + " not allowed by ACL");
}

const std::string kBundleType = "plugin:app|bundle_type";
const std::string kFetch(shell::channel_fetch_command);
// 11 characters of prefix and 100,000 more. The refusal must hold all 100,011 of them, so a
// shortened name in the error text fails the row.
const std::string kLongCommand = "plugin:app|" + std::string(100'000, 'a');
// Begins with the one accepted label, so a comparison that stops after four characters would
// wrongly let it through.
const std::string kLongLabel = "main" + std::string(10'000, 'n');

std::vector<Row> rows() {
  std::vector<Row> r;
  // Takes the row by value and moves it in, so the long strings built for a row are not copied a
  // second time.
  auto add = [&r](Row row) { r.push_back(std::move(row)); };
  // The web application's pages, whatever their path, in the window main.
  add({.what = "app root", .command = kBundleType, .expected = allowed()});
  add({.what = "in-app About page",
       .command = kBundleType,
       .origin = "https://app.example.com/app/about",
       .expected = allowed()});
  add({.what = "query and fragment",
       .command = kBundleType,
       .origin = "https://app.example.com/app/x?y=1#z",
       .expected = allowed()});
  add({.what = "origin without path",
       .command = kBundleType,
       .origin = "https://app.example.com",
       .expected = allowed()});
  // 443 is the default port of https, so this is the same origin as the one without a port. The
  // row with 8443 further down is the counterpart that is refused.
  add({.what = "default port written",
       .command = kBundleType,
       .origin = "https://app.example.com:443/",
       .expected = allowed()});
  // Scheme and host compare without regard to letter case, unlike command names and window labels,
  // where a changed case is refused below.
  add({.what = "upper-case scheme and host",
       .command = kBundleType,
       .origin = "HTTPS://APP.EXAMPLE.COM/",
       .expected = allowed()});
  add({.what = "shell version", .command = "plugin:app|shell_version", .expected = allowed()});
  add({.what = "toggle maximize",
       .command = "plugin:window|internal_toggle_maximize",
       .expected = allowed()});
  add({.what = "devtools toggle",
       .command = "plugin:webview|internal_toggle_devtools",
       .expected = allowed()});
  // The grant goes by the window's label, so the webview's label makes no difference here. The row
  // "webview main in another window" is the reverse: the right webview label does not make up for
  // a wrong window.
  add({.what = "any webview label in main",
       .command = kBundleType,
       .webview = "other",
       .expected = allowed()});
  // The shell's local-content host and registered content schemes count as local content.
  add({.what = "local-content host",
       .command = kBundleType,
       .origin = "https://corvel.localhost/",
       .expected = allowed()});
  // The local-content host is taken over http and on any port, which is looser than the web
  // application's URL: that one is refused over http and on port 8443.
  add({.what = "local-content host over http, any port",
       .command = kBundleType,
       .origin = "http://corvel.localhost:8080/x",
       .expected = allowed()});
  // Registering the scheme "asset" is what makes the host asset.localhost local. The same host
  // without the registration is refused below.
  add({.what = "registered scheme host",
       .command = kBundleType,
       .origin = "http://asset.localhost/file",
       .asset_scheme = true,
       .expected = allowed()});
  add({.what = "registered scheme host, any case",
       .command = kBundleType,
       .origin = "https://ASSET.localhost/",
       .asset_scheme = true,
       .expected = allowed()});

  // Remote content is refused every command.
  add({.what = "public web site",
       .command = kBundleType,
       .origin = std::string(kSite),
       .expected = not_allowed(kBundleType)});
  // The host alone does not make a page local: scheme, host and port must all agree with the web
  // application's URL. This row and the two after it change one of the three each.
  add({.what = "app host over http",
       .command = kBundleType,
       .origin = "http://app.example.com/",
       .expected = not_allowed(kBundleType)});
  add({.what = "app host on another port",
       .command = kBundleType,
       .origin = "https://app.example.com:8443/",
       .expected = not_allowed(kBundleType)});
  add({.what = "sub-domain of the app host",
       .command = kBundleType,
       .origin = "https://x.app.example.com/",
       .expected = not_allowed(kBundleType)});
  add({.what = "development server",
       .command = kBundleType,
       .origin = std::string(kDevServer),
       .expected = not_allowed(kBundleType)});
  add({.what = "local-content host on a non-web scheme",
       .command = kBundleType,
       .origin = "ftp://corvel.localhost/",
       .expected = not_allowed(kBundleType)});
  // The local-content host must match whole. A check that only looked at the end of the host would
  // take this one.
  add({.what = "under the local-content host",
       .command = kBundleType,
       .origin = "https://evil.corvel.localhost/",
       .expected = not_allowed(kBundleType)});
  add({.what = "scheme host without the scheme registered",
       .command = kBundleType,
       .origin = "https://asset.localhost/",
       .expected = not_allowed(kBundleType)});
  // Registering one scheme opens its own host alone: with "asset" registered, other.localhost is
  // still remote.
  add({.what = "unregistered scheme host",
       .command = kBundleType,
       .origin = "https://other.localhost/",
       .asset_scheme = true,
       .expected = not_allowed(kBundleType)});
  // There is no scheme name in front of localhost, so nothing can match a registered scheme.
  add({.what = "bare localhost",
       .command = kBundleType,
       .origin = "https://localhost/",
       .asset_scheme = true,
       .expected = not_allowed(kBundleType)});
  // Starts like a registered scheme's host but ends elsewhere, so a search for "asset.localhost"
  // anywhere in the host would wrongly accept it.
  add({.what = "scheme host not ending in .localhost",
       .command = kBundleType,
       .origin = "https://asset.localhost.example.com/",
       .asset_scheme = true,
       .expected = not_allowed(kBundleType)});
  // Browsers write an opaque origin, such as that of a sandboxed frame, as the word null. It has
  // no host to compare and counts as remote.
  add({.what = "opaque origin",
       .command = kBundleType,
       .origin = "null",
       .expected = not_allowed(kBundleType)});
  add({.what = "no origin",
       .command = kBundleType,
       .origin = "",
       .expected = not_allowed(kBundleType)});

  // Commands outside the grant, malformed names.
  add({.what = "group command outside the default set",
       .command = "plugin:window|set_title",
       .expected = not_allowed("plugin:window|set_title")});
  add({.what = "unknown group",
       .command = "plugin:nosuch|version",
       .expected = not_allowed("plugin:nosuch|version")});
  add({.what = "no command part",
       .command = "plugin:window",
       .expected = not_allowed("plugin:window")});
  add({.what = "prefix alone", .command = "plugin:", .expected = not_allowed("plugin:")});
  // parse_command_name reads this as group app and command name, dropping the extra part. The
  // refusal must still quote the full name, not the parsed pieces.
  add({.what = "extra part",
       .command = "plugin:app|name|extra",
       .expected = not_allowed("plugin:app|name|extra")});
  add({.what = "letter case of a command",
       .command = "plugin:app|Name",
       .expected = not_allowed("plugin:app|Name")});
  add({.what = "unicode command",
       .command = "plugin:app|n\xC3\xA4me",
       .expected = not_allowed("plugin:app|n\xC3\xA4me")});
  add({.what = "very long command",
       .command = kLongCommand,
       .expected = not_allowed(kLongCommand)});

  // Window labels: main alone.
  for (const char* label : {"Main", "main ", " main", "mai", "main2", "other", "", "m\xC3\xA4in"}) {
    // Near misses of "main": another letter case, a space at either end, one character fewer, one
    // more, no label at all, and a two-byte character in place of the a. A match that trims, folds
    // case or compares prefixes fails at least one of them.
    add({.what = "window labelled '" + std::string(label) + "'",
         .command = kBundleType,
         .window = label,
         .expected = not_allowed(kBundleType)});
  }
  add({.what = "very long window label",
       .command = kBundleType,
       .window = kLongLabel,
       .expected = not_allowed(kBundleType)});
  add({.what = "webview main in another window",
       .command = kBundleType,
       .window = "other",
       .webview = "main",
       .expected = not_allowed(kBundleType)});

  // Application commands: not found from local content, refused from anywhere else.
  add({.what = "application command",
       .command = "open_file",
       .expected = fails("Command open_file not found")});
  // An application command is not held to window labels with this table, so another window gets
  // the same "not found" as main. HandMadeTable covers the table that does declare permissions for
  // them.
  add({.what = "application command from another window",
       .command = "open_file",
       .window = "other",
       .expected = fails("Command open_file not found")});
  // The two spaces are meant: the empty name stands between them.
  add({.what = "empty command name", .command = "", .expected = fails("Command  not found")});
  // Without the colon this is not a group command but an application command of that name, hence
  // "not found" rather than a refusal by the table.
  add({.what = "prefix without colon",
       .command = "plugin",
       .expected = fails("Command plugin not found")});
  add({.what = "unicode application command",
       .command = "\xE2\x9C\x93",
       .expected = fails("Command \xE2\x9C\x93 not found")});
  // The origin is judged before the command is looked for, so a remote page gets the same refusal
  // whether or not the command exists.
  add({.what = "application command from the site",
       .command = "open_file",
       .origin = std::string(kSite),
       .expected = not_allowed("open_file")});

  // Granted, but the shell lacks the group or the command.
  add({.what = "group not registered",
       .command = "plugin:tray|new",
       .expected = fails("plugin tray not found")});
  add({.what = "command not handled",
       .command = "plugin:path|resolve_directory",
       .expected = fails("Command resolve_directory not found")});

  // The bridge's channel-data fetch skips the table.
  add({.what = "fetch from the site",
       .command = kFetch,
       .origin = std::string(kSite),
       .expected = bridge_call()});
  add({.what = "fetch from another window",
       .command = kFetch,
       .window = "other",
       .webview = "other",
       .expected = bridge_call()});
  add({.what = "fetch from an opaque origin",
       .command = kFetch,
       .origin = "null",
       .expected = bridge_call()});
  // The exception holds for the exact name only. With one more character the call goes through the
  // table like any other and is refused.
  add({.what = "fetch name with a trailing space",
       .command = kFetch + " ",
       .expected = not_allowed(kFetch + " ")});

  // Without the run's key nothing is answered, whatever else the call holds.
  std::string last_char = std::string(kKey);
  // Same length as the real key and different only in the last character, so a comparison that
  // ends early lets it through. The next key differs only in the case of its first letter.
  last_char.back() = 'S';
  std::string first_case = std::string(kKey);
  first_case.front() = 'R';
  // The list also has a key one character too long and one cut to 19 of the 20, so neither a match
  // on the beginning nor a match on the shorter length is enough.
  const std::string keys[] = {
      "", last_char, first_case, std::string(kKey) + "x", std::string(kKey.substr(0, 19)), "wrong"};
  for (const std::string& key : keys) {
    // Each wrong key is tried on three calls that would otherwise end differently: one handled by
    // grant, one handled as a fetch, one refused. With six keys that makes 18 rows, all dropped.
    add({.what = "key '" + key + "'", .command = kBundleType, .key = key, .expected = dropped()});
    add({.what = "fetch with key '" + key + "'",
         .command = kFetch,
         .key = key,
         .expected = dropped()});
    // With the right key this call is refused with a text. Getting silence instead shows that the
    // key is checked before the origin and the command.
    add({.what = "site with key '" + key + "'",
         .command = "open_file",
         .origin = std::string(kSite),
         .key = key,
         .expected = dropped()});
  }
  return r;
}

TEST(Judge, AnswersEveryKindOfCall) {
  // The config holds a pointer to this URL, so it has to outlive each call judged with that
  // config.
  const shell::Url app = *shell::Url::parse(kApp);
  constexpr std::string_view asset[] = {"asset"};
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what.substr(0, 80));
    const shell::JudgeConfig config{
        .bridge_key = kKey,
        .web_app_url = &app,
        .registered_schemes = row.asset_scheme ? std::span<const std::string_view>(asset)
                                               : std::span<const std::string_view>(),
        .table = &corvel::page_command_table(),
    };
    // The order is key, origin, window, webview, command. All five are text, so two of them
    // swapped would still compile.
    const Outcome got =
        run_call(config, {row.key, row.origin, row.window, row.webview, row.command});
    EXPECT_EQ(got.kind, row.expected.kind);
    EXPECT_EQ(got.text, row.expected.text);
    EXPECT_EQ(got.entries, row.expected.entries);
  }
}

TEST(Judge, ProceedsWithTheTablesOwnEntry) {
  const shell::Url app = *shell::Url::parse(kApp);
  const shell::PageCommandTable& table = corvel::page_command_table();
  const shell::JudgeConfig config{kKey, &app, {}, &table};
  shell::Verdict verdict =
      shell::judge_call(config, {kKey, "https://app.example.com/x", "main", "main", kBundleType});
  const auto* proceed = std::get_if<shell::Proceed>(&verdict);
  ASSERT_NE(proceed, nullptr);
  EXPECT_EQ(proceed->name.kind, shell::CommandKind::group);
  EXPECT_EQ(proceed->name.group, "app");
  EXPECT_EQ(proceed->name.command, "bundle_type");
  ASSERT_EQ(proceed->entries.size(), 1u);
  // Compares addresses, not contents: the verdict points at the table's own entry and makes no
  // copy. The table must therefore outlive the verdict.
  EXPECT_EQ(proceed->entries.front(), &table.allowed.find(kBundleType)->entries.front());
}

// Without a URL the application's page is no longer local, yet the shell's local-content host
// still is. Without a table nothing is granted, so even the application's page is refused, while
// the fetch goes on because it needs neither.
TEST(Judge, WithoutAWebAppUrlOrTableOnlyTheBridgeGoesOn) {
  const shell::JudgeConfig no_url{kKey, nullptr, {}, &corvel::page_command_table()};
  EXPECT_EQ(run_call(no_url, {kKey, kApp, "main", "main", kBundleType}).text,
            "Command plugin:app|bundle_type not allowed by ACL");
  EXPECT_EQ(run_call(no_url, {kKey, "https://corvel.localhost/", "main", "main", kBundleType}).kind,
            Outcome::handled);

  const shell::Url app = *shell::Url::parse(kApp);
  const shell::JudgeConfig no_table{kKey, &app, {}, nullptr};
  EXPECT_EQ(run_call(no_table, {kKey, kApp, "main", "main", kBundleType}).text,
            "Command plugin:app|bundle_type not allowed by ACL");
  EXPECT_EQ(run_call(no_table, {kKey, kApp, "main", "main", kFetch}).kind, Outcome::handled);
}

// An empty run key and an empty call key are equal, so a plain comparison would accept the first
// call. It has to be dropped all the same.
TEST(Judge, AnEmptyRunKeyAcceptsNoCall) {
  const shell::Url app = *shell::Url::parse(kApp);
  const shell::JudgeConfig config{"", &app, {}, &corvel::page_command_table()};
  for (std::string_view key : {std::string_view(""), kKey}) {
    EXPECT_EQ(run_call(config, {key, kApp, "main", "main", kBundleType}).kind, Outcome::dropped);
  }
}

// A table unlike the program's: remote entries, webview patterns, several entries per key, a
// denied half and application commands with permissions of their own.
class HandMadeTable {
 public:
  static constexpr std::string_view main_window[] = {"main"};
  static constexpr std::string_view docs[] = {"doc-*"};
  static constexpr std::string_view secret[] = {"doc-secret"};
  static constexpr std::string_view preview[] = {"preview?"};
  static constexpr std::string_view remote_only[] = {"remote-only"};
  // Tests refer to these entries by index, so their order is part of the expectations; add new
  // ones at the end. The two label lists are alternatives: entry 0 fits by window alone, entry 2
  // by webview alone. In the window main with the webview preview1 both fit, which gives {0, 2}.
  static constexpr shell::CommandEntry entries[] = {
      {shell::CommandContext::local, {}, main_window, {}, std::nullopt},
      {shell::CommandContext::remote, "https://docs.example.com/*", docs, {}, std::nullopt},
      {shell::CommandContext::local, {}, {}, preview, std::nullopt},
      // A remote grant whose pattern also matches the application's own pages.
      {shell::CommandContext::remote, "https://*.example.com/*", remote_only, {}, std::nullopt},
  };
  static constexpr shell::CommandEntry denials[] = {
      {shell::CommandContext::local, {}, secret, {}, std::nullopt},
  };
  // The first key gets all the entries, open_file only entry 0, which means local content in the
  // window main.
  static constexpr shell::CommandKey allowed_keys[] = {
      {"plugin:x|both", entries},
      {"open_file", {entries, 1}},
  };
  static constexpr shell::CommandKey denied_keys[] = {{"plugin:x|both", denials}};

  // The tables are indexed in the body, not in an initializer list, because the seed and slot
  // vectors are declared after table and are not yet constructed when table is.
  explicit HandMadeTable(bool app_permissions) {
    table.allowed = index(allowed_keys, allowed_seeds_, allowed_slots_);
    table.denied = index(denied_keys, denied_seeds_, denied_slots_);
    table.app_declares_command_permissions = app_permissions;
  }

  shell::PageCommandTable table;

 private:
  // One bucket; the first seed that puts every key in a slot of its own.
  static shell::CommandKeys index(std::span<const shell::CommandKey> keys,
                                  std::vector<std::uint16_t>& seeds,
                                  std::vector<std::uint16_t>& slots) {
    seeds.assign(1, 0);
    // Seed 0 is never tried. The search stops at the first seed without a collision, or when the
    // 16-bit counter wraps round to 0 after 65,535 attempts.
    for (std::uint16_t seed = 1; seed != 0; ++seed) {
      // Cleared for each seed, so nothing is left over from a failed attempt. The size goes with
      // the mask 7 below, which yields slots 0 to 7; change both together and keep the size a
      // power of two.
      slots.assign(8, 0);
      bool placed = true;
      for (std::size_t i = 0; i < keys.size() && placed; ++i) {
        std::uint16_t& slot = slots[shell::command_name_hash(seed, keys[i].name) & 7u];
        // Read before the slot is written. A slot holds the key's index plus one, since 0 means
        // empty: keys 0 and 1 landing in slots 5 and 2 leave 1 in slot 5 and 2 in slot 2. If both
        // land in 5, the second finds 1 there, the inner loop ends and the next seed is tried.
        placed = slot == 0;
        slot = static_cast<std::uint16_t>(i + 1);
      }
      if (placed) {
        seeds[0] = seed;
        break;
      }
    }
    return {keys, seeds, slots};
  }
  std::vector<std::uint16_t> allowed_seeds_, allowed_slots_, denied_seeds_, denied_slots_;
};

TEST(Judge, MatchesContextsAndLabelsInTableOrder) {
  struct Case {
    const char* what;
    bool app_permissions;
    std::string_view command;
    std::string_view origin;
    std::string_view window;
    std::string_view webview;
    std::vector<std::size_t> entries;  // indexes into HandMadeTable::entries; empty: refused
  };
  // A denial beats a grant: in the window doc-secret, the webview preview1 would fit entry 2, but
  // the denied entry fits the window and the call is refused. That denial is for local content, so
  // a docs page in the same window still gets entry 1 through "doc-*". Entry 3's pattern covers
  // the application's own address too, yet a remote entry does not apply to a local page.
  const std::vector<Case> cases = {
      {"local, window pattern", false, "plugin:x|both", kApp, "main", "main", {0}},
      {"local, webview pattern", false, "plugin:x|both", kApp, "doc-1", "preview1", {2}},
      {"both entries, in table order", false, "plugin:x|both", kApp, "main", "preview1", {0, 2}},
      {"webview pattern is a whole-label glob", false, "plugin:x|both", kApp, "x", "preview12", {}},
      {"remote entry for its URL",
       false,
       "plugin:x|both",
       "https://docs.example.com/a",
       "doc-1",
       "x",
       {1}},
      {"remote entry needs its window",
       false,
       "plugin:x|both",
       "https://docs.example.com/a",
       "main",
       "x",
       {}},
      {"remote entry needs its URL",
       false,
       "plugin:x|both",
       "https://evil.example.com/a",
       "doc-1",
       "x",
       {}},
      {"remote entry never fits local content", false, "plugin:x|both", kApp, "doc-1", "x", {}},
      {"remote entry whose pattern matches the app never fits local content",
       false,
       "plugin:x|both",
       kApp,
       "remote-only",
       "x",
       {}},
      {"remote entry whose pattern matches the app fits a remote page",
       false,
       "plugin:x|both",
       "https://docs.example.com/a",
       "remote-only",
       "x",
       {3}},
      {"denied for local content", false, "plugin:x|both", kApp, "doc-secret", "preview1", {}},
      {"denial is local only",
       false,
       "plugin:x|both",
       "https://docs.example.com/a",
       "doc-secret",
       "x",
       {1}},
      {"app command judged when declared", true, "open_file", kApp, "main", "main", {0}},
      {"app command refused by labels when declared",
       true,
       "open_file",
       kApp,
       "other",
       "other",
       {}},
      {"undeclared app command refused when declared", true, "save_file", kApp, "main", "main", {}},
  };
  const shell::Url app = *shell::Url::parse(kApp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HandMadeTable hand_made(c.app_permissions);
    // Checked first because a lookup through a broken index could miss a key, and the cases that
    // expect a refusal would then pass for the wrong reason.
    ASSERT_TRUE(hand_made.table.allowed.index_is_consistent());
    ASSERT_TRUE(hand_made.table.denied.index_is_consistent());
    const shell::JudgeConfig config{kKey, &app, {}, &hand_made.table};
    shell::Verdict verdict =
        shell::judge_call(config, {kKey, c.origin, c.window, c.webview, c.command});
    std::vector<std::size_t> got;
    if (const auto* proceed = std::get_if<shell::Proceed>(&verdict)) {
      for (const shell::CommandEntry* entry : proceed->entries) {
        // Turns the pointer back into an index. The subtraction is valid only because the verdict
        // points into this very array rather than at copies.
        got.push_back(static_cast<std::size_t>(entry - HandMadeTable::entries));
      }
      // A verdict to proceed with no entries would leave got empty, just as a refusal does, and
      // would pass the comparison below in the cases that expect one.
      EXPECT_FALSE(got.empty()) << "went on without a matching entry";
    } else {
      // The key is right in each case, so a call that does not proceed must be refused with a
      // text, not dropped.
      ASSERT_TRUE(std::holds_alternative<shell::Refuse>(verdict));
      EXPECT_EQ(std::get<shell::Refuse>(verdict).text,
                "Command " + std::string(c.command) + " not allowed by ACL");
    }
    EXPECT_EQ(got, c.entries);
  }
}

// A group command is split at the first bar after the prefix, and a second bar ends the command
// part. Parsing reports no errors: missing parts come back empty, and full keeps the whole input.
// The prefix "plugin:" is matched with its letter case, so "Plugin:app|name" is an application
// command with empty group and command.
TEST(Judge, SplitsCommandNames) {
  struct Case {
    std::string_view full;
    shell::CommandKind kind;
    std::string_view group;
    std::string_view command;
  };
  using enum shell::CommandKind;
  const Case cases[] = {
      {"plugin:app|name", group, "app", "name"},
      {"plugin:app|name|extra", group, "app", "name"},
      {"plugin:window", group, "window", ""},
      {"plugin:a|", group, "a", ""},
      {"plugin:|x", group, "", "x"},
      {"plugin:", group, "", ""},
      {"open_file", application, "", ""},
      {"Plugin:app|name", application, "", ""},
      {"plugin", application, "", ""},
      {"", application, "", ""},
  };
  for (const Case& c : cases) {
    const shell::CommandName name = shell::parse_command_name(c.full);
    EXPECT_EQ(name.kind, c.kind) << c.full;
    EXPECT_EQ(name.full, c.full);
    EXPECT_EQ(name.group, c.group) << c.full;
    EXPECT_EQ(name.command, c.command) << c.full;
  }
}

// A star stands for any run of characters, even none, and a question mark for exactly one
// character, counted in UTF-8 characters and not in bytes. The pattern has to cover the whole
// text.
TEST(Glob, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main ", false},
      {"main", "mai", false},
      {"main", "mainmain", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"doc-*", "doc-", true},
      {"doc-*", "doc-12", true},
      {"doc-*", "a-doc-12", false},
      {"*main", "mainmain", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a*b", "abab", true},
      {"*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"?", "", false},
      {"?", "x", true},
      {"m?in", "main", true},
      {"m?in", "m\xC3\xA4in", true},  // one character, two bytes
      {"??", "\xC3\xA4", false},
      {"*?", "\xE2\x9C\x93", true},
      {"?*", "x", true},
      {"*?", "", false},
      {"m\xC3\xA4*", "m\xC3\xA4in", true},
      {"m\xC3\xA4*", "main", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.matches)
        << "'" << c.pattern << "' over '" << c.text << "'";
  }
}

}  // namespace
